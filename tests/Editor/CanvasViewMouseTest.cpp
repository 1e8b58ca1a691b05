/*
 * Runs simulated mouse gestures against a shown canvas and checks what they leave behind: layers,
 * selection, undo steps, the count of reported changes, margins and the crop or grab rectangle.
 * Most tests share a fixture that builds a fresh canvas, fills it through `install`, picks a tool
 * and then sends press, move and release in that order. Positions are canvas points with y growing
 * upward, on a picture 400 wide and 300 high. The two Shift rules are also tested directly as
 * static functions. The later tests cut gestures short, by a lost release or a tool switch, and
 * check that no state leaks into the next one.
 */
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Platform/Geometry.h"

#include "Support/CanvasMouseDriver.h"
#include "Support/CanvasViewTesting.h"
#include "Support/ShapeTesting.h"

#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Gives each test its own canvas, undo history and change counter, so a test may leave a gesture
// or selection behind without affecting the next one.
class CanvasMouse : public ::testing::Test
{
protected:
    // The declaration order matters: `canvas` refers into `shown`, and `mouse` is built from
    // `canvas`, so both depend on the members above them being constructed first.
    ShownCanvas shown;
    CanvasView &canvas = *shown.canvas;
    CanvasMouseDriver mouse { canvas };

    // Null means either that no layer has this index or that the layer there is of another kind.
    // Tests therefore assert the result before they dereference it.
    template <typename Layer> std::shared_ptr<Layer> layerAt(size_t index) const
    {
        // A gesture that failed to create its layer then shows up as a failed assertion instead of
        // an out-of-range access.
        if (index >= canvas.layers().size())
            return nullptr;
        return std::dynamic_pointer_cast<Layer>(canvas.layers()[index]);
    }

    // Puts a test in a known state: exactly these layers, and a change counter at zero. It does
    // not touch the undo history itself, so a loop that checks the history has to clear it
    // separately.
    void install(const LayerList &layers)
    {
        canvas.replaceLayers(layers);
        // Reset after the layers are replaced, so that whatever the replacement adds to the
        // counter is not mistaken for a change made by the gesture under test.
        shown.mutations = 0;
    }
};

// The saved form without the id, which differs between any two layers.
QJsonObject shape(const AnnotationLayer &layer)
{
    // Works on a copy of the saved form, so the layer keeps its id. Two separately made layers
    // with the same geometry and style then compare equal.
    QJsonObject saved = layer.serialize();
    saved.remove(QStringLiteral("id"));
    return saved;
}

// A colour the tests can recognise. It has to differ from the highlighter's own colour, as one
// check relies on the two being unequal.
const RgbaF kChosen { 0.1, 0.6, 0.3, 1 };

} // namespace

// Sets every style to a value that can be told apart, then runs the same three-point drag with ten
// tools. The per-tool checks see which styles reached the layer; the loop checks what the gestures
// have in common.
TEST_F(CanvasMouse, EveryDragToolMakesItsLayerWithTheCurrentStyleAndStaysActive)
{
    canvas.assignCurrentStrokeColor(kChosen);
    canvas.assignCurrentLineWidth(5);
    canvas.assignCurrentArrowHeadScale(1.5);
    canvas.assignCurrentArrowDoubleHead(true);
    canvas.assignCurrentRectCornerRadius(7);
    canvas.assignCurrentSpotlightDim(0.3);
    canvas.assignCurrentHighlighterThickness(20);
    canvas.assignCurrentHighlighterAlpha(0.5);
    canvas.assignCurrentBrushRadius(12);

    // One tool and the checks that are specific to its layer. The layer arrives as the base type,
    // so each check first casts it to the kind it expects.
    struct Case
    {
        EditorTool tool;
        // An assertion that fails in here returns from the lambda alone: the loop still runs its
        // common checks and goes on with the next tool.
        std::function<void(const std::shared_ptr<AnnotationLayer> &)> check;
    };
    // The press, one intermediate move and the release point. Shapes keep just the first and last,
    // strokes keep all three, which is how the checks tell the two families apart.
    const QPointF a(100, 100), b(150, 130), c(200, 160);
    const std::vector<Case> cases {
        { EditorTool::arrow,
            [&](const auto &layer) {
                auto arrow = std::dynamic_pointer_cast<ArrowLayer>(layer);
                ASSERT_TRUE(arrow);
                EXPECT_EQ(arrow->start, a);
                EXPECT_EQ(arrow->end, c);
                EXPECT_EQ(arrow->strokeColor, kChosen);
                EXPECT_EQ(arrow->lineWidth, 5);
                EXPECT_EQ(arrow->headScale, 1.5);
                // The double-head setting arrives on the layer as a head at the start as well; the
                // head at the end is not a separate setting here.
                EXPECT_TRUE(arrow->headAtStart);
            } },
        { EditorTool::line,
            [&](const auto &layer) {
                auto line = std::dynamic_pointer_cast<LineLayer>(layer);
                ASSERT_TRUE(line);
                EXPECT_EQ(line->start, a);
                EXPECT_EQ(line->end, c);
                EXPECT_EQ(line->strokeColor, kChosen);
                EXPECT_EQ(line->lineWidth, 5);
            } },
        { EditorTool::rect,
            [&](const auto &layer) {
                auto rect = std::dynamic_pointer_cast<RectLayer>(layer);
                ASSERT_TRUE(rect);
                EXPECT_EQ(rect->p1, a);
                EXPECT_EQ(rect->p2, c);
                EXPECT_EQ(rect->strokeColor, kChosen);
                EXPECT_EQ(rect->lineWidth, 5);
                // The corner radius set above reaches the rectangle but is not looked for on the
                // ellipse, which has no such check.
                EXPECT_EQ(rect->cornerRadius, 7);
            } },
        { EditorTool::ellipse,
            [&](const auto &layer) {
                auto ellipse = std::dynamic_pointer_cast<EllipseLayer>(layer);
                ASSERT_TRUE(ellipse);
                EXPECT_EQ(ellipse->p1, a);
                EXPECT_EQ(ellipse->p2, c);
                EXPECT_EQ(ellipse->strokeColor, kChosen);
                EXPECT_EQ(ellipse->lineWidth, 5);
            } },
        { EditorTool::redact,
            [&](const auto &layer) {
                auto redact = std::dynamic_pointer_cast<RedactLayer>(layer);
                ASSERT_TRUE(redact);
                EXPECT_EQ(redact->p1, a);
                EXPECT_EQ(redact->p2, c);
            } },
        { EditorTool::spotlight,
            [&](const auto &layer) {
                auto spotlight = std::dynamic_pointer_cast<SpotlightLayer>(layer);
                ASSERT_TRUE(spotlight);
                EXPECT_EQ(spotlight->p2, c);
                EXPECT_EQ(spotlight->dim, 0.3);
            } },
        { EditorTool::pen,
            [&](const auto &layer) {
                auto pen = std::dynamic_pointer_cast<PenLayer>(layer);
                ASSERT_TRUE(pen);
                // Exactly three points: the release at c follows a move to c and must not append
                // the same point a second time.
                EXPECT_EQ(pen->points, (std::vector<QPointF> { a, b, c }));
                EXPECT_EQ(pen->strokeColor, kChosen);
                EXPECT_EQ(pen->lineWidth, 5);
            } },
        { EditorTool::highlighter,
            [&](const auto &layer) {
                auto highlighter = std::dynamic_pointer_cast<HighlighterLayer>(layer);
                ASSERT_TRUE(highlighter);
                EXPECT_EQ(highlighter->points, (std::vector<QPointF> { a, b, c }));
                // The thickness comes from the highlighter's own setting of 20, not from the line
                // width of 5 that the pen and the shapes take.
                EXPECT_EQ(highlighter->lineWidth, 20);
                EXPECT_EQ(highlighter->alpha, 0.5);
                // The user's colour never reaches a highlighter.
                EXPECT_NE(highlighter->strokeColor, kChosen);
            } },
        { EditorTool::blur,
            [&](const auto &layer) {
                auto blur = std::dynamic_pointer_cast<BlurLayer>(layer);
                ASSERT_TRUE(blur);
                // The ends of the path are compared and nothing between them, so the test does not
                // depend on how many dabs the path holds along the way.
                EXPECT_EQ(blur->brushPath.front(), a);
                EXPECT_EQ(blur->brushPath.back(), c);
                EXPECT_EQ(blur->brushRadius, 12);
            } },
        { EditorTool::pixelate,
            [&](const auto &layer) {
                auto pixelate = std::dynamic_pointer_cast<PixelateLayer>(layer);
                ASSERT_TRUE(pixelate);
                EXPECT_EQ(pixelate->brushPath.front(), a);
                EXPECT_EQ(pixelate->brushPath.back(), c);
                EXPECT_EQ(pixelate->brushRadius, 12);
            } },
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(rawValue(each.tool).toStdString());
        // Starts each tool on an empty canvas with the counter at zero; otherwise the press at a
        // could land on the layer the previous tool drew.
        install({});
        canvas.setTool(each.tool);
        mouse.press(a);
        mouse.move(b);
        // Not in the document until the release.
        EXPECT_TRUE(canvas.layers().empty());
        // The shape being drawn is held apart from the document and is available here while the
        // layer list is still empty.
        ASSERT_TRUE(canvas.inProgressLayer());
        mouse.move(c);
        mouse.release(c);
        ASSERT_EQ(canvas.layers().size(), 1u);
        each.check(canvas.layers().front());
        // The finished layer becomes the selection, although the drawing tool stays active.
        EXPECT_EQ(canvas.selection(), canvas.layers().front());
        EXPECT_FALSE(canvas.inProgressLayer());
        // Press, two moves and a release add up to one reported change, made when the layer is
        // committed.
        EXPECT_EQ(shown.mutations, 1);
        EXPECT_EQ(canvas.tool(), each.tool);
        mouse.settle();
        EXPECT_EQ(shown.undo.undoActionName(), "Add Annotation");

        // The tool is still active: a second drag makes a second layer.
        mouse.drag({ QPointF(20, 20), QPointF(60, 50) });
        EXPECT_EQ(canvas.layers().size(), 2u);
        EXPECT_EQ(canvas.tool(), each.tool);
    }
}

