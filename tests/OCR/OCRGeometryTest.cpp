/*
 * Checks the two conversions between canvas and picture coordinates: a canvas region in points, y
 * up, to a pixel rectangle with y down, and a unit rectangle to canvas points without a flip. Both
 * accept negative sizes.
 */
#include "Quillet/OCR/OCRGeometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST(OCRGeometry, PixelCropRectFlipsScalesClipsAndRoundsOut)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        QRectF region;
        QSizeF points;
        QSizeF pixels;
        std::optional<QRectF> expected;
    };
    // In the worked example the scale is 2 and the region's top edge is at 20 points, so the first
    // row is (50 − 20) × 2 = 60. In the fractional case the scale is 1.5: x runs from 15.3 to
    // 23.25 and widens to 15 and 24, giving a width of 9. Half a point is a whole pixel at scale 2
    // and is still refused.
    const std::vector<Case> cases = {
        { "worked example", QRectF(10, 10, 20, 10), QSizeF(100, 50), QSizeF(200, 100),
            QRectF(20, 60, 40, 20) },
        { "half a point wide", QRectF(10, 10, 0.5, 40), QSizeF(100, 50), QSizeF(200, 100),
            std::nullopt },
        { "wholly in the margin", QRectF(-30, -20, 20, 10), QSizeF(100, 50), QSizeF(200, 100),
            std::nullopt },
        { "reaching past the edge is clipped", QRectF(90, 40, 30, 30), QSizeF(100, 50),
            QSizeF(200, 100), QRectF(180, 0, 20, 20) },
        { "fractional edges round outwards", QRectF(10.2, 10.2, 5.3, 5.3), QSizeF(100, 50),
            QSizeF(150, 75), QRectF(15, 51, 9, 9) },
        { "zero point size", QRectF(0, 0, 10, 10), QSizeF(0, 50), QSizeF(200, 100), std::nullopt },
        { "negative region size is standardised", QRectF(30, 20, -20, -10), QSizeF(100, 50),
            QSizeF(200, 100), QRectF(20, 60, 40, 20) },
        { "non-finite region", QRectF(nan, 0, 10, 10), QSizeF(100, 50), QSizeF(200, 100),
            std::nullopt },
        { "infinite region", QRectF(0, 0, inf, 10), QSizeF(100, 50), QSizeF(200, 100),
            std::nullopt },
        { "less than a pixel left on the picture", QRectF(99.8, 10, 10, 10), QSizeF(100, 50),
            QSizeF(100, 50), std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(OCRGeometry::pixelCropRect(c.region, c.points, c.pixels), c.expected) << c.name;
}

TEST(OCRGeometry, CanvasRectScalesWithoutFlipping)
{
    // A flip would have put this rectangle at y = 50 − 10 − 5 = 35 instead of 10.
    EXPECT_EQ(OCRGeometry::canvasRect(QRectF(0.1, 0.2, 0.5, 0.1), QSizeF(100, 50)),
        QRectF(10, 10, 50, 5));
    EXPECT_EQ(OCRGeometry::canvasRect(QRectF(0.5, 0.5, -0.25, -0.5), QSizeF(800, 600)),
        QRectF(200, 0, 200, 300));
}
