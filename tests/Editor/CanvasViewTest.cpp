/*
 * Exercises the canvas widget's state without simulating mouse input: geometry, margins,
 * selection, tool switching and the styles remembered per tool. The fixture supplies a temporary
 * settings store, an undo manager and a 200 × 100 picture; tests then call public setters, or put
 * the canvas into a state through CanvasViewTesting, and compare the canvas, its layers, the
 * stored preferences and the callbacks that ran. Margins come in two forms that both change the
 * widget's size: live growth, which is dropped again when it ends, and the committed padding,
 * which follows the layers and can be undone.
 */
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Platform/UndoManager.h"
#include "Quillet/Settings/UserPreferences.h"

#include "Support/BoxTestLayer.h"
#include "Support/CanvasViewTesting.h"
#include "Support/TemporaryDefaults.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace {

class CanvasViewState : public ::testing::Test
{
protected:
    // Declared first, so the temporary store is in place before the canvas is built and outlives
    // it; members are destroyed in reverse order.
    TemporaryDefaults defaults;
    // The canvas is handed a pointer to this manager in SetUp, so it must stay declared above the
    // canvas to be destroyed after it.
    UndoManager undo;
    CanvasView canvas { canvasPicture(QSizeF(200, 100)) };

    void SetUp() override { canvas.setUndoManager(&undo); }
    // The undo step built by the current event ends here, as it would when the event returns.
    void endEvent() { undo.endUndoGrouping(); }
};