// The size test applies to boxes and looks at both sides: a shape is dropped as soon as one side
// is too short, however long the other is. Strokes and brush dabs are kept even when the pointer
// does not move.
TEST_F(CanvasMouse, TooSmallShapesAreDroppedAndStrokesAndDabsKept)
{
    struct Case
    {
        EditorTool tool;
        QPointF from, to;
        bool kept;
    };
    // The pairs sit on both sides of the limit. 3 by 10 is dropped for its width and 10 by 3 for
    // its height, while 4 by 4 is kept. The spotlight goes from y 100 to 96, a difference of -4,
    // so the size must be taken without its sign.
    const Case cases[] {
        { EditorTool::rect, { 100, 100 }, { 103, 110 }, false },
        { EditorTool::rect, { 100, 100 }, { 104, 104 }, true },
        { EditorTool::ellipse, { 100, 100 }, { 110, 103 }, false },
        { EditorTool::redact, { 100, 100 }, { 103, 110 }, false },
        { EditorTool::spotlight, { 100, 100 }, { 104, 96 }, true },
        { EditorTool::pen, { 100, 100 }, { 100, 100 }, true },
        { EditorTool::highlighter, { 100, 100 }, { 100, 100 }, true },
        // A single dab is a disc of the brush radius.
        { EditorTool::blur, { 100, 100 }, { 100, 100 }, true },
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(rawValue(each.tool).toStdString());
        install({});
        // `canUndo` is checked for every case, and a step left by an earlier kept shape would make
        // a dropped one look as if it had registered something.
        shown.undo.removeAllActions();
        canvas.setTool(each.tool);
        // Equal points stand for a press and release in place, which a drag with a move event in
        // it would not reproduce.
        if (each.from == each.to)
            mouse.click(each.from);
        else
            mouse.drag({ each.from, each.to });
        // A dropped shape leaves no trace at all: no layer, no reported change, no undo step and
        // nothing still in progress.
        EXPECT_EQ(canvas.layers().size(), each.kept ? 1u : 0u);
        EXPECT_EQ(shown.mutations, each.kept ? 1 : 0);
        EXPECT_EQ(shown.undo.canUndo(), each.kept);
        EXPECT_FALSE(canvas.inProgressLayer());
    }
}

