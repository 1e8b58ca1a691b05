/*
 * Checks the values behind an export's margin: four side widths and a fill colour. Sides run left,
 * bottom, right, top, in the constructor as in the array. Bad numbers are treated differently on
 * the two ways in: the constructor turns a negative side into zero, while reading from JSON
 * refuses the whole value.
 */
#include "Quillet/Export/CanvasPadding.h"
#include "Quillet/Export/MarginColor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <gtest/gtest.h>

namespace {
// QJsonDocument takes just an array or object at the top level, so the text is wrapped in brackets
// and the element taken out again; a case can then be a bare null or string.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}
} // namespace

TEST(CanvasPadding, NegativeSidesBecomeZero)
{
    const CanvasPadding padding(-3, 4, -1, 2);
    EXPECT_EQ(padding, CanvasPadding(0, 4, 0, 2));
    // Left and right were -3 and -1; each is clamped before the sum, which is 0 and not -4.
    EXPECT_EQ(padding.horizontal(), 0);
    EXPECT_EQ(padding.vertical(), 6);
    EXPECT_FALSE(padding.isZero());
    EXPECT_TRUE(CanvasPadding::zero().isZero());
    EXPECT_EQ(CanvasPadding(1, 2, 3, 4).array(), (QList<int64_t> { 1, 2, 3, 4 }));
}

TEST(CanvasPadding, FromArrayAcceptsOnlyFourNonNegativeIntegers)
{
    struct Case { const char *text; std::optional<CanvasPadding> expected; };
    // 1.0 counts as an integer and 1.5 does not; 1e300 is whole but far outside int64_t; true and
    // null are not read as 1 and 0.
    const Case cases[] = {
        { "[0, 0, 0, 0]", CanvasPadding::zero() },
        { "[1, 2, 3, 4]", CanvasPadding(1, 2, 3, 4) },
        { "[1.0, 2, 3, 4]", CanvasPadding(1, 2, 3, 4) },
        { "[1, 2, 3]", std::nullopt },
        { "[1, 2, 3, 4, 5]", std::nullopt },
        { "[1, -1, 0, 0]", std::nullopt },
        { "[1, \"2\", 3, 4]", std::nullopt },
        { "[1.5, 2, 3, 4]", std::nullopt },
        { "[true, 0, 0, 0]", std::nullopt },
        { "[null, 0, 0, 0]", std::nullopt },
        { "[1e300, 0, 0, 0]", std::nullopt },
        { "{\"left\": 1}", std::nullopt },
        { "\"1,2,3,4\"", std::nullopt },
        { "null", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(CanvasPadding::fromArray(json(c.text)), c.expected) << c.text;
    // Undefined is what looking up an absent key in a QJsonObject gives.
    EXPECT_EQ(CanvasPadding::fromArray(QJsonValue(QJsonValue::Undefined)), std::nullopt);
}

TEST(MarginColor, RawValuesAreExactAndFillsAreSrgb)
{
    EXPECT_EQ(marginColorFromRawValue(u"white"), MarginColor::white);
    EXPECT_EQ(marginColorFromRawValue(u"black"), MarginColor::black);
    EXPECT_EQ(marginColorFromRawValue(u"transparent"), MarginColor::transparent);
    for (const char16_t *text : { u"White", u"", u"black ", u"clear" })
        EXPECT_EQ(marginColorFromRawValue(text), std::nullopt);
    EXPECT_EQ(rawValue(MarginColor::transparent), QStringLiteral("transparent"));
    EXPECT_EQ(cgFill(MarginColor::white), (RgbaF { 1, 1, 1, 1 }));
    EXPECT_EQ(cgFill(MarginColor::black), (RgbaF { 0, 0, 0, 1 }));
    // Transparent means no fill at all, not a fill with zero alpha.
    EXPECT_EQ(cgFill(MarginColor::transparent), std::nullopt);
}
