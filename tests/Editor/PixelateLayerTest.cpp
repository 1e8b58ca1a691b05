/*
 * Checks the mosaic brush layer: its defaults and saved keys, where its cells fall, and how it
 * copes with extreme numbers. The pixel tests paint a picture whose colours change from pixel to
 * pixel, render it with brush layers on top and sample the result at points measured from the
 * lower left corner. Cell positions are compared with the image filter's own output or between two
 * separate layers, which shows that the grid belongs to the picture and not to the brush.
 */
#include "Quillet/Editor/PixelateLayer.h"

#include "Quillet/Export/ImageFilters.h"

#include "Support/LayerRendering.h"
#include "Support/PixelAssertions.h"

#include <QJsonArray>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A colour for every pixel, so that cells show as runs of one colour.
ScreenshotImage gradient(QSizeF points, double scale)
{
    // Pixel (10, 3) becomes (50, 21, 30), so neighbouring cells average to different colours and a
    // cell boundary can be detected.
    return paintedScreenshot(points, scale, [](QPainter &p, QSize size) {
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                p.fillRect(x, y, 1, 1, QColor((x * 5) % 256, (y * 7) % 256, (x * y) % 256));
        }
    });
}

std::shared_ptr<PixelateLayer> pixelate(std::vector<QPointF> brushPath, double radius)
{
    // Only the radius is set here; pixelScale keeps its default of 16, which the mosaic test
    // relies on when it calls the filter with 16.
    auto layer = std::make_shared<PixelateLayer>(std::move(brushPath));
    layer->brushRadius = radius;
    return layer;
}

} // namespace

TEST(PixelateLayer, StartsWithItsDefaultsAndWritesExactlyItsSavedKeys)
{
    PixelateLayer layer({ { 1, 2 } });
    EXPECT_EQ(layer.kind(), LayerKind::pixelate);
    EXPECT_EQ(layer.brushRadius, 22);
    EXPECT_EQ(layer.pixelScale, 16);
    // The new point lies 30 points from the first, and the gap is filled in: five points join the
    // one already there.
    layer.appendBrushPoint({ 31, 2 });
    EXPECT_EQ(layer.brushPath.size(), 6u);
    layer.pixelScale = 9;
    const QJsonObject saved = layer.serialize();
    EXPECT_EQ(
        saved.keys(), (QStringList { "brushPath", "brushRadius", "id", "kind", "pixelScale" }));
    EXPECT_EQ(saved["kind"], "pixelate");
    EXPECT_EQ(saved["pixelScale"].toDouble(), 9);
    EXPECT_EQ(saved["brushPath"].toArray().size(), 6);
}

TEST(PixelateLayer, MosaicCellsAreAnchoredAtThePicturesLowerLeftCorner)
{
    for (double scale : { 1.0, 1.5, 2.0 }) {
        SCOPED_TRACE(scale);
        // 16-pixel cells are 16 / scale points; the picture's height is not a whole number of them.
        const ScreenshotImage picture = gradient({ 90, 50 }, scale);
        const double cell = 16 / scale;
        const QImage expected = ImageFilters::pixellate(picture.image, 16);
        const auto layer = pixelate({ { 0, 0 }, { 45, 25 }, { 90, 50 } }, 40);
        const QImage image = renderExport(picture, { layer });
        auto at = [&](QPointF p) { return image.pixel(pixelAt(image, p)); };
        // Opposite ends of the first cell match, while crossing its right or upper edge by 0.2
        // points changes the colour. At scale 1.5 a cell is about 10.67 points and the height
        // holds about 4.7 of them, so a grid counted from the top would break these checks.
        EXPECT_EQ(at({ 0.2, 0.2 }), at({ cell - 0.2, cell - 0.2 }));
        EXPECT_NE(at({ cell - 0.2, 1 }), at({ cell + 0.2, 1 }));
        EXPECT_NE(at({ 1, cell - 0.2 }), at({ 1, cell + 0.2 }));
        EXPECT_EQ(at({ 2 * cell + 0.2, 2 * cell + 0.2 }), at({ 3 * cell - 0.2, 3 * cell - 0.2 }));
        for (QPointF p : { QPointF(5, 5), QPointF(44, 24), QPointF(80, 45) }) {
            const QPoint px = pixelAt(image, p);
            EXPECT_TRUE(pixelNear(image, px, expected.pixelColor(px), 1));
        }
    }
}

TEST(PixelateLayer, TwoLayersOverTheSameSpotShowTheSameCells)
{
    const ScreenshotImage picture = gradient({ 100, 80 }, 2);
    const QImage a = renderExport(picture, { pixelate({ { 40, 40 } }, 20) });
    const QImage b = renderExport(picture, { pixelate({ { 55, 35 } }, 20) });
    // Each point is within 20 points of both brush centres, so both layers cover it. (52, 30), for
    // instance, is about 15.6 from the first and 5.8 from the second.
    for (QPointF p : { QPointF(45, 40), QPointF(50, 35), QPointF(47, 45), QPointF(52, 30) }) {
        const QPoint px = pixelAt(a, p);
        EXPECT_EQ(a.pixel(px), b.pixel(px)) << p.x() << ", " << p.y();
    }
}

TEST(PixelateLayer, WithoutABaseImagePaintsTheBrushDarkGrey)
{
    const ScreenshotImage picture = plainScreenshot({ 60, 60 }, 1, Qt::white);
    const QImage image = renderOnScreen(picture, { pixelate({ { 30, 30 } }, 10) }, false);
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 30, 30 }), QColor(51, 51, 51), 1));
}

TEST(PixelateLayer, ScalesAndRadiiFromOutsideNeitherCrashNorHang)
{
    const ScreenshotImage picture = gradient({ 80, 60 }, 1);
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : { std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -4.0, 1e300 }) {
        SCOPED_TRACE(v);
        // The value goes into both fields before a point is appended, so the append, the hit test
        // and the render all run with it. The hit test's answer is ignored because returning at
        // all is what counts.
        auto layer = pixelate({ { 40, 30 } }, v);
        layer->pixelScale = v;
        layer->appendBrushPoint({ 70, 50 });
        layer->hitTest({ 0, 0 });
        EXPECT_FALSE(renderExport(picture, { layer }).isNull());
    }
}