TEST_F(CanvasMouse, ShiftConstrainsLinesTo45DegreesAndBoxesToSquares)
{
    const QPointF s(100, 100);

    canvas.setTool(EditorTool::arrow);
    // The angle of (10, 4) is about 21.8 degrees, just under the 22.5 where 45 would become the
    // nearer direction, so the arrow turns horizontal. Its length stays that of the drag, about
    // 10.77, rather than shrinking to the 10 of its x part.
    mouse.drag({ s, s + QPointF(10, 4) }, Qt::ShiftModifier);
    auto arrow = layerAt<ArrowLayer>(0);
    ASSERT_TRUE(arrow);
    EXPECT_TRUE(pointNear(arrow->end, s + QPointF(std::hypot(10, 4), 0)));

    // Away from the arrow, which a press on it would grab.
    const QPointF t(200, 200);
    canvas.setTool(EditorTool::line);
    // The angle of (20, 21) is about 46.4 degrees, so it snaps to 45. The length is exactly 29,
    // which puts the end about 20.5 to the right and 20.5 up.
    mouse.drag({ t, t + QPointF(20, 21) }, Qt::ShiftModifier);
    auto line = layerAt<LineLayer>(1);
    ASSERT_TRUE(line);
    const double length = std::hypot(20, 21);
    EXPECT_TRUE(pointNear(line->end, t + QPointF(length, length) / std::sqrt(2.0), 1e-9));

    for (const EditorTool tool :
        { EditorTool::rect, EditorTool::ellipse, EditorTool::redact, EditorTool::spotlight }) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        install({});
        canvas.setTool(tool);
        mouse.drag({ s, s + QPointF(10, -4) }, Qt::ShiftModifier);
        ASSERT_EQ(canvas.layers().size(), 1u);
        // Stays at (0, 0) if the layer is none of the four kinds below, and the comparison with
        // (110, 90) then fails.
        QPointF p2;
        if (auto rect = layerAt<RectLayer>(0))
            p2 = rect->p2;
        else if (auto ellipse = layerAt<EllipseLayer>(0))
            p2 = ellipse->p2;
        else if (auto redact = layerAt<RedactLayer>(0))
            p2 = redact->p2;
        else if (auto spotlight = layerAt<SpotlightLayer>(0))
            p2 = spotlight->p2;
        // The longer side, 10, sets the size, and the y difference of -4 keeps its sign: the
        // square grows downward to -10.
        EXPECT_EQ(p2, s + QPointF(10, -10));
    }
}

// The constraint is worked out afresh from the raw pointer position at each move, so holding and
// letting go of Shift mid-drag leaves no residue in the shape.
TEST_F(CanvasMouse, ShiftTakesEffectAtTheNextDragEvent)
{
    canvas.setTool(EditorTool::rect);
    const QPointF s(100, 100);
    mouse.press(s);
    mouse.move(s + QPointF(30, 10));
    // Taken once and read after each later move: the drag goes on changing this same layer object.
    auto rect = std::dynamic_pointer_cast<RectLayer>(canvas.inProgressLayer());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->p2, s + QPointF(30, 10));
    mouse.move(s + QPointF(30, 12), Qt::ShiftModifier);
    // 30 across and 12 up become 30 by 30, as the longer side wins.
    EXPECT_EQ(rect->p2, s + QPointF(30, 30));
    mouse.move(s + QPointF(30, 14));
    // With Shift up the corner is back on the pointer. Had the square been carried over, y would
    // still be 30 above the start.
    EXPECT_EQ(rect->p2, s + QPointF(30, 14));
    mouse.release(s + QPointF(30, 14));
}

// Calls the snapping function without a canvas or a gesture. The result has the same distance from
// the start as the pointer, along the nearest multiple of 45 degrees.
TEST(CanvasShiftConstraints, SnapKeepsTheDistanceOnTheNearestDirection)
{
    struct Case
    {
        QPointF to;
        QPointF expected;
    };
    const double r = std::hypot(10, 4);
    // The rows cover a direction just under the 22.5 degree limit, one just past the diagonal, the
    // same small angle on the left side, a steep downward one, and no movement. The last has no
    // direction, and must come back as the start point rather than as an invalid number.
    const Case cases[] {
        { { 10, 4 }, { r, 0 } },
        { { 10, 10.1 }, QPointF(1, 1) * std::hypot(10, 10.1) / std::sqrt(2.0) },
        { { -10, -4 }, { -r, 0 } },
        { { 1, -30 }, { 0, -std::hypot(1, 30) } },
        { { 0, 0 }, { 0, 0 } },
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(::testing::Message() << each.to.x() << ", " << each.to.y());
        EXPECT_TRUE(pointNear(CanvasView::shiftSnap45({ 0, 0 }, each.to), each.expected, 1e-9));
    }
    // From elsewhere than the origin.
    EXPECT_TRUE(pointNear(CanvasView::shiftSnap45({ 5, 5 }, { 15, 9 }), { 5 + r, 5 }, 1e-9));
}

// Both sides take the length of the longer one while each keeps its own sign, so the box stays in
// the quadrant the pointer is in.
TEST(CanvasShiftConstraints, SquarifyKeepsTheQuadrant)
{
    EXPECT_EQ(CanvasView::shiftSquarify({ 0, 0 }, { 10, -4 }), QPointF(10, -10));
    EXPECT_EQ(CanvasView::shiftSquarify({ 0, 0 }, { -3, 8 }), QPointF(-8, 8));
    // Both differences are -5 and already equal, so the point is unchanged, although the start is
    // not the origin.
    EXPECT_EQ(CanvasView::shiftSquarify({ 5, 5 }, { 0, 0 }), QPointF(0, 0));
    // A difference of 0 counts as positive.
    EXPECT_EQ(CanvasView::shiftSquarify({ 0, 0 }, { 0, -6 }), QPointF(6, -6));
    EXPECT_EQ(CanvasView::shiftSquarify({ 1, 1 }, { 1, 1 }), QPointF(1, 1));
}

// Text differs from the shapes: the press alone puts an empty text layer into the document and
// opens it for editing, with no in-progress stage.
TEST_F(CanvasMouse, TextIsAddedAndEditedOnThePress)
{
    canvas.assignCurrentStrokeColor(kChosen);
    canvas.setCurrentTextFontSize(30);
    canvas.assignCurrentTextHaloEnabled(false);
    canvas.assignCurrentTextHaloColor(RgbaF { 0, 0, 1, 0.5 });
    canvas.setTool(EditorTool::text);
    mouse.press(QPointF(80, 90));
    ASSERT_EQ(canvas.layers().size(), 1u);
    auto text = layerAt<TextLayer>(0);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->origin, QPointF(80, 90));
    EXPECT_TRUE(text->text.isEmpty());
    EXPECT_EQ(text->textColor, kChosen);
    EXPECT_EQ(text->fontSize, 30);
    EXPECT_FALSE(text->haloEnabled);
    EXPECT_EQ(text->haloColor, (RgbaF { 0, 0, 1, 0.5 }));
    // The checks up to here run before the release, which proves that editing does not wait for
    // it.
    EXPECT_EQ(canvas.editingTextLayer(), text);
    EXPECT_TRUE(text->drawEditingCursor);
    EXPECT_EQ(canvas.selection(), canvas.layers().front());
    // A drag after the press does nothing.
    mouse.move(QPointF(150, 150));
    EXPECT_EQ(text->origin, QPointF(80, 90));
    mouse.release(QPointF(150, 150));
    mouse.settle();
    EXPECT_EQ(canvas.layers().size(), 1u);
    EXPECT_EQ(shown.undo.undoActionName(), "Add Annotation");
    EXPECT_EQ(canvas.tool(), EditorTool::text);
}

