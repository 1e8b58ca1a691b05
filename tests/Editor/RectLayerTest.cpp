/*
 * Exercises a stroked rectangle layer through its geometry, hit testing, corner drags, saved keys
 * and flattened pixels. Coordinates run with y upwards, so a top handle carries the larger y. The
 * layer keeps two corners in any order, and a drag changes whichever stored coordinate currently
 * lies on the dragged side; rotation is held separately and turns the box about its centre. The
 * drawing tests share one helper whose 4-point line puts ink 2 points either side of the outline.
 */
#include "Quillet/Editor/RectLayer.h"

#include "Support/ShapeTesting.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;
const QColor kWhite(255, 255, 255);
const QColor kBlue(0, 0, 255);

std::shared_ptr<RectLayer> blueRect(QPointF p1, QPointF p2)
{
    auto rect = std::make_shared<RectLayer>(p1, p2);
    rect->strokeColor = RgbaF { 0, 0, 1, 1 };
    rect->lineWidth = 4;
    return rect;
}
} // namespace

TEST(RectLayer, GeometryIsTheSameWhicheverWayTheCornersAreGiven)
{
    for (bool swapped : { false, true }) {
        SCOPED_TRACE(swapped);
        const QPointF a(10, 10), b(110, 60);
        RectLayer rect = swapped ? RectLayer(b, a) : RectLayer(a, b);
        EXPECT_EQ(rect.kind(), LayerKind::rect);
        EXPECT_EQ(rect.lineWidth, 3);
        EXPECT_EQ(rect.cornerRadius, 0);
        EXPECT_TRUE(rectNear(rect.normalizedRect(), QRectF(10, 10, 100, 50)));
        // The bounds grow by twice the line width on each side: with a width of 3, 10 - 6 = 4 and
        // 100 + 12 = 112.
        EXPECT_TRUE(rectNear(rect.localBounds(), QRectF(4, 4, 112, 62)));
        EXPECT_TRUE(rectNear(rect.bounds(), QRectF(4, 4, 112, 62)));
        EXPECT_TRUE(rectNear(rect.worldBounds(), QRectF(4, 4, 112, 62)));
        EXPECT_TRUE(pointNear(rect.transformCenter(), QPointF(60, 35)));
        // The list order matters, since other tests index into it and overlapping corners are
        // settled by it. The rotation knob stands 30 points above the top edge, at 60 + 30 = 90.
        const QList<HandlePosition> expected {
            { LayerHandle::rectTopLeft, QPointF(10, 60) },
            { LayerHandle::rectTopRight, QPointF(110, 60) },
            { LayerHandle::rectBottomLeft, QPointF(10, 10) },
            { LayerHandle::rectBottomRight, QPointF(110, 10) },
            { LayerHandle::rotation, QPointF(60, 90) },
        };
        EXPECT_EQ(rect.handlePositions(), expected);

        // The band reaches the line width outside the outline and twice it inside.
        for (QPointF hit : { QPointF(8, 30), QPointF(12, 30), QPointF(60, 62.5), QPointF(60, 55) })
            EXPECT_TRUE(rect.hitTest(hit)) << hit.x() << ", " << hit.y();
        // With a width of 3 the band runs from 3 outside to 6 inside. (6, 30) is 4 outside, (17,
        // 30) is 7 inside, and (60, 63) sits exactly on the band's upper limit, which counts as a
        // miss.
        for (QPointF miss : { QPointF(6, 30), QPointF(17, 30), QPointF(60, 35), QPointF(60, 63) })
            EXPECT_FALSE(rect.hitTest(miss)) << miss.x() << ", " << miss.y();
        // The hollow middle fails hitTest yet still accepts a body drag, so the two questions have
        // different answers at (60, 35).
        EXPECT_TRUE(rect.moveBodyContains(QPointF(60, 35)));
        EXPECT_FALSE(rect.moveBodyContains(QPointF(60, 63)));
        EXPECT_EQ(rect.handleHit(QPointF(60, 35), 5), LayerHandle::body);
        EXPECT_EQ(rect.handleHit(QPointF(60, 70), 5), std::nullopt);
    }
}

