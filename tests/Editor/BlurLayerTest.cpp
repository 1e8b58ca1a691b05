/*
 * Checks a blur layer: a brush path of discs that show a blurred copy of the screenshot itself,
 * not of the layers below. The first tests look at the path, its bounds, hits, moves and saved
 * keys. The others render through the export or the on-screen path and compare pixels with
 * `ImageFilters::gaussianBlur`, with the untouched picture or with plain colours. Both render
 * paths draw on the shared blur cache of `ImageFilters`, so the test that counts its hits and
 * misses clears it first.
 */
#include "Quillet/Editor/BlurLayer.h"

#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Export/ImageFilters.h"

#include "Support/LayerRendering.h"
#include "Support/PixelAssertions.h"
#include "Support/SegmentTestLayer.h"

#include <QJsonArray>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Black and white stripes four pixels wide: sharp wherever it is not blurred.
ScreenshotImage stripes(QSizeF points, double scale)
{
    // The stripes matter because a plain picture looks the same blurred or not. Their width does
    // not follow the scale.
    return paintedScreenshot(points, scale, [](QPainter &p, QSize size) {
        for (int x = 0; x < size.width(); x += 8)
            p.fillRect(x, 0, 4, size.height(), Qt::black);
    });
}

// `radius` is the size of the brush discs; the strength of the blur, `blurRadius`, keeps its
// default of 16.
std::shared_ptr<BlurLayer> blur(std::vector<QPointF> brushPath, double radius)
{
    auto layer = std::make_shared<BlurLayer>(std::move(brushPath));
    layer->brushRadius = radius;
    return layer;
}

} // namespace

TEST(BlurLayer, StartsWithItsDefaults)
{
    const BlurLayer layer({ { 1, 2 } });
    EXPECT_EQ(layer.kind(), LayerKind::blur);
    EXPECT_EQ(layer.brushPath, (std::vector<QPointF> { { 1, 2 } }));
    EXPECT_EQ(layer.brushRadius, 22);
    EXPECT_EQ(layer.blurRadius, 16);
    EXPECT_TRUE(layer.handlePositions().isEmpty());
}