// A stamp enters the document at the press, and the same gesture then carries it along. Placing
// and moving together count as adding one annotation.
TEST_F(CanvasMouse, StampsArePlacedOnThePressAndDraggedIntoPlace)
{
    canvas.assignCurrentStrokeColor(kChosen);
    canvas.assignCurrentStampGlyph(StampGlyph::star);
    canvas.setTool(EditorTool::stamp);
    mouse.press(QPointF(60, 60));
    ASSERT_EQ(canvas.layers().size(), 1u);
    auto stamp = layerAt<StampLayer>(0);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->center, QPointF(60, 60));
    EXPECT_EQ(stamp->glyph, StampGlyph::star);
    EXPECT_EQ(stamp->strokeColor, kChosen);
    EXPECT_EQ(canvas.selection(), canvas.layers().front());
    mouse.move(QPointF(80, 65));
    mouse.move(QPointF(90, 70));
    // The centre ends where the pointer is. The press put it exactly under the pointer, so there
    // is no offset to keep during the drag.
    EXPECT_EQ(stamp->center, QPointF(90, 70));
    mouse.release(QPointF(90, 70));
    mouse.settle();
    EXPECT_EQ(shown.undo.undoActionName(), "Add Annotation");

    // A plain click leaves it where it was placed.
    mouse.click(QPointF(300, 250));
    auto second = layerAt<StampLayer>(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->center, QPointF(300, 250));
    EXPECT_EQ(canvas.tool(), EditorTool::stamp);
    EXPECT_FALSE(canvas.dragLayer());
}

// The counter belongs to the canvas and is not derived from the stamps present, so a number taken
// back by undo is not handed out again.
TEST_F(CanvasMouse, NumberedStampsCountUpAndUndoNeverLowersTheCounter)
{
    canvas.assignCurrentStrokeColor(kChosen);
    canvas.setTool(EditorTool::numberedStamp);
    // The stamps are 60 apart, at x 40, 100 and 160, so that each click places a new one instead
    // of grabbing its neighbour.
    for (int i = 0; i < 3; ++i)
        mouse.click(QPointF(40 + 60 * i, 250));
    ASSERT_EQ(canvas.layers().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        auto stamp = layerAt<NumberedStampLayer>(i);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->number, i + 1);
        EXPECT_EQ(stamp->fillColor, kChosen);
    }
    shown.undo.undo();
    EXPECT_EQ(canvas.layers().size(), 2u);
    mouse.click(QPointF(40, 40));
    // The fourth stamp made, but the third in the list: index 2 became free when undo removed
    // number 3.
    auto fourth = layerAt<NumberedStampLayer>(2);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->number, 4);
    EXPECT_EQ(canvas.nextStampNumber(), 5);
}

// A body drag moves the layer during the moves and reports a change once, at the release. It
// registers no undo step here, in contrast to creation and rotation.
TEST_F(CanvasMouse, GrabbingABodyMovesItWithoutUndoAndReportsOnce)
{
    auto rect = std::make_shared<RectLayer>(QPointF(50, 50), QPointF(150, 120));
    install({ rect });
    // On its stroke, then away from every other line it could snap to.
    mouse.drag({ QPointF(50, 80), QPointF(57, 85), QPointF(61, 93) });
    EXPECT_EQ(canvas.selection(), rect);
    // The pointer travels from (50, 80) to (61, 93), so both corners shift by (11, 13): 50 + 11 is
    // 61 and 50 + 13 is 63.
    EXPECT_EQ(rect->p1, QPointF(61, 63));
    EXPECT_EQ(rect->p2, QPointF(161, 133));
    EXPECT_EQ(shown.mutations, 1);
    EXPECT_FALSE(shown.undo.canUndo());
    EXPECT_FALSE(canvas.dragLayer());

    // A plain click that moves nothing still ends as an edit.
    mouse.click(QPointF(61, 90));
    EXPECT_EQ(shown.mutations, 2);
    EXPECT_EQ(rect->p1, QPointF(61, 63));
}

// Grabs each handle of six kinds of layer in turn and compares the result with a twin that had the
// same offsets applied directly. The canvas must pass on which handle was hit and how far it
// moved, and add nothing of its own.
TEST_F(CanvasMouse, EveryHandleResizesItsLayerAsTheLayerItselfWould)
{
    using Make = std::function<std::shared_ptr<AnnotationLayer>()>;
    // Factories rather than layers, since each handle needs an untouched layer and a matching
    // reference.
    const Make makers[] {
        [] { return std::make_shared<RectLayer>(QPointF(80, 60), QPointF(300, 220)); },
        [] { return std::make_shared<EllipseLayer>(QPointF(80, 60), QPointF(300, 220)); },
        [] { return std::make_shared<RedactLayer>(QPointF(80, 60), QPointF(300, 220)); },
        [] { return std::make_shared<SpotlightLayer>(QPointF(80, 60), QPointF(300, 220)); },
        [] { return std::make_shared<ArrowLayer>(QPointF(80, 60), QPointF(300, 220)); },
        [] { return std::make_shared<LineLayer>(QPointF(80, 60), QPointF(300, 220)); },
    };
    // Two different offsets, so that a canvas which passed on the distance from the press at each
    // move, instead of from the last position, would end in another place than the reference.
    const QPointF d1(7, -5), d2(4, 11);
    int handlesTried = 0;
    for (const Make &make : makers) {
        // Serves to list the handles. It is never put on the canvas, so its positions stay those
        // of an unchanged layer.
        const auto probe = make();
        for (const HandlePosition &knob : probe->handlePositions()) {
            // Rotation is left to the next test: it does register an undo step, which the checks
            // below rule out.
            if (knob.handle == LayerHandle::rotation)
                continue;
            SCOPED_TRACE(::testing::Message()
                << rawValue(probe->kind()).toStdString() << " handle " << int(knob.handle));
            const auto layer = make();
            const auto reference = make();
            install({ layer });
            canvas.setTool(EditorTool::select);
            // The layer is not selected: its handles can be grabbed directly.
            mouse.press(knob.position);
            EXPECT_EQ(canvas.selection(), layer);
            mouse.move(knob.position + d1);
            mouse.move(knob.position + d1 + d2);
            mouse.release(knob.position + d1 + d2);
            mouse.settle();
            // The offsets are applied one after the other, as the two moves did, instead of as one
            // sum.
            reference->move(knob.handle, d1);
            reference->move(knob.handle, d2);
            // Compares the whole saved form, so a handle that also altered a style or the wrong
            // corner would be noticed.
            EXPECT_EQ(shape(*layer), shape(*reference));
            EXPECT_EQ(shown.mutations, 1);
            EXPECT_FALSE(shown.undo.canUndo());
            ++handlesTried;
        }
    }
    // Four box shapes with at least 4 handles and two lines with at least 2 give 20. Without this
    // count the test would pass even if no layer listed a handle.
    EXPECT_GE(handlesTried, 4 * 4 + 2 * 2);
}