TEST(RectLayer, SmallBoxIsHitAllOver)
{
    // Inner rectangles null (10 < 4w), exactly empty (12 = 4w) or real (13 > 4w).
    EXPECT_TRUE(RectLayer(QPointF(0, 0), QPointF(10, 10)).hitTest(QPointF(5, 5)));
    EXPECT_TRUE(RectLayer(QPointF(0, 0), QPointF(12, 12)).hitTest(QPointF(6, 6)));
    // The inner rectangle is inset by 6 on each side, leaving 6 to 7, and that hole contains (6.5,
    // 6.5).
    EXPECT_FALSE(RectLayer(QPointF(0, 0), QPointF(13, 13)).hitTest(QPointF(6.5, 6.5)));
    // A box of zero height is still hit within the line width of its outline.
    const RectLayer flat(QPointF(0, 20), QPointF(50, 20));
    // The default width is 3, so 2.5 above the line is a hit and 3.5 is not.
    EXPECT_TRUE(flat.hitTest(QPointF(25, 22.5)));
    EXPECT_FALSE(flat.hitTest(QPointF(25, 23.5)));
}

TEST(RectLayer, CornerRadiusNeverExceedsHalfTheShorterSide)
{
    RectLayer rect(QPointF(0, 0), QPointF(100, 50));
    EXPECT_EQ(rect.drawnCornerRadius(), 0);
    rect.cornerRadius = 8;
    EXPECT_EQ(rect.drawnCornerRadius(), 8);
    rect.cornerRadius = 40;
    // Half of the shorter side, 50 / 2 = 25, caps the requested 40. The cornerRadius field may
    // hold any number, as the limit is applied when drawnCornerRadius is asked.
    EXPECT_EQ(rect.drawnCornerRadius(), 25);
    rect.cornerRadius = -3;
    EXPECT_EQ(rect.drawnCornerRadius(), 0);
}

TEST(RectLayer, HandleHitPrefersRotationThenCornersInOrder)
{
    // In the first check the knob is exactly 20 away, equal to the reach, while the two top
    // corners are only about 11.2 away. The knob still wins, so priority beats distance.
    RectLayer rect(QPointF(0, 0), QPointF(10, 10));
    // The rotation knob is at (5, 40).
    EXPECT_EQ(rect.handleHit(QPointF(5, 20), 20), LayerHandle::rotation);
    // All four corners are about 7.1 away and within reach, so the first in handle order is
    // returned; the knob is 35 away.
    EXPECT_EQ(rect.handleHit(QPointF(5, 5), 10), LayerHandle::rectTopLeft);
    // Both bottom corners are 5 away, and the left one comes earlier in the order.
    EXPECT_EQ(rect.handleHit(QPointF(5, 0), 6), LayerHandle::rectBottomLeft);
    EXPECT_EQ(rect.handleHit(QPointF(10, 2), 3), LayerHandle::rectBottomRight);
}

TEST(RectLayer, CornerRuleOnUnorderedCornersNeverFlipsTheBox)
{
    RectLayer rect(QPointF(0, 50), QPointF(100, 0));
    // p1 holds both the left x and the top y here, so it takes the whole step and p2 stays put.
    rect.move(LayerHandle::rectTopLeft, QPointF(30, 10));
    EXPECT_EQ(rect.p1, QPointF(30, 60));
    EXPECT_EQ(rect.p2, QPointF(100, 0));
    // Six steps of 20 start from p1.x = 30. The fourth takes p1 to 110, past p2 at 100, so p2 is
    // now the left side and the fifth step moves it to 120. Then p1 is leftmost again and goes to
    // 130. The left side is chosen afresh on each move, so a long drag makes the corners leapfrog.
    const double expectedP1[] = { 50, 70, 90, 110, 110, 130 };
    const double expectedP2[] = { 100, 100, 100, 100, 120, 120 };
    for (int step = 0; step < 6; ++step) {
        rect.move(LayerHandle::rectTopLeft, QPointF(20, 0));
        EXPECT_EQ(rect.p1.x(), expectedP1[step]) << step;
        EXPECT_EQ(rect.p2.x(), expectedP2[step]) << step;
    }

    // Each corner moves the coordinates on its own sides, p1 winning ties.
    struct Case
    {
        LayerHandle handle;
        QPointF p1, p2;
    };
    // Each row gives how far p1 and p2 should shift for a step of (1, 1). p1 starts at the lower
    // left, so the top left handle moves p1.x and p2.y.
    const Case cases[] = {
        { LayerHandle::rectTopLeft, QPointF(1, 0), QPointF(0, 1) },
        { LayerHandle::rectTopRight, QPointF(0, 0), QPointF(1, 1) },
        { LayerHandle::rectBottomLeft, QPointF(1, 1), QPointF(0, 0) },
        { LayerHandle::rectBottomRight, QPointF(0, 1), QPointF(1, 0) },
    };
    for (const Case &c : cases) {
        // A square (0, 0)-(10, 10) and a step of (1, 1); ties do not arise here.
        RectLayer square(QPointF(0, 0), QPointF(10, 10));
        square.move(c.handle, QPointF(1, 1));
        EXPECT_EQ(square.p1, c.p1) << int(c.handle);
        EXPECT_EQ(square.p2, QPointF(10, 10) + c.p2) << int(c.handle);
    }
    // With both corners at (5, 5) each coordinate is tied, so p1 takes the whole step and p2 is
    // left alone.
    RectLayer tie(QPointF(5, 5), QPointF(5, 5));
    tie.move(LayerHandle::rectBottomRight, QPointF(2, -3));
    EXPECT_EQ(tie.p1, QPointF(7, 2));
    EXPECT_EQ(tie.p2, QPointF(5, 5));
}