// Captures what the canvas logs under its category.
class LogCapture
{
public:
    // Qt takes a plain function pointer as message handler, with no room for an object pointer.
    // The collected lines are therefore static and shared, which means only one capture should be
    // alive at a time.
    LogCapture()
    {
        // Static lines survive the previous capture, so they are emptied before the handler can
        // add new ones.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Puts the earlier handler back even when an ASSERT leaves the test early, so later tests log
    // normally.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &lines() { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Both the category and the info level must match. Messages that fail the test are
        // dropped, since nothing is passed on to the previous handler while a capture is alive.
        if (QString::fromUtf8(context.category) == QLatin1String("canvas-expand")
            && type == QtInfoMsg)
            s_lines << message;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

std::shared_ptr<BoxTestLayer> box(QRectF rect)
{
    return std::make_shared<BoxTestLayer>(rect);
}

} // namespace

// Pins the values a canvas has before any tool is chosen or preference saved. It depends on the
// temporary store being empty; a style left over from another test could otherwise show up here.
TEST_F(CanvasViewState, StartsWithTheDesignDefaults)
{
    EXPECT_EQ(canvas.tool(), EditorTool::select);
    EXPECT_EQ(canvas.selection(), nullptr);
    EXPECT_TRUE(canvas.coSelection().empty());
    EXPECT_TRUE(canvas.layers().empty());
    EXPECT_EQ(canvas.currentStrokeColor(), (RgbaF { 0.92, 0.18, 0.18, 1 }));
    EXPECT_EQ(canvas.currentLineWidth(), 3.5);
    EXPECT_EQ(canvas.currentTextFontSize(), 20);
    EXPECT_TRUE(canvas.currentTextHaloEnabled());
    EXPECT_EQ(canvas.currentTextHaloColor(), (RgbaF { 0, 0, 0, 0.7 }));
    EXPECT_EQ(canvas.currentHighlighterThickness(), 14);
    EXPECT_EQ(canvas.currentHighlighterAlpha(), 0.38);
    EXPECT_EQ(canvas.currentBrushRadius(), 22);
    EXPECT_EQ(canvas.currentArrowHeadScale(), 1);
    EXPECT_FALSE(canvas.currentArrowDoubleHead());
    EXPECT_EQ(canvas.currentRectCornerRadius(), 0);
    EXPECT_EQ(canvas.currentSpotlightDim(), 0.55);
    EXPECT_EQ(canvas.currentStampGlyph(), StampGlyph::check);
    EXPECT_EQ(canvas.nextStampNumber(), 1);
    EXPECT_TRUE(canvas.canvasPadding().isZero());
    EXPECT_TRUE(canvas.liveGrowth().isZero());
    EXPECT_EQ(canvas.size(), QSize(200, 100));
    EXPECT_EQ(canvas.zoom(), 1);
    EXPECT_EQ(CanvasViewTesting::springHoldThreshold(canvas), 0.35);
    EXPECT_EQ(CanvasViewTesting::snapThreshold(canvas), 6);
    EXPECT_EQ(CanvasViewTesting::snapAdjustment(canvas), QPointF(0, 0));
    EXPECT_TRUE(
        std::holds_alternative<CanvasView::CropDragNone>(CanvasViewTesting::cropDrag(canvas)));
    EXPECT_FALSE(CanvasViewTesting::lastPublishedHint(canvas).has_value());
    // The rectangles are checked for presence, not for size: an optional holding an empty
    // rectangle would still count as set and fail here.
    EXPECT_FALSE(canvas.marqueeRect() || canvas.cropRect() || canvas.grabRect()
        || canvas.snapGuideX() || canvas.snapGuideY() || canvas.autoRedactActive());
}

// Checks the mapping between widget coordinates, with y downwards from the top left, and canvas
// coordinates, with y upwards from the picture's lower-left corner.
TEST_F(CanvasViewState, GeometryFollowsPictureMarginAndZoom)
{
    canvas.setCanvasPadding(CanvasPadding(10, 20, 30, 40));
    EXPECT_EQ(canvas.imageRect(), QRectF(0, 0, 200, 100));
    // The padding order is left, bottom, right, top. The origin moves to (-10, -20), the width
    // becomes 10 + 200 + 30 = 240 and the height 20 + 100 + 40 = 160.
    EXPECT_EQ(canvas.canvasRect(), QRectF(-10, -20, 240, 160));
    EXPECT_EQ(canvas.effectiveCanvasRect(), canvas.canvasRect());
    EXPECT_EQ(canvas.size(), QSize(240, 160));

    // The picture's lower-left corner is canvas (0, 0); widget y grows downwards.
    EXPECT_EQ(canvas.canvasPoint(QPointF(10, 140)), QPointF(0, 0));
    // The widget's top-left corner is the canvas's left edge, -10, and its top edge, 100 + 40 =
    // 140.
    EXPECT_EQ(canvas.canvasPoint(QPointF(0, 0)), QPointF(-10, 140));

    canvas.setZoom(2);
    EXPECT_EQ(canvas.size(), QSize(480, 320));
    EXPECT_EQ(canvas.canvasPoint(QPointF(20, 280)), QPointF(0, 0));
    // The margin is added before scaling: x is (50 + 10) × 2 = 120, and y is measured down from
    // the top edge, (140 - 25) × 2 = 230.
    EXPECT_EQ(canvas.widgetPoint(QPointF(50, 25)), QPointF(120, 230));

    // Without a picture everything is zero and the margin cannot be set.
    canvas.setScreenshot(std::nullopt);
    EXPECT_EQ(canvas.imageRect(), QRectF(0, 0, 0, 0));
    EXPECT_EQ(canvas.canvasRect(), QRectF(0, 0, 0, 0));
    canvas.setCanvasPadding(CanvasPadding(5, 5, 5, 5));
    EXPECT_TRUE(canvas.canvasPadding().isZero());
    // The arrow may normally start outside the picture, so the refusal below comes from having no
    // picture and not from the tool.
    canvas.setTool(EditorTool::arrow);
    EXPECT_FALSE(canvas.toolCanStartOutsideCanvas());
}

// An explicit margin replaces whatever growth a drag had shown, so the two are not added together,
// and setting it directly records no undo step.
TEST_F(CanvasViewState, SetCanvasPaddingClampsAndDropsLiveGrowth)
{
    // Growth with a false second argument needs a layer being dragged or created; without this
    // line the ASSERT below would stop the test.
    CanvasViewTesting::setDragLayer(canvas, box(QRectF(10, 10, 20, 20)));
    canvas.growLiveIfNeeded(QPointF(-1, 50), false);
    ASSERT_FALSE(canvas.liveGrowth().isZero());
    // Twice the picture's size per axis at most.
    canvas.setCanvasPadding(CanvasPadding(1000, 0, 0, 0));
    // The picture is 200 wide, so the left and right margins together may reach 2 × 200 = 400, and
    // the requested 1000 must be cut down.
    EXPECT_LE(canvas.canvasPadding().horizontal(), 400);
    EXPECT_TRUE(canvas.liveGrowth().isZero());
    EXPECT_FALSE(undo.canUndo());
}

// Live growth jumps in steps instead of tracking the pointer exactly, which leaves room ahead of
// the drag. Each side is worked out separately, from the distance between the point and the edge
// currently shown.
TEST_F(CanvasViewState, LiveGrowthStepsFromTheShownCanvas)
{
    // The expected values fit the distance plus 24, rounded up to a multiple of 16. A point 8 out
    // gives 32 and stays at 32, while 9 out gives 33 and becomes 48; in the last case 20 out on
    // the left gives 48 and 30 out below gives 64.
    struct Case
    {
        QPointF point;
        CanvasPadding expected;
    };
    const Case cases[] = {
        { QPointF(-1, 50), CanvasPadding(32, 0, 0, 0) },
        { QPointF(-8, 50), CanvasPadding(32, 0, 0, 0) },
        { QPointF(-9, 50), CanvasPadding(48, 0, 0, 0) },
        // The maximum edges are outside, but no distance away, so they grow nothing.
        { QPointF(200, 50), CanvasPadding() },
        { QPointF(50, 100), CanvasPadding() },
        { QPointF(200.5, 50), CanvasPadding(0, 0, 32, 0) },
        { QPointF(50, 100.5), CanvasPadding(0, 0, 0, 32) },
        { QPointF(0, 0), CanvasPadding() },
        { QPointF(-20, -30), CanvasPadding(48, 64, 0, 0) },
    };
    for (const Case &c : cases) {
        // A new canvas for each case keeps growth from one point from moving the edge that the
        // next point is measured against.
        CanvasView fresh(canvasPicture(QSizeF(200, 100)));
        // Passing true allows growth although no layer is being dragged or created on this canvas.
        fresh.growLiveIfNeeded(c.point, true);
        EXPECT_EQ(fresh.liveGrowth(), c.expected) << c.point.x() << ", " << c.point.y();
        EXPECT_EQ(fresh.size(), fresh.effectiveCanvasRect().size().toSize());
        EXPECT_TRUE(fresh.canvasPadding().isZero());
    }

    // A drag event grows only while a layer is dragged or created; growth adds up from the edge
    // already shown.
    canvas.growLiveIfNeeded(QPointF(-5, 50), false);
    EXPECT_TRUE(canvas.liveGrowth().isZero());
    CanvasViewTesting::setInProgressLayer(canvas, box(QRectF(0, 0, 5, 5)));
    canvas.growLiveIfNeeded(QPointF(-5, 50), false);
    EXPECT_EQ(canvas.liveGrowth(), CanvasPadding(32, 0, 0, 0));
    // The left edge now stands at -32, so this point is only 1 outside it. That adds another 32
    // for a total of 64, and the widget becomes 264 wide.
    canvas.growLiveIfNeeded(QPointF(-33, 50), false);
    EXPECT_EQ(canvas.liveGrowth(), CanvasPadding(64, 0, 0, 0));
    EXPECT_EQ(canvas.size(), QSize(264, 100));
    EXPECT_FALSE(undo.canUndo());

    canvas.endLiveGrowth();
    EXPECT_TRUE(canvas.liveGrowth().isZero());
    EXPECT_EQ(canvas.size(), QSize(200, 100));
}

// However far away the point is, growth is cut to the limit and not refused, so the left margin
// must still be above zero.
TEST_F(CanvasViewState, LiveGrowthStopsAtTheClamp)
{
    // A margin may be at most twice the picture per axis: 400 across for this picture.
    canvas.growLiveIfNeeded(QPointF(-5000, 50), true);
    EXPECT_GT(canvas.liveGrowth().left, 0);
    EXPECT_LE(canvas.effectivePadding().horizontal(), 400);
}

// The committed margin is computed from the layers' bounds once they stick out of the picture. A
// change to it resizes the widget, runs the callback, writes one log line and leaves one undo
// step, and undoing goes through the same resize, callback and log.
TEST_F(CanvasViewState, CommittedMarginFollowsTheLayersWithLogCallbackAndUndo)
{
    int resized = 0;
    canvas.onCanvasResized = [&] { ++resized; };
    LogCapture log;

    struct Case
    {
        double overhang;
        int64_t right;
    };
    // An overhang of up to half a unit is tolerated. Beyond that the expected margin fits the
    // overhang plus 24, rounded up to a whole number: 0.6 gives 24.6 and so 25, and 10 gives 34.
    for (const Case c : { Case { 0.5, 0 }, Case { 0.6, 25 }, Case { 10, 34 } }) {
        CanvasView fresh(canvasPicture(QSizeF(200, 100)));
        fresh.replaceLayers({ box(QRectF(150, 20, 50 + c.overhang, 20)) });
        fresh.expandIfNeeded();
        EXPECT_EQ(fresh.canvasPadding(), CanvasPadding(0, 0, c.right, 0)) << c.overhang;
    }
    // The canvases in the loop log under the same category, and the comparison below expects
    // exactly one line.
    LogCapture::lines().clear();

    canvas.replaceLayers({ box(QRectF(-10, 20, 50, 20)), box(QRectF(150, 20, 60, 20)) });
    canvas.expandIfNeeded();
    // The first box starts at -10 and the second ends at 210, so each side overhangs by 10 and
    // gets 34. The width becomes 34 + 200 + 34 = 268.
    EXPECT_EQ(canvas.canvasPadding(), CanvasPadding(34, 0, 34, 0));
    EXPECT_EQ(canvas.size(), QSize(268, 100));
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(LogCapture::lines(),
        QStringList { QStringLiteral("canvas-expand: padding [0, 0, 0, 0] -> [34, 0, 34, 0]") });
    // The step is still being grouped at this point, so the group is closed before the manager is
    // asked for it.
    endEvent();
    EXPECT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), QString());

    // Nothing changes: no log, callback or step.
    canvas.expandIfNeeded();
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(LogCapture::lines().size(), 1);

    // Undo restores the margin alone. The layers still overhang, yet the padding stays at zero
    // because nothing here calls expandIfNeeded again.
    undo.undo();
    EXPECT_TRUE(canvas.canvasPadding().isZero());
    EXPECT_EQ(resized, 2);
    EXPECT_EQ(LogCapture::lines().last(),
        QStringLiteral("canvas-expand: padding [34, 0, 34, 0] -> [0, 0, 0, 0]"));
    EXPECT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(canvas.canvasPadding(), CanvasPadding(34, 0, 34, 0));
}