// In contrast to a body drag or a resize, a rotation registers an undo step, and the whole drag
// makes just one however many moves it has.
TEST_F(CanvasMouse, RotationHandleRotatesInOneUndoStep)
{
    auto rect = std::make_shared<RectLayer>(QPointF(150, 100), QPointF(250, 160));
    install({ rect });
    // The middle of the rectangle, (200, 130). The targets are given relative to it because the
    // angle depends on the direction from there, not on the distance.
    const QPointF pivot = rect->transformCenter();
    const QPointF handle = rect->rotationHandleWorldPosition();
    // The handle sits straight above the centre; dragging it to the right turns a quarter
    // clockwise.
    mouse.drag({ handle, pivot + QPointF(40, 40), pivot + QPointF(60, 0) });
    // The drag passes the direction of 45 degrees and ends level with the centre on its right.
    // Angles grow counterclockwise, so a quarter turn clockwise is negative.
    EXPECT_NEAR(rect->rotation, -kPi / 2, 1e-9);
    EXPECT_EQ(shown.mutations, 1);
    EXPECT_EQ(shown.undo.undoActionName(), "Rotate");
    shown.undo.undo();
    EXPECT_NEAR(rect->rotation, 0, 1e-12);
    shown.undo.redo();
    EXPECT_NEAR(rect->rotation, -kPi / 2, 1e-9);

    // A rotation that ends where it began registers nothing.
    shown.undo.removeAllActions();
    // Read again, as the handle has moved with the quarter turn and no longer sits at `handle`.
    const QPointF turned = rect->rotationHandleWorldPosition();
    // Goes round to below the centre and back to its start, so the layer does rotate on the way.
    // What decides about the undo step is the angle at the end compared with the one at the start.
    mouse.drag({ turned, pivot + QPointF(0, -50), turned });
    EXPECT_NEAR(rect->rotation, -kPi / 2, 1e-9);
    EXPECT_FALSE(shown.undo.canUndo());
}

// Who gets a press inside an unfilled shape depends on the tool and on the selection: a drawing
// tool creates while the shape is unselected, and moves it once it is selected. The select tool
// moves it in both cases.
TEST_F(CanvasMouse, CreationWinsInsideAnUnselectedHollowShape)
{
    auto hollow = std::make_shared<RectLayer>(QPointF(50, 50), QPointF(250, 200));
    install({ hollow });

    // The rectangle tool on its empty inside draws a new rectangle.
    canvas.setTool(EditorTool::rect);
    mouse.drag({ QPointF(100, 100), QPointF(140, 140) });
    ASSERT_EQ(canvas.layers().size(), 2u);
    EXPECT_EQ(hollow->p1, QPointF(50, 50));

    // The select tool grabs it there and moves it.
    install({ hollow });
    canvas.setTool(EditorTool::select);
    // Moves by (3, -9), which takes the corner from (50, 50) to (53, 41). It also leaves the shape
    // selected, which the last part needs.
    mouse.drag({ QPointF(100, 100), QPointF(103, 91) });
    EXPECT_EQ(canvas.layers().size(), 1u);
    EXPECT_EQ(hollow->p1, QPointF(53, 41));

    // Once selected, the rectangle tool moves it too.
    canvas.setTool(EditorTool::rect);
    // Changing the tool must keep the selection; without it the drag below would draw a new
    // rectangle, as the first one did.
    ASSERT_EQ(canvas.selection(), hollow);
    mouse.drag({ QPointF(100, 100), QPointF(97, 109) });
    EXPECT_EQ(canvas.layers().size(), 1u);
    EXPECT_EQ(hollow->p1, QPointF(50, 50));
}

// The active tool gives way to a layer whose own ink is under the pointer, even when that tool is
// the pen.
TEST_F(CanvasMouse, APressOnADrawnStrokeGrabsItWhateverTheTool)
{
    auto pen = std::make_shared<PenLayer>(
        std::vector<QPointF> { QPointF(60, 60), QPointF(120, 70), QPointF(180, 60) });
    install({ pen });
    canvas.setTool(EditorTool::pen);
    mouse.drag({ QPointF(120, 70), QPointF(125, 79) });
    EXPECT_EQ(canvas.layers().size(), 1u);
    // The drag is (5, 9), and it shows on the first point although the press was on the middle
    // one: the stroke moves as a whole.
    EXPECT_EQ(pen->points.front(), QPointF(65, 69));
    EXPECT_EQ(canvas.tool(), EditorTool::pen);
}

// Two margins are at play. The live growth gives room while the pointer is outside the picture,
// and the release replaces it with a padding fitted to the finished layer.
TEST_F(CanvasMouse, DraggingOutOfThePictureGrowsTheMarginLiveThenCommitsIt)
{
    canvas.setTool(EditorTool::rect);
    mouse.press(QPointF(350, 100));
    mouse.move(QPointF(380, 120));
    EXPECT_TRUE(canvas.liveGrowth().isZero());
    // 20 points past the right edge: the shown canvas grows by 48 at once.
    mouse.move(QPointF(420, 130));
    EXPECT_EQ(canvas.liveGrowth(), CanvasPadding(0, 0, 48, 0));
    EXPECT_EQ(canvas.width(), 448);
    // The pointer is mapped through the grown canvas.
    auto rect = std::dynamic_pointer_cast<RectLayer>(canvas.inProgressLayer());
    ASSERT_TRUE(rect);
    // The canvas has just changed its size under the pointer. If the mapping still used the old
    // size, the corner would be off from the position that was asked for.
    EXPECT_EQ(rect->p2, QPointF(420, 130));
    mouse.release(QPointF(420, 130));
    mouse.settle();
    EXPECT_TRUE(canvas.liveGrowth().isZero());
    // The rectangle's box keeps twice the 3.5-point stroke around it and reaches 427: 27 + 24.
    EXPECT_EQ(canvas.canvasPadding(), CanvasPadding(0, 0, 51, 0));
    // One undo takes back the rectangle and its margin together.
    shown.undo.undo();
    EXPECT_TRUE(canvas.layers().empty());
    EXPECT_TRUE(canvas.canvasPadding().isZero());
}

// Here the growth comes with the press rather than with a move, and the start point is kept
// outside the picture instead of being pulled to its edge.
TEST_F(CanvasMouse, ACreationMayStartInTheEmptyAreaBesideTheCanvas)
{
    canvas.setTool(EditorTool::line);
    mouse.press(QPointF(-10, 100));
    EXPECT_EQ(canvas.liveGrowth().left, 48);
    mouse.move(QPointF(100, 100));
    mouse.release(QPointF(100, 100));
    mouse.settle();
    ASSERT_EQ(canvas.layers().size(), 1u);
    EXPECT_EQ(layerAt<LineLayer>(0)->start, QPointF(-10, 100));
    // The line starts 10 past the edge, but its box reaches 22 past it. With the 24 points of room
    // that makes 46, so the committed margin is close to the live 48 but not taken from it.
    EXPECT_EQ(canvas.canvasPadding().left, 22 + 24);

    // The select tool cannot start there.
    canvas.setTool(EditorTool::select);
    // At 60 to the left this point is beyond the 46 points committed above, so the press does fall
    // outside the canvas.
    mouse.click(QPointF(-60, 100));
    EXPECT_TRUE(canvas.liveGrowth().isZero());
}

