/*
 * Checks an arrow layer through its ends, boxes, handles, hit areas, drag results, saved keys and
 * painted pixels. Most geometry tests start from one horizontal arrow, (0, 0) to (100, 0), so the
 * expected numbers can be worked out by hand. `start` and `end` are local coordinates; rotation
 * and flips act about the midpoint between them, and `forwardPoint` leads from local to on-screen
 * positions. The drawing tests flatten blue arrows onto a plain white ground and sample points on
 * either side of an expected edge.
 */
#include "Quillet/Editor/ArrowLayer.h"

#include "Support/ShapeTesting.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;
const QColor kWhite(255, 255, 255);
const QColor kBlue(0, 0, 255);

// The arrow of the worked examples.
ArrowLayer exampleArrow()
{
    return ArrowLayer(QPointF(0, 0), QPointF(100, 0));
}

std::shared_ptr<ArrowLayer> blueArrow(QPointF start, QPointF end)
{
    auto arrow = std::make_shared<ArrowLayer>(start, end);
    arrow->strokeColor = RgbaF { 0, 0, 1, 1 };
    return arrow;
}
} // namespace

TEST(ArrowLayer, StartsWithTheDefaultStyle)
{
    const ArrowLayer arrow = exampleArrow();
    EXPECT_EQ(arrow.kind(), LayerKind::arrow);
    EXPECT_EQ(arrow.strokeColor, (RgbaF { 0.945, 0.262, 0.478, 1 }));
    EXPECT_EQ(arrow.lineWidth, 4);
    EXPECT_EQ(arrow.headScale, 1);
    EXPECT_FALSE(arrow.headAtStart);
    EXPECT_FALSE(arrow.hasTransform());
    // (4 × 1.5 + 16) × 1
    EXPECT_DOUBLE_EQ(arrow.headLength(), 22);
}

// The box is the span of the two ends grown by 12 on each side. The rotation handle stands 36
// above the centre, which is 24 above the box's upper edge at y = 12.
TEST(ArrowLayer, BoxesCentreAndRotationHandleWithoutTransform)
{
    const ArrowLayer arrow = exampleArrow();
    EXPECT_TRUE(rectNear(arrow.bounds(), QRectF(-12, -12, 124, 24)));
    EXPECT_TRUE(rectNear(arrow.worldBounds(), QRectF(-12, -12, 124, 24)));
    EXPECT_TRUE(pointNear(arrow.transformCenter(), QPointF(50, 0)));
    EXPECT_TRUE(pointNear(arrow.rotationHandleWorldPosition(), QPointF(50, 36)));
    // The margin does not grow with the line or the head.
    ArrowLayer wide = exampleArrow();
    wide.lineWidth = 30;
    wide.headScale = 3;
    EXPECT_TRUE(rectNear(wide.worldBounds(), QRectF(-12, -12, 124, 24)));
}

TEST(ArrowLayer, QuarterTurnMovesEndsBoxAndHandles)
{
    ArrowLayer arrow = exampleArrow();
    // The turn is about the centre (50, 0): the start's offset (-50, 0) becomes (0, -50), and the
    // rotation handle's offset (0, 36) becomes (-36, 0), which puts it at (14, 0).
    arrow.rotation = kPi / 2;
    const QList<HandlePosition> handles = arrow.handlePositions();
    ASSERT_EQ(handles.size(), 3);
    EXPECT_EQ(handles[0].handle, LayerHandle::arrowStart);
    EXPECT_TRUE(pointNear(handles[0].position, QPointF(50, -50)));
    EXPECT_EQ(handles[1].handle, LayerHandle::arrowEnd);
    EXPECT_TRUE(pointNear(handles[1].position, QPointF(50, 50)));
    EXPECT_EQ(handles[2].handle, LayerHandle::rotation);
    EXPECT_TRUE(pointNear(handles[2].position, QPointF(14, 0)));
    EXPECT_TRUE(rectNear(arrow.worldBounds(), QRectF(38, -62, 24, 124)));
    // The local box does not turn.
    EXPECT_TRUE(rectNear(arrow.bounds(), QRectF(-12, -12, 124, 24)));
    // Hit testing happens in local space: on screen the shaft is now vertical.
    EXPECT_TRUE(arrow.hitTest(QPointF(55, 30)));
    // Turned back about the centre, (80, 0) is the local point (50, -30), 30 away from the shaft.
    // The hit above maps to (80, -5), only 5 away.
    EXPECT_FALSE(arrow.hitTest(QPointF(80, 0)));
}

