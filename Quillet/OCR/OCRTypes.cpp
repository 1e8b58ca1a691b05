/*
 * Gives the classes of personal data their text forms and finds such data in a line of text.
 * matches runs three patterns over the line in a fixed order; the passes share a list of ranges
 * already taken, so a later pattern cannot claim characters an earlier one has. Each candidate
 * goes through a classify callback that names its class or turns it down, and the findings are
 * sorted by position at the end.
 */
#include "Quillet/OCR/OCRTypes.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

QString rawValue(PIIClass cls)
{
    switch (cls) {
    case PIIClass::email:
        return QStringLiteral("email");
    case PIIClass::phone:
        return QStringLiteral("phone");
    case PIIClass::card:
        return QStringLiteral("card");
    case PIIClass::number:
        return QStringLiteral("number");
    }
    return {};
}

// Tries each class against rawValue, so the two directions cannot drift apart; the comparison is
// case-sensitive. A class added to the enum must join this list too, or its text is not read back.
std::optional<PIIClass> piiClassFromRawValue(QStringView raw)
{
    for (PIIClass cls : { PIIClass::email, PIIClass::phone, PIIClass::card, PIIClass::number }) {
        if (raw == rawValue(cls))
            return cls;
    }
    return std::nullopt;
}

QString tag(PIIClass cls)
{
    return cls == PIIClass::number ? QStringLiteral("number?") : rawValue(cls);
}

bool isLowConfidence(PIIClass cls)
{
    return cls == PIIClass::number;
}

namespace PIIDetector {

namespace {

// A pattern that does not compile stays absent for the life of the process and its pass is left
// out. Unicode properties give \d and \s their Unicode meaning.
std::optional<QRegularExpression> makeRegex(const QString &pattern)
{
    QRegularExpression regex(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!regex.isValid())
        return std::nullopt;
    return regex;
}

// Function-local statics give thread-safe one-time construction.
const std::optional<QRegularExpression> &emailRegex()
{
    static const auto regex
        = makeRegex(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"));
    return regex;
}

const std::optional<QRegularExpression> &phoneRegex()
{
    static const auto regex = makeRegex(
        QStringLiteral(R"((?:\+?1[\s.\-]?)?(?:\(\d{3}\)\s?|\d{3}[\s.\-])\d{3}[\s.\-]\d{4})"));
    return regex;
}

const std::optional<QRegularExpression> &numberRegex()
{
    static const auto regex = makeRegex(QStringLiteral(R"(\d[\d \-]{3,}\d|\d{5,})"));
    return regex;
}

struct Range
{
    qsizetype start;
    qsizetype end;
};

// Ends are exclusive: 0-5 and 5-9 touch without overlapping. An empty range overlaps nothing.
bool overlaps(const Range &a, const Range &b)
{
    return a.end > a.start && b.end > b.start && a.start < b.end && b.start < a.end;
}

bool isCharacterBoundary(QStringView text, qsizetype position)
{
    if (position == 0 || position == text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    finder.setPosition(int(position));
    return finder.isAtBoundary();
}

template <typename Classify>
void runPass(QStringView text, const std::optional<QRegularExpression> &regex, Classify classify,
    std::vector<Range> &taken, std::vector<PIIMatch> &found)
{
    if (!regex)
        return;
    auto it = regex->globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const Range range { match.capturedStart(), match.capturedEnd() };
        // A digit followed by a combining mark ends inside a character; such a match is dropped
        // whole, not shortened.
        if (!isCharacterBoundary(text, range.start) || !isCharacterBoundary(text, range.end))
            continue;
        if (std::any_of(
                taken.begin(), taken.end(), [&](const Range &t) { return overlaps(t, range); }))
            continue;
        const QStringView matched = text.sliced(range.start, range.end - range.start);
        const std::optional<PIIClass> cls = classify(matched);
        if (!cls)
            continue;
        taken.push_back(range);
        found.push_back({ range.start, range.end - range.start, *cls, matched.toString() });
    }
}

} // namespace

std::vector<PIIMatch> matches(QStringView text)
{
    if (text.isEmpty())
        return {};
    std::vector<Range> taken;
    std::vector<PIIMatch> found;
    runPass(
        text, emailRegex(), [](QStringView) { return std::optional(PIIClass::email); }, taken,
        found);
    runPass(
        text, phoneRegex(), [](QStringView) { return std::optional(PIIClass::phone); }, taken,
        found);
    // Last, because its pattern is the loosest: it would also match the digits of a telephone
    // number. "1 - 2" fits it too, and classifyNumber refuses that for having only two digits.
    runPass(text, numberRegex(), classifyNumber, taken, found);
    std::stable_sort(found.begin(), found.end(),
        [](const PIIMatch &a, const PIIMatch &b) { return a.start < b.start; });
    return found;
}

std::optional<PIIClass> classifyNumber(QStringView text)
{
    int digits = 0;
    // Counted by code point, since a digit outside the basic plane takes two UTF-16 units. Spaces
    // and hyphens do not count, so "1234 5678 9012 3456" has 16 and is a card.
    for (char32_t codePoint : text.toUcs4()) {
        if (QChar::isNumber(codePoint))
            ++digits;
    }
    if (digits < 5)
        return std::nullopt;
    if (digits <= 12)
        return PIIClass::number;
    if (digits <= 19)
        return PIIClass::card;
    return PIIClass::number;
}

} // namespace PIIDetector
