#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"

#include "Support/CanvasMouseDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Black-out boxes: filled, so a press anywhere inside grabs them, and their world bounds are
// exactly the box.
std::shared_ptr<RedactLayer> box(double x, double y, double w, double h)
{
    return std::make_shared<RedactLayer>(QPointF(x, y), QPointF(x + w, y + h));
}

QRectF rectOf(const RedactLayer &layer)
{
    return layer.normalizedRect();
}

class CanvasSelection : public ::testing::Test
{
protected:
    ShownCanvas shown;
    CanvasView &canvas = *shown.canvas;
    CanvasMouseDriver mouse { canvas };

    // Far from each other and from the picture's centre lines (200, 150).
    std::shared_ptr<RedactLayer> a = box(20, 20, 40, 30);
    std::shared_ptr<RedactLayer> b = box(300, 30, 50, 40);
    std::shared_ptr<RedactLayer> c = box(40, 220, 60, 40);

    void SetUp() override { canvas.replaceLayers({ a, b, c }); }

    static QPointF inside(const RedactLayer &layer) { return rectOf(layer).center(); }

    LayerList co() const { return canvas.coSelection(); }
};

} // namespace

TEST_F(CanvasSelection, APlainPressSelectsOneLayerAndEmptySpaceNone)
{
    mouse.click(inside(*a));
    EXPECT_EQ(canvas.selection(), a);
    EXPECT_TRUE(co().empty());

    // Shift builds a group of three; a plain press on an unselected layer then selects it alone.
    mouse.click(inside(*b), Qt::ShiftModifier);
    EXPECT_EQ(canvas.selection(), a);
    EXPECT_EQ(co(), (LayerList { b }));
    auto d = box(250, 200, 30, 30);
    canvas.replaceLayers({ a, b, c, d });
    mouse.click(inside(*a));
    mouse.click(inside(*b), Qt::ShiftModifier);
    mouse.click(inside(*d));
    EXPECT_EQ(canvas.selection(), d);
    EXPECT_TRUE(co().empty());

    mouse.click(QPointF(200, 120));
    EXPECT_FALSE(canvas.selection());
}

TEST_F(CanvasSelection, ShiftTogglesMembership)
{
    // On an unselected layer with nothing selected: it becomes the primary selection.
    mouse.click(inside(*a), Qt::ShiftModifier);
    EXPECT_EQ(canvas.selection(), a);
    // The only selected layer: nothing is left.
    mouse.click(inside(*a), Qt::ShiftModifier);
    EXPECT_FALSE(canvas.selection());

    // With a primary selection, others are appended in order.
    mouse.click(inside(*a));
    mouse.click(inside(*b), Qt::ShiftModifier);
    mouse.click(inside(*c), Qt::ShiftModifier);
    EXPECT_EQ(canvas.selection(), a);
    EXPECT_EQ(co(), (LayerList { b, c }));
    // A co-selected layer leaves the group.
    mouse.click(inside(*b), Qt::ShiftModifier);
    EXPECT_EQ(canvas.selection(), a);
    EXPECT_EQ(co(), (LayerList { c }));
    // The primary of a group: the last co-selected layer takes its place.
    mouse.click(inside(*b), Qt::ShiftModifier);
    mouse.click(inside(*a), Qt::ShiftModifier);
    EXPECT_EQ(canvas.selection(), b);
    EXPECT_EQ(co(), (LayerList { c }));

    // A toggle is no drag: the layer stays put when the pointer moves on.
    mouse.drag({ inside(*a), inside(*a) + QPointF(30, 30) }, Qt::ShiftModifier);
    EXPECT_EQ(rectOf(*a), QRectF(20, 20, 40, 30));
    EXPECT_EQ(canvas.selection(), b);
    EXPECT_EQ(co(), (LayerList { c, a }));
}

TEST_F(CanvasSelection, APressOnAMemberKeepsTheGroupAndTheDragMovesItWhole)
{
    mouse.click(inside(*a));
    mouse.click(inside(*b), Qt::ShiftModifier);
    mouse.click(inside(*c), Qt::ShiftModifier);

    // The co-selected b becomes primary; the former primary a goes to the end.
    const QPointF start = inside(*b);
    mouse.press(start);
    EXPECT_EQ(canvas.selection(), b);
    EXPECT_EQ(co(), (LayerList { c, a }));
    shown.mutations = 0;
    // Clear of the picture's centre lines, which the group's box could snap to.
    mouse.move(start + QPointF(-5, -4));
    mouse.move(start + QPointF(-10, -12));
    mouse.release(start + QPointF(-10, -12));
    EXPECT_EQ(rectOf(*a), QRectF(10, 8, 40, 30));
    EXPECT_EQ(rectOf(*b), QRectF(290, 18, 50, 40));
    EXPECT_EQ(rectOf(*c), QRectF(30, 208, 60, 40));
    EXPECT_EQ(shown.mutations, 1);

    // A press on the primary keeps the group too.
    mouse.drag({ inside(*b), inside(*b) + QPointF(10, 12) });
    EXPECT_EQ(canvas.selection(), b);
    EXPECT_EQ(co(), (LayerList { c, a }));
    EXPECT_EQ(rectOf(*a), QRectF(20, 20, 40, 30));
}