// The switch covers all three ways out of the picture: starting a stroke outside it, live growth
// during a drag, and the margin committed for overhanging layers.
TEST_F(CanvasViewState, AutoGrowSwitchTurnsGrowthOff)
{
    defaults.store().setBool(UserPreferences::Key::canvasAutoGrowDisabled, true);
    canvas.setTool(EditorTool::arrow);
    EXPECT_FALSE(canvas.toolCanStartOutsideCanvas());
    // Even growth that needs no dragged layer gives way to the preference.
    canvas.growLiveIfNeeded(QPointF(-20, 20), true);
    EXPECT_TRUE(canvas.liveGrowth().isZero());
    canvas.replaceLayers({ box(QRectF(-50, 0, 20, 20)) });
    canvas.expandIfNeeded();
    EXPECT_TRUE(canvas.canvasPadding().isZero());

    // The preference is read when the question is asked, so clearing it takes effect on the
    // existing canvas without choosing the tool again.
    defaults.store().setBool(UserPreferences::Key::canvasAutoGrowDisabled, false);
    EXPECT_TRUE(canvas.toolCanStartOutsideCanvas());
}

// Goes through every tool, so a tool added later counts as one that may start outside unless it is
// put in the list below.
TEST_F(CanvasViewState, ToolsThatMayStartOutsideThePicture)
{
    for (const EditorTool tool : allEditorTools) {
        canvas.setTool(tool);
        const bool inside = tool == EditorTool::select || tool == EditorTool::crop
            || tool == EditorTool::grabText || tool == EditorTool::autoRedact;
        EXPECT_EQ(canvas.toolCanStartOutsideCanvas(), !inside) << rawValue(tool).toStdString();
    }
}

