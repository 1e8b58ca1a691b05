#include "QuilletVision/ReadingOrder.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
// A token whose box has its top edge at `top` and its left edge at `left`.
OCRToken at(const char *text, double left, double top)
{
    return { QString::fromLatin1(text), QRectF(left, top - 0.05, 0.2, 0.05) };
}

QStringList texts(const std::vector<OCRToken> &tokens)
{
    QStringList result;
    for (const OCRToken &token : tokens)
        result.append(token.text);
    return result;
}
} // namespace

TEST(ReadingOrder, BandsOfTwoPercentThenLeftToRight)
{
    struct Case
    {
        const char *name;
        std::vector<OCRToken> tokens;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        { "0.01 apart is one band", { at("right", 0.6, 0.50), at("left", 0.1, 0.51) },
            { "left", "right" } },
        { "0.03 apart puts the higher first",
            { at("lowLeft", 0.1, 0.50), at("highRight", 0.6, 0.53) }, { "highRight", "lowLeft" } },
        { "same top and left keep their order", { at("first", 0.1, 0.5), at("second", 0.1, 0.5) },
            { "first", "second" } },
        { "top to bottom", { at("c", 0.1, 0.2), at("a", 0.1, 0.9), at("b", 0.1, 0.5) },
            { "a", "b", "c" } },
        { "empty", {}, {} },
    };
    for (Case c : cases) {
        VisionCore::sortInReadingOrder(c.tokens);
        EXPECT_EQ(texts(c.tokens), c.expected) << c.name;
    }
    EXPECT_TRUE(VisionCore::readingOrder(at("a", 0.1, 0.5), at("b", 0.2, 0.5)));
    EXPECT_FALSE(VisionCore::readingOrder(at("a", 0.1, 0.5), at("b", 0.1, 0.5)));
}

// A chain of lines each within a band of the next is not ordered transitively; the sort still
// ends, keeps every token and orders each neighbouring pair that lies in different bands.
TEST(ReadingOrder, ChainsAcrossBandsStillSort)
{
    std::vector<OCRToken> tokens;
    for (int i = 0; i < 40; ++i)
        tokens.push_back(
            at(QByteArray::number(i).constData(), (i * 7 % 10) / 10.0, 0.2 + 0.015 * i));
    VisionCore::sortInReadingOrder(tokens);
    ASSERT_EQ(tokens.size(), 40u);
    for (size_t i = 1; i < tokens.size(); ++i)
        EXPECT_FALSE(VisionCore::readingOrder(tokens[i], tokens[i - 1])) << i;
}
