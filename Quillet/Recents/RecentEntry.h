#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

class QJsonObject;

// One note in the recents list, as recents.json keeps it. Every key is required when reading.
struct RecentEntry
{
    QUuid id;
    QDateTime savedAt;
    QString filename;
    double pointWidth = 0;
    double pointHeight = 0;
    int64_t layerCount = 0;

    // {"id", "savedAt", "filename", "pointWidth", "pointHeight", "layerCount"}; the date in UTC
    // with whole seconds and the zone letter: "2026-01-31T09:05:00Z".
    QJsonObject toJson() const;
    // None when a key is missing or holds another type, the id is not the strict upper-case form,
    // the date is not an internet date-time, or layerCount is not a whole number.
    static std::optional<RecentEntry> fromJson(const QJsonObject &object);

    // The whole file: a pretty-printed array, in list order.
    static QByteArray encodeList(const QList<RecentEntry> &entries);
    // None unless the text is an array whose every element decodes.
    static std::optional<QList<RecentEntry>> decodeList(const QByteArray &bytes);

    friend bool operator==(const RecentEntry &, const RecentEntry &) = default;
};