// The observer is told about assignments, not differences, so choosing the same layer twice
// reports it twice. Changing the co-selection by itself reports nothing.
TEST_F(CanvasViewState, SelectionObserverRunsOnEveryAssignment)
{
    std::vector<std::shared_ptr<AnnotationLayer>> reported;
    canvas.onSelectionChanged = [&](const auto &layer) { reported.push_back(layer); };
    const auto a = box(QRectF(0, 0, 10, 10));
    const auto b = box(QRectF(20, 0, 10, 10));
    canvas.replaceLayers({ a, b });
    // Drops anything replaceLayers may have reported, so that only the assignments below are
    // compared.
    reported.clear();

    CanvasViewTesting::setSelection(canvas, a);
    CanvasViewTesting::setCoSelection(canvas, { b });
    // Assigning the same primary layer again keeps the co-selection, as the next check shows;
    // clearing the primary layer empties it too.
    CanvasViewTesting::setSelection(canvas, a);
    EXPECT_EQ(canvas.allSelected(), (LayerList { a, b }));
    EXPECT_TRUE(canvas.isSelected(*b));
    CanvasViewTesting::setSelection(canvas, nullptr);
    EXPECT_TRUE(canvas.coSelection().empty());
    EXPECT_TRUE(canvas.allSelected().empty());
    EXPECT_FALSE(canvas.isSelected(*a));
    EXPECT_EQ(reported, (std::vector<std::shared_ptr<AnnotationLayer>> { a, a, nullptr }));
}