TEST_F(CanvasSelection, AHandleDragResizesOnlyThatMember)
{
    mouse.click(inside(*a));
    mouse.click(inside(*b), Qt::ShiftModifier);
    // b's top-right corner.
    mouse.drag({ QPointF(350, 70), QPointF(360, 90) });
    EXPECT_EQ(rectOf(*b), QRectF(300, 30, 60, 60));
    EXPECT_EQ(rectOf(*a), QRectF(20, 20, 40, 30));
    EXPECT_EQ(canvas.selection(), b);
    EXPECT_EQ(co(), (LayerList { a }));
}

TEST_F(CanvasSelection, TheMarqueeSelectsWhatItTouchesWithTheTopmostAsPrimary)
{
    mouse.click(inside(*a));
    shown.mutations = 0;
    // Over all of a and parts of b and c; the press alone deselects.
    mouse.press(QPointF(10, 10));
    EXPECT_FALSE(canvas.selection());
    mouse.move(QPointF(200, 150));
    ASSERT_TRUE(canvas.marqueeRect());
    EXPECT_EQ(*canvas.marqueeRect(), QRectF(10, 10, 190, 140));
    mouse.move(QPointF(310, 225));
    mouse.release(QPointF(310, 225));
    EXPECT_EQ(canvas.selection(), c);
    EXPECT_EQ(co(), (LayerList { a, b }));
    EXPECT_FALSE(canvas.marqueeRect());
    // The marquee moves nothing and is no edit.
    EXPECT_EQ(shown.mutations, 0);

    // Dragged the other way round, over b alone.
    mouse.drag({ QPointF(390, 90), QPointF(340, 60) });
    EXPECT_EQ(canvas.selection(), b);
    EXPECT_TRUE(co().empty());

    // Over nothing: the selection is gone.
    mouse.drag({ QPointF(150, 100), QPointF(250, 180) });
    EXPECT_FALSE(canvas.selection());
}

TEST_F(CanvasSelection, AMarqueeMustBeWiderOrHigherThanThreePoints)
{
    struct Case
    {
        QPointF to;
        bool selects;
    };
    // From the empty space just right of a, whose right edge is at 60.
    const QPointF from(62, 30);
    const Case cases[] {
        { { 59, 80 }, true }, // 3 wide, 50 high
        { { 59, 33 }, false }, // 3 by 3
        { { 62, 30 }, false }, // a click
        { { 58, 31 }, true }, // 4 wide, 1 high
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(::testing::Message() << each.to.x() << ", " << each.to.y());
        mouse.click(inside(*b));
        ASSERT_EQ(canvas.selection(), b);
        mouse.drag({ from, each.to });
        EXPECT_EQ(canvas.selection(), each.selects ? a : nullptr);
    }
}

TEST_F(CanvasSelection, AMovedLayerSnapsFlushToAnotherLayersEdgeAndShowsTheGuide)
{
    // b's left edge is at 300; a starts at x 20. Carry a so that its left edge lands 4 short.
    const QPointF start = inside(*a);
    mouse.press(start);
    mouse.move(start + QPointF(276, 60));
    EXPECT_EQ(rectOf(*a).left(), 300);
    ASSERT_TRUE(canvas.snapGuideX());
    EXPECT_EQ(*canvas.snapGuideX(), 300);
    EXPECT_FALSE(canvas.snapGuideY());

    // Farther than 6 points it lets go again and follows the pointer.
    mouse.move(start + QPointF(250, 60));
    EXPECT_EQ(rectOf(*a).left(), 270);
    EXPECT_FALSE(canvas.snapGuideX());

    // Alt suspends snapping: the layer sits exactly where the pointer puts it.
    mouse.move(start + QPointF(276, 60), Qt::AltModifier);
    EXPECT_EQ(rectOf(*a).left(), 296);
    EXPECT_FALSE(canvas.snapGuideX());
    EXPECT_FALSE(canvas.snapGuideY());

    // Without Alt it snaps again, and the release ends the snap state.
    mouse.move(start + QPointF(277, 60));
    EXPECT_EQ(rectOf(*a).left(), 300);
    mouse.release(start + QPointF(277, 60));
    EXPECT_FALSE(canvas.snapGuideX());
    EXPECT_EQ(rectOf(*a), QRectF(300, 80, 40, 30));
}