TEST(RectLayer, UnofferedHandlesChangeNothingAndBodyMovesBothCorners)
{
    RectLayer rect(QPointF(0, 0), QPointF(100, 50));
    rect.rotation = 0.3;
    // The box does list a rotation handle, but move ignores it, so whoever handles a rotation drag
    // has to set the angle elsewhere. The side handles and the arrow end are not in this layer's
    // list at all.
    for (LayerHandle handle : { LayerHandle::rotation, LayerHandle::rectTop, LayerHandle::rectLeft,
             LayerHandle::arrowEnd }) {
        rect.move(handle, QPointF(12, 7));
        EXPECT_EQ(rect.p1, QPointF(0, 0));
        EXPECT_EQ(rect.p2, QPointF(100, 50));
    }
    // The body step is added to both corners as given, not turned by the box's 0.3 rotation.
    rect.move(LayerHandle::body, QPointF(5, -5));
    EXPECT_EQ(rect.p1, QPointF(5, -5));
    EXPECT_EQ(rect.p2, QPointF(105, 45));
}

TEST(RectLayer, ResizingARotatedBoxKeepsTheOppositeCornerOnScreen)
{
    const LayerHandle corners[] = { LayerHandle::rectTopLeft, LayerHandle::rectTopRight,
        LayerHandle::rectBottomLeft, LayerHandle::rectBottomRight };
    // Diagonally opposite corners in handle order.
    const int opposite[] = { 3, 2, 1, 0 };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        RectLayer rect(QPointF(100, 50), QPointF(0, 0));
        rect.rotation = kPi / 6;
        rect.flipH = true;
        const QList<HandlePosition> before = rect.handlePositions();
        rect.move(corners[i], QPointF(8, -3));
        const QList<HandlePosition> after = rect.handlePositions();
        // Resizing shifts the centre the box turns about, so changing a corner alone would make
        // the far corner drift on screen. The dragged handle must follow the step exactly while
        // the opposite one stays where it was.
        EXPECT_TRUE(pointNear(after[i].position, before[i].position + QPointF(8, -3), 1e-9));
        EXPECT_TRUE(pointNear(after[opposite[i]].position, before[opposite[i]].position, 1e-9));
        EXPECT_EQ(rect.rotation, kPi / 6);
        EXPECT_TRUE(rect.flipH);
    }
}

TEST(RectLayer, RotatedBoxIsHitInItsOwnFrame)
{
    RectLayer rect(QPointF(0, 0), QPointF(100, 20));
    rect.rotation = kPi / 2;
    // Turned about (50, 10): it now spans x 40...60 and y -40...60.
    EXPECT_TRUE(rectNear(rect.worldBounds(), QRectF(34, -46, 32, 112)));
    // The left side of the upright box is at x = 40. (90, 10) lay within the unturned box but is
    // well clear of the turned one.
    EXPECT_TRUE(rect.hitTest(QPointF(40, 0)));
    EXPECT_FALSE(rect.hitTest(QPointF(90, 10)));
    // The unturned bottom right corner is (50, -10) from the centre; a quarter turn
    // counter-clockwise makes that (10, 50), which is (60, 60).
    EXPECT_EQ(rect.handleHit(QPointF(60, 60), 2), LayerHandle::rectBottomRight);
    EXPECT_EQ(rect.handleHit(QPointF(40, -40), 2), LayerHandle::rectTopLeft);
}

