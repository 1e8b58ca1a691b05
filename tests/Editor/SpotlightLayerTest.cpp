/*
 * Checks a layer that darkens the canvas everywhere except inside its own box. Its corners,
 * handles and hits behave like the black-out box's, so most tests here look at the dimming:
 * margins, overlapping layers, limits on the level, and boxes that leave the canvas or have no
 * area. Expected colours come from laying black over the picture at the given strength, so a dim
 * of 0.55 keeps 45 percent of each channel.
 */
#include "Quillet/Editor/SpotlightLayer.h"

#include "Quillet/Editor/LayerDrawContext.h"

#include "Support/PixelAssertions.h"
#include "Support/ShapeTesting.h"

#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

namespace {
const QColor kPicture(200, 100, 50);
const QColor kWhite(255, 255, 255);

std::shared_ptr<SpotlightLayer> spotlight(QRectF box, double dim = 0.55)
{
    // With y upwards, QRectF's topLeft is the lower left corner of the box on screen. That does no
    // harm, since the layer accepts its corners in any order.
    auto layer = std::make_shared<SpotlightLayer>(box.topLeft(), box.bottomRight());
    layer->dim = dim;
    return layer;
}
} // namespace

TEST(SpotlightLayer, SharesTheBlackOutBoxGeometry)
{
    SpotlightLayer light(QPointF(50, 40), QPointF(10, 20));
    EXPECT_EQ(light.kind(), LayerKind::spotlight);
    EXPECT_EQ(light.dim, 0.55);
    EXPECT_TRUE(rectNear(light.worldBounds(), QRectF(10, 20, 40, 20)));
    // Four corners and no rotation knob; index 3 is the bottom right.
    EXPECT_EQ(light.handlePositions().size(), 4);
    EXPECT_EQ(
        light.handlePositions()[3], (HandlePosition { LayerHandle::rectBottomRight, { 50, 20 } }));
    // Only the clear box is hit, not the dimmed area.
    EXPECT_TRUE(light.hitTest(QPointF(30, 30)));
    EXPECT_FALSE(light.hitTest(QPointF(5, 30)));
    EXPECT_EQ(light.handleHit(QPointF(30, 30), 3), LayerHandle::body);
    EXPECT_EQ(light.handleHit(QPointF(11, 21), 3), LayerHandle::rectBottomLeft);
    // p1 was given as (50, 40), the right x and the top y, so the top right handle moves p1 alone.
    light.move(LayerHandle::rectTopRight, QPointF(5, 5));
    EXPECT_EQ(light.p1, QPointF(55, 45));
}

TEST(SpotlightLayer, SavesItsCornersAndDim)
{
    SpotlightLayer light(QPointF(1, 2), QPointF(3, 4));
    light.dim = 0.3;
    const QJsonObject saved = light.serialize();
    EXPECT_EQ(savedKeys(saved), (QStringList { "dim", "id", "kind", "p1", "p2" }));
    EXPECT_EQ(saved.value("kind").toString(), "spotlight");
    EXPECT_EQ(saved.value("dim").toDouble(), 0.3);
}

TEST(SpotlightLayer, DimsEverythingOutsideItsBoxMarginIncluded)
{
    // Red goes from 200 to 200 × 0.45 = 90.
    const QColor dimmedPicture = over(kPicture, Qt::black, 0.55);
    const QColor dimmedMargin = over(kWhite, Qt::black, 0.55);
    // Points stay measured from the picture's lower left corner when a margin is added, so the
    // margin has negative coordinates and ones beyond 200 and 100.
    for (int margin : { 0, 20 }) {
        SCOPED_TRACE(margin);
        const FlatCanvas flat = flattenOnPlain({ spotlight(QRectF(50, 25, 100, 50)) }, 1,
            QSizeF(200, 100), kPicture, CanvasPadding(margin, margin, margin, margin));
        EXPECT_TRUE(flat.near(QPointF(100, 50), kPicture, 1));
        EXPECT_TRUE(flat.near(QPointF(50.5, 25.5), kPicture, 1));
        EXPECT_TRUE(flat.near(QPointF(149.5, 74.5), kPicture, 1));
        // Half a point outside the left edge is already fully dimmed, while half a point inside is
        // untouched: the edge is hard, without a soft falloff.
        EXPECT_TRUE(flat.near(QPointF(49.5, 50), dimmedPicture, 2));
        EXPECT_TRUE(flat.near(QPointF(100, 75.5), dimmedPicture, 2));
        EXPECT_TRUE(flat.near(QPointF(0.5, 0.5), dimmedPicture, 2));
        EXPECT_TRUE(flat.near(QPointF(199.5, 99.5), dimmedPicture, 2));
        if (margin > 0) {
            EXPECT_TRUE(flat.near(QPointF(-19.5, -19.5), dimmedMargin, 2));
            EXPECT_TRUE(flat.near(QPointF(219.5, 50), dimmedMargin, 2));
            EXPECT_TRUE(flat.near(QPointF(100, 119.5), dimmedMargin, 2));
        }
    }
}

