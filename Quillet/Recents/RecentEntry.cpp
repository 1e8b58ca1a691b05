/*
 * Turns entries of the recents list into JSON text and back, refusing input that is not in the
 * stored form. Writing goes from encodeList() through toJson() for each entry. Reading goes from
 * decodeList() through fromJson(), which passes the id, the date and the numbers to strict readers
 * that give nothing on a mismatch, and one such entry fails the whole list. Both directions share
 * the key constants below, so changing one changes the file format.
 */
#include "Quillet/Recents/RecentEntry.h"

#include "Quillet/Recents/SessionId.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString kId = QStringLiteral("id");
const QString kSavedAt = QStringLiteral("savedAt");
const QString kFilename = QStringLiteral("filename");
const QString kPointWidth = QStringLiteral("pointWidth");
const QString kPointHeight = QStringLiteral("pointHeight");
const QString kLayerCount = QStringLiteral("layerCount");

// Milliseconds are cut, so an entry saved at 09:05:00.700 reads back as 09:05:00 and no longer
// equals the original under operator==.
QString internetDateTime(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

// Qt's ISO reader also takes a bare date, fractions and a missing zone; the stored form is only
// the internet date-time with whole seconds and a zone.
std::optional<QDateTime> parseInternetDateTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape: month 13 passes it and fails here. An offset is folded
    // into UTC, so 09:05:00+02:00 becomes 07:05:00.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

std::optional<double> number(const QJsonValue &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

std::optional<int64_t> wholeNumber(const QJsonValue &value)
{
    // 3.0 gives 3, while 3.5 gives none.
    const std::optional<double> n = number(value);
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!n || std::trunc(*n) != *n || std::fabs(*n) >= 9223372036854775808.0)
        return std::nullopt;
    return int64_t(*n);
}

} // namespace

QJsonObject RecentEntry::toJson() const
{
    return QJsonObject { { kId, SessionId::text(id) }, { kSavedAt, internetDateTime(savedAt) },
        { kFilename, filename }, { kPointWidth, pointWidth }, { kPointHeight, pointHeight },
        { kLayerCount, qint64(layerCount) } };
}

std::optional<RecentEntry> RecentEntry::fromJson(const QJsonObject &object)
{
    // A missing key reads as an undefined value, which fails the type checks just as a wrong type
    // does.
    const QJsonValue id = object.value(kId);
    const QJsonValue savedAt = object.value(kSavedAt);
    const QJsonValue filename = object.value(kFilename);
    if (!id.isString() || !savedAt.isString() || !filename.isString())
        return std::nullopt;
    const std::optional<QUuid> uuid = SessionId::parse(id.toString());
    const std::optional<QDateTime> date = parseInternetDateTime(savedAt.toString());
    const std::optional<double> width = number(object.value(kPointWidth));
    const std::optional<double> height = number(object.value(kPointHeight));
    const std::optional<int64_t> layers = wholeNumber(object.value(kLayerCount));
    if (!uuid || !date || !width || !height || !layers)
        return std::nullopt;
    // Positional, in the order the fields are declared: swapping the two doubles in the struct
    // would still compile and exchange width and height.
    return RecentEntry { *uuid, *date, filename.toString(), *width, *height, *layers };
}

QByteArray RecentEntry::encodeList(const QList<RecentEntry> &entries)
{
    QJsonArray array;
    for (const RecentEntry &entry : entries)
        array.append(entry.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// An empty array gives an empty list, which differs from none: recentsForUpdate() in the store
// moves a file that gives none aside before a new one is written.
std::optional<QList<RecentEntry>> RecentEntry::decodeList(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<RecentEntry> entries;
    for (const QJsonValue &element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        std::optional<RecentEntry> entry = fromJson(element.toObject());
        if (!entry)
            return std::nullopt;
        entries.append(std::move(*entry));
    }
    return entries;
}
