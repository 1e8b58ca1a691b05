/*
 * Pins how a margin is limited: negative sides become 0, each side is held to twice the picture's
 * width or height, and all sides then shrink together until the padded picture fits 131,072,000
 * pixels. The first and third sides are measured against the width, the second and fourth against
 * the height. Unusable input yields no margin.
 */
#include "Quillet/Export/ExportGeometry.h"
#include "Quillet/Export/PaddingValidator.h"

#include <gtest/gtest.h>

#include <cmath>

using PaddingValidator::clamp;

TEST(PaddingValidator, SidesAreLimitedToTwiceThePicture)
{
    EXPECT_EQ(clamp(CanvasPadding(5000, 0, 0, 0), QSizeF(1000, 600), 2), CanvasPadding(2000, 0, 0, 0));
    EXPECT_EQ(clamp(CanvasPadding(0, 5000, 0, 1300), QSizeF(1000, 600), 2), CanvasPadding(0, 1200, 0, 1200));
    EXPECT_EQ(clamp(CanvasPadding(-7, 3, 0, 0), QSizeF(1000, 600), 2), CanvasPadding(0, 3, 0, 0));
    // The limit truncates toward zero: twice 10.7 is 21.4, so 21.
    EXPECT_EQ(clamp(CanvasPadding(100, 0, 0, 0), QSizeF(10.7, 10), 1), CanvasPadding(21, 0, 0, 0));
}

TEST(PaddingValidator, ShrinksByThreeQuartersUntilWithinTheBudget)
{
    // The sides go 4000, 3000, 2250, 1687, 1265, 948, 711, dropping the fraction each time. At 948
    // the picture is still 13792 × 9792 = 135,051,264 pixels.
    const CanvasPadding result = clamp(CanvasPadding(4000, 4000, 4000, 4000), QSizeF(5000, 3000), 2);
    EXPECT_EQ(result, CanvasPadding(711, 711, 711, 711));
    const auto layout = ExportGeometry::pixelLayout(QSizeF(5000, 3000), 2, result);
    EXPECT_EQ(layout->pixelWidth, 12844);
    EXPECT_EQ(layout->pixelHeight, 8844);
    EXPECT_EQ(layout->pixelCount(), 113'592'336);
}

TEST(PaddingValidator, PictureOverTheBudgetGetsNoMargin)
{
    // The picture alone has 12000 × 12000 = 144,000,000 pixels, so no margin could fit.
    EXPECT_EQ(clamp(CanvasPadding(100, 100, 100, 100), QSizeF(6000, 6000), 2), CanvasPadding::zero());
    EXPECT_EQ(clamp(CanvasPadding::zero(), QSizeF(6000, 6000), 2), CanvasPadding::zero());
}

TEST(PaddingValidator, ExactlyTheBudgetIsAccepted)
{
    // 12800 × 10240 = 131,072,000 pixels at scale 1 with the margin making up the last 240 columns.
    const CanvasPadding padding(120, 0, 120, 0);
    EXPECT_EQ(clamp(padding, QSizeF(12560, 10240), 1), padding);
    // One column more exceeds the budget, so both sides shrink: 90.75 truncates to 90, and 120
    // becomes 90.
    EXPECT_EQ(clamp(CanvasPadding(121, 0, 120, 0), QSizeF(12560, 10240), 1), CanvasPadding(90, 0, 90, 0));
}

TEST(PaddingValidator, UnusableSizesAndScalesNeverStopTheProgram)
{
    const CanvasPadding padding(10, 10, 10, 10);
    EXPECT_EQ(clamp(padding, QSizeF(NAN, 100), 2), CanvasPadding::zero());
    EXPECT_EQ(clamp(padding, QSizeF(100, INFINITY), 2), CanvasPadding::zero());
    EXPECT_EQ(clamp(padding, QSizeF(1e300, 1e300), 2), CanvasPadding::zero());
    EXPECT_EQ(clamp(padding, QSizeF(100, 100), NAN), CanvasPadding::zero());
    EXPECT_EQ(clamp(padding, QSizeF(100, 100), 0), CanvasPadding::zero());
    // Two sides of INT64_MAX cannot be added in 64 bits without overflow.
    EXPECT_EQ(clamp(CanvasPadding(INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX), QSizeF(1e18, 1e18), 1),
              CanvasPadding::zero());
}