// Tries both a press on a layer and a press on empty canvas with the other buttons: neither may
// select, move or create, and no change may be reported.
TEST_F(CanvasMouse, OnlyTheLeftButtonCreatesOrMoves)
{
    auto box = std::make_shared<RedactLayer>(QPointF(50, 50), QPointF(100, 100));
    install({ box });
    for (const Qt::MouseButton button : { Qt::RightButton, Qt::MiddleButton }) {
        SCOPED_TRACE(int(button));
        canvas.setTool(EditorTool::select);
        mouse.drag({ QPointF(70, 70), QPointF(90, 90) }, {}, button);
        EXPECT_EQ(box->p1, QPointF(50, 50));
        EXPECT_FALSE(canvas.selection());
        canvas.setTool(EditorTool::rect);
        mouse.drag({ QPointF(200, 200), QPointF(250, 250) }, {}, button);
        EXPECT_EQ(canvas.layers().size(), 1u);
        EXPECT_FALSE(canvas.inProgressLayer());
    }
    EXPECT_EQ(shown.mutations, 0);
}

// If the window system hands the release to another widget, the canvas still believes that a drag
// is going on. The next press has to finish that drag before its own position is looked at.
TEST_F(CanvasMouse, AGestureWhoseReleaseWasLostEndsOnTheNextPress)
{
    canvas.setTool(EditorTool::rect);
    mouse.press(QPointF(100, 100));
    mouse.move(QPointF(200, 180));
    // A popup opened mid-drag takes the release.
    QWidget popup;
    QTest::mouseRelease(&popup, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(canvas.inProgressLayer());

    // The next press first commits the rectangle, then acts normally: it grabs it.
    mouse.press(QPointF(200, 120));
    ASSERT_EQ(canvas.layers().size(), 1u);
    auto rect = layerAt<RectLayer>(0);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->p2, QPointF(200, 180));
    EXPECT_FALSE(canvas.inProgressLayer());
    EXPECT_EQ(canvas.dragLayer(), rect);
    mouse.move(QPointF(203, 117));
    mouse.release(QPointF(203, 117));
    // The second gesture moves by (3, -3), from (200, 180) to (203, 177). The corner shows that it
    // moved the finished layer and did not go on sizing it.
    EXPECT_EQ(rect->p2, QPointF(203, 177));
    EXPECT_FALSE(canvas.dragLayer());
}

// The layer keeps canvas points whatever the zoom: at a zoom of 2 the drag from (10, 20) to (110,
// 70) gives those same corners, not doubled ones.
TEST_F(CanvasMouse, AZoomedCanvasMapsThePointerToCanvasPoints)
{
    canvas.setZoom(2);
    canvas.setTool(EditorTool::ellipse);
    mouse.drag({ QPointF(10, 20), QPointF(110, 70) });
    auto ellipse = layerAt<EllipseLayer>(0);
    ASSERT_TRUE(ellipse);
    EXPECT_EQ(ellipse->p1, QPointF(10, 20));
    EXPECT_EQ(ellipse->p2, QPointF(110, 70));
}

TEST_F(CanvasMouse, ADoubleClickAwayFromTextActsAsAClick)
{
    auto box = std::make_shared<RedactLayer>(QPointF(50, 50), QPointF(100, 100));
    install({ box });
    mouse.doubleClick(QPointF(70, 70));
    EXPECT_EQ(canvas.selection(), box);
    EXPECT_FALSE(canvas.dragLayer());
    // Both clicks of the pair count as an edit that moved nothing, as a plain click on a body
    // does.
    EXPECT_EQ(shown.mutations, 2);
}

// Follows one text through opening, moving the caret and closing. The double click looks past the
// layer on top to find a text, while an ordinary press afterwards takes the top layer again.
TEST_F(CanvasMouse, ADoubleClickEditsTheTextBelowAnotherLayerWithTheCaretWhereClicked)
{
    auto text = std::make_shared<TextLayer>(QPointF(100, 100), QStringLiteral("Hello world"));
    auto cover = std::make_shared<RedactLayer>(QPointF(50, 50), QPointF(300, 200));
    // Later layers lie above earlier ones, so the cover hides the text and would take a single
    // press at this spot.
    install({ text, cover });
    const QRectF block = text->bounds();
    const QPointF inWord(block.left() + block.width() * 0.6, block.center().y());
    const qsizetype expected = text->characterIndex(inWord);
    // Makes the caret check meaningful: an expected index of 0 could also come from a caret that
    // was simply put at the start.
    ASSERT_GT(expected, 0);

    mouse.doubleClick(inWord);
    EXPECT_EQ(canvas.editingTextLayer(), text);
    EXPECT_EQ(canvas.selection(), canvas.layers().front());
    EXPECT_EQ(text->cursorIndex, expected);
    EXPECT_TRUE(text->drawEditingCursor);
    EXPECT_FALSE(canvas.dragLayer());

    // A press inside the edited text only moves the caret.
    const QPointF start(block.left() + 12, block.center().y());
    mouse.press(start);
    EXPECT_EQ(text->cursorIndex, text->characterIndex(start));
    EXPECT_FALSE(canvas.dragLayer());
    mouse.move(start + QPointF(30, 30));
    mouse.release(start + QPointF(30, 30));
    // While the text is being edited, moving with the button down must not drag the layer, or
    // selecting a spot in it would displace it.
    EXPECT_EQ(text->origin, QPointF(100, 100));
    EXPECT_EQ(canvas.editingTextLayer(), text);

    // A press outside ends the editing and then acts as any press there: it grabs the cover.
    mouse.drag({ QPointF(280, 180), QPointF(283, 177) });
    // The one gesture does both things: it closes the editor and moves the cover by (3, -3), from
    // (300, 200) to (303, 197).
    EXPECT_FALSE(canvas.editingTextLayer());
    EXPECT_EQ(canvas.selection(), cover);
    EXPECT_EQ(cover->p2, QPointF(303, 197));
}

// Closing a text that has no characters removes it, so the count stays at one: the second click
// drops the first text and adds its own.
TEST_F(CanvasMouse, APressOutsideAnEmptyTextDropsItAndStartsTheNextOne)
{
    canvas.setTool(EditorTool::text);
    mouse.click(QPointF(60, 60));
    ASSERT_EQ(canvas.layers().size(), 1u);
    mouse.click(QPointF(250, 200));
    ASSERT_EQ(canvas.layers().size(), 1u);
    auto text = layerAt<TextLayer>(0);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->origin, QPointF(250, 200));
    EXPECT_EQ(canvas.editingTextLayer(), text);
}