TEST_F(CanvasSelection, TiesGoToTheEarlierEdgeThenToTheLowerLayer)
{
    // a spans x 20...60; the other boxes lie far above it, so only x lines matter.
    const QPointF start = inside(*a);
    {
        auto low = box(84, 250, 10, 10); // 84, 89, 94
        auto high = box(124, 280, 40, 10); // 124, 144, 164
        canvas.replaceLayers({ a, low, high });
        // Edges 80 and 120 are both 4 points from a line: the left edge wins.
        mouse.press(start);
        mouse.move(start + QPointF(60, 0));
        EXPECT_EQ(rectOf(*a).left(), 84);
        EXPECT_EQ(canvas.snapGuideX(), 84);
        mouse.release(start + QPointF(60, 0));
    }
    {
        a->move(LayerHandle::body, QPointF(-64, 0));
        auto low = box(90, 250, 10, 10); // 90, 95, 100
        auto high = box(106, 280, 10, 10); // 106, 111, 116
        canvas.replaceLayers({ a, low, high });
        // The left edge at 103 lies halfway between 100 and 106: the lower layer's line wins.
        mouse.press(start);
        mouse.move(start + QPointF(83, 0));
        EXPECT_EQ(rectOf(*a).left(), 100);
        EXPECT_EQ(canvas.snapGuideX(), 100);
        mouse.release(start + QPointF(83, 0));
    }
}

TEST(CanvasSnapCorrection, FindsTheSmallestMoveWithinTheThreshold)
{
    struct Case
    {
        const char *name;
        std::vector<double> values;
        std::vector<double> candidates;
        double correction;
        std::optional<double> guide;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases {
        { "the centre is closer than the edge", { 10, 30, 50 }, { 14, 32 }, 2, 32 },
        { "equal distances go to the earlier value", { 10, 30, 50 }, { 14, 54 }, 4, 14 },
        { "equal distances for one value go to the earlier candidate", { 10 }, { 14, 6 }, 4, 14 },
        { "already aligned still shows the guide", { 10, 30, 50 }, { 30 }, 0, 30 },
        { "the threshold itself is inside", { 10 }, { 16 }, 6, 16 },
        { "beyond the threshold", { 10 }, { 16.5, 3 }, 0, std::nullopt },
        { "no values", {}, { 1, 2 }, 0, std::nullopt },
        { "no candidates", { 1, 2 }, {}, 0, std::nullopt },
        { "non-finite candidates never match", { 10 }, { nan, inf, 12 }, 2, 12 },
        { "a non-finite value never matches", { nan, 10 }, { 11 }, 1, 11 },
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const CanvasView::SnapMatch match
            = CanvasView::snapCorrection(each.values, each.candidates, 6);
        EXPECT_EQ(match.correction, each.correction);
        EXPECT_EQ(match.guide, each.guide);
    }
}

TEST_F(CanvasSelection, ThePicturesCentreLinesAttractButItsEdgesDoNot)
{
    canvas.replaceLayers({ a });
    const QPointF start = inside(*a);
    // a's centre (40, 35) carried to (197, 146): 3 and 4 points from the centre lines.
    mouse.press(start);
    mouse.move(start + QPointF(157, 111));
    EXPECT_EQ(rectOf(*a).center(), QPointF(200, 150));
    EXPECT_EQ(canvas.snapGuideX(), 200);
    EXPECT_EQ(canvas.snapGuideY(), 150);

    // Its left edge 3 points from the picture's left edge: nothing.
    mouse.move(QPointF(23, 100));
    EXPECT_EQ(rectOf(*a).left(), 3);
    EXPECT_FALSE(canvas.snapGuideX());
    EXPECT_FALSE(canvas.snapGuideY());
    mouse.release(QPointF(23, 100));
}

TEST_F(CanvasSelection, AGroupSnapsByItsUnionAndNeverToItsOwnMembers)
{
    // a (20...60) and a box beside it (64...84) form the group; c (40...100) stays.
    auto partner = box(64, 60, 20, 20); // 64...84
    canvas.replaceLayers({ a, partner, c });
    mouse.click(inside(*a));
    mouse.click(inside(*partner), Qt::ShiftModifier);
    // Moved right by 12 the union spans 32...96: its centre 64 is 6 from c's centre 70 and its
    // right edge 4 from c's right edge 100, which wins. Were the members' own lines candidates,
    // they would match at distance 0.
    const QPointF start = inside(*partner);
    mouse.press(start);
    mouse.move(start + QPointF(12, 0));
    EXPECT_EQ(rectOf(*a).left(), 36);
    EXPECT_EQ(rectOf(*partner).right(), 100);
    EXPECT_EQ(canvas.snapGuideX(), 100);
    mouse.release(start + QPointF(12, 0));
}