// A jump is divided into the smallest number of equal steps no longer than the spacing. For 30
// that is 30 / 7.33 = 4.09, rounded up to 5 steps of 6; for 8 it is 1.09, rounded up to 2 steps of
// 4.
TEST(BlurLayer, BrushFillsGapsWiderThanAThirdOfItsRadius)
{
    struct Case
    {
        const char *name;
        QPointF next;
        std::vector<QPointF> added;
    };
    // Radius 22: spacing 22/3, so a step of 7 stays one point and a jump of 30 becomes 5 at 6.
    const Case cases[] = {
        { "a short step", { 7, 0 }, { { 7, 0 } } },
        { "exactly a third", { 22.0 / 3, 0 }, { { 22.0 / 3, 0 } } },
        { "a jump of 30", { 30, 0 }, { { 6, 0 }, { 12, 0 }, { 18, 0 }, { 24, 0 }, { 30, 0 } } },
        { "diagonal", { 0, -8 }, { { 0, -4 }, { 0, -8 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlurLayer layer({ { 0, 0 } });
        layer.appendBrushPoint(c.next);
        ASSERT_EQ(layer.brushPath.size(), c.added.size() + 1);
        for (size_t i = 0; i < c.added.size(); ++i) {
            // The points in between are computed, so they may differ by rounding.
            EXPECT_NEAR(layer.brushPath[i + 1].x(), c.added[i].x(), 1e-9);
            EXPECT_NEAR(layer.brushPath[i + 1].y(), c.added[i].y(), 1e-9);
        }
        EXPECT_EQ(layer.brushPath.back(), c.next); // the pointer itself, exactly
    }
    // With no earlier point there is no gap to fill, so the point goes in alone.
    BlurLayer empty({});
    empty.appendBrushPoint({ 100, 100 });
    EXPECT_EQ(empty.brushPath, (std::vector<QPointF> { { 100, 100 } }));
}

TEST(BlurLayer, BoundsHitsAndMove)
{
    auto layer = blur({ { 0, 0 }, { 10, 0 } }, 22);
    EXPECT_EQ(layer->bounds(), QRectF(-22, -22, 54, 44));
    EXPECT_EQ(BlurLayer({}).bounds(), QRectF(0, 0, 0, 0));
    EXPECT_TRUE(layer->hitTest({ 0, 22 })); // exactly the radius away
    // About 21.6 from (10, 0), but 31.4 from (0, 0).
    EXPECT_TRUE(layer->hitTest({ 31, 5 })); // within the second disc only
    // The corner is about 22.6 from the nearest centre, just over the radius of 22.
    EXPECT_FALSE(layer->hitTest({ -16, -16 })); // inside the bounds, outside every disc
    EXPECT_EQ(layer->handleHit({ 5, 0 }, 0), LayerHandle::body);
    // The generous radius passed in does not widen the body: the point is about 64 from the
    // nearest centre, and only the brush radius of 22 counts.
    EXPECT_EQ(layer->handleHit({ 50, 50 }, 100), std::nullopt);
    // A blur has no handles besides its body, so this move changes nothing.
    layer->move(LayerHandle::rotation, { 1, 1 });
    EXPECT_EQ(layer->brushPath, (std::vector<QPointF> { { 0, 0 }, { 10, 0 } }));
    layer->move(LayerHandle::body, { 1, 2 });
    EXPECT_EQ(layer->brushPath, (std::vector<QPointF> { { 1, 2 }, { 11, 2 } }));
}

TEST(BlurLayer, WritesExactlyItsSavedKeys)
{
    auto layer = blur({ { 1, 2 }, { 3.5, 4 } }, 30);
    layer->blurRadius = 12.5;
    const QJsonObject saved = layer->serialize();
    EXPECT_EQ(
        saved.keys(), (QStringList { "blurRadius", "brushPath", "brushRadius", "id", "kind" }));
    EXPECT_EQ(saved["kind"], "blur");
    EXPECT_EQ(saved["brushPath"].toArray(),
        (QJsonArray { QJsonObject { { "x", 1.0 }, { "y", 2.0 } },
            QJsonObject { { "x", 3.5 }, { "y", 4.0 } } }));
    EXPECT_EQ(saved["brushRadius"].toDouble(), 30);
    EXPECT_EQ(saved["blurRadius"].toDouble(), 12.5);
}

TEST(BlurLayer, ShowsTheGaussianBlurOfThePictureInsideTheUnionOfItsDiscs)
{
    for (double scale : { 1.0, 1.5, 2.0 }) {
        SCOPED_TRACE(scale);
        const ScreenshotImage picture = stripes({ 160, 80 }, scale);
        // The blur radius counts pixels of the bitmap whatever the scale.
        const QImage expected = ImageFilters::gaussianBlur(picture.image, 16);
        // Two overlapping discs and one apart; the overlap must not cancel out.
        const auto layer = blur({ { 30, 40 }, { 45, 40 }, { 120, 40 } }, 12);
        const QImage image = renderExport(picture, { layer });
        // (37.5, 40) and (37.5, 48) lie in both left discs, at 7.5 and about 11 from each centre.
        // An even-odd fill of the path would leave a hole there.
        for (QPointF inside :
            { QPointF(30, 40), QPointF(37.5, 40), QPointF(37.5, 48), QPointF(120.5, 30.5) }) {
            const QPoint p = pixelAt(image, inside);
            EXPECT_TRUE(pixelNear(image, p, expected.pixelColor(p), 2)) << inside.x();
        }
        for (QPointF outside :
            { QPointF(80, 40), QPointF(30, 60), QPointF(120, 20), QPointF(120.5, 53) }) {
            // The nearest of these points is 13 from a centre, just beyond the radius of 12, and
            // must match the picture exactly.
            const QPoint p = pixelAt(image, outside);
            EXPECT_TRUE(pixelNear(image, p, picture.image.pixelColor(p), 0)) << outside.x();
        }
    }
}

TEST(BlurLayer, HidesTheLayersBelowWhileALaterStrokeStaysSharp)
{
    const ScreenshotImage picture = plainScreenshot({ 100, 60 }, 2, Qt::white);
    const auto below
        = std::make_shared<SegmentTestLayer>(QPointF(20, 30), QPointF(80, 30), Qt::green);
    const auto cover = blur({ { 50, 30 } }, 18);
    auto after = std::make_shared<PenLayer>(std::vector<QPointF> { { 40, 24 }, { 60, 24 } });
    after->strokeColor = RgbaF { 0, 0, 1, 1 };
    after->lineWidth = 2;
    const QImage image = renderExport(picture, { below, cover, after });
    // The blur of a white picture is white, so green here would mean that the layer below had got
    // into the blur or shone through it.
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 50, 36 }), Qt::white, 0));
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 50, 24 }), Qt::blue, 0));
    // 25 from the disc's centre, outside its radius of 18, the lower layer stays visible.
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 25, 30 }), Qt::green, 0));
}

