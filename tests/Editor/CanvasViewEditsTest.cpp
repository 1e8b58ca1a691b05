/*
 * Edits a CanvasView through its public methods and checks the layers, selection, margin and
 * callbacks after the edit, after undo and, where it applies, after redo. The fixture connects the
 * canvas to an UndoManager and counts onMutation calls. Undo steps are grouped by event, so a test
 * calls endEvent() after an edit to close its step before it looks at names or undoes. A canUndo()
 * that is false after a single undo is how the tests show that several changes formed one step.
 */
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Platform/UndoManager.h"

#include "Support/BoxTestLayer.h"
#include "Support/CanvasViewTesting.h"
#include "Support/SegmentTestLayer.h"
#include "Support/TemporaryDefaults.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// undo is declared before canvas and so outlives it during teardown. A test may replace onMutation
// with its own callback, and mutations then stops counting.
class CanvasViewEdits : public ::testing::Test
{
protected:
    TemporaryDefaults defaults;
    UndoManager undo;
    CanvasView canvas { canvasPicture(QSizeF(200, 100)) };
    int mutations = 0;

    void SetUp() override
    {
        canvas.setUndoManager(&undo);
        canvas.onMutation = [this] { ++mutations; };
    }
    // The step of the current event closes here, as when control returns to the event loop.
    void endEvent() { undo.endUndoGrouping(); }

    // Every layer is there once, and only these.
    ::testing::AssertionResult holdsExactly(const LayerList &expected)
    {
        // Compares ids as sets, so a duplicate or a missing layer fails but a different order does
        // not. Tests that care about stacking check front() or back() as well.
        QSet<QUuid> ids;
        for (const auto &layer : canvas.layers()) {
            if (ids.contains(layer->id()))
                return ::testing::AssertionFailure() << "a layer is there twice";
            ids.insert(layer->id());
        }
        QSet<QUuid> wanted;
        for (const auto &layer : expected)
            wanted.insert(layer->id());
        if (ids != wanted)
            return ::testing::AssertionFailure()
                << canvas.layers().size() << " layers, expected " << expected.size();
        return ::testing::AssertionSuccess();
    }
};

std::shared_ptr<BoxTestLayer> box(QRectF rect)
{
    return std::make_shared<BoxTestLayer>(rect);
}

} // namespace

TEST_F(CanvasViewEdits, AddSelectsAndUndoRedoKeepOneCopy)
{
    const auto below = box(QRectF(0, 0, 10, 10));
    const auto layer = box(QRectF(20, 20, 10, 10));
    canvas.addLayer(below);
    // Closes the first addition's step. Without this both additions would share one group, and the
    // first undo below would take away both layers.
    endEvent();
    canvas.addLayer(layer);
    EXPECT_EQ(canvas.selection(), layer);
    EXPECT_EQ(mutations, 2);
    endEvent();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Add Annotation"));

    undo.undo();
    EXPECT_TRUE(holdsExactly({ below }));
    EXPECT_EQ(canvas.selection(), nullptr);
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Add Annotation"));
    undo.redo();
    EXPECT_TRUE(holdsExactly({ below, layer }));
    EXPECT_EQ(canvas.layers().back(), layer);
    EXPECT_EQ(canvas.selection(), layer);
    undo.undo();
    undo.undo();
    EXPECT_TRUE(canvas.layers().empty());
    undo.redo();
    undo.redo();
    EXPECT_TRUE(holdsExactly({ below, layer }));
}

