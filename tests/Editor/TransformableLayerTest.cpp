/*
 * Pins down how a layer's rotation and two flips carry its local space to the canvas, using
 * segments whose numbers can be worked by hand. The checks go from a fixed arrow with a quarter
 * turn or one flip, through a closed formula, to resizing, painting and the JSON fields. One table
 * of transforms drives the formula, resize and save tests, so a row added there reaches those
 * three. The transform turns about the centre of the current end points, which is why moving one
 * end also changes the other end's local coordinates.
 */
#include "Quillet/Editor/TransformableLayer.h"

#include "Support/SegmentTestLayer.h"
#include "Support/ShapeTesting.h"

#include <QJsonDocument>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;

// The arrow of the worked examples: (0, 0) to (100, 0).
SegmentTestLayer arrow()
{
    // The local box is padded by 12 on each side, from (-12, -12) to (112, 12), and the transform
    // centre is (50, 0); the arrow's expected numbers follow from these.
    return SegmentTestLayer(QPointF(0, 0), QPointF(100, 0));
}

struct Transform
{
    // Radians; a positive angle turns from +x towards +y, counterclockwise on the y-up canvas.
    double rotation;
    bool flipH;
    bool flipV;
};

// The last angle moves points by far less than a pixel, so the geometry checks hardly notice it.
// The save test compares it exactly, and there a rounded or dropped rotation would show.
const Transform kTransforms[] = {
    { 0, false, false },
    { kPi / 2, false, false },
    { 0, true, false },
    { 0, false, true },
    { 0, true, true },
    { 0.7, true, false },
    { -2.1, false, true },
    { 3 * kPi / 4, true, true },
    { 1e-12, false, false },
};

// Sets the three fields together, so a layer reused from row to row, as in the formula test, keeps
// nothing of the row before.
void apply(TransformableLayer &layer, const Transform &t)
{
    layer.rotation = t.rotation;
    layer.flipH = t.flipH;
    layer.flipV = t.flipV;
}
} // namespace

TEST(TransformableLayer, WithoutTransformLocalSpaceIsCanvasSpace)
{
    const SegmentTestLayer layer = arrow();
    EXPECT_FALSE(layer.hasTransform());
    EXPECT_TRUE(layer.localToWorld().isIdentity());
    // A flat segment plus 12 on each side: width 100 + 24, height 0 + 24.
    EXPECT_EQ(layer.worldBounds(), QRectF(-12, -12, 124, 24));
    EXPECT_EQ(layer.rotatedAABB(), layer.localBounds());
    // The knob sits 24 above the top of the box, y = 12 + 24 = 36, at the box's middle x.
    EXPECT_TRUE(pointNear(layer.rotationHandleWorldPosition(), QPointF(50, 36)));
}

TEST(TransformableLayer, QuarterTurnMovesTheEndsBoxAndRotationHandle)
{
    SegmentTestLayer layer = arrow();
    layer.rotation = kPi / 2;
    EXPECT_TRUE(layer.hasTransform());
    // A quarter turn sends an offset (x, y) from the centre to (-y, x): the start's (-50, 0)
    // becomes (0, -50), which is (50, -50) on the canvas.
    EXPECT_TRUE(pointNear(layer.forwardPoint(layer.start), QPointF(50, -50)));
    EXPECT_TRUE(pointNear(layer.forwardPoint(layer.end), QPointF(50, 50)));
    // The 124 × 24 box becomes 24 × 124 around the same centre: x is 50 ± 12, y is 0 ± 62.
    EXPECT_TRUE(rectNear(layer.rotatedAABB(), QRectF(38, -62, 24, 124)));
    EXPECT_TRUE(rectNear(layer.worldBounds(), QRectF(38, -62, 24, 124)));
    // The knob's offset (0, 36) turns to (-36, 0), so x = 50 - 36 = 14.
    EXPECT_TRUE(pointNear(layer.rotationHandleWorldPosition(), QPointF(14, 0)));
    // The local box itself is untouched by the rotation.
    EXPECT_EQ(layer.localBounds(), QRectF(-12, -12, 124, 24));
}