// Each mode's rectangle lives only as long as its tool: crop starts with the whole picture,
// choosing crop again keeps an adjusted rectangle, and leaving drops it. The tool callback stays
// silent, so code that calls setTool has to update its own display.
TEST_F(CanvasViewState, ToolChangeResetsModesSavesTheToolAndNeverReportsIt)
{
    int toolReports = 0;
    canvas.onToolChanged = [&](EditorTool) { ++toolReports; };

    canvas.setTool(EditorTool::crop);
    EXPECT_EQ(canvas.cropRect(), QRectF(0, 0, 200, 100));
    // A rectangle different from the starting one shows that choosing crop a second time does not
    // reset it.
    CanvasViewTesting::setCropRect(canvas, QRectF(10, 10, 50, 50));
    canvas.setTool(EditorTool::crop);
    EXPECT_EQ(canvas.cropRect(), QRectF(10, 10, 50, 50));
    canvas.setTool(EditorTool::grabText);
    EXPECT_FALSE(canvas.cropRect());
    EXPECT_EQ(defaults.store().string(UserPreferences::Key::lastTool), QStringLiteral("grabText"));

    CanvasViewTesting::setGrabRect(canvas, QRectF(1, 1, 20, 20));
    canvas.setTool(EditorTool::grabText);
    EXPECT_TRUE(canvas.grabRect());
    canvas.setTool(EditorTool::pen);
    EXPECT_FALSE(canvas.grabRect());

    bool proposalsReported = false;
    canvas.onRedactProposalsChanged = [&](const auto &) { proposalsReported = true; };
    CanvasViewTesting::setAutoRedactActive(canvas, true);
    // Pen is already the active tool, yet choosing it again still ends auto-redaction and reports
    // the changed proposals. An early return for an unchanged tool would break this.
    canvas.setTool(EditorTool::pen);
    EXPECT_FALSE(canvas.autoRedactActive());
    EXPECT_TRUE(proposalsReported);
    EXPECT_EQ(defaults.store().string(UserPreferences::Key::lastTool), QStringLiteral("pen"));
    EXPECT_EQ(toolReports, 0);
}