// Works on one crop rectangle through a move, an edge resize, a corner resize and finally the crop
// itself. Each step starts from the rectangle that the step before left.
TEST_F(CanvasMouse, TheCropToolDrawsItsRectangleAndADoubleClickInsideCrops)
{
    canvas.setTool(EditorTool::crop);
    ASSERT_EQ(canvas.cropRect(), QRectF(0, 0, 400, 300));
    // Inside the whole-picture rectangle, away from its edges: the rectangle follows the pointer
    // but stays inside the picture.
    mouse.drag({ QPointF(200, 150), QPointF(230, 170) });
    EXPECT_EQ(canvas.cropRect(), QRectF(0, 0, 400, 300));
    // Its left edge, dragged in; Shift plays no part in a resize.
    mouse.drag({ QPointF(3, 150), QPointF(100, 150) }, Qt::ShiftModifier);
    EXPECT_EQ(canvas.cropRect(), QRectF(100, 0, 300, 300));
    // Its top-right corner.
    mouse.drag({ QPointF(398, 297), QPointF(250, 200) });
    EXPECT_EQ(canvas.cropRect(), QRectF(100, 0, 150, 200));

    mouse.doubleClick(QPointF(180, 100));
    // The rectangle is used up by the crop, while the tool stays selected, as the last check
    // shows.
    EXPECT_FALSE(canvas.cropRect());
    ASSERT_TRUE(canvas.screenshot());
    EXPECT_EQ(canvas.screenshot()->pointSize(), QSizeF(150, 200));
    mouse.settle();
    EXPECT_EQ(shown.undo.undoActionName(), "Crop");
    EXPECT_EQ(canvas.tool(), EditorTool::crop);
}

// The size of the drag decides which of the two callbacks runs. Nothing is added to the document,
// and the rectangle is gone after the release.
TEST_F(CanvasMouse, TheGrabTextToolReportsAClickOrItsRectangle)
{
    int all = 0;
    std::vector<std::pair<QRectF, bool>> regions;
    canvas.onGrabTextAll = [&] { ++all; };
    canvas.onGrabTextRegion
        = [&](const QRectF &rect, bool copy) { regions.emplace_back(rect, copy); };
    canvas.setTool(EditorTool::grabText);

    mouse.click(QPointF(100, 100));
    EXPECT_EQ(all, 1);
    // 5 wide and 40 high still counts as a click, since one short side is enough. The 6 by 6 drag
    // below is the smallest here that reports a region.
    mouse.drag({ QPointF(100, 100), QPointF(105, 140) });
    EXPECT_EQ(all, 2);
    // Drawn downward from y 100 to 80. The reported rectangle is put in order and starts at the
    // lower corner, (100, 80), with a positive height of 20.
    mouse.drag({ QPointF(100, 100), QPointF(130, 80) });
    mouse.press(QPointF(10, 10));
    mouse.move(QPointF(16, 16));
    // Alt is held at the release alone, not at the press or the move, so the copy flag is read at
    // the moment the gesture ends.
    mouse.release(QPointF(16, 16), Qt::AltModifier);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0], std::make_pair(QRectF(100, 80, 30, 20), false));
    EXPECT_EQ(regions[1], std::make_pair(QRectF(10, 10, 6, 6), true));
    EXPECT_FALSE(canvas.grabRect());
    EXPECT_TRUE(canvas.layers().empty());
}

// The shape keeps the kind it was begun with. Moves after the switch no longer size it, so its
// corner stays at (150, 140) though the pointer goes on to (220, 200).
TEST_F(CanvasMouse, AToolSwitchedMidDragLeavesTheShapeAsItWasAndTheReleaseStillCommitsIt)
{
    canvas.setTool(EditorTool::rect);
    mouse.press(QPointF(100, 100));
    mouse.move(QPointF(150, 140));
    canvas.setTool(EditorTool::ellipse);
    mouse.move(QPointF(220, 200));
    mouse.release(QPointF(220, 200));
    ASSERT_EQ(canvas.layers().size(), 1u);
    auto rect = layerAt<RectLayer>(0);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->p2, QPointF(150, 140));
}

// The canvas draws its pass on screen: a text being edited shows its placeholder and caret there,
// though an export leaves both out.
TEST(CanvasOnScreen, TextBeingEditedShowsItsPlaceholderAndCaret)
{
    ShownCanvas shown;
    CanvasView &canvas = *shown.canvas;
    // Taken before the text exists, with the same canvas and size, so that a pixel that differs
    // comes from what the editing shows.
    const QImage before = canvas.grab().toImage();
    canvas.setTool(EditorTool::text);
    CanvasMouseDriver(canvas).click(QPointF(100, 150));
    ASSERT_EQ(canvas.layers().size(), 1u);
    const QImage editing = canvas.grab().toImage();
    // Inside the text's box, away from the knobs at its edges.
    const QRectF box = cg::insetBy(canvas.layers()[0]->worldBounds(), 4, 4);
    // Canvas y grows upward and widget y downward, so the bottom and top are swapped here and the
    // result is normalised. It is then cut to the image, because the loop below reads pixels
    // without checking their range.
    const QRect inside = QRectF(QPointF(canvas.widgetPoint(QPointF(box.left(), box.bottom()))),
        QPointF(canvas.widgetPoint(QPointF(box.right(), box.top()))))
                             .normalized()
                             .toAlignedRect()
                             .intersected(editing.rect());
    // An empty area would make both the count and the limit zero, and the failure would say
    // nothing about its cause.
    ASSERT_FALSE(inside.isEmpty());
    int changed = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            changed += editing.pixel(x, y) != before.pixel(x, y);
    // The halo plate fills most of the box; outlines and knobs alone touch far less of it.
    EXPECT_GT(changed, inside.width() * inside.height() / 3)
        << "the empty text being edited is not drawn (" << changed << " pixels changed)";
}

