/*
 * Covers the straight line layer: handles, hit distance, rotation, saving and drawing. Stored end
 * points are unrotated, and forwardPoint takes them to where they appear on the canvas, so the
 * rotation tests compare mapped points and not the stored ones. Drawing tests flatten the layer
 * onto a plain canvas and sample colours at canvas coordinates.
 */
#include "Quillet/Editor/LineLayer.h"

#include "Support/ShapeTesting.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <numbers>

namespace {
const QColor kWhite(255, 255, 255);
const QColor kGreen(0, 128, 0);
} // namespace

TEST(LineLayer, StartsWithTheDefaultStyleAndTheArrowsGeometry)
{
    LineLayer line(QPointF(0, 0), QPointF(100, 0));
    EXPECT_EQ(line.kind(), LayerKind::line);
    EXPECT_EQ(line.lineWidth, 3);
    EXPECT_EQ(line.strokeColor, (RgbaF { 0.945, 0.262, 0.478, 1 }));
    EXPECT_TRUE(rectNear(line.worldBounds(), QRectF(-12, -12, 124, 24)));
    EXPECT_EQ(line.handleHit(QPointF(50, 36), 10), LayerHandle::rotation);
    EXPECT_EQ(line.handleHit(QPointF(0, 1), 10), LayerHandle::arrowStart);
    EXPECT_EQ(line.handleHit(QPointF(99, 0), 10), LayerHandle::arrowEnd);
    // At the default width 3 a point 7 away still hits the body, while 9 away does not.
    EXPECT_EQ(line.handleHit(QPointF(50, -7), 10), LayerHandle::body);
    EXPECT_EQ(line.handleHit(QPointF(50, -9), 5), std::nullopt);

    line.rotation = std::numbers::pi / 2;
    // The line turns about its middle (50, 0), so the 124 by 24 box becomes 24 by 124 around the
    // same centre.
    EXPECT_TRUE(rectNear(line.worldBounds(), QRectF(38, -62, 24, 124)));
    // The offset is in canvas directions. The end goes from (50, 50) to (60, 50) and the start has
    // to stay at (50, -50), although the middle, and with it the centre of rotation, has moved.
    // Shifting the stored end alone would make the start swing away.
    line.move(LayerHandle::arrowEnd, QPointF(10, 0));
    EXPECT_TRUE(pointNear(line.forwardPoint(line.start), QPointF(50, -50)));
    EXPECT_TRUE(pointNear(line.forwardPoint(line.end), QPointF(60, 50)));
}

TEST(LineLayer, LineWithoutLengthIsADot)
{
    LineLayer line(QPointF(0, 0), QPointF(0, 0));
    EXPECT_TRUE(line.hitTest(QPointF(0, 8)));
    // (6, 6) is 8.49 away: too far at width 3, but a hit at width 5, so the reach grows with the
    // width.
    EXPECT_FALSE(line.hitTest(QPointF(6, 6)));
    line.lineWidth = 5;
    EXPECT_TRUE(line.hitTest(QPointF(6, 6)));
    EXPECT_FALSE(line.hitTest(QPointF(0, 10.5)));

    // Its round caps draw a dot of the line's width.
    auto dot = std::make_shared<LineLayer>(QPointF(100, 60), QPointF(100, 60));
    dot->strokeColor = RgbaF { 0, 128 / 255.0, 0, 1 };
    dot->lineWidth = 10;
    const FlatCanvas flat = flattenOnPlain({ dot });
    EXPECT_TRUE(flat.near(QPointF(100, 60), kGreen));
    EXPECT_TRUE(flat.near(QPointF(103.5, 60), kGreen));
    // (104, 64) is 5.66 from the centre, beyond the radius of 5. A square cap would have painted
    // it.
    EXPECT_TRUE(flat.near(QPointF(104, 64), kWhite));
}

TEST(LineLayer, SavesItsKeys)
{
    LineLayer line(QPointF(3, 4), QPointF(5, 6));
    line.lineWidth = 7.5;
    line.strokeColor = RgbaF { 0.1, 0.2, 0.3, 0.4 };
    QJsonObject saved = line.serialize();
    EXPECT_EQ(savedKeys(saved),
        (QStringList { "end", "id", "kind", "lineWidth", "start", "strokeColor" }));
    EXPECT_EQ(saved.value("kind").toString(), "line");
    EXPECT_EQ(saved.value("lineWidth").toDouble(), 7.5);
    EXPECT_EQ(saved.value("strokeColor").toArray(), (QJsonArray { 0.1, 0.2, 0.3, 0.4 }));
    // Flips and rotation are written only when set, so a plain line saves none of these keys.
    line.flipV = true;
    saved = line.serialize();
    EXPECT_EQ(saved.value("flipV"), QJsonValue(true));
    EXPECT_FALSE(saved.contains("rotation"));
    EXPECT_FALSE(saved.contains("flipH"));
}

TEST(LineLayer, DrawsARoundCappedStrokeWithoutHeads)
{
    auto line = std::make_shared<LineLayer>(QPointF(40, 60), QPointF(160, 60));
    line->strokeColor = RgbaF { 0, 128 / 255.0, 0, 1 };
    line->lineWidth = 6;
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        const FlatCanvas flat = flattenOnPlain({ line }, scale);
        // Half the width is 3, so the stroke's edge is at y = 63, between these two samples.
        EXPECT_TRUE(flat.near(QPointF(100, 62.5), kGreen));
        EXPECT_TRUE(flat.near(QPointF(100, 64), kWhite));
        // Round caps reach half the width past each end.
        EXPECT_TRUE(flat.near(QPointF(162, 60.2), kGreen, 40));
        EXPECT_TRUE(flat.near(QPointF(164, 60), kWhite));
        EXPECT_TRUE(flat.near(QPointF(38, 60.2), kGreen, 40));
        // Where an arrow would have its head there is nothing.
        EXPECT_TRUE(flat.near(QPointF(150, 66), kWhite));
    }

    // A line rotated a quarter turn about (100, 60) stands upright.
    line->rotation = std::numbers::pi / 2;
    const FlatCanvas turned = flattenOnPlain({ line });
    EXPECT_TRUE(turned.near(QPointF(100.5, 110), kGreen));
    // This point was on the line before the turn; upright, the line runs along x = 100.
    EXPECT_TRUE(turned.near(QPointF(60, 60), kWhite));
}
