#include "Quillet/Export/ExportGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ExportGeometry::pixelLayout;

TEST(ExportGeometry, LayoutAtWholeScales)
{
    const auto layout = pixelLayout(QSizeF(1000, 600), 2, CanvasPadding(10, 20, 30, 40));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->pixelWidth, 2080);
    EXPECT_EQ(layout->pixelHeight, 1320);
    EXPECT_EQ(layout->imagePixelOriginX, 20);
    EXPECT_EQ(layout->imagePixelOriginY, 40);
    EXPECT_EQ(layout->paddedPointSize, QSizeF(1040, 660));
    EXPECT_EQ(layout->bufferBytes(), 2080 * 1320 * 4);

    const auto one = pixelLayout(QSizeF(333.4, 200.5), 1, CanvasPadding(1, 2, 3, 4));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pixelWidth, 1 + 333 + 3);
    EXPECT_EQ(one->pixelHeight, 2 + 201 + 4);
}

// At 1.5 a margin of m points is round(1.5 m) pixels, so the picture drawn at 1.5 from the
// whole-pixel origin meets the margin without a gap or an overlap.
TEST(ExportGeometry, MarginsLineUpWithThePictureAtFractionalScales)
{
    struct Case { double scale; int64_t left, bottom, right, top; int64_t width, height, x, y; };
    const Case cases[] = {
        { 1.5, 10, 20, 30, 40, 15 + 1500 + 45, 30 + 900 + 60, 15, 30 },
        { 1.5, 1, 1, 1, 1, 2 + 1500 + 2, 2 + 900 + 2, 2, 2 },
        { 1.25, 3, 0, 5, 0, 4 + 1250 + 6, 750, 4, 0 },
    };
    for (const Case &c : cases) {
        const auto layout = pixelLayout(QSizeF(1000, 600), c.scale, CanvasPadding(c.left, c.bottom, c.right, c.top));
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->pixelWidth, c.width) << c.scale;
        EXPECT_EQ(layout->pixelHeight, c.height) << c.scale;
        EXPECT_EQ(layout->imagePixelOriginX, c.x) << c.scale;
        EXPECT_EQ(layout->imagePixelOriginY, c.y) << c.scale;
        // The picture's far edge lands where the margin of its own size would put it.
        const double pictureRight = double(c.x) + 1000 * c.scale;
        EXPECT_NEAR(pictureRight, double(layout->pixelWidth - std::llround(c.right * c.scale)), 0.5);
    }
}

TEST(ExportGeometry, UnusableSizesAndScalesGiveNoLayout)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { QSizeF size; double scale; CanvasPadding padding; };
    const Case cases[] = {
        { QSizeF(nan, 10), 1, {} },
        { QSizeF(10, inf), 1, {} },
        { QSizeF(10, 10), nan, {} },
        { QSizeF(10, 10), 0, {} },
        { QSizeF(10, 10), -2, {} },
        { QSizeF(-1, 10), 1, {} },
        { QSizeF(1e300, 10), 2, {} },
        { QSizeF(10, 10), 2, CanvasPadding(INT64_MAX, 0, 0, 0) },
        { QSizeF(10, 10), 1, CanvasPadding(INT64_MAX, 0, INT64_MAX, 0) },
    };
    for (const Case &c : cases)
        EXPECT_FALSE(pixelLayout(c.size, c.scale, c.padding)) << c.size.width() << " " << c.scale;
}

// Below scale 1 each margin costs fewer pixels than points, so the pixel sums fit while the sides'
// own sums in points do not; that is no layout, not an overflow.
TEST(ExportGeometry, MarginSumsThatDoNotFitInPointsGiveNoLayout)
{
    const int64_t side = int64_t(1) << 62;
    EXPECT_FALSE(pixelLayout(QSizeF(10, 10), 0.25, CanvasPadding(side, 0, side, 0)));
    EXPECT_FALSE(pixelLayout(QSizeF(10, 10), 0.25, CanvasPadding(0, side, 0, side)));
    const auto fits = pixelLayout(QSizeF(10, 10), 0.25, CanvasPadding(side, 0, side - 1, 0));
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->paddedPointSize.width(), 10 + double(side) + double(side - 1));
}

TEST(ExportGeometry, ByteCountsThatDoNotFitAreReportedNotWrapped)
{
    const auto layout = pixelLayout(QSizeF(4e9, 4e9), 1, {});
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->pixelCount());
    EXPECT_FALSE(layout->bufferBytes());
}