// A key may switch to the crop or grab-text tool while a layer gesture is under way; the release
// then belongs to that tool, but the gesture must still end, or its fields would take over the
// next gesture of another tool.
TEST_F(CanvasMouse, AGestureEndsAtItsReleaseThoughTheToolBecameCropOrGrabText)
{
    // Both tools draw a rectangle of their own and handle the release themselves. For each of them
    // the loop cuts short a creation, a body drag and a marquee, and then checks that an ordinary
    // stroke still works.
    for (const EditorTool rectangleTool : { EditorTool::crop, EditorTool::grabText }) {
        SCOPED_TRACE(rawValue(rectangleTool).toStdString());
        install({});
        canvas.setTool(EditorTool::rect);
        mouse.press(QPointF(100, 100));
        mouse.move(QPointF(150, 140));
        canvas.setTool(rectangleTool);
        mouse.release(QPointF(150, 140));
        EXPECT_FALSE(canvas.inProgressLayer());
        // The shape is committed, not thrown away, even though the tool that gets the release
        // draws no layers.
        ASSERT_EQ(canvas.layers().size(), 1u);
        auto rect = layerAt<RectLayer>(0);
        ASSERT_TRUE(rect);

        // A body drag of that rectangle, cut short the same way.
        canvas.setTool(EditorTool::select);
        // On the right edge of the rectangle, x 150. There is no move before the release, so the
        // layer stays where it is for the comparison at the end.
        mouse.press(QPointF(150, 120));
        ASSERT_EQ(canvas.dragLayer(), rect);
        canvas.setTool(rectangleTool);
        mouse.release(QPointF(150, 120));
        EXPECT_FALSE(canvas.dragLayer());

        // And a marquee.
        canvas.setTool(EditorTool::select);
        // Empty canvas, far from the rectangle, so the select tool starts a marquee and not a
        // drag.
        mouse.press(QPointF(300, 250));
        mouse.move(QPointF(320, 270));
        canvas.setTool(rectangleTool);
        mouse.release(QPointF(320, 270));
        EXPECT_FALSE(canvas.marqueeRect());

        // The next pen stroke draws and leaves the rectangle where it is.
        const QJsonObject before = shape(*rect);
        canvas.setTool(EditorTool::pen);
        mouse.drag({ QPointF(20, 20), QPointF(60, 30), QPointF(90, 60) });
        EXPECT_EQ(shape(*rect), before);
        ASSERT_EQ(canvas.layers().size(), 2u);
        EXPECT_TRUE(layerAt<PenLayer>(1));
        EXPECT_FALSE(canvas.inProgressLayer());
    }
}

// Switching away from the crop tool mid-drag ends the crop drag with the rectangle it drew.
TEST_F(CanvasMouse, LeavingTheCropToolMidDragEndsTheCropDrag)
{
    canvas.setTool(EditorTool::crop);
    mouse.press(QPointF(50, 50));
    mouse.move(QPointF(120, 110));
    // The anchor marks a crop drag under way. It is read through a test helper, and checked here
    // so that its absence after the release means something.
    ASSERT_TRUE(CanvasViewTesting::cropAnchor(canvas));
    canvas.setTool(EditorTool::rect);
    mouse.release(QPointF(120, 110));
    EXPECT_FALSE(CanvasViewTesting::cropAnchor(canvas));
    // The release arrives with the rectangle tool active, and must not be taken for the end of a
    // rectangle that was never begun.
    EXPECT_TRUE(canvas.layers().empty());
}

// The click count of a crop press whose release went to another tool is not the next crop
// release's: that release must not take a later single press for the end of a double click.
TEST_F(CanvasMouse, ACropDoubleClickCutShortByAToolSwitchCropsNothingLater)
{
    canvas.setTool(EditorTool::crop);
    mouse.click(QPointF(200, 150));
    // Sent directly to the widget instead of through the driver's double click, so that the tool
    // can be changed before the release that follows.
    QTest::mouseDClick(&canvas, Qt::LeftButton, {}, mouse.widgetPosition(QPointF(200, 150)));
    canvas.setTool(EditorTool::rect);
    mouse.release(QPointF(200, 150));
    CanvasMouseDriver::settle();

    // A rectangle begun with its own tool, its release taken by the crop tool.
    int resized = 0;
    // Counts size changes from here on, after the setup. A crop applied by mistake would show up
    // both in this count and in the picture size.
    canvas.onCanvasResized = [&] { ++resized; };
    mouse.press(QPointF(100, 100));
    mouse.move(QPointF(150, 140));
    // The crop tool now receives a release whose press it did not see. If it still remembered the
    // earlier double click, it would crop at this point.
    canvas.setTool(EditorTool::crop);
    mouse.release(QPointF(150, 140));
    CanvasMouseDriver::settle();
    EXPECT_EQ(canvas.screenshot()->pointSize(), QSizeF(400, 300));
    EXPECT_EQ(resized, 0);
    EXPECT_EQ(canvas.cropRect(), QRectF(0, 0, 400, 300));
}

// A text placed beside the canvas lives in the live growth while it is edited; once it is
// finished the committed margin holds it, and the shown canvas is that margin, not more.
TEST_F(CanvasMouse, AFinishedTextBesideTheCanvasLeavesNoLiveGrowth)
{
    canvas.setTool(EditorTool::text);
    mouse.click(QPointF(-10, 100));
    ASSERT_TRUE(canvas.editingTextLayer());
    EXPECT_EQ(canvas.liveGrowth().left, 48);
    QTest::keyClicks(&canvas, QStringLiteral("Hi"));
    QTest::keyClick(&canvas, Qt::Key_Return);
    EXPECT_FALSE(canvas.editingTextLayer());
    EXPECT_TRUE(canvas.liveGrowth().isZero());
    // The text starts 10 to the left of the picture, so a margin that holds it has to be wider
    // than that.
    EXPECT_GT(canvas.canvasPadding().left, 10);
    EXPECT_EQ(canvas.effectiveCanvasRect(), canvas.canvasRect());

    // Ended by a press elsewhere, which needs no growth of its own.
    mouse.click(QPointF(-80, 200));
    ASSERT_TRUE(canvas.editingTextLayer());
    // Guards the check after the next click: the text at x -80 must need live growth first, or its
    // absence later would prove nothing.
    ASSERT_FALSE(canvas.liveGrowth().isZero());
    QTest::keyClicks(&canvas, QStringLiteral("Yo"));
    canvas.setTool(EditorTool::select);
    // Inside the picture, so this press asks for no growth and what remains could come only from
    // the finished text.
    mouse.click(QPointF(200, 150));
    EXPECT_FALSE(canvas.editingTextLayer());
    EXPECT_TRUE(canvas.liveGrowth().isZero());

    // And by a press that starts another text beside the canvas, which keeps its own growth.
    canvas.setTool(EditorTool::text);
    mouse.click(QPointF(-10, 250));
    QTest::keyClicks(&canvas, QStringLiteral("A"));
    mouse.click(QPointF(200, -70));
    ASSERT_TRUE(canvas.editingTextLayer());
    EXPECT_EQ(canvas.editingTextLayer()->origin, QPointF(200, -70));
    // The second text is 70 below the picture. The growth it needs has to survive the closing of
    // the first one, which happens in the same press.
    EXPECT_TRUE(cg::contains(canvas.effectiveCanvasRect(), QPointF(200, -70)));
    // The first text's side is now covered by the committed margin, so the live growth on the left
    // is back to zero while the bottom is still in use.
    EXPECT_EQ(canvas.liveGrowth().left, 0);
}
