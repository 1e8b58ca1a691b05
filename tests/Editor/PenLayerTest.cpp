/*
 * Follows a pen stroke from collecting its points to drawing, hitting and saving it. Points are
 * thinned as they are appended, drawn as a smoothed curve, but hit along the straight segments
 * between them, so the drawn and the hit shapes differ at sharp corners. A lone point is drawn as
 * a dot. Rendering tests export a white picture and sample the colour at picture coordinates.
 */
#include "Quillet/Editor/PenLayer.h"

#include "Support/LayerRendering.h"
#include "Support/PixelAssertions.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Opaque blue differs strongly from the white picture in red and green, so samples on the stroke's
// soft edge can be given a wide tolerance.
std::shared_ptr<PenLayer> pen(std::vector<QPointF> points, double width = 3.5)
{
    auto layer = std::make_shared<PenLayer>(std::move(points));
    layer->lineWidth = width;
    layer->strokeColor = RgbaF { 0, 0, 1, 1 };
    return layer;
}
} // namespace

TEST(PenLayer, StartsWithItsDefaults)
{
    const PenLayer layer({ { 1, 2 } });
    EXPECT_EQ(layer.kind(), LayerKind::pen);
    EXPECT_EQ(layer.points, (std::vector<QPointF> { { 1, 2 } }));
    EXPECT_EQ(layer.strokeColor, RgbaF(0.945, 0.262, 0.478, 1.0));
    EXPECT_EQ(layer.lineWidth, 3.5);
    EXPECT_TRUE(layer.handlePositions().isEmpty());
}

TEST(PenLayer, DropsPointsCloserThanOnePointToTheLastOne)
{
    // The limit is inclusive: (1, 0) is exactly 1 from (0, 0) and stays. (1.6, 1.6) is measured
    // from (1, 0), since (1.6, 0.6) was dropped, and at 1.71 it is far enough.
    PenLayer layer({});
    for (QPointF p : { QPointF(0, 0), QPointF(0.5, 0.5), QPointF(0.99, 0), QPointF(1, 0),
             QPointF(1.6, 0.6), QPointF(1.6, 1.6) })
        layer.appendPoint(p);
    // (0.5, 0.5) and (0.99, 0) are too close to (0, 0); (1.6, 0.6) is 0.85 from (1, 0).
    EXPECT_EQ(layer.points, (std::vector<QPointF> { { 0, 0 }, { 1, 0 }, { 1.6, 1.6 } }));

    // Repeated events at one spot leave a single point, the case that is drawn as a dot.
    PenLayer click({});
    for (int i = 0; i < 5; ++i)
        click.appendPoint({ 10, 10 });
    EXPECT_EQ(click.points.size(), 1u);
}

TEST(PenLayer, SmoothsThroughSegmentMidpointsAndEndsOnTheLastPoint)
{
    const ScreenshotImage picture = plainScreenshot({ 120, 120 }, 2, Qt::white);
    // A sharp V: the smoothed stroke cuts the corner at the apex.
    const auto v = pen({ { 10, 10 }, { 60, 110 }, { 110, 10 } }, 2);
    // The curve runs from (10, 10) with control (60, 110) to the midpoint (85, 60). At t = 1/2 the
    // weights are 1/4, 1/2 and 1/4: x = 2.5 + 30 + 21.25 = 53.75 and y = 2.5 + 55 + 15 = 72.5.
    const QImage image = renderExport(picture, { v });
    // From p0 a quadratic curve with control p1 to the midpoint of p1 and p2, then a line to p2.
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 53.75, 72.5 }), Qt::blue, 40)); // t = 1/2
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 85, 60 }), Qt::blue, 40)); // the midpoint
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 97.5, 35 }), Qt::blue, 40)); // on the line
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 110, 10.2 }), Qt::blue, 60)); // the end
    // Only 1 from the middle point, so straight segments through the raw points would have painted
    // it.
    EXPECT_TRUE(pixelNear(image, pixelAt(image, { 60, 109 }), Qt::white)); // the apex is cut
    // Two points are a straight segment.
    const auto line = pen({ { 10, 20 }, { 110, 20 } }, 2);
    const QImage straight = renderExport(picture, { line });
    EXPECT_TRUE(pixelNear(straight, pixelAt(straight, { 60, 20 }), Qt::blue, 40));
    EXPECT_TRUE(pixelNear(straight, pixelAt(straight, { 60, 23 }), Qt::white));
}

TEST(PenLayer, SingleClickDrawsAFilledDot)
{
    const ScreenshotImage picture = plainScreenshot({ 60, 60 }, 2, Qt::white);
    struct Case
    {
        double width;
        // Distances from the centre, one on each side of the dot's edge. For width 1 the radius is
        // raised to 1, so 0.6 is painted; with half the width, 0.5, it would be white.
        double inside;
        double outside;
    };
    // Radius max(width / 2, 1).
    for (const Case &c : { Case { 10, 4.2, 5.8 }, Case { 1, 0.6, 1.6 } }) {
        SCOPED_TRACE(c.width);
        const auto dot = pen({ { 30, 30 } }, c.width);
        const QImage image = renderExport(picture, { dot });
        EXPECT_TRUE(pixelNear(image, pixelAt(image, { 30, 30 }), Qt::blue, 30));
        EXPECT_TRUE(pixelNear(image, pixelAt(image, { 30 + c.inside, 30 }), Qt::blue, 100));
        EXPECT_TRUE(pixelNear(image, pixelAt(image, { 30 + c.outside, 30 }), Qt::white, 30));
    }
}

