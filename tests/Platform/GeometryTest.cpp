/*
 * Fixes the edge cases of the cg rectangle and rounding helpers. A null rectangle is no place at
 * all, while an empty one still has a position, and the two are treated differently. Rounding
 * answers nullopt when an int64_t cannot hold the result.
 */
#include "Quillet/Platform/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Geometry, ContainsExcludesTheFarEdges)
{
    const QRectF r(0, 0, 10, 20);
    EXPECT_TRUE(cg::contains(r, QPointF(0, 0)));
    EXPECT_TRUE(cg::contains(r, QPointF(9.999, 19.999)));
    EXPECT_FALSE(cg::contains(r, QPointF(10, 5)));
    EXPECT_FALSE(cg::contains(r, QPointF(5, 20)));
    // Unordered corners are standardised first; empty rectangles contain nothing.
    EXPECT_TRUE(cg::contains(QRectF(10, 20, -10, -20), QPointF(1, 1)));
    EXPECT_FALSE(cg::contains(QRectF(5, 5, 0, 10), QPointF(5, 6)));
}

TEST(Geometry, UnionIgnoresNullButKeepsEmptyRectangles)
{
    const QRectF a(0, 0, 10, 10);
    EXPECT_EQ(cg::unionRect(a, cg::nullRect()), a);
    EXPECT_EQ(cg::unionRect(cg::nullRect(), a), a);
    // A zero-size rectangle still counts as a point (Qt's united() would drop it).
    EXPECT_EQ(cg::unionRect(a, QRectF(20, 30, 0, 0)), QRectF(0, 0, 20, 30));
    // The first rectangle is put in order before the union: 5 with size -5 covers 0..5, which
    // joined with 10..11 gives 0..11.
    EXPECT_EQ(cg::unionRect(QRectF(5, 5, -5, -5), QRectF(10, 10, 1, 1)), QRectF(0, 0, 11, 11));
}

TEST(Geometry, IntersectionOfDisjointRectanglesIsNull)
{
    EXPECT_TRUE(cg::isNull(cg::intersection(QRectF(0, 0, 5, 5), QRectF(6, 6, 5, 5))));
    EXPECT_EQ(cg::intersection(QRectF(0, 0, 10, 10), QRectF(5, -5, 10, 10)), QRectF(5, 0, 5, 5));
    // Sharing only the edge at x = 10 does not count as meeting.
    EXPECT_FALSE(cg::intersects(QRectF(0, 0, 10, 10), QRectF(10, 0, 10, 10)));
    EXPECT_TRUE(cg::intersects(QRectF(0, 0, 10, 10), QRectF(9, 9, 10, 10)));
}

TEST(Geometry, InsetGrowsWithNegativeValuesAndNullsWhenOverShrunk)
{
    // The inset is taken from both sides: 10 - 2·2 = 6 and 10 - 2·3 = 4.
    EXPECT_EQ(cg::insetBy(QRectF(0, 0, 10, 10), 2, 3), QRectF(2, 3, 6, 4));
    EXPECT_EQ(cg::insetBy(QRectF(0, 0, 10, 10), -12, -12), QRectF(-12, -12, 34, 34));
    // 10 - 2·6 would leave a width of -2.
    EXPECT_TRUE(cg::isNull(cg::insetBy(QRectF(0, 0, 10, 10), 6, 0)));
}

TEST(Geometry, IntegralEnclosesTheRectangle)
{
    // Across, 0.5..1.7 widens to 0..2; down, -0.5..0.5 widens to -1..1.
    EXPECT_EQ(cg::integral(QRectF(0.5, -0.5, 1.2, 1.0)), QRectF(0, -1, 2, 2));
    EXPECT_EQ(cg::integral(QRectF(3, 4, 5, 6)), QRectF(3, 4, 5, 6));
}

TEST(Geometry, RoundingIsHalfAwayFromZeroAndRefusesWhatDoesNotFit)
{
    struct Case { double in; std::optional<int64_t> out; };
    // The last input is 2^63, one past the largest int64_t.
    const Case cases[] = {
        { 2.5, 3 }, { -2.5, -3 }, { 1.4999, 1 }, { 0.0, 0 },
        { std::nan(""), std::nullopt },
        { std::numeric_limits<double>::infinity(), std::nullopt },
        { 1e300, std::nullopt },
        { 9223372036854775808.0, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(cg::roundToInt64(c.in), c.out) << c.in;
    // Truncation drops the fraction towards zero, where rounding would give -3.
    EXPECT_EQ(cg::truncateToInt64(-2.7), -2);
}
