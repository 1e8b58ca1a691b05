/*
 * Tests the ellipse layer's box, handles, hit areas, saved keys and drawing. Two opposite points
 * define the box and the curve is inscribed in it, in coordinates where y grows upwards. Hit tests
 * and drawing are checked separately because they differ for a box without width, which is drawn
 * as a line but cannot be hit on its body.
 */
#include "Quillet/Editor/EllipseLayer.h"

#include "Support/ShapeTesting.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <numbers>

namespace {
const QColor kWhite(255, 255, 255);
const QColor kBlue(0, 0, 255);

// A width of 4 puts 2 units of stroke on each side of the curve, so the drawing tests can sample
// half a unit from it and still land on blue.
std::shared_ptr<EllipseLayer> blueEllipse(QPointF p1, QPointF p2)
{
    auto ellipse = std::make_shared<EllipseLayer>(p1, p2);
    ellipse->strokeColor = RgbaF { 0, 0, 1, 1 };
    ellipse->lineWidth = 4;
    return ellipse;
}
} // namespace

TEST(EllipseLayer, SharesTheRectanglesBoxAndHandles)
{
    // The points are given top right first, so the layer must sort them itself to find the box
    // from (10, 10) to (110, 60).
    EllipseLayer ellipse(QPointF(110, 60), QPointF(10, 10));
    EXPECT_EQ(ellipse.kind(), LayerKind::ellipse);
    EXPECT_EQ(ellipse.lineWidth, 3);
    // The box grows by 6 on every side: 100 + 12 = 112 wide and 50 + 12 = 62 high.
    EXPECT_TRUE(rectNear(ellipse.worldBounds(), QRectF(4, 4, 112, 62)));
    EXPECT_TRUE(pointNear(ellipse.transformCenter(), QPointF(60, 35)));
    ASSERT_EQ(ellipse.handlePositions().size(), 5);
    EXPECT_EQ(
        ellipse.handlePositions()[1], (HandlePosition { LayerHandle::rectTopRight, { 110, 60 } }));
    // The rotation handle sits above the middle of the top edge, 30 higher: 60 + 30 = 90.
    EXPECT_EQ(ellipse.handlePositions()[4], (HandlePosition { LayerHandle::rotation, { 60, 90 } }));
    // The second argument is an offset, not a position. The bottom-left corner is held by p2 here,
    // so p2 goes from (10, 10) to (5, 5) and p1 stays put.
    ellipse.move(LayerHandle::rectBottomLeft, QPointF(-5, -5));
    EXPECT_EQ(ellipse.p1, QPointF(110, 60));
    EXPECT_EQ(ellipse.p2, QPointF(5, 5));
}

// Clicking the outline and grabbing the inside are separate questions: the centre is no hit on the
// curve, but it does count as the body for moving.
TEST(EllipseLayer, HitBandFollowsTheCurve)
{
    const EllipseLayer ellipse(QPointF(0, 0), QPointF(100, 50));
    EXPECT_TRUE(ellipse.hitTest(QPointF(50, 49)));
    EXPECT_TRUE(ellipse.hitTest(QPointF(50, 52)));
    EXPECT_TRUE(ellipse.hitTest(QPointF(102, 25)));
    EXPECT_FALSE(ellipse.hitTest(QPointF(50, 54)));
    EXPECT_FALSE(ellipse.hitTest(QPointF(50, 25)));
    // The corner of the box is far from the curve.
    EXPECT_FALSE(ellipse.hitTest(QPointF(2, 48)));
    EXPECT_TRUE(ellipse.moveBodyContains(QPointF(50, 25)));
    EXPECT_FALSE(ellipse.moveBodyContains(QPointF(50, 54)));
    EXPECT_EQ(ellipse.handleHit(QPointF(50, 25), 5), LayerHandle::body);
    // The corner (0, 50) is about 4.2 away, beyond the radius of 2, and the point lies outside the
    // curve, so neither a handle nor the body answers.
    EXPECT_EQ(ellipse.handleHit(QPointF(3, 47), 2), std::nullopt);
}