TEST(PenLayer, HitsAlongTheRawPolylineWithinItsTolerance)
{
    struct Case
    {
        const char *name;
        double width;
        QPointF at;
        bool hit;
    };
    // The legs are steep, which leaves (50, 40) about 26.8 from either one, far outside the
    // tolerance of 8.
    const std::vector<QPointF> v { { 0, 0 }, { 50, 100 }, { 100, 0 } };
    const Case cases[] = {
        { "width 3: 6 away", 3, { 50, 106 }, true },
        { "width 3: tolerance 8 is inclusive", 3, { 50, 108 }, true },
        { "width 3: 8.5 away", 3, { 50, 108.5 }, false },
        { "width 10: 20 away", 10, { 50, 120 }, true },
        { "width 10: 20.5 away", 10, { 50, 120.5 }, false },
        // The apex is on the raw polyline though the smoothed stroke passes below it.
        { "apex", 3, { 50, 100 }, true },
        { "between the legs", 3, { 50, 40 }, false },
        { "last point alone", 3, { 105, 0 }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto layer = pen(v, c.width);
        // handleHit gets a tolerance of 0 and must still agree with hitTest, so the stroke's own
        // tolerance decides.
        EXPECT_EQ(layer->hitTest(c.at), c.hit);
        EXPECT_EQ(
            layer->handleHit(c.at, 0), c.hit ? std::optional(LayerHandle::body) : std::nullopt);
    }
    // A single point is hit by its distance, here exactly 8, and a layer without points is never
    // hit.
    EXPECT_TRUE(pen({ { 5, 5 } }, 3)->hitTest({ 13, 5 }));
    EXPECT_FALSE(pen({}, 3)->hitTest({ 0, 0 }));
}

TEST(PenLayer, BoundsMoveAndSavedKeys)
{
    auto layer = pen({ { 0, 0 }, { 10, 0 } }, 3);
    // The margin is 5 on each side at width 3.
    EXPECT_EQ(layer->bounds(), QRectF(-5, -5, 20, 10));
    EXPECT_EQ(layer->worldBounds(), layer->bounds());
    // Without points there is no margin either, just an empty rectangle at the origin.
    EXPECT_EQ(PenLayer({}).bounds(), QRectF(0, 0, 0, 0));

    // A freehand stroke has no end handles, so only a body drag shifts its points.
    layer->move(LayerHandle::arrowEnd, { 5, 5 });
    EXPECT_EQ(layer->points, (std::vector<QPointF> { { 0, 0 }, { 10, 0 } }));
    layer->move(LayerHandle::body, { 5, -2 });
    EXPECT_EQ(layer->points, (std::vector<QPointF> { { 5, -2 }, { 15, -2 } }));

    const QJsonObject saved = layer->serialize();
    EXPECT_EQ(saved.keys(), (QStringList { "id", "kind", "lineWidth", "points", "strokeColor" }));
    EXPECT_EQ(saved["kind"], "pen");
    // Points are saved as objects with x and y, but the colour as a plain array of four numbers.
    EXPECT_EQ(saved["points"].toArray(),
        (QJsonArray { QJsonObject { { "x", 5.0 }, { "y", -2.0 } },
            QJsonObject { { "x", 15.0 }, { "y", -2.0 } } }));
    EXPECT_EQ(saved["lineWidth"].toDouble(), 3);
    EXPECT_EQ(saved["strokeColor"].toArray(), (QJsonArray { 0.0, 0.0, 1.0, 1.0 }));
}

TEST(PenLayer, WidthsFromOutsideNeitherCrashNorHang)
{
    const ScreenshotImage picture = plainScreenshot({ 60, 60 }, 1, Qt::white);
    const double inf = std::numeric_limits<double>::infinity();
    for (double width : { std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -3.0, 1e300 }) {
        SCOPED_TRACE(width);
        // One point takes the dot's way of drawing and three take the curve's, so each width goes
        // through both.
        for (auto points : { std::vector<QPointF> { { 30, 30 } },
                 std::vector<QPointF> { { 10, 10 }, { 30, 50 }, { 50, 10 } } }) {
            const auto layer = pen(points, width);
            const QRectF b = layer->bounds();
            // A width that is not finite must not reach the bounds: one NaN or infinity there
            // would spread into whatever is computed from them.
            EXPECT_TRUE(std::isfinite(b.width()) && std::isfinite(b.x()));
            layer->hitTest({ 0, 0 });
            // Only a finished, non-null picture is asked for; how such widths look is left open.
            EXPECT_FALSE(renderExport(picture, { layer }).isNull());
        }
    }
}
