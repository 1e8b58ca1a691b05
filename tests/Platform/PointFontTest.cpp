/*
 * Measures fonts made for small in-memory images of differing dpi, to show that the point size
 * alone sets their height, that fractions count and that unusable sizes still give a finite,
 * bounded font.
 */
#include "Quillet/Platform/PointFont.h"

#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

// A font of N points is N device-independent pixels tall on any device, whatever its dpi.
TEST(PointFont, SizeInPointsIsDeviceIndependentPixels)
{
    for (int dpi : { 72, 96, 144 }) {
        QImage device(10, 10, QImage::Format_ARGB32_Premultiplied);
        // QImage holds its resolution in dots per metre and an inch is 0.0254 m, so 96 dpi becomes
        // 3780.
        device.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        device.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        const QFont font = PointFont::make(QStringLiteral("DejaVu Sans"), 17.6, &device);
        // Tying the font to the device makes QFontInfo resolve the size with that device's dpi
        // rather than the screen's.
        const QFont measured(font, &device);
        EXPECT_NEAR(QFontInfo(measured).pixelSize(), 18, 1) << dpi;
        // Ascent plus descent of DejaVu Sans is about 1.16 em.
        EXPECT_NEAR(PointFont::metrics(font, &device).height(), 17.6 * 1.164, 1.5) << dpi;
    }
}

TEST(PointFont, FractionalSizesSurvive)
{
    QImage device(10, 10, QImage::Format_ARGB32_Premultiplied);
    const QFont a = PointFont::make(QStringLiteral("DejaVu Sans"), 20, &device);
    const QFont b = PointFont::make(QStringLiteral("DejaVu Sans"), 20.5, &device);
    // Ten wide letters multiply the half-point difference, so it shows up in the advance.
    EXPECT_GT(PointFont::metrics(b, &device).horizontalAdvance(QStringLiteral("MMMMMMMMMM")),
              PointFont::metrics(a, &device).horizontalAdvance(QStringLiteral("MMMMMMMMMM")));
}

TEST(PointFont, UnusableSizesBecomeSaneOnes)
{
    QImage device(10, 10, QImage::Format_ARGB32_Premultiplied);
    for (double points : { 0.0, -5.0, double(NAN), double(INFINITY), 1e12 }) {
        const QFont font = PointFont::make(QStringLiteral("DejaVu Sans"), points, &device);
        const double height = PointFont::metrics(font, &device).height();
        EXPECT_TRUE(std::isfinite(height)) << points;
        EXPECT_GT(height, 0) << points;
        // The factor 1.5 leaves room for ascent plus descent, which together exceed the point
        // size.
        EXPECT_LE(height, PointFont::kMaximumPoints * 1.5) << points;
    }
}