TEST(RectLayer, SavesItsKeys)
{
    RectLayer rect(QPointF(10, 20), QPointF(30, 40));
    QJsonObject saved = rect.serialize();
    // Corner radius and rotation are absent while they hold their defaults and appear below once
    // set, whereas the default line width is written.
    EXPECT_EQ(
        savedKeys(saved), (QStringList { "id", "kind", "lineWidth", "p1", "p2", "strokeColor" }));
    EXPECT_EQ(saved.value("kind").toString(), "rect");
    EXPECT_EQ(saved.value("p1").toObject(), (QJsonObject { { "x", 10.0 }, { "y", 20.0 } }));
    EXPECT_EQ(saved.value("p2").toObject(), (QJsonObject { { "x", 30.0 }, { "y", 40.0 } }));
    EXPECT_EQ(saved.value("lineWidth").toDouble(), 3);
    EXPECT_EQ(saved.value("strokeColor").toArray(), (QJsonArray { 0.945, 0.262, 0.478, 1.0 }));
    rect.cornerRadius = 6;
    rect.rotation = -1;
    saved = rect.serialize();
    EXPECT_EQ(saved.value("cornerRadius").toDouble(), 6);
    EXPECT_EQ(saved.value("rotation").toDouble(), -1);
}

TEST(RectLayer, DrawsACentredOutlineWithSquareCorners)
{
    // The corners are given in reverse, so this also covers drawing an unordered box. It spans x
    // 40 to 160 and y 30 to 90, and the left edge's ink runs from 38 to 42.
    const auto rect = blueRect(QPointF(160, 90), QPointF(40, 30));
    for (double scale : { 1.0, 1.5, 2.0 }) {
        SCOPED_TRACE(scale);
        const FlatCanvas flat = flattenOnPlain({ rect }, scale);
        // Two points either side of each edge.
        EXPECT_TRUE(flat.near(QPointF(38.5, 60), kBlue));
        EXPECT_TRUE(flat.near(QPointF(41.5, 60), kBlue));
        EXPECT_TRUE(flat.near(QPointF(37.5, 60), kWhite));
        EXPECT_TRUE(flat.near(QPointF(42.5, 60), kWhite));
        EXPECT_TRUE(flat.near(QPointF(100, 91.5), kBlue));
        EXPECT_TRUE(flat.near(QPointF(100, 28.5), kBlue));
        EXPECT_TRUE(flat.near(QPointF(161.5, 60), kBlue));
        EXPECT_TRUE(flat.near(QPointF(100, 60), kWhite));
        // Mitred corners.
        EXPECT_TRUE(flat.near(QPointF(38.5, 91.5), kBlue));
        EXPECT_TRUE(flat.near(QPointF(161.5, 28.5), kBlue));
    }
}

TEST(RectLayer, DrawsRoundedCorners)
{
    auto rect = blueRect(QPointF(40, 30), QPointF(160, 90));
    rect->cornerRadius = 20;
    const FlatCanvas flat = flattenOnPlain({ rect });
    // Half a point outside the box's corner would be inked with square corners, but the rounded
    // outline passes well inside it.
    EXPECT_TRUE(flat.near(QPointF(39.5, 90.5), kWhite));
    EXPECT_TRUE(flat.near(QPointF(160.5, 29.5), kWhite));
    // On the arc about (60, 70), 45° up-left.
    EXPECT_TRUE(flat.near(QPointF(45.9, 84.1), kBlue, 40));
    EXPECT_TRUE(flat.near(QPointF(100, 90.5), kBlue));
    EXPECT_TRUE(flat.near(QPointF(40.5, 60), kBlue));
}

TEST(RectLayer, RotatedBoxAndDegenerateBoxesDraw)
{
    // A quarter turn about (100, 60) stands the 120 × 60 box upright: x 70...130, y 0...120.
    auto rect = blueRect(QPointF(40, 30), QPointF(160, 90));
    rect->rotation = kPi / 2;
    FlatCanvas flat = flattenOnPlain({ rect });
    EXPECT_TRUE(flat.near(QPointF(70.5, 60), kBlue));
    EXPECT_TRUE(flat.near(QPointF(129.5, 60), kBlue));
    // The unturned left edge was here, so white shows that the outline really turned.
    EXPECT_TRUE(flat.near(QPointF(40.5, 60), kWhite));

    // One side zero: drawn as a line.
    flat = flattenOnPlain({ blueRect(QPointF(40, 60), QPointF(160, 60)) });
    EXPECT_TRUE(flat.near(QPointF(100, 60.5), kBlue));
    EXPECT_TRUE(flat.near(QPointF(100, 63.5), kWhite));

    // No area at all: nothing.
    const FlatCanvas blank = flattenOnPlain({});
    // The whole image is compared with an empty canvas, so even a dot at the point would fail.
    flat = flattenOnPlain({ blueRect(QPointF(100, 60), QPointF(100, 60)) });
    EXPECT_EQ(flat.image, blank.image);
}