TEST(EllipseLayer, NarrowEllipseIsHitAllOverAndAFlatOneNever)
{
    // The half width of 2 is less than the band's reach of 3, so no hole is left in the middle.
    // Outside, the band ends at 4 + 3 = 7, between the two points tested below.
    const EllipseLayer narrow(QPointF(0, 0), QPointF(4, 40));
    for (QPointF inside : { QPointF(2, 20), QPointF(0.5, 20), QPointF(2, 1), QPointF(-0.5, 20) })
        EXPECT_TRUE(narrow.hitTest(inside)) << inside.x() << ", " << inside.y();
    EXPECT_TRUE(narrow.hitTest(QPointF(6.9, 20)));
    EXPECT_FALSE(narrow.hitTest(QPointF(7.1, 20)));

    const EllipseLayer flat(QPointF(10, 0), QPointF(10, 40));
    for (QPointF p : { QPointF(10, 20), QPointF(10, 0), QPointF(11, 20) }) {
        EXPECT_FALSE(flat.hitTest(p));
        EXPECT_FALSE(flat.moveBodyContains(p));
    }
    // Both top corners fall on (10, 40) and the left one wins. Handles keep working on a flat
    // ellipse, so it can still be resized or turned.
    EXPECT_EQ(flat.handleHit(QPointF(10, 40), 3), LayerHandle::rectTopLeft);
    EXPECT_EQ(flat.handleHit(QPointF(10, 70), 3), LayerHandle::rotation);
    EXPECT_EQ(flat.handleHit(QPointF(10, 20), 3), std::nullopt);
}

TEST(EllipseLayer, RotatedEllipseIsHitInItsOwnFrame)
{
    EllipseLayer ellipse(QPointF(0, 0), QPointF(100, 50));
    ellipse.rotation = std::numbers::pi / 2;
    // About (50, 25): the top of the curve (50, 50) now lies at (25, 25).
    EXPECT_TRUE(ellipse.hitTest(QPointF(25, 25)));
    EXPECT_FALSE(ellipse.hitTest(QPointF(50, 50)));
    // Turned back into the ellipse's own frame this point is (95, 25), inside the half width of
    // 50. Without the rotation it would be 45 above the centre, past the half height of 25.
    EXPECT_TRUE(ellipse.moveBodyContains(QPointF(50, 70)));
}

// The rotation was never set and has no key in the saved object, while the flip that was set does.
TEST(EllipseLayer, SavesItsKeys)
{
    EllipseLayer ellipse(QPointF(1, 2), QPointF(3, 4));
    ellipse.flipH = true;
    const QJsonObject saved = ellipse.serialize();
    EXPECT_EQ(savedKeys(saved),
        (QStringList { "flipH", "id", "kind", "lineWidth", "p1", "p2", "strokeColor" }));
    EXPECT_EQ(saved.value("kind").toString(), "ellipse");
    EXPECT_EQ(saved.value("p2").toObject(), (QJsonObject { { "x", 3.0 }, { "y", 4.0 } }));
}

// Samples the four extremes of the curve, then the unfilled centre, a corner of the box outside
// the curve, and a point just past the stroke's outer edge at 162.
TEST(EllipseLayer, DrawsTheInscribedCurve)
{
    const auto ellipse = blueEllipse(QPointF(40, 20), QPointF(160, 100));
    for (double scale : { 1.0, 1.5, 2.0 }) {
        SCOPED_TRACE(scale);
        const FlatCanvas flat = flattenOnPlain({ ellipse }, scale);
        EXPECT_TRUE(flat.near(QPointF(159.5, 60), kBlue));
        EXPECT_TRUE(flat.near(QPointF(40.5, 60), kBlue));
        EXPECT_TRUE(flat.near(QPointF(100, 100.5), kBlue));
        EXPECT_TRUE(flat.near(QPointF(100, 19.5), kBlue));
        EXPECT_TRUE(flat.near(QPointF(100, 60), kWhite));
        EXPECT_TRUE(flat.near(QPointF(43, 97), kWhite));
        EXPECT_TRUE(flat.near(QPointF(163, 60), kWhite));
    }
}

TEST(EllipseLayer, RotatedAndFlatEllipsesDraw)
{
    // 80 × 30 about (100, 60), a quarter turn: its ends are now at (100, 20) and (100, 100).
    auto ellipse = blueEllipse(QPointF(60, 45), QPointF(140, 75));
    ellipse->rotation = std::numbers::pi / 2;
    FlatCanvas flat = flattenOnPlain({ ellipse });
    EXPECT_TRUE(flat.near(QPointF(100, 99.5), kBlue));
    EXPECT_TRUE(flat.near(QPointF(100, 20.5), kBlue));
    // Unrotated, the right end of the curve would pass here at x = 140, so white shows that the
    // turn was applied.
    EXPECT_TRUE(flat.near(QPointF(139.5, 60), kWhite));

    // Zero width still strokes a vertical line.
    flat = flattenOnPlain({ blueEllipse(QPointF(100, 20), QPointF(100, 100)) });
    EXPECT_TRUE(flat.near(QPointF(100.5, 60), kBlue, 24));
    // The stroke of width 4 covers x from 98 to 102, which leaves 104 on the background.
    EXPECT_TRUE(flat.near(QPointF(104, 60), kWhite));
}