// Entering a tool loads the colour and width saved for it, and the colour callback runs so that a
// display can follow.
TEST_F(CanvasViewState, SwitchingToAToolRecallsItsRememberedStyle)
{
    std::vector<RgbaF> reported;
    canvas.onStrokeColorChanged = [&](const RgbaF &color) { reported.push_back(color); };
    const RgbaF blue { 0, 0, 1, 1 };
    UserPreferences::saveToolColor(blue, EditorTool::arrow);
    UserPreferences::saveToolWidth(9, EditorTool::arrow);

    canvas.setTool(EditorTool::arrow);
    EXPECT_EQ(canvas.currentStrokeColor(), blue);
    EXPECT_EQ(canvas.currentLineWidth(), 9);
    EXPECT_EQ(reported, std::vector<RgbaF> { blue });

    // The same tool again recalls nothing; a tool without memory keeps the current values.
    canvas.assignCurrentLineWidth(2);
    canvas.setTool(EditorTool::arrow);
    EXPECT_EQ(canvas.currentLineWidth(), 2);
    canvas.setTool(EditorTool::highlighter);
    EXPECT_EQ(canvas.currentStrokeColor(), blue);
    EXPECT_EQ(canvas.currentLineWidth(), 2);
    EXPECT_EQ(reported.size(), 1u);
}

// With a layer selected, a style change belongs to the tool that makes that kind of layer, not to
// the active tool. Here the pen is active but the arrow is selected, so the arrow's memory changes
// and the pen's stays empty, while the general stroke colour is saved as well.
TEST_F(CanvasViewState, ColourChangeIsRememberedForTheSelectionsTool)
{
    int mutations = 0;
    canvas.onMutation = [&] { ++mutations; };
    auto arrow = std::make_shared<ArrowLayer>(QPointF(10, 10), QPointF(80, 60));
    canvas.replaceLayers({ arrow });
    canvas.setTool(EditorTool::pen);
    CanvasViewTesting::setSelection(canvas, arrow);

    const RgbaF green { 0.1, 0.8, 0.2, 1 };
    canvas.setCurrentStrokeColor(green);
    EXPECT_EQ(arrow->strokeColor, green);
    EXPECT_EQ(UserPreferences::loadToolColor(EditorTool::arrow), green);
    EXPECT_FALSE(UserPreferences::loadToolColor(EditorTool::pen));
    EXPECT_EQ(UserPreferences::loadStrokeColor(), green);
    EXPECT_EQ(mutations, 1);

    // The same value again still restyles and reports.
    canvas.setCurrentStrokeColor(green);
    EXPECT_EQ(mutations, 2);
    canvas.setCurrentLineWidth(7);
    EXPECT_EQ(arrow->lineWidth, 7);
    EXPECT_EQ(UserPreferences::loadToolWidth(EditorTool::arrow), 7);
    canvas.setCurrentArrowHeadScale(1.4);
    canvas.setCurrentArrowDoubleHead(true);
    EXPECT_EQ(arrow->headScale, 1.4);
    EXPECT_TRUE(arrow->headAtStart);
    EXPECT_EQ(UserPreferences::loadArrowHeadScale(), 1.4);
    EXPECT_TRUE(UserPreferences::loadArrowDoubleHead());
    // One report for each setter call: two for the colour, then one each for the width, the head
    // scale and the double head.
    EXPECT_EQ(mutations, 5);
    EXPECT_FALSE(undo.canUndo());
}

// Each setter restyles only the kinds of layer it applies to. For any other selection the value
// still becomes current and is saved for later, but no mutation is reported.
TEST_F(CanvasViewState, RestylingALayerOfAnotherKindOnlyStoresTheValue)
{
    int mutations = 0;
    canvas.onMutation = [&] { ++mutations; };
    const auto other = box(QRectF(0, 0, 30, 30));
    canvas.replaceLayers({ other });
    CanvasViewTesting::setSelection(canvas, other);
    canvas.setTool(EditorTool::rect);

    canvas.setCurrentLineWidth(6);
    EXPECT_EQ(canvas.currentLineWidth(), 6);
    EXPECT_EQ(UserPreferences::loadLineWidth(), 6);
    // The selection's kind has no width memory, so the active tool's memory takes it.
    EXPECT_EQ(UserPreferences::loadToolWidth(EditorTool::rect), 6);
    canvas.setCurrentRectCornerRadius(8);
    canvas.setCurrentSpotlightDim(0.3);
    canvas.setCurrentBrushRadius(30);
    canvas.setCurrentHighlighterThickness(22);
    canvas.setCurrentHighlighterAlpha(0.55);
    canvas.setCurrentTextBackgroundColor(RgbaF { 1, 1, 1, 0.5 });
    EXPECT_EQ(UserPreferences::loadRectCornerRadius(), 8);
    EXPECT_EQ(UserPreferences::loadSpotlightDim(), 0.3);
    EXPECT_EQ(UserPreferences::loadBrushRadius(), 30);
    EXPECT_EQ(UserPreferences::loadHighlighterThickness(), 22);
    EXPECT_EQ(UserPreferences::loadHighlighterAlpha(), 0.55);
    EXPECT_EQ(canvas.currentTextHaloColor(), (RgbaF { 1, 1, 1, 0.5 }));
    EXPECT_EQ(mutations, 0);
}