TEST_F(CanvasViewEdits, DeletingSeveralIsOneNamedStep)
{
    const auto a = box(QRectF(0, 0, 10, 10));
    const auto b = box(QRectF(20, 0, 10, 10));
    const auto c = box(QRectF(40, 0, 10, 10));
    const auto keep = box(QRectF(60, 0, 10, 10));
    canvas.replaceLayers({ a, b, keep, c });
    CanvasViewTesting::setSelection(canvas, b);
    CanvasViewTesting::setCoSelection(canvas, { a, c });

    canvas.removeSelected();
    endEvent();
    EXPECT_TRUE(holdsExactly({ keep }));
    EXPECT_EQ(canvas.selection(), nullptr);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Delete 3 Annotations"));

    undo.undo();
    EXPECT_TRUE(holdsExactly({ a, b, keep, c }));
    // They come back on top.
    EXPECT_EQ(canvas.layers().front(), keep);
    // One undo brought three layers back and emptied the stack, so the deletion was a single step.
    // The name's 3 is the primary selection b plus the co-selected a and c.
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_TRUE(holdsExactly({ keep }));
    undo.undo();
    EXPECT_TRUE(holdsExactly({ a, b, keep, c }));
}

TEST_F(CanvasViewEdits, DeletingOneLayerHasNoNameOfItsOwn)
{
    const auto a = box(QRectF(0, 0, 10, 10));
    canvas.replaceLayers({ a });
    // Nothing is selected yet, so this call must leave the layer alone.
    canvas.removeSelected();
    EXPECT_TRUE(holdsExactly({ a }));
    CanvasViewTesting::setSelection(canvas, a);
    canvas.removeSelected();
    endEvent();
    EXPECT_TRUE(canvas.layers().empty());
    EXPECT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), QString());
    undo.undo();
    EXPECT_TRUE(holdsExactly({ a }));
}

