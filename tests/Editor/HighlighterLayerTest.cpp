/*
 * Pins down how a highlighter stroke looks, is hit, moves and is saved. Drawing is checked by
 * exporting a plain white picture with the layer on it and sampling pixels at picture coordinates;
 * the other checks ask the layer directly. Width and alpha are public fields that tests change
 * between construction and drawing, including to values that are not finite.
 */
#include "Quillet/Editor/HighlighterLayer.h"

#include "Support/LayerRendering.h"
#include "Support/PixelAssertions.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// (1, 0.92, 0.25) at alpha 0.38 over white.
const QColor kYellowOverWhite(255, 247, 182);
} // namespace

TEST(HighlighterLayer, StartsWithItsDefaults)
{
    const HighlighterLayer layer({ { 1, 2 } });
    EXPECT_EQ(layer.kind(), LayerKind::highlighter);
    EXPECT_EQ(layer.strokeColor, RgbaF(1.0, 0.92, 0.25, 1.0));
    EXPECT_EQ(layer.lineWidth, 14);
    EXPECT_EQ(layer.alpha, 0.38);
    EXPECT_TRUE(layer.handlePositions().isEmpty());

    // A new point is measured from the last one kept, not from the last one offered. 0.7 is
    // dropped for being too near 0, and 1.2 is kept because it is 1.2 from 0; measured from the
    // dropped 0.7 it would be only 0.5 away.
    HighlighterLayer thinned({});
    for (QPointF p : { QPointF(0, 0), QPointF(0.7, 0), QPointF(1.2, 0) })
        thinned.appendPoint(p);
    EXPECT_EQ(thinned.points, (std::vector<QPointF> { { 0, 0 }, { 1.2, 0 } }));
}

TEST(HighlighterLayer, PaintsTranslucentYellowOverWhiteOnceWhereItCrossesItself)
{
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        const ScreenshotImage picture = plainScreenshot({ 120, 80 }, scale, Qt::white);
        // A stroke that comes back over itself: one path, so the crossing is not darker.
        const auto layer = std::make_shared<HighlighterLayer>(
            std::vector<QPointF> { { 10, 40 }, { 110, 40 }, { 110, 60 }, { 60, 60 }, { 60, 10 } });
        const QImage image = renderExport(picture, { layer });
        // Alpha 0.38 over white gives green 255 * (0.62 + 0.38 * 0.92) = 247.2 and blue 255 *
        // (0.62 + 0.38 * 0.25) = 182.3; the tolerance of 2 absorbs rounding.
        EXPECT_TRUE(pixelNear(image, pixelAt(image, { 30, 40 }), kYellowOverWhite, 2));
        // The first and last legs both cover (60, 40). Blending twice there would give a darker
        // yellow than at (30, 40).
        EXPECT_TRUE(pixelNear(image, pixelAt(image, { 60, 40 }), kYellowOverWhite, 2));
        EXPECT_TRUE(pixelNear(image, pixelAt(image, { 30, 50 }), Qt::white, 0));
        // Butt caps: nothing beyond the first point.
        EXPECT_TRUE(pixelNear(image, pixelAt(image, { 8, 40 }), Qt::white, 0));
    }
}

TEST(HighlighterLayer, SinglePointDrawsNothingButStillHits)
{
    const ScreenshotImage picture = plainScreenshot({ 40, 40 }, 2, Qt::white);
    const auto dot = std::make_shared<HighlighterLayer>(std::vector<QPointF> { { 20, 20 } });
    // The export with the dot must equal the export without layers exactly, as the tolerance is 0.
    EXPECT_EQ(differingShare(renderExport(picture, { dot }), renderExport(picture, {}), 0), 0);
    // The reach is 14 / 2 + 2 = 9, so x = 29 is just within it and 29.5 is not.
    EXPECT_TRUE(dot->hitTest({ 29, 20 }));
    EXPECT_FALSE(dot->hitTest({ 29.5, 20 }));
}

