/*
 * Checks the arithmetic around a capture on plain numbers, without starting the tool. A global
 * rectangle, whose y grows upwards, becomes the tool's top-down rectangle and then its text
 * argument. The pixel scale and the check that a rectangle still fits the displays stand apart
 * from that path.
 */
#include "Quillet/Capture/ScreencaptureCoordinates.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ScreencaptureCoordinates;

TEST(ScreencaptureCoordinatesTest, RectangleTextIsTruncatedTowardZeroAgainstThePrimaryDisplay)
{
    const QRectF primary(0, 0, 1512, 982);
    struct Case
    {
        QRectF global;
        const char *expected;
    };
    // The new y is the primary display's top edge minus the rectangle's own: in the first case 982
    // - (200.2 + 150.5) = 631.3, cut to 631.
    const Case cases[] = {
        { { 100.7, 200.2, 300.9, 150.5 }, "100,631,300,150" },
        // A display left of the primary one.
        { { -1200.9, 100, 400, 300 }, "-1200,582,400,300" },
        // Above the primary display: y grows downwards in the tool, so above is negative.
        { { 10, 1000.4, 50, 60.2 }, "10,-78,50,60" },
        // Truncation, not flooring: -0.7 becomes 0, not -1.
        { { -0.7, 981.3, 0.9, 1.4 }, "0,0,0,1" },
        { { 0, 0, 1512, 982 }, "0,0,1512,982" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(screencaptureRectText(screencaptureRect(c.global, primary)),
            QString::fromLatin1(c.expected));
    }
    // The primary display's own origin does not shift x; its top edge sets y.
    EXPECT_EQ(screencaptureRect({ 5, 10, 20, 30 }, { 0, 100, 800, 600 }), QRectF(5, 660, 20, 30));
    // NaN has to become 0 and huge values have to stop at the limits of a 32-bit int, because a
    // plain cast of either is undefined.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(screencaptureRectText({ nan, 1e300, -1e300, 3 }),
        QStringLiteral("0,2147483647,-2147483648,3"));
}

TEST(ScreencaptureCoordinatesTest, MeasuredScaleIsPixelsOverPointsOrOne)
{
    EXPECT_EQ(measuredScale(600, 300), 2.0);
    EXPECT_EQ(measuredScale(450, 300), 1.5);
    EXPECT_EQ(measuredScale(300, 300), 1.0);
    // Without positive points and pixels there is no usable ratio, so the scale falls back to 1
    // instead of infinity, a negative number or 0.
    EXPECT_EQ(measuredScale(600, 0), 1.0);
    EXPECT_EQ(measuredScale(600, -300), 1.0);
    EXPECT_EQ(measuredScale(0, 300), 1.0);
}

TEST(ScreencaptureCoordinatesTest, ARectangleIsStillValidWhileAllFourCornersAreOnSomeDisplay)
{
    const QList<QRectF> one { { 0, 0, 1512, 982 } };
    // A second display to the right with a gap of 100 points between them.
    const QList<QRectF> two { { 0, 0, 1000, 800 }, { 1100, 0, 1000, 800 } };
    struct Case
    {
        const char *name;
        QRectF rect;
        QList<QRectF> frames;
        bool expected;
    };
    // Edges belong to the display: 1312 + 200 = 1512 passes, 1312.5 + 200 = 1512.5 fails. Given a
    // positive size, only the corners matter, so x from 900 to 1300 may span the gap, while a
    // corner at 1050 falls between 1000 and 1100.
    const Case cases[] = {
        { "inside", { 100, 100, 200, 200 }, one, true },
        { "no displays", { 100, 100, 200, 200 }, {}, false },
        { "zero width", { 100, 100, 0, 200 }, one, false },
        { "negative height", { 100, 100, 50, -20 }, one, false },
        { "right edge on the display's right edge", { 1312, 100, 200, 100 }, one, true },
        { "top edge on the display's top edge", { 0, 782, 100, 200 }, one, true },
        { "right edge half a point beyond the display", { 1312.5, 100, 200, 100 }, one, false },
        { "one corner off every display", { 1400, 900, 200, 200 }, one, false },
        { "left of the display", { -10, 100, 50, 50 }, one, false },
        { "on the second display", { 1200, 100, 300, 300 }, two, true },
        { "corners on both displays across the gap", { 900, 100, 400, 300 }, two, true },
        { "a corner in the gap", { 1050, 100, 400, 300 }, two, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rectStillValid(c.rect, c.frames), c.expected);
    }
}