// The glyph callback and the mutation callback follow different rules: the glyph is reported on
// every call, a mutation only when the selected stamp really changes.
TEST_F(CanvasViewState, StampGlyphRestylesOnlyAStampThatChanges)
{
    int mutations = 0;
    std::vector<StampGlyph> glyphs;
    canvas.onMutation = [&] { ++mutations; };
    canvas.onStampGlyphChanged = [&](StampGlyph glyph) { glyphs.push_back(glyph); };
    auto stamp = std::make_shared<StampLayer>(QPointF(50, 50), StampGlyph::heart);
    canvas.replaceLayers({ stamp });
    CanvasViewTesting::setSelection(canvas, stamp);

    // The stamp already shows a heart, so this call adds to the glyph list but not to the mutation
    // count.
    canvas.setCurrentStampGlyph(StampGlyph::heart);
    EXPECT_EQ(mutations, 0);
    canvas.setCurrentStampGlyph(StampGlyph::fire);
    EXPECT_EQ(stamp->glyph, StampGlyph::fire);
    EXPECT_EQ(mutations, 1);
    EXPECT_EQ(glyphs, (std::vector<StampGlyph> { StampGlyph::heart, StampGlyph::fire }));
    EXPECT_EQ(canvas.currentStampGlyph(), StampGlyph::fire);
}

// This mapping decides whose memory a style change goes to. Blur, highlighter, pixelate and redact
// have tools of the same name but map to none, so callers must handle the empty result.
TEST(CanvasViewStatic, ToolForEachLayerKind)
{
    const std::pair<LayerKind, std::optional<EditorTool>> cases[] = {
        { LayerKind::arrow, EditorTool::arrow },
        { LayerKind::rect, EditorTool::rect },
        { LayerKind::ellipse, EditorTool::ellipse },
        { LayerKind::line, EditorTool::line },
        { LayerKind::pen, EditorTool::pen },
        { LayerKind::text, EditorTool::text },
        { LayerKind::stamp, EditorTool::stamp },
        { LayerKind::numberedStamp, EditorTool::numberedStamp },
        { LayerKind::spotlight, EditorTool::spotlight },
        { LayerKind::blur, std::nullopt },
        { LayerKind::highlighter, std::nullopt },
        { LayerKind::pixelate, std::nullopt },
        { LayerKind::redact, std::nullopt },
    };
    for (const auto &[kind, tool] : cases) {
        const BoxTestLayer layer(QRectF(0, 0, 1, 1), Qt::green, kind);
        EXPECT_EQ(CanvasView::toolForLayer(layer), tool) << rawValue(kind).toStdString();
    }
}

