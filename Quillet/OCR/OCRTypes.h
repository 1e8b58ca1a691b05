#pragma once

#include <QRectF>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The values of text recognition. Compiled into both the application and the QuilletVision
// plugin; they cross between the two only as JSON.

enum class PIIClass { email, phone, card, number };

QString rawValue(PIIClass cls);
std::optional<PIIClass> piiClassFromRawValue(QStringView raw);
// The auto-redaction bar's short label: "number?" for a bare number.
QString tag(PIIClass cls);
bool isLowConfidence(PIIClass cls);

// One recognised line; the box is normalised to the image (0...1, origin at the lower left).
struct OCRToken
{
    QString text;
    QRectF box;
};

struct PIIProposal
{
    QString text;
    PIIClass cls = PIIClass::number;
    QRectF box;
};

// One finding inside a line, before it has a box. The range is in UTF-16 units of the line and
// always starts and ends on character (grapheme cluster) boundaries.
struct PIIMatch
{
    qsizetype start = 0;
    qsizetype length = 0;
    PIIClass cls = PIIClass::number;
    QString text;
};

struct OCRScan
{
    std::vector<OCRToken> tokens;
    std::vector<PIIProposal> proposals;
};

// Finds e-mail addresses, telephone numbers, card numbers and other long numbers in one line of
// text by pattern and digit count alone. Safe to call from several threads at once.
namespace PIIDetector {

// The findings, sorted by where they start; a stretch of text belongs to at most one finding and
// an earlier pass (e-mail, then telephone, then number) wins.
std::vector<PIIMatch> matches(QStringView text);
// card for 13 to 19 digits, number for 5 to 12 or 20 and more, nothing below 5.
std::optional<PIIClass> classifyNumber(QStringView text);

} // namespace PIIDetector