TEST(ArrowLayer, HorizontalFlipPointsTheOtherWayInTheSameBox)
{
    ArrowLayer arrow = exampleArrow();
    arrow.flipH = true;
    const QList<HandlePosition> handles = arrow.handlePositions();
    EXPECT_TRUE(pointNear(handles[0].position, QPointF(100, 0)));
    EXPECT_TRUE(pointNear(handles[1].position, QPointF(0, 0)));
    EXPECT_TRUE(rectNear(arrow.worldBounds(), arrow.localBounds()));
}

// Moving one end also moves the midpoint, which is the pivot of the rotation. Changing only the
// dragged end would therefore make the other one drift on screen, so both local ends have to be
// worked out again.
TEST(ArrowLayer, DraggingAnEndOfARotatedArrowKeepsTheOtherEndOnScreen)
{
    ArrowLayer arrow = exampleArrow();
    arrow.rotation = kPi / 2;
    // On screen the ends become (50, -50) and (60, 50), so the new pivot is (55, 0). Turning their
    // offsets (-5, -50) and (5, 50) back by a quarter gives (-50, 5) and (50, -5), hence the local
    // ends (5, 5) and (105, -5).
    arrow.move(LayerHandle::arrowEnd, QPointF(10, 0));
    EXPECT_TRUE(pointNear(arrow.end, QPointF(105, -5)));
    EXPECT_TRUE(pointNear(arrow.start, QPointF(5, 5)));
    EXPECT_TRUE(pointNear(arrow.forwardPoint(arrow.start), QPointF(50, -50)));
    EXPECT_TRUE(pointNear(arrow.forwardPoint(arrow.end), QPointF(60, 50)));
    EXPECT_EQ(arrow.rotation, kPi / 2);

    // The start handle does the same with the roles exchanged.
    const QPointF endOnScreen = arrow.forwardPoint(arrow.end);
    arrow.move(LayerHandle::arrowStart, QPointF(-4, 7));
    EXPECT_TRUE(pointNear(arrow.forwardPoint(arrow.end), endOnScreen));
    EXPECT_TRUE(pointNear(arrow.forwardPoint(arrow.start), QPointF(46, -43)));
}

TEST(ArrowLayer, MovesWithoutTransform)
{
    ArrowLayer arrow = exampleArrow();
    arrow.move(LayerHandle::arrowEnd, QPointF(5, 6));
    EXPECT_EQ(arrow.start, QPointF(0, 0));
    EXPECT_EQ(arrow.end, QPointF(105, 6));
    arrow.move(LayerHandle::arrowStart, QPointF(-1, 2));
    EXPECT_EQ(arrow.start, QPointF(-1, 2));
    arrow.move(LayerHandle::body, QPointF(10, -10));
    EXPECT_EQ(arrow.start, QPointF(9, -8));
    EXPECT_EQ(arrow.end, QPointF(115, -4));

    // Handles that an arrow does not move by, including its own rotation handle, must leave both
    // ends as they are.
    for (LayerHandle ignored : { LayerHandle::rotation, LayerHandle::rectTopLeft,
             LayerHandle::rectRight, LayerHandle::textOrigin }) {
        arrow.move(ignored, QPointF(30, 30));
        EXPECT_EQ(arrow.start, QPointF(9, -8));
        EXPECT_EQ(arrow.end, QPointF(115, -4));
    }
}

// Shifting both local ends by the same amount shifts the pivot with them, so the screen offset can
// be added as it is, without turning or mirroring it back first.
TEST(ArrowLayer, BodyMoveOfATransformedArrowMovesItOnScreen)
{
    ArrowLayer arrow = exampleArrow();
    arrow.rotation = 0.7;
    arrow.flipV = true;
    const QPointF startOnScreen = arrow.forwardPoint(arrow.start);
    const QPointF endOnScreen = arrow.forwardPoint(arrow.end);
    arrow.move(LayerHandle::body, QPointF(5, -5));
    EXPECT_TRUE(pointNear(arrow.forwardPoint(arrow.start), startOnScreen + QPointF(5, -5)));
    EXPECT_TRUE(pointNear(arrow.forwardPoint(arrow.end), endOnScreen + QPointF(5, -5)));
}

TEST(ArrowLayer, HitToleranceIsTwiceTheWidthButAtLeastEight)
{
    ArrowLayer arrow = exampleArrow();
    EXPECT_TRUE(arrow.hitTest(QPointF(50, 8)));
    EXPECT_FALSE(arrow.hitTest(QPointF(50, 8.5)));
    // Past the ends the distance is to the end point.
    EXPECT_TRUE(arrow.hitTest(QPointF(106, 0)));
    // The distance to the end (100, 0) is √72, about 8.5, just over the tolerance of 8.
    EXPECT_FALSE(arrow.hitTest(QPointF(106, 6)));
    // The wide part of the head farther from the shaft line than the tolerance does not count.
    EXPECT_FALSE(arrow.hitTest(QPointF(84, 9)));

    // Twice 10 is above the minimum of 8, so the tolerance is now 20, and a point exactly 20 away
    // still hits.
    arrow.lineWidth = 10;
    EXPECT_TRUE(arrow.hitTest(QPointF(50, 19.9)));
    EXPECT_TRUE(arrow.hitTest(QPointF(50, -20)));
    EXPECT_FALSE(arrow.hitTest(QPointF(50, 20.5)));
}