TEST(TransformableLayer, HorizontalFlipSwapsTheEndsButKeepsTheBox)
{
    SegmentTestLayer layer = arrow();
    layer.flipH = true;
    EXPECT_TRUE(layer.hasTransform());
    // The start's x offset changes from -50 to 50, so it shows at 100. The box is symmetric about
    // its centre, which is why a flip leaves it alone.
    EXPECT_TRUE(pointNear(layer.forwardPoint(layer.start), QPointF(100, 0)));
    EXPECT_TRUE(pointNear(layer.forwardPoint(layer.end), QPointF(0, 0)));
    EXPECT_TRUE(rectNear(layer.rotatedAABB(), layer.localBounds()));
    // The rotation knob stays above the box: a horizontal mirror does not move its middle.
    EXPECT_TRUE(pointNear(layer.rotationHandleWorldPosition(), QPointF(50, 36)));

    // The first flip is cleared so that the second is seen alone; both together would amount to a
    // half turn.
    layer.flipH = false;
    layer.flipV = true;
    EXPECT_TRUE(rectNear(layer.rotatedAABB(), layer.localBounds()));
    // Mirrored top-bottom, the knob hangs below the box.
    EXPECT_TRUE(pointNear(layer.rotationHandleWorldPosition(), QPointF(50, -36)));
}

// The flips mirror about the centre lines first, then the mirrored shape turns about the centre:
// p ↦ c + R(θ)·(sx·(p.x − c.x), sy·(p.y − c.y)).
TEST(TransformableLayer, LocalToWorldFlipsFirstThenRotatesAboutTheCentre)
{
    // Slanted and away from the origin, so that swapped axes or a forgotten centre would show. The
    // centre is (40, -10).
    SegmentTestLayer layer(QPointF(10, 20), QPointF(70, -40));
    // Taken once, because the loop changes just the transform fields and the centre must not
    // depend on them.
    const QPointF c = layer.transformCenter();
    const QPointF samples[] = { QPointF(0, 0), QPointF(10, 20), QPointF(-35.5, 100), c };
    for (const Transform &t : kTransforms) {
        apply(layer, t);
        const double sx = t.flipH ? -1 : 1;
        const double sy = t.flipV ? -1 : 1;
        for (const QPointF &p : samples) {
            const double x = sx * (p.x() - c.x());
            const double y = sy * (p.y() - c.y());
            // The order matters when a single flip is on: flipH and then a quarter turn send the
            // offset (1, 0) to (0, -1), while turning first would give (0, 1).
            const QPointF expected(c.x() + x * std::cos(t.rotation) - y * std::sin(t.rotation),
                c.y() + x * std::sin(t.rotation) + y * std::cos(t.rotation));
            EXPECT_TRUE(pointNear(layer.forwardPoint(p), expected)) << t.rotation;
            EXPECT_TRUE(pointNear(layer.inversePoint(layer.forwardPoint(p)), p)) << t.rotation;
            EXPECT_TRUE(pointNear(layer.worldToLocal().map(layer.localToWorld().map(p)), p));
            // The linear maps carry no translation, so they are given an offset from the centre
            // and the centre is added back.
            EXPECT_TRUE(pointNear(layer.linearForward().map(p - c) + c, layer.forwardPoint(p)));
            EXPECT_TRUE(pointNear(layer.linearInverse().map(layer.linearForward().map(p)), p));
        }
    }
}

TEST(TransformableLayer, WorldAnchoredResizeOfTheRotatedArrowsEnd)
{
    SegmentTestLayer layer = arrow();
    layer.rotation = kPi / 2;
    // On the canvas the start stays at (50, -50) and the end goes from (50, 50) to (60, 50), so
    // the new centre is (55, 0). Undoing the turn about it, (x, y) to (y, -x), takes the end's
    // offset (5, 50) to (50, -5), local (105, -5), and the start's (-5, -50) to (-50, 5), local
    // (5, 5).
    layer.move(LayerHandle::arrowEnd, QPointF(10, 0));
    EXPECT_TRUE(pointNear(layer.end, QPointF(105, -5)));
    EXPECT_TRUE(pointNear(layer.start, QPointF(5, 5)));
    EXPECT_TRUE(pointNear(layer.forwardPoint(layer.start), QPointF(50, -50)));
    EXPECT_TRUE(pointNear(layer.forwardPoint(layer.end), QPointF(60, 50)));
    EXPECT_EQ(layer.rotation, kPi / 2);
}

// Under any rotation and flips the opposite point keeps its place on screen and the grabbed one
// follows the pointer exactly.
TEST(TransformableLayer, WorldAnchoredResizeKeepsTheOppositePointOnScreen)
{
    const QPointF deltas[] = { QPointF(10, 0), QPointF(-7.5, 23), QPointF(0, 0) };
    for (const Transform &t : kTransforms) {
        for (const QPointF &d : deltas) {
            SegmentTestLayer layer(QPointF(-20, 5), QPointF(60, 45));
            apply(layer, t);
            // Both places are noted before the resize, since a new centre changes how both points
            // map to the canvas.
            const QPointF grabbedOnScreen = layer.forwardPoint(layer.start);
            const QPointF oppositeOnScreen = layer.forwardPoint(layer.end);
            const auto moved = layer.worldAnchoredResize(layer.start, layer.end, d);
            // Both points have to be stored: with the grabbed one alone, the centre would not be
            // the one the resize worked with, and the opposite point would drift on screen.
            layer.start = moved.grabbed;
            layer.end = moved.opposite;
            EXPECT_TRUE(pointNear(layer.forwardPoint(layer.end), oppositeOnScreen)) << t.rotation;
            EXPECT_TRUE(pointNear(layer.forwardPoint(layer.start), grabbedOnScreen + d))
                << t.rotation;
            EXPECT_EQ(layer.rotation, t.rotation);
            EXPECT_EQ(layer.flipH, t.flipH);
            EXPECT_EQ(layer.flipV, t.flipV);
        }
    }
}