TEST(SpotlightLayer, TwoSpotlightsDimEachOthersBoxes)
{
    const FlatCanvas flat
        = flattenOnPlain({ spotlight(QRectF(10, 10, 40, 40)), spotlight(QRectF(120, 10, 40, 40)) },
            1, QSizeF(200, 100), kPicture);
    const QColor once = over(kPicture, Qt::black, 0.55);
    const QColor twice = over(once, Qt::black, 0.55);
    // The first box is kept clear by its own layer but darkened by the second, and the other way
    // round. Outside both, red falls from 200 to 90 and then to about 40.
    EXPECT_TRUE(flat.near(QPointF(30, 30), once, 2));
    EXPECT_TRUE(flat.near(QPointF(140, 30), once, 2));
    EXPECT_TRUE(flat.near(QPointF(100, 80), twice, 2));
}

TEST(SpotlightLayer, DimLevelsAndTheirLimits)
{
    struct Case
    {
        double dim;
        QColor outside;
    };
    // The level is held between 0 and 1, so -3 acts as 0 while 7 and infinity act as 1.
    // Not-a-number has no nearest limit and falls back to the default 0.55.
    const Case cases[] = {
        { 0, kPicture },
        { 1, QColor(0, 0, 0) },
        { 0.25, over(kPicture, Qt::black, 0.25) },
        { -3, kPicture },
        { 7, QColor(0, 0, 0) },
        { std::numeric_limits<double>::infinity(), QColor(0, 0, 0) },
        { std::numeric_limits<double>::quiet_NaN(), over(kPicture, Qt::black, 0.55) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dim);
        const FlatCanvas flat = flattenOnPlain(
            { spotlight(QRectF(50, 25, 100, 50), c.dim) }, 1, QSizeF(200, 100), kPicture);
        EXPECT_TRUE(flat.near(QPointF(10, 10), c.outside, 2));
        // Whatever the level, the box itself must keep the picture's colours.
        EXPECT_TRUE(flat.near(QPointF(100, 50), kPicture, 1));
    }
}

TEST(SpotlightLayer, PartOfTheBoxBeyondTheCanvasIsCoveredInstead)
{
    // Drawn straight onto a larger target so what lies beyond the canvas can be seen.
    QImage target(300, 200, QImage::Format_ARGB32_Premultiplied);
    // The canvas is 100 × 100 in the lower left of this target, and white marks what the layer
    // never painted.
    target.fill(Qt::white);
    const LayerDrawContext geometry
        = LayerDrawContext::padded(QSizeF(100, 100), CanvasPadding(), std::nullopt);
    {
        // The inner scope ends the painter before the target's pixels are read.
        QPainter painter(&target);
        painter.translate(0, 200);
        painter.scale(1, -1);
        // The box spans x 50 to 200 and y 50 to 150, and a dim of 1 makes painted areas plain
        // black.
        spotlight(QRectF(50, 50, 150, 100), 1)->draw(painter, geometry);
    }
    auto at = [&](double x, double y) { return QPoint(int(x), int(200 - y)); };
    // Of the sampled points, those in exactly one of canvas and box are black. (75, 75) is in both
    // and (250, 175) in neither, so both stay white; (150, 75) and (75, 125) are in the box but
    // off the canvas.
    EXPECT_TRUE(pixelNear(target, at(75, 75), Qt::white));
    EXPECT_TRUE(pixelNear(target, at(25, 25), Qt::black));
    EXPECT_TRUE(pixelNear(target, at(150, 75), Qt::black));
    EXPECT_TRUE(pixelNear(target, at(75, 125), Qt::black));
    EXPECT_TRUE(pixelNear(target, at(250, 175), Qt::white));
}

TEST(SpotlightLayer, SpotlightWithoutAreaDimsNothing)
{
    // An empty box might be expected to darken the whole picture, but the layer draws nothing at
    // all.
    EXPECT_EQ(
        flattenOnPlain({ spotlight(QRectF(50, 25, 100, 0)) }).image, flattenOnPlain({}).image);
}