TEST_F(CanvasViewEdits, RemovingTheLayerThatStuckOutShrinksTheMarginInTheSameStep)
{
    const auto inside = box(QRectF(10, 10, 20, 20));
    const auto outside = box(QRectF(180, 10, 40, 20));
    canvas.replaceLayers({ inside, outside });
    canvas.expandIfNeeded();
    endEvent();
    // The box ends at x 220, 20 beyond the 200-point picture, and the margin takes 24 more than
    // that: 44. A box starting at −20 gets the same 44 on the left in a later test.
    ASSERT_EQ(canvas.canvasPadding(), CanvasPadding(0, 0, 44, 0));
    // Empties the stack, so that canUndo() at the end speaks for the removal alone: layer and
    // margin must both come back with one undo.
    undo.removeAllActions();

    int resized = 0;
    canvas.onCanvasResized = [&] { ++resized; };
    canvas.removeLayer(outside);
    endEvent();
    EXPECT_TRUE(canvas.canvasPadding().isZero());
    EXPECT_EQ(resized, 1);

    undo.undo();
    EXPECT_TRUE(holdsExactly({ inside, outside }));
    EXPECT_EQ(canvas.canvasPadding(), CanvasPadding(0, 0, 44, 0));
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(CanvasViewEdits, RemovingALayerThatIsNotThereStillDeselectsAndRegisters)
{
    const auto a = box(QRectF(0, 0, 10, 10));
    // The canvas is empty while a is selected, so removeLayer finds nothing to take out. It still
    // counts as one mutation and registers a step, and undoing that step puts a on the canvas
    // although it was not there before.
    canvas.replaceLayers({});
    CanvasViewTesting::setSelection(canvas, a);
    canvas.removeLayer(a);
    endEvent();
    EXPECT_EQ(canvas.selection(), nullptr);
    EXPECT_EQ(mutations, 1);
    undo.undo();
    EXPECT_TRUE(holdsExactly({ a }));
}

TEST_F(CanvasViewEdits, ReplacingLayersSetsTheNextStampNumberWithoutUndo)
{
    auto stamp = [](qint64 n) { return std::make_shared<NumberedStampLayer>(QPointF(5, 5), n); };
    canvas.addLayer(box(QRectF(0, 0, 10, 10)));
    endEvent();
    mutations = 0;

    canvas.replaceLayers({ stamp(1), stamp(4), box(QRectF(0, 0, 5, 5)), stamp(2) });
    // The next number is one above the highest stamp, wherever it stands in the list: 1, 4 and 2
    // give 5. Without stamps it is 1. A lone −3 gives −2, so the result is not raised to 1.
    EXPECT_EQ(canvas.nextStampNumber(), 5);
    EXPECT_EQ(canvas.layers().size(), 4u);
    EXPECT_EQ(canvas.selection(), nullptr);
    EXPECT_EQ(mutations, 0);
    // The previous document's steps must not reach this one.
    EXPECT_FALSE(undo.canUndo());

    canvas.replaceLayers({ box(QRectF(0, 0, 5, 5)) });
    EXPECT_EQ(canvas.nextStampNumber(), 1);
    canvas.replaceLayers({ stamp(-3) });
    EXPECT_EQ(canvas.nextStampNumber(), -2);
}

TEST_F(CanvasViewEdits, RotateFlipAndNudgeAreNamedAndUndoable)
{
    auto layer = std::make_shared<SegmentTestLayer>(QPointF(20, 20), QPointF(60, 40));
    canvas.replaceLayers({ layer });

    // The rotation is already 0, yet the reset still registers a named step.
    canvas.resetRotationMenuAction(layer);
    endEvent();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Rotate"));

    canvas.applyRotation(0.5, layer);
    endEvent();
    undo.undo();
    EXPECT_EQ(layer->rotation, 0);
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Rotate"));
    undo.redo();
    EXPECT_EQ(layer->rotation, 0.5);

    canvas.flipHorizontalMenuAction(layer);
    endEvent();
    EXPECT_TRUE(layer->flipH);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Flip Horizontal"));
    canvas.flipHorizontal(layer);
    endEvent();
    EXPECT_FALSE(layer->flipH);
    canvas.flipVertical(layer);
    endEvent();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Flip Vertical"));
    // Takes back the vertical flip. The next undo takes back the second horizontal flip, which had
    // set flipH to false, so flipH is true again; the first flip stays in effect.
    undo.undo();
    EXPECT_FALSE(layer->flipV);
    undo.undo();
    EXPECT_TRUE(layer->flipH);

    canvas.nudgeSelection(layer, QPointF(10, -1));
    endEvent();
    EXPECT_EQ(layer->start, QPointF(30, 19));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Nudge"));
    undo.undo();
    EXPECT_EQ(layer->start, QPointF(20, 20));
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Nudge"));

    // A layer that cannot be transformed leaves the menu actions without effect.
    const auto plain = box(QRectF(0, 0, 10, 10));
    const int before = mutations;
    canvas.flipHorizontalMenuAction(plain);
    canvas.flipVerticalMenuAction(plain);
    canvas.resetRotationMenuAction(plain);
    EXPECT_EQ(mutations, before);
}

TEST_F(CanvasViewEdits, NudgingSeveralIsOneStep)
{
    const auto a = box(QRectF(0, 0, 10, 10));
    const auto b = box(QRectF(20, 0, 10, 10));
    canvas.replaceLayers({ a, b });
    CanvasViewTesting::setSelection(canvas, a);
    CanvasViewTesting::setCoSelection(canvas, { b });
    canvas.nudgeAllSelected(QPointF(0, 10));
    endEvent();
    EXPECT_EQ(a->box.topLeft(), QPointF(0, 10));
    EXPECT_EQ(b->box.topLeft(), QPointF(20, 10));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Nudge 2 Annotations"));
    undo.undo();
    EXPECT_EQ(a->box.topLeft(), QPointF(0, 0));
    EXPECT_EQ(b->box.topLeft(), QPointF(20, 0));
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(CanvasViewEdits, CropKeepsTheMarginAndItsUndoCannotBeRedone)
{
    const auto rect = std::make_shared<RectLayer>(QPointF(60, 30), QPointF(90, 60));
    canvas.replaceLayers({ rect });
    canvas.setCanvasPadding(CanvasPadding(10, 10, 10, 10));
    CanvasViewTesting::setSelection(canvas, rect);
    // A copy taken before the crop, to compare with the picture that undo restores.
    const ScreenshotImage before = *canvas.screenshot();
    int resized = 0;
    std::vector<std::string> order;
    canvas.onCanvasResized = [&] {
        order.push_back("resized");
        ++resized;
    };
    canvas.onMutation = [&] { order.push_back("mutation"); };

    canvas.applyCrop(QRectF(50, 20, 100, 50));
    endEvent();
    EXPECT_EQ(canvas.screenshot()->pointSize(), QSizeF(100, 50));
    EXPECT_EQ(canvas.canvasPadding(), CanvasPadding(10, 10, 10, 10));
    // The new size is 100 + 10 + 10 by 50 + 10 + 10. After undo it is 200 + 20 by 100 + 20 again.
    EXPECT_EQ(canvas.size(), QSize(120, 70));
    ASSERT_EQ(canvas.layers().size(), 1u);
    // Crop puts a shifted replacement on the canvas and leaves the original object alone, which is
    // why undo can bring back the very same rect. The shift is the crop's origin: a corner at (60,
    // 30) moves to (10, 10).
    EXPECT_NE(canvas.layers().front(), rect);
    EXPECT_EQ(canvas.layers().front()->worldBounds().topLeft(),
        rect->worldBounds().topLeft() - QPointF(50, 20));
    EXPECT_EQ(canvas.selection(), nullptr);
    EXPECT_EQ(order, (std::vector<std::string> { "resized", "mutation" }));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Crop"));

    undo.undo();
    EXPECT_EQ(canvas.screenshot()->image, before.image);
    EXPECT_EQ(canvas.layers(), (LayerList { rect }));
    EXPECT_EQ(canvas.canvasPadding(), CanvasPadding(10, 10, 10, 10));
    EXPECT_EQ(canvas.size(), QSize(220, 120));
    // One call from the crop and one from its undo.
    EXPECT_EQ(resized, 2);
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(CanvasViewEdits, ARefusedCropChangesNothing)
{
    canvas.replaceLayers({ box(QRectF(10, 10, 10, 10)) });
    int calls = 0;
    canvas.onCanvasResized = [&] { ++calls; };
    canvas.onMutation = [&] { ++calls; };
    // 12 points square, 5 of them beyond the picture: only 7 remain.
    canvas.applyCrop(QRectF(193, 40, 12, 12));
    endEvent();
    EXPECT_EQ(canvas.screenshot()->pointSize(), QSizeF(200, 100));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(undo.canUndo());

    canvas.setScreenshot(std::nullopt);
    canvas.applyCrop(QRectF(0, 0, 50, 50));
    EXPECT_EQ(calls, 0);
}

TEST_F(CanvasViewEdits, WithoutAnUndoManagerEditsStillHappen)
{
    CanvasView alone(canvasPicture(QSizeF(100, 100)));
    // Lies wholly left of the picture, so the margin must grow by 20 + 24 = 44 and return to zero
    // once the layer is gone, with no undo manager set on this canvas.
    const auto a = box(QRectF(-20, 0, 10, 10));
    alone.addLayer(a);
    alone.expandIfNeeded();
    EXPECT_EQ(alone.canvasPadding().left, 44);
    alone.removeLayer(a);
    EXPECT_TRUE(alone.layers().empty());
    EXPECT_TRUE(alone.canvasPadding().isZero());
}

TEST_F(CanvasViewEdits, AStepOutlivingItsCanvasDoesNothing)
{
    {
        // The inner block destroys this canvas while its step stays in the fixture's undo manager.
        // Running the step afterwards must not touch the deleted canvas; the test passes by
        // getting past undo() without a crash.
        CanvasView gone(canvasPicture(QSizeF(100, 100)));
        gone.setUndoManager(&undo);
        gone.addLayer(box(QRectF(0, 0, 10, 10)));
        endEvent();
    }
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    SUCCEED();
}