TEST(HighlighterLayer, HitsWithinHalfItsWidthPlusTwo)
{
    const HighlighterLayer layer({ { 0, 0 }, { 100, 0 } });
    EXPECT_TRUE(layer.hitTest({ 50, 9 }));
    EXPECT_FALSE(layer.hitTest({ 50, 9.1 }));
    // Hits are measured as a distance to the line, so they reach 9 past the end point although the
    // drawn stroke stops flat there.
    EXPECT_TRUE(layer.hitTest({ 109, 0 }));
    EXPECT_EQ(layer.handleHit({ 50, -9 }, 0), LayerHandle::body);
    // The tolerance argument does not widen the body: 20 away misses even with 100.
    EXPECT_EQ(layer.handleHit({ 50, -20 }, 100), std::nullopt);
    EXPECT_FALSE(HighlighterLayer({}).hitTest({ 0, 0 }));
}

TEST(HighlighterLayer, WidthAndAlphaTakeEffectAtTheNextDrawAndTheColourStaysYellow)
{
    const ScreenshotImage picture = plainScreenshot({ 100, 60 }, 1, Qt::white);
    auto layer
        = std::make_shared<HighlighterLayer>(std::vector<QPointF> { { 10, 30 }, { 90, 30 } });
    layer->lineWidth = 30;
    layer->alpha = 1;
    // Width 30 covers y from 15 to 45, so the sample at 43 is painted; at the default 14 the
    // stroke would end at 37. Alpha 1 shows the plain colour, 0.92 * 255 = 235 and 0.25 * 255 =
    // 64.
    const QImage image = renderExport(picture, { layer });
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 50, 43 }), QColor(255, 235, 64), 2));
}

TEST(HighlighterLayer, BoundsMoveAndSavedKeys)
{
    HighlighterLayer layer({ { 0, 0 }, { 10, 0 } });
    // The points' box grows by half the width plus 2, here 9, on each side: 10 + 18 = 28 wide.
    EXPECT_EQ(layer.bounds(), QRectF(-9, -9, 28, 18));
    layer.move(LayerHandle::rectLeft, { 3, 3 });
    EXPECT_EQ(layer.points, (std::vector<QPointF> { { 0, 0 }, { 10, 0 } }));
    layer.move(LayerHandle::body, { 3, 3 });
    EXPECT_EQ(layer.points, (std::vector<QPointF> { { 3, 3 }, { 13, 3 } }));

    // QJsonObject returns its keys sorted. There is no colour among them, and alpha is missing
    // while it has its default.
    EXPECT_EQ(layer.serialize().keys(), (QStringList { "id", "kind", "lineWidth", "points" }));
    EXPECT_EQ(layer.serialize()["kind"], "highlighter");
    // Alpha is left out when it is within a small margin of 0.38, not only when exactly equal.
    layer.alpha = 0.38005;
    EXPECT_FALSE(layer.serialize().contains("alpha"));
    layer.alpha = 0.55;
    EXPECT_EQ(layer.serialize()["alpha"].toDouble(), 0.55);
}

TEST(HighlighterLayer, WidthsAndAlphasFromOutsideNeitherCrashNorHang)
{
    const ScreenshotImage picture = plainScreenshot({ 60, 60 }, 1, Qt::white);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1e300 is finite, but its square overflows to infinity, so it tests more than the infinities
    // do.
    for (double v : { nan, inf, -inf, 0.0, -3.0, 1e300 }) {
        SCOPED_TRACE(v);
        auto layer = std::make_shared<HighlighterLayer>(
            std::vector<QPointF> { { 10, 10 }, { 30, 50 }, { 50, 10 } });
        layer->lineWidth = v;
        layer->alpha = v;
        EXPECT_TRUE(std::isfinite(layer->bounds().width()));
        // The answer does not matter here, only that the call returns.
        layer->hitTest({ 0, 0 });
        EXPECT_FALSE(renderExport(picture, { layer }).isNull());
    }
    // Not a number draws at the default alpha.
    auto layer
        = std::make_shared<HighlighterLayer>(std::vector<QPointF> { { 10, 30 }, { 50, 30 } });
    layer->alpha = nan;
    const QImage image = renderExport(picture, { layer });
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 30, 30 }), kYellowOverWhite, 2));
}