TEST(TransformableLayer, DrawTransformedLeavesThePainterAsItFoundIt)
{
    QImage target(50, 50, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    // A y-up view at two pixels per point: canvas (0, 0) is the target's bottom-left corner and
    // (25, 25) its top-right.
    painter.translate(0, 50);
    painter.scale(2, -2);
    const QTransform base = painter.worldTransform();

    SegmentTestLayer layer = arrow();
    int runs = 0;
    QTransform inside;
    // Draws nothing; it counts its calls and notes the transform in force, which the checks
    // compare with base.
    const auto body = [&](QPainter &p) {
        ++runs;
        inside = p.worldTransform();
    };
    layer.drawTransformed(painter, body);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(inside, base);

    layer.rotation = kPi / 2;
    layer.flipV = true;
    layer.drawTransformed(painter, body);
    EXPECT_EQ(runs, 2);
    // Qt applies the left factor first: local to canvas, then canvas to pixels. Swapped, the turn
    // would be made about a point measured in pixels.
    EXPECT_EQ(inside, layer.localToWorld() * base);
    EXPECT_EQ(painter.worldTransform(), base);
}

TEST(TransformableLayer, TransformKeysAreWrittenOnlyWhenSet)
{
    SegmentTestLayer layer = arrow();
    QJsonObject plain;
    // Default values add no keys; the reading test below expects missing keys to give those same
    // defaults.
    layer.encodeTransform(plain);
    EXPECT_TRUE(plain.isEmpty());

    layer.flipV = true;
    QJsonObject flipped;
    layer.encodeTransform(flipped);
    EXPECT_EQ(flipped, QJsonObject({ { "flipV", true } }));

    layer.rotation = -0.25;
    layer.flipH = true;
    QJsonObject all;
    layer.encodeTransform(all);
    EXPECT_EQ(all, QJsonObject({ { "rotation", -0.25 }, { "flipH", true }, { "flipV", true } }));
}

TEST(TransformableLayer, TransformKeysAreReadOnlyWhenUsable)
{
    struct Case
    {
        const char *json;
        Transform expected;
    };
    const Case cases[] = {
        { R"({})", { 0, false, false } },
        { R"({"rotation": 1.5, "flipH": true, "flipV": true})", { 1.5, true, true } },
        { R"({"rotation": 2})", { 2, false, false } },
        { R"({"flipH": false, "flipV": true})", { 0, false, true } },
        // A number as text, a number as a flip or null: ignored, not guessed.
        { R"({"rotation": "1.5", "flipH": 1, "flipV": "true"})", { 0, false, false } },
        { R"({"rotation": null, "flipH": null, "flipV": [true]})", { 0, false, false } },
    };
    for (const Case &c : cases) {
        const QJsonObject dictionary = QJsonDocument::fromJson(c.json).object();
        // A new arrow for each case starts at 0, false, false, so an ignored value shows up as
        // that default.
        SegmentTestLayer layer = arrow();
        applyTransformFields(dictionary, layer);
        EXPECT_EQ(layer.rotation, c.expected.rotation) << c.json;
        EXPECT_EQ(layer.flipH, c.expected.flipH) << c.json;
        EXPECT_EQ(layer.flipV, c.expected.flipV) << c.json;
    }
}

// Through the text of a session file and back: every rotation comes back to the same double, and
// the copy is a new layer.
TEST(TransformableLayer, TransformSurvivesASavedLayerRoundTrip)
{
    for (const Transform &t : kTransforms) {
        SegmentTestLayer layer = arrow();
        apply(layer, t);
        // Goes through text and not just the JSON object, so the way numbers are printed and
        // parsed is tested too.
        const QByteArray text = QJsonDocument(layer.serialize()).toJson();
        const auto copy = SegmentTestLayer::deserialize(QJsonDocument::fromJson(text).object());
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->rotation, t.rotation);
        EXPECT_EQ(copy->flipH, t.flipH);
        EXPECT_EQ(copy->flipV, t.flipV);
        EXPECT_NE(copy->id(), layer.id());
    }
}