// The halo switch applies to the whole canvas, while the halo colour and text colour reach only
// the selected text layer. The box between the two texts checks that other kinds are passed over.
TEST_F(CanvasViewState, HaloSwitchReachesEveryTextLayer)
{
    int mutations = 0;
    canvas.onMutation = [&] { ++mutations; };
    auto first = std::make_shared<TextLayer>(QPointF(10, 10), QStringLiteral("one"));
    auto second = std::make_shared<TextLayer>(QPointF(10, 50), QStringLiteral("two"));
    canvas.replaceLayers({ first, box(QRectF(0, 0, 5, 5)), second });
    CanvasViewTesting::setSelection(canvas, first);

    canvas.setCurrentTextHaloEnabled(false);
    EXPECT_FALSE(first->haloEnabled);
    EXPECT_FALSE(second->haloEnabled);
    EXPECT_FALSE(UserPreferences::loadTextHaloEnabled());
    // Two layers changed but the switch reports a single mutation, and setting the same state
    // again reports none, unlike the colour setters.
    EXPECT_EQ(mutations, 1);
    canvas.setCurrentTextHaloEnabled(false);
    EXPECT_EQ(mutations, 1);

    canvas.setCurrentTextBackgroundColor(RgbaF { 0.2, 0.2, 0.9, 1 });
    EXPECT_EQ(first->haloColor, (RgbaF { 0.2, 0.2, 0.9, 1 }));
    EXPECT_EQ(second->haloColor, (RgbaF { 0, 0, 0, 0.7 }));
    canvas.setCurrentStrokeColor(RgbaF { 0, 1, 0, 1 });
    EXPECT_EQ(first->textColor, (RgbaF { 0, 1, 0, 1 }));
    EXPECT_EQ(UserPreferences::loadToolColor(EditorTool::text), (RgbaF { 0, 1, 0, 1 }));
    // The total is one for the switch, one for the halo colour and one for the text colour.
    EXPECT_EQ(mutations, 3);
}

// A highlighter has a line width and a stroke colour of its own, but the general setters must
// leave both alone. Only the thickness and alpha setters reach it.
TEST_F(CanvasViewState, WidthGoesToTheHighlighterOnlyThroughItsOwnSetter)
{
    int mutations = 0;
    canvas.onMutation = [&] { ++mutations; };
    auto highlighter = std::make_shared<HighlighterLayer>(
        std::vector<QPointF> { QPointF(10, 10), QPointF(60, 10) });
    canvas.replaceLayers({ highlighter });
    canvas.setTool(EditorTool::pen);
    CanvasViewTesting::setSelection(canvas, highlighter);
    const double before = highlighter->lineWidth;

    canvas.setCurrentLineWidth(5);
    EXPECT_EQ(highlighter->lineWidth, before);
    // The highlighter kind maps to no tool, so the width is remembered for the active pen.
    EXPECT_EQ(UserPreferences::loadToolWidth(EditorTool::pen), 5);
    EXPECT_EQ(mutations, 0);
    canvas.setCurrentStrokeColor(RgbaF { 0, 0, 1, 1 });
    EXPECT_EQ(highlighter->strokeColor, (RgbaF { 1.0, 0.92, 0.25, 1.0 }));
    EXPECT_EQ(mutations, 0);

    canvas.setCurrentHighlighterThickness(22);
    canvas.setCurrentHighlighterAlpha(0.25);
    EXPECT_EQ(highlighter->lineWidth, 22);
    EXPECT_EQ(highlighter->alpha, 0.25);
    EXPECT_EQ(mutations, 2);
}

// Editing is tied to the selection: clearing it must also switch off the layer's text cursor, or
// the cursor would still be drawn in a text nobody is editing.
TEST_F(CanvasViewState, DeselectingEndsTextEditing)
{
    auto text = std::make_shared<TextLayer>(QPointF(10, 10), QStringLiteral("note"));
    canvas.replaceLayers({ text });
    CanvasViewTesting::setSelection(canvas, text);
    CanvasViewTesting::setEditingTextLayer(canvas, text);
    EXPECT_TRUE(text->drawEditingCursor);
    EXPECT_EQ(canvas.currentModeHint(), QStringLiteral("↵ done · Shift+↵ new line"));
    EXPECT_EQ(canvas.hoverCursor(text->bounds().center()).shape(), Qt::IBeamCursor);

    CanvasViewTesting::setSelection(canvas, nullptr);
    EXPECT_EQ(canvas.editingTextLayer(), nullptr);
    EXPECT_FALSE(text->drawEditingCursor);

    // Removing the layer being edited ends the editing as well.
    CanvasViewTesting::setEditingTextLayer(canvas, text);
    canvas.removeLayer(text);
    EXPECT_EQ(canvas.editingTextLayer(), nullptr);
    EXPECT_FALSE(text->drawEditingCursor);
}