// Blurring near a border can mix in transparent pixels from outside the picture, which would make
// the result partly see-through there.
TEST(BlurLayer, NothingShowsThroughAtThePicturesBorder)
{
    // A red layer below the blur; the blur over a corner and an edge of the picture must be as
    // opaque as the picture is, right up to its last pixel.
    const ScreenshotImage picture = stripes({ 120, 80 }, 1);
    const auto red = std::make_shared<SegmentTestLayer>(QPointF(12, 12), QPointF(108, 68), Qt::red);
    const auto cover = blur({ { 0, 0 }, { 60, 80 } }, 25);
    const QImage image = renderExport(picture, { red, cover });
    for (QPointF edge :
        { QPointF(0.5, 0.5), QPointF(3, 10), QPointF(10, 3), QPointF(60, 79.5), QPointF(55, 70) }) {
        const QColor c = image.pixelColor(pixelAt(image, edge));
        EXPECT_EQ(c.alpha(), 255);
        // Black and white stripes blur to greys with equal channels, so red standing above green
        // reveals the layer below.
        EXPECT_LE(std::abs(c.red() - c.green()), 2) << edge.x() << ", " << edge.y();
    }
}

TEST(BlurLayer, WithoutABaseImagePaintsTheBrushDarkGrey)
{
    const ScreenshotImage picture = plainScreenshot({ 60, 60 }, 2, Qt::white);
    const QImage image = renderOnScreen(picture, { blur({ { 30, 30 } }, 10) }, false);
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 30, 30 }), QColor(51, 51, 51), 1));
    // 9 from the centre is inside the brush of 10; the next point, at 11, is outside.
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 30, 39 }), QColor(51, 51, 51), 1));
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 30, 41 }), Qt::white, 0));
}

TEST(BlurLayer, RepaintsUseTheCachedBlur)
{
    // The counts below are absolute, so nothing from earlier renders may remain.
    ImageFilters::clearCache();
    const ScreenshotImage picture = stripes({ 80, 60 }, 2);
    const auto first = blur({ { 20, 20 } }, 10);
    const auto second = blur({ { 60, 40 } }, 10);
    const QImage once = renderExport(picture, { first, second });
    const QImage again = renderOnScreen(picture, { first, second });
    // Two layers in two renders ask for the blur four times. Picture and blur radius are the same
    // each time, so the first request computes it and the other three find it, whichever render
    // path asks.
    EXPECT_EQ(ImageFilters::cacheStatistics().misses, 1);
    EXPECT_EQ(ImageFilters::cacheStatistics().hits, 3);
    EXPECT_EQ(differingShare(once, again, 0), 0);
    ImageFilters::clearCache();
}

TEST(BlurLayer, RadiiFromOutsideNeitherCrashNorHang)
{
    const ScreenshotImage picture = stripes({ 80, 60 }, 1);
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : { std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -4.0, 1e300 }) {
        SCOPED_TRACE(v);
        auto layer = blur({ { 40, 30 } }, v);
        layer->blurRadius = v;
        layer->appendBrushPoint({ 70, 50 });
        // A jump of about 1.4 billion points: at a normal spacing it would add hundreds of
        // millions of points, so the path's growth must be capped.
        layer->appendBrushPoint({ 1e9, -1e9 });
        EXPECT_LE(layer->brushPath.size(), 200002u);
        // Only an infinite or enormous radius may give bounds without a finite width; NaN, zero
        // and negative radii may not.
        EXPECT_TRUE(std::isfinite(layer->bounds().width()) || std::isinf(v) || v > 1e100);
        // The answer does not matter here, only that the call returns.
        layer->hitTest({ 0, 0 });
        EXPECT_FALSE(renderExport(picture, { layer }).isNull());
    }
    // An empty path has no disc to draw and must still give an image.
    EXPECT_FALSE(renderExport(picture, { blur({}, 22) }).isNull());
}
