#include "Quillet/Capture/ScrollMatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

// Whole grey levels, so differences of whole levels are exact in doubles.
std::vector<double> randomSignature(int n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<double> signature(static_cast<size_t>(n));
    for (double &value : signature)
        value = double(random() % 200);
    return signature;
}

// A new frame whose rows from `from` on show the previous frame's rows `shift` further down,
// each changed by `offset`; the rest is unrelated content.
std::vector<double> scrolled(const std::vector<double> &previous, int shift, double offset,
    int from = 0, int matchingRows = -1)
{
    std::vector<double> current = randomSignature(int(previous.size()), 99);
    const int n = int(previous.size());
    const int end = matchingRows < 0 ? n - shift : from + matchingRows;
    for (int k = from; k < end; ++k)
        current[size_t(k)] = previous[size_t(k + shift)] + offset;
    return current;
}

std::optional<int> delta(
    const std::vector<double> &previous, const std::vector<double> &current, int staticTop = 0)
{
    return ScrollMatch::scrollDelta(previous, current, 2, int(current.size()) - 1, 6.0, staticTop);
}

} // namespace

TEST(ScrollMatch, MeanDifferenceExactlyAtTheToleranceIsAcceptedAndJustAboveIsNot)
{
    const std::vector<double> previous = randomSignature(300, 1);
    EXPECT_EQ(delta(previous, scrolled(previous, 40, 6.0)), 40);
    EXPECT_EQ(delta(previous, scrolled(previous, 40, -6.0)), 40);
    EXPECT_EQ(delta(previous, scrolled(previous, 40, 6.0001)), std::nullopt);
}

TEST(ScrollMatch, MinimumOverlapIsEightRowsOrAnEighthOfTheFrame)
{
    struct Case
    {
        int rows;
        int minimum;
    };
    for (const Case &c :
        { Case { 20, 8 }, Case { 63, 8 }, Case { 64, 8 }, Case { 160, 20 }, Case { 1080, 135 } }) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(ScrollMatch::minimumOverlap(c.rows), c.minimum);
        const std::vector<double> previous = randomSignature(c.rows, 2);
        // Only the top rows of the new frame continue the previous one: the shift is found when
        // they are just enough rows to compare, and refused with one row fewer.
        const int justEnough = c.rows - c.minimum;
        EXPECT_EQ(delta(previous, scrolled(previous, justEnough, 0, 0, c.minimum)), justEnough);
        EXPECT_EQ(
            delta(previous, scrolled(previous, justEnough + 1, 0, 0, c.minimum - 1)), std::nullopt);
    }
}

TEST(ScrollMatch, StaticBandCountsAgainstTheOverlap)
{
    const std::vector<double> previous = randomSignature(160, 3);
    // The band's rows are no overlap: at 160 rows, 20 rows below a band of 10 suffice, 19 do not.
    EXPECT_EQ(delta(previous, scrolled(previous, 130, 0, 10, 20), 10), 130);
    EXPECT_EQ(delta(previous, scrolled(previous, 131, 0, 10, 19), 10), std::nullopt);
}

TEST(ScrollMatch, RowsOfTheStaticBandAreNotCompared)
{
    const std::vector<double> previous = randomSignature(200, 4);
    std::vector<double> current = scrolled(previous, 30, 0);
    // A sticky band that matches nothing when shifted.
    for (int k = 0; k < 25; ++k)
        current[size_t(k)] = 250;
    EXPECT_EQ(delta(previous, current, 25), 30);
    EXPECT_EQ(delta(previous, current, 0), std::nullopt);
}

TEST(ScrollMatch, EquallyGoodShiftsResolveToTheSmallest)
{
    // Content that repeats every 50 rows fits every multiple of 50 equally well.
    const std::vector<double> period = randomSignature(50, 7);
    auto repeating = [&](int from, double offset) {
        std::vector<double> signature(300);
        for (int k = 0; k < 300; ++k)
            signature[size_t(k)] = period[size_t((k + from) % 50)] + offset;
        return signature;
    };
    EXPECT_EQ(delta(repeating(0, 0), repeating(100, 0)), 50);
    // The same with every row a little off: the tie is at a mean above zero.
    EXPECT_EQ(delta(repeating(0, 0), repeating(100, 3.0)), 50);
}

TEST(ScrollMatch, ShiftsOfNoneOrOneRowAreNeverTried)
{
    const std::vector<double> previous = randomSignature(100, 6);
    EXPECT_EQ(delta(previous, previous), std::nullopt);
    EXPECT_EQ(delta(previous, scrolled(previous, 1, 0)), std::nullopt);
    EXPECT_EQ(delta(previous, scrolled(previous, 2, 0)), 2);
}

TEST(ScrollMatch, SignaturesTooShortForAnyOverlapMatchNothing)
{
    EXPECT_EQ(delta({}, {}), std::nullopt);
    EXPECT_EQ(delta(std::vector<double>(9, 1.0), std::vector<double>(9, 1.0)), std::nullopt);
}