// With both ends equal the shaft has no direction, and the distance is simply the one to the
// point: (35, 45) is about 7.1 away and hits, while (37, 45) is about 8.6 away and misses although
// it lies inside the box.
TEST(ArrowLayer, ArrowWithoutLengthIsABoxAroundItsPoint)
{
    ArrowLayer arrow(QPointF(30, 40), QPointF(30, 40));
    EXPECT_TRUE(rectNear(arrow.bounds(), QRectF(18, 28, 24, 24)));
    EXPECT_TRUE(arrow.hitTest(QPointF(30, 40)));
    EXPECT_TRUE(arrow.hitTest(QPointF(35, 45)));
    EXPECT_FALSE(arrow.hitTest(QPointF(37, 45)));
}

TEST(ArrowLayer, HandleHitPrefersRotationThenStartThenEndThenBody)
{
    ArrowLayer arrow = exampleArrow();
    EXPECT_EQ(arrow.handleHit(QPointF(100, 0), 10), LayerHandle::arrowEnd);
    EXPECT_EQ(arrow.handleHit(QPointF(50, 36), 10), LayerHandle::rotation);
    EXPECT_EQ(arrow.handleHit(QPointF(50, 0), 10), LayerHandle::body);
    // This point is 16 from the rotation handle, outside the radius of 10, and 20 from the shaft,
    // outside the body's tolerance of 8.
    EXPECT_EQ(arrow.handleHit(QPointF(50, 20), 10), std::nullopt);
    // Exactly 5 from the start: the handle radius is inclusive.
    EXPECT_EQ(arrow.handleHit(QPointF(-3, 4), 5), LayerHandle::arrowStart);

    // Where knobs overlap the earlier one wins.
    ArrowLayer shortArrow(QPointF(0, 0), QPointF(4, 0));
    // Both ends are 2 away, so only the order decides. With the radius of 40 below, the rotation
    // handle 36 above comes into reach and goes first.
    EXPECT_EQ(shortArrow.handleHit(QPointF(2, 0), 5), LayerHandle::arrowStart);
    EXPECT_EQ(shortArrow.handleHit(QPointF(2, 0), 40), LayerHandle::rotation);
}

TEST(ArrowLayer, SavesItsKeysAndOnlyTheConditionalOnesThatDifferFromDefault)
{
    ArrowLayer arrow(QPointF(1.5, -2), QPointF(100, 0.25));
    QJsonObject saved = arrow.serialize();
    EXPECT_EQ(savedKeys(saved),
        (QStringList { "end", "id", "kind", "lineWidth", "start", "strokeColor" }));
    EXPECT_EQ(saved.value("kind").toString(), "arrow");
    EXPECT_EQ(saved.value("id").toString(), arrow.id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(saved.value("start").toObject(), (QJsonObject { { "x", 1.5 }, { "y", -2.0 } }));
    EXPECT_EQ(saved.value("end").toObject(), (QJsonObject { { "x", 100.0 }, { "y", 0.25 } }));
    EXPECT_EQ(saved.value("lineWidth").toDouble(), 4);
    EXPECT_EQ(saved.value("strokeColor").toArray(), (QJsonArray { 0.945, 0.262, 0.478, 1.0 }));

    // `flipV` keeps its default here, so its key stays out of the list below.
    arrow.headScale = 1.4;
    arrow.headAtStart = true;
    arrow.rotation = 0.5;
    arrow.flipH = true;
    saved = arrow.serialize();
    EXPECT_EQ(savedKeys(saved),
        (QStringList { "end", "flipH", "headAtStart", "headScale", "id", "kind", "lineWidth",
            "rotation", "start", "strokeColor" }));
    EXPECT_EQ(saved.value("headScale").toDouble(), 1.4);
    EXPECT_EQ(saved.value("headAtStart"), QJsonValue(true));
    EXPECT_EQ(saved.value("rotation").toDouble(), 0.5);
}

TEST(ArrowLayer, DrawsShaftAndHeadWhereTheGeometryPutsThem)
{
    for (double scale : { 1.0, 1.5, 2.0 }) {
        SCOPED_TRACE(scale);
        const FlatCanvas flat
            = flattenOnPlain({ blueArrow(QPointF(20, 60), QPointF(180, 60)) }, scale);
        ASSERT_FALSE(flat.image.isNull());
        // The shaft is 4 wide with a round cap at the tail.
        EXPECT_TRUE(flat.near(QPointF(60, 60.5), kBlue));
        EXPECT_TRUE(flat.near(QPointF(60, 63.5), kWhite));
        EXPECT_TRUE(flat.near(QPointF(18.7, 60.2), kBlue, 60));
        // The cap has half the line width as its radius, so it ends at x = 18.
        EXPECT_TRUE(flat.near(QPointF(16.5, 60), kWhite));
        // The head: 22 long, its sides 36° off the shaft, its base about 17.8 behind the tip.
        EXPECT_TRUE(flat.near(QPointF(175, 60.5), kBlue));
        // 14 behind the tip the head reaches 14 × tan 36°, about 10.2, to either side: 8.5 off the
        // axis is inside, 12 is outside.
        EXPECT_TRUE(flat.near(QPointF(166, 68.5), kBlue));
        EXPECT_TRUE(flat.near(QPointF(166, 51.5), kBlue));
        EXPECT_TRUE(flat.near(QPointF(166, 72), kWhite));
        // 20 behind the tip is past the head's base, so only the shaft's half width of 2 counts.
        EXPECT_TRUE(flat.near(QPointF(160, 66), kWhite));
        EXPECT_TRUE(flat.near(QPointF(182, 60), kWhite));
        // No second head at the tail.
        EXPECT_TRUE(flat.near(QPointF(28, 64.5), kWhite));
    }
}

TEST(ArrowLayer, DrawsASecondHeadAtTheStartWhenAsked)
{
    auto arrow = blueArrow(QPointF(20, 60), QPointF(180, 60));
    arrow->headAtStart = true;
    const FlatCanvas flat = flattenOnPlain({ arrow });
    // A head pointing towards -x, its tip at the start: no round cap behind it.
    EXPECT_TRUE(flat.near(QPointF(22, 60.5), kBlue));
    EXPECT_TRUE(flat.near(QPointF(28, 64.5), kBlue));
    EXPECT_TRUE(flat.near(QPointF(28, 55.5), kBlue));
    // A round cap would colour this point, since it would reach back to x = 18.
    EXPECT_TRUE(flat.near(QPointF(18.5, 60), kWhite));
    EXPECT_TRUE(flat.near(QPointF(175, 60.5), kBlue));
    EXPECT_TRUE(flat.near(QPointF(100, 60.5), kBlue));
}

TEST(ArrowLayer, HeadScaleOnlyChangesTheHeadLength)
{
    auto arrow = blueArrow(QPointF(20, 60), QPointF(180, 60));
    arrow->headScale = 1.4;
    // L = 30.8: the head now reaches 20 points from its tip at 12.9 to either side of the shaft.
    const FlatCanvas flat = flattenOnPlain({ arrow });
    // 20 behind the tip: at a head scale of 1 the base ends at about 17.8, so this point would be
    // white.
    EXPECT_TRUE(flat.near(QPointF(160, 71.5), kBlue));
    EXPECT_TRUE(flat.near(QPointF(60, 63.5), kWhite));
}

TEST(ArrowLayer, RotatedAndFlippedArrowsDrawWhereTheirTransformPutsThem)
{
    // Quarter turn about (100, 60): tail at (100, 20), tip at (100, 100) pointing up.
    auto turned = blueArrow(QPointF(60, 60), QPointF(140, 60));
    turned->rotation = kPi / 2;
    FlatCanvas flat = flattenOnPlain({ turned });
    EXPECT_TRUE(flat.near(QPointF(100.5, 98), kBlue));
    EXPECT_TRUE(flat.near(QPointF(106, 88), kBlue));
    EXPECT_TRUE(flat.near(QPointF(100.5, 40), kBlue));
    // The shaft ran through here before the turn.
    EXPECT_TRUE(flat.near(QPointF(120, 60), kWhite));
    EXPECT_TRUE(flat.near(QPointF(100, 103), kWhite));

    // Mirrored left-right: the tip is at (60, 60) and points towards -x.
    auto flipped = blueArrow(QPointF(60, 60), QPointF(140, 60));
    flipped->flipH = true;
    flat = flattenOnPlain({ flipped });
    EXPECT_TRUE(flat.near(QPointF(66, 63.5), kBlue));
    // Without the mirroring the head would cover this point, 6 from the right end; now only the
    // thin shaft passes below it.
    EXPECT_TRUE(flat.near(QPointF(134, 63.5), kWhite));
    EXPECT_TRUE(flat.near(QPointF(56, 60), kWhite));
}
