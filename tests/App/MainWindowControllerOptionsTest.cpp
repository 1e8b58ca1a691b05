/*
 * Checks how the window controller keeps the floating pill, the option popovers, the canvas, the
 * selected layer and the stored preferences in step. The first tests need only a canvas, because
 * what the pill shows is computed from the canvas alone. The fixture tests show a real window,
 * land a note, choose a tool or select a layer, and then operate the pill or a popover as a user
 * would. They follow a change outwards to the layer, the canvas's current value and the
 * preferences, and many also check the keyboard focus. A counter hooked into the canvas's mutation
 * callback tells real edits from mere redisplay.
 */
#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/ArrowOptionsView.h"
#include "Quillet/App/ColorIndicatorButton.h"
#include "Quillet/App/ColorOptionsView.h"
#include "Quillet/App/ColorWell.h"
#include "Quillet/App/FloatingPillView.h"
#include "Quillet/App/FractionalSlider.h"
#include "Quillet/App/HighlighterOptionsView.h"
#include "Quillet/App/LeftToolPaletteView.h"
#include "Quillet/App/MoreToolsTrayView.h"
#include "Quillet/App/PaletteToolButton.h"
#include "Quillet/App/SegmentedPicker.h"
#include "Quillet/App/StampOptionsView.h"
#include "Quillet/App/ToolOptionsPopover.h"
#include "Quillet/App/TopBarView.h"
#include "Quillet/Capture/FileLoader.h"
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
#include "Quillet/Settings/UserPreferences.h"

#include "App/MainWindowControllerOptionsTesting.h"
#include "Support/CanvasViewTesting.h"
#include "Support/TemporaryDefaults.h"

#include <QCheckBox>
#include <QFrame>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using T = MainWindowControllerOptionsTesting;
using Target = MainWindowController::PillSizeTarget;

// Matches none of the pill's swatches, which the redisplay test confirms, so a colour snapped to
// the nearest swatch would show up as a change.
constexpr RgbaF kOffSwatch { 0.3, 0.6, 0.6, 1 };
constexpr RgbaF kBlueSwatch = FloatingPillView::swatchColors[3];

void click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton)
{
    // A fatal assertion in a helper leaves only the helper: on a null widget the click is skipped
    // and the failure recorded, but the calling test runs on.
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, button, {}, widget->rect().center());
}

// Clicks the middle of one segment, as the centre of the whole picker would hit whichever segment
// happens to lie there. Indexes start at 0.
void clickSegment(SegmentedPicker *picker, int index)
{
    ASSERT_TRUE(picker);
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(index).center().toPoint());
}

std::shared_ptr<ArrowLayer> arrowAt(QPointF start, QPointF end)
{
    return std::make_shared<ArrowLayer>(start, end);
}

// Holds one shown window per test. The raw pointers are borrowed from the controller and are set
// in SetUp, so they are valid only while it lives.
class MainWindowControllerOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controller = std::make_unique<MainWindowController>(nullptr, sessions.path());
        controller->window()->resize(MainWindowController::kContentSize);
        controller->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        canvas = controller->canvas();
        pill = T::pill(*controller);
        palette = T::palette(*controller);
        popover = T::popover(*controller);
        // The callback already installed is kept and called after counting, since replacing it
        // outright would cut off whatever reacts to an edit through it.
        const auto previous = canvas->onMutation;
        canvas->onMutation = [this, previous] {
            ++mutations;
            if (previous)
                previous();
        };
    }

    // A note in the editor, as a landing leaves it.
    void land(const LayerList &layers = {})
    {
        // The layers go in before the landing, so the controller meets a filled canvas. Tests that
        // count mutations rely on this leaving the counter at zero.
        canvas->replaceLayers(layers);
        T::land(*controller);
    }
    // Sets the selection directly, without a mouse click on the canvas, so the active tool plays
    // no part. A null layer clears it.
    void select(const std::shared_ptr<AnnotationLayer> &layer)
    {
        CanvasViewTesting::setSelection(*canvas, layer);
    }
    // A palette button, or a row of the tray behind More.
    void chooseInPalette(EditorTool tool)
    {
        // A tool without a button of its own gives null here and is reached through the tray,
        // which has to be opened by the More button before its row can be clicked.
        if (PaletteToolButton *button = palette->toolButton(tool)) {
            click(button);
            return;
        }
        click(palette->moreButton());
        auto *tray = qobject_cast<MoreToolsTrayView *>(palette->trayPopover()->content());
        ASSERT_TRUE(tray);
        click(tray->row(tool));
    }
    bool pillShown() const { return pill->isVisible() && !pill->isHidden(); }
    // Asks the window for its own focus widget, which Qt remembers even while the window is not
    // the active one, so the result does not hang on the window manager.
    bool focusOnCanvas() const { return controller->window()->focusWidget() == canvas; }
    // Takes the focus away, so a test sees the action give it back.
    void focusElsewhere() { palette->setFocus(Qt::OtherFocusReason); }

    // Members are destroyed in reverse order, so the controller goes first, while the temporary
    // defaults and the session folder still exist.
    TemporaryDefaults defaults;
    QTemporaryDir sessions;
    std::unique_ptr<MainWindowController> controller;
    CanvasView *canvas = nullptr;
    FloatingPillView *pill = nullptr;
    LeftToolPaletteView *palette = nullptr;
    ToolOptionsPopover *popover = nullptr;
    int mutations = 0;
};

} // namespace

// --- What the pill shows ---

TEST(PillPresentationTest, ASelectedLayerShowsItsOwnValuesAndPicksTheSliderTarget)
{
    TemporaryDefaults defaults;
    CanvasView canvas(ScreenshotImage { QImage(400, 300, QImage::Format_ARGB32), 1, {} });
    // The canvas's current values differ from those given to the layers below, so each expected
    // value reveals its source: a size of 5 or the question glyph comes from the canvas, while the
    // colour called own comes from the layer.
    canvas.setCurrentTextFontSize(20);
    canvas.assignCurrentStrokeColor({ 0.1, 0.2, 0.3, 1 });
    canvas.assignCurrentLineWidth(5);
    canvas.assignCurrentTextHaloColor({ 0.4, 0.4, 0.4, 0.5 });
    canvas.assignCurrentStampGlyph(StampGlyph::question);
    const RgbaF current = canvas.currentStrokeColor();
    const RgbaF currentHalo = canvas.currentTextHaloColor();
    const RgbaF own { 0.7, 0.1, 0.9, 1 };
    const RgbaF ownHalo { 0.9, 0.9, 0.1, 0.3 };

    struct Case
    {
        const char *name;
        std::shared_ptr<AnnotationLayer> layer;
        RgbaF color;
        double size;
        bool toggle;
        Target target;
        StampGlyph glyph;
        RgbaF background;
    };
    auto arrow = arrowAt({ 10, 10 }, { 90, 90 });
    arrow->strokeColor = own;
    arrow->lineWidth = 9;
    arrow->headAtStart = true;
    auto text = std::make_shared<TextLayer>(QPointF(20, 20), QStringLiteral("Hi"));
    text->textColor = own;
    // Off here, though a new text layer starts with its halo on in the checkbox test below, so a
    // false toggle must have been read from the layer.
    text->haloEnabled = false;
    text->haloColor = ownHalo;
    auto rect = std::make_shared<RectLayer>(QPointF(10, 10), QPointF(80, 60));
    rect->strokeColor = own;
    rect->lineWidth = 7;
    // Neither 0 nor the 8 that the checkbox sets: a radius above zero is enough for the toggle to
    // read as on.
    rect->cornerRadius = 3;
    auto ellipse = std::make_shared<EllipseLayer>(QPointF(10, 10), QPointF(80, 60));
    ellipse->strokeColor = own;
    ellipse->lineWidth = 11;
    auto line = std::make_shared<LineLayer>(QPointF(10, 10), QPointF(80, 60));
    line->strokeColor = own;
    line->lineWidth = 12;
    auto pen = std::make_shared<PenLayer>(std::vector<QPointF> { { 10, 10 }, { 30, 40 } });
    pen->strokeColor = own;
    pen->lineWidth = 2.5;
    auto highlighter
        = std::make_shared<HighlighterLayer>(std::vector<QPointF> { { 10, 10 }, { 60, 10 } });
    // Beyond the slider's maximum of 22. The presentation must still report 30, because limiting
    // it is left to the slider.
    highlighter->lineWidth = 30;
    auto blur = std::make_shared<BlurLayer>(std::vector<QPointF> { { 10, 10 }, { 60, 10 } });
    blur->brushRadius = 40;
    auto pixelate
        = std::make_shared<PixelateLayer>(std::vector<QPointF> { { 10, 10 }, { 60, 10 } });
    pixelate->brushRadius = 33;
    auto spotlight = std::make_shared<SpotlightLayer>(QPointF(10, 10), QPointF(80, 60));
    spotlight->dim = 0.7;
    auto stamp = std::make_shared<StampLayer>(QPointF(50, 50), StampGlyph::fire);
    stamp->strokeColor = own;
    auto numbered = std::make_shared<NumberedStampLayer>(QPointF(50, 50), 3);
    numbered->fillColor = own;

    // Text and both stamp rows expect size 5, the canvas's line width, as these layers are given
    // no width of their own. Highlighter, blur, pixelate and spotlight expect the canvas's colour
    // for the same reason.
    const Case cases[] = {
        { "arrow", arrow, own, 9, true, Target::lineWidth, StampGlyph::question, currentHalo },
        { "text", text, own, 5, false, Target::lineWidth, StampGlyph::question, ownHalo },
        { "rect", rect, own, 7, true, Target::lineWidth, StampGlyph::question, currentHalo },
        { "ellipse", ellipse, own, 11, false, Target::lineWidth, StampGlyph::question,
            currentHalo },
        { "line", line, own, 12, false, Target::lineWidth, StampGlyph::question, currentHalo },
        { "pen", pen, own, 2.5, false, Target::lineWidth, StampGlyph::question, currentHalo },
        { "highlighter", highlighter, current, 30, false, Target::highlighter, StampGlyph::question,
            currentHalo },
        { "blur", blur, current, 40, false, Target::brush, StampGlyph::question, currentHalo },
        { "pixelate", pixelate, current, 33, false, Target::brush, StampGlyph::question,
            currentHalo },
        { "spotlight", spotlight, current, 0.7, false, Target::dim, StampGlyph::question,
            currentHalo },
        { "stamp", stamp, own, 5, false, Target::lineWidth, StampGlyph::fire, currentHalo },
        { "numbered stamp", numbered, own, 5, false, Target::lineWidth, StampGlyph::question,
            currentHalo },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        canvas.replaceLayers({ c.layer });
        // The tool does not matter once a layer is selected.
        canvas.setTool(EditorTool::crop);
        CanvasViewTesting::setSelection(canvas, c.layer);
        const auto shown = MainWindowController::pillPresentation(canvas);
        // The presentation is an optional, empty when there is nothing to show, so this must stop
        // the test before the dereferences below.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->config, *PillContext::config(*c.layer));
        EXPECT_EQ(shown->color, c.color);
        EXPECT_DOUBLE_EQ(shown->sizeValue, c.size);
        EXPECT_EQ(shown->toggleValue, c.toggle);
        EXPECT_EQ(shown->sizeTarget, c.target);
        EXPECT_EQ(shown->stampGlyph, c.glyph);
        EXPECT_EQ(shown->backgroundColor, c.background);
    }
}

TEST(PillPresentationTest, WithoutASelectionTheToolDecidesSizeAndTarget)
{
    TemporaryDefaults defaults;
    CanvasView canvas(ScreenshotImage { QImage(400, 300, QImage::Format_ARGB32), 1, {} });
    struct Case
    {
        EditorTool tool;
        // Sets up the state behind the toggle. Left empty for tools whose toggle is not checked.
        std::function<void(CanvasView &)> style;
        double size;
        Target target;
        std::optional<bool> toggle;
    };
    // The canvas is shared by all rows, so a toggle set in one row is still set in the next. The
    // two rect rows therefore set the radius explicitly, 8 for on and 0 for off.
    const Case cases[] = {
        { EditorTool::arrow, [](CanvasView &c) { c.assignCurrentArrowDoubleHead(true); }, 6,
            Target::lineWidth, true },
        { EditorTool::text, [](CanvasView &c) { c.assignCurrentTextHaloEnabled(false); }, 6,
            Target::lineWidth, false },
        { EditorTool::rect, [](CanvasView &c) { c.assignCurrentRectCornerRadius(8); }, 6,
            Target::lineWidth, true },
        { EditorTool::rect, [](CanvasView &c) { c.assignCurrentRectCornerRadius(0); }, 6,
            Target::lineWidth, false },
        { EditorTool::pen, {}, 6, Target::lineWidth, std::nullopt },
        { EditorTool::blur, {}, 44, Target::brush, std::nullopt },
        { EditorTool::pixelate, {}, 44, Target::brush, std::nullopt },
        { EditorTool::highlighter, {}, 22, Target::highlighter, std::nullopt },
        { EditorTool::spotlight, {}, 0.4, Target::dim, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.tool).toStdString());
        canvas.setTool(c.tool);
        // Four different numbers, so the size shown tells which setting was read: 6 is the line
        // width, 44 the brush, 22 the highlighter and 0.4 the dim. They are set again for each
        // row, after the tool.
        canvas.assignCurrentLineWidth(6);
        canvas.assignCurrentBrushRadius(44);
        canvas.assignCurrentHighlighterThickness(22);
        canvas.assignCurrentSpotlightDim(0.4);
        // Calling an empty std::function throws, so rows without a style step are skipped.
        if (c.style)
            c.style(canvas);
        const auto shown = MainWindowController::pillPresentation(canvas);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->config, *PillContext::config(c.tool, nullptr));
        EXPECT_DOUBLE_EQ(shown->sizeValue, c.size);
        EXPECT_EQ(shown->sizeTarget, c.target);
        EXPECT_EQ(shown->color, canvas.currentStrokeColor());
        if (c.toggle) {
            EXPECT_EQ(shown->toggleValue, *c.toggle);
        }
    }
    // These tools have nothing for the pill to set, and the empty result is what tells the
    // controller to hide it.
    for (EditorTool tool : { EditorTool::select, EditorTool::crop, EditorTool::redact,
             EditorTool::grabText, EditorTool::autoRedact }) {
        canvas.setTool(tool);
        EXPECT_FALSE(MainWindowController::pillPresentation(canvas))
            << rawValue(tool).toStdString();
    }
}

TEST(PillPresentationTest, TwoSelectedLayersOrABlackOutBoxShowNothing)
{
    TemporaryDefaults defaults;
    CanvasView canvas(ScreenshotImage { QImage(400, 300, QImage::Format_ARGB32), 1, {} });
    auto first = arrowAt({ 10, 10 }, { 90, 90 });
    auto second = arrowAt({ 100, 10 }, { 190, 90 });
    auto redact = std::make_shared<RedactLayer>(QPointF(10, 10), QPointF(60, 60));
    canvas.replaceLayers({ first, second, redact });
    // The arrow tool on its own would fill the pill, so an empty result below shows that the
    // selection decides and that there is no fallback to the tool.
    canvas.setTool(EditorTool::arrow);

    CanvasViewTesting::setSelection(canvas, first);
    CanvasViewTesting::setCoSelection(canvas, { second });
    EXPECT_FALSE(MainWindowController::pillPresentation(canvas));

    // The second arrow is dropped from the selection first, so the next empty result can only come
    // from the redact layer.
    CanvasViewTesting::setCoSelection(canvas, {});
    CanvasViewTesting::setSelection(canvas, redact);
    EXPECT_FALSE(MainWindowController::pillPresentation(canvas));
}

TEST(PillPresentationTest, SliderRangesFollowTheTarget)
{
    struct Case
    {
        Target target;
        double minimum;
        double maximum;
    };
    // The Home and End keys in later tests land on these limits: 8 for the highlighter, 60 for the
    // brush and 0.3 for the dim.
    for (const Case &c : { Case { Target::lineWidth, 1, 16 }, Case { Target::highlighter, 8, 22 },
             Case { Target::brush, 8, 60 }, Case { Target::dim, 0.3, 0.8 } }) {
        const auto range = MainWindowController::sliderRange(c.target);
        EXPECT_DOUBLE_EQ(range.minimum, c.minimum);
        EXPECT_DOUBLE_EQ(range.maximum, c.maximum);
    }
}

// --- Showing and placing the pill ---

TEST_F(MainWindowControllerOptionsTest, HiddenBeforeTheFirstNoteWhateverTheTool)
{
    // The tool itself changes even with no note loaded. Only the pill is held back.
    chooseInPalette(EditorTool::arrow);
    EXPECT_EQ(canvas->tool(), EditorTool::arrow);
    EXPECT_FALSE(pillShown());

    // The arrow tool chosen earlier is still active, so the pill appears on landing without
    // another click in the palette.
    controller->loadScreenshot(FileLoader::blankCanvas(QSizeF(400, 300)), std::nullopt, false);
    EXPECT_TRUE(pillShown());
    EXPECT_EQ(pill->currentConfig(), PillContext::config(EditorTool::arrow, nullptr));

    // A cleared note hides it again until the next one lands.
    click(T::topBar(*controller)->clearButton());
    ASSERT_FALSE(T::hasRealContent(*controller));
    // Hiding need not be finished when the click returns, so the event loop runs for up to two
    // seconds until it is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill->isHidden(); }, 2000));
    chooseInPalette(EditorTool::pen);
    EXPECT_TRUE(pill->isHidden());
}

TEST_F(MainWindowControllerOptionsTest, SitsCentredAboveTheStageFootAndKeepsItsWidthAcrossLayouts)
{
    land();
    chooseInPalette(EditorTool::arrow);
    const QRect stage = T::stage(*controller);
    const QRect first = pill->geometry();
    EXPECT_EQ(first.height(), 36);
    // QRect's bottom() is the last row inside, one less than the true edge, hence the + 1 on both
    // sides. With a stage edge at 600 the pill's edge is at 588 and its top at 552.
    EXPECT_EQ(first.bottom() + 1, stage.bottom() + 1 - 12);
    // Centres are whole pixels, so an odd difference in width can shift them by one.
    EXPECT_LE(std::abs(first.center().x() - stage.center().x()), 1);
    EXPECT_DOUBLE_EQ(T::lastPillWidth(*controller), first.width());

    // A tool without options hides the pill; the last width stays for the next layout.
    chooseInPalette(EditorTool::select);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill->isHidden(); }, 2000));
    EXPECT_DOUBLE_EQ(T::lastPillWidth(*controller), first.width());

    controller->window()->resize(1300, 800);
    QCoreApplication::processEvents();
    // The events deliver the resize. The explicit layout then makes sure the geometry is up to
    // date before it is read, although the pill is hidden at this point.
    T::layoutSubviews(*controller);
    const QRect wider = T::stage(*controller);
    EXPECT_EQ(pill->width(), first.width());
    EXPECT_LE(std::abs(pill->geometry().center().x() - wider.center().x()), 1);
    // The same 12-pixel gap as above, with the + 1 cancelled on both sides.
    EXPECT_EQ(pill->geometry().bottom(), wider.bottom() - 12);

    // Another configuration, another width.
    chooseInPalette(EditorTool::highlighter);
    EXPECT_TRUE(pillShown());
    EXPECT_LT(pill->width(), first.width());
    EXPECT_LE(std::abs(pill->geometry().center().x() - wider.center().x()), 1);
}

TEST_F(MainWindowControllerOptionsTest, FollowsTheSelectionThenFallsBackToTheTool)
{
    auto rect = std::make_shared<RectLayer>(QPointF(100, 100), QPointF(300, 200));
    rect->strokeColor = kBlueSwatch;
    rect->lineWidth = 6;
    rect->cornerRadius = 8;
    land({ rect });
    // Spotlight is chosen because its slider runs from 0.3 to 0.8, so selecting the rect has to
    // change the range, the value and the target together.
    chooseInPalette(EditorTool::spotlight);
    EXPECT_EQ(pill->currentConfig(), PillContext::config(EditorTool::spotlight, nullptr));
    EXPECT_DOUBLE_EQ(pill->sizeSlider()->minimumValue(), 0.3);
    EXPECT_DOUBLE_EQ(pill->sizeSlider()->maximumValue(), 0.8);
    EXPECT_EQ(T::sizeTarget(*controller), Target::dim);

    select(rect);
    EXPECT_EQ(pill->currentConfig(), PillContext::config(*rect));
    EXPECT_TRUE(pill->swatchButtons()[3]->isSelectedSwatch());
    // A value of 6 fits only once the range is 1 to 16. Set while the range still ended at 0.8, it
    // would have been cut down.
    EXPECT_DOUBLE_EQ(pill->sizeSlider()->doubleValue(), 6);
    EXPECT_DOUBLE_EQ(pill->sizeSlider()->maximumValue(), 16);
    EXPECT_TRUE(pill->toggleButton()->isChecked());
    EXPECT_EQ(T::sizeTarget(*controller), Target::lineWidth);

    // The tool was never changed, so clearing the selection must bring back the spotlight's
    // configuration and target.
    select(nullptr);
    EXPECT_EQ(pill->currentConfig(), PillContext::config(EditorTool::spotlight, nullptr));
    EXPECT_EQ(T::sizeTarget(*controller), Target::dim);

    // Two layers at once: the pill serves one at a time.
    auto other = std::make_shared<RectLayer>(QPointF(400, 100), QPointF(500, 200));
    canvas->replaceLayers({ rect, other });
    select(rect);
    CanvasViewTesting::setCoSelection(*canvas, { other });
    // The pill is refreshed by hand after the selection is extended through the testing helper, so
    // the check does not depend on a notification from it.
    T::refreshPill(*controller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill->isHidden(); }, 2000));
}

// --- Where the pill's changes go ---

TEST_F(MainWindowControllerOptionsTest,
    ASwatchRecolorsTheSelectedArrowStoresItAndGivesTheCanvasTheFocus)
{
    auto arrow = arrowAt({ 100, 100 }, { 300, 200 });
    land({ arrow });
    // With the select tool active, the colour is still expected to be stored for the arrow tool,
    // which matches the selected layer.
    chooseInPalette(EditorTool::select);
    select(arrow);
    focusElsewhere();

    click(pill->swatchButtons()[3]);
    EXPECT_EQ(arrow->strokeColor, kBlueSwatch);
    EXPECT_EQ(canvas->currentStrokeColor(), kBlueSwatch);
    EXPECT_EQ(UserPreferences::loadStrokeColor(), kBlueSwatch);
    EXPECT_EQ(UserPreferences::loadToolColor(EditorTool::arrow), kBlueSwatch);
    // One click counts as one edit, although it updates the layer, the canvas's current colour and
    // two preferences.
    EXPECT_EQ(mutations, 1);
    EXPECT_TRUE(focusOnCanvas());
    EXPECT_EQ(palette->colorIndicator()->color(), kBlueSwatch);
}

TEST_F(MainWindowControllerOptionsTest, TheSliderEditsWhatTheSelectionNeedsWithoutTakingTheFocus)
{
    auto highlighter
        = std::make_shared<HighlighterLayer>(std::vector<QPointF> { { 100, 100 }, { 300, 100 } });
    highlighter->lineWidth = 30;
    auto blur = std::make_shared<BlurLayer>(std::vector<QPointF> { { 100, 300 }, { 300, 300 } });
    auto spotlight = std::make_shared<SpotlightLayer>(QPointF(500, 100), QPointF(700, 300));
    land({ highlighter, blur, spotlight });
    // Kept for comparison: editing a highlighter, a brush or a dim must not leak into the general
    // line width.
    const double lineWidth = canvas->currentLineWidth();

    // Thicker than the presets: shown at the slider's end, edited as a highlighter.
    select(highlighter);
    // The slider stops at 22 while the layer stays at 30. Showing a value must not write the
    // limited one back.
    EXPECT_DOUBLE_EQ(pill->sizeSlider()->doubleValue(), 22);
    EXPECT_DOUBLE_EQ(highlighter->lineWidth, 30);
    focusElsewhere();
    // The key is sent straight to the slider, which needs no focus for it. Home moves from the
    // shown 22 to the minimum, and only now does the layer change, from 30 to 8.
    QTest::keyClick(pill->sizeSlider(), Qt::Key_Home);
    EXPECT_DOUBLE_EQ(highlighter->lineWidth, 8);
    EXPECT_DOUBLE_EQ(canvas->currentHighlighterThickness(), 8);
    EXPECT_DOUBLE_EQ(UserPreferences::loadHighlighterThickness(), 8);
    EXPECT_DOUBLE_EQ(canvas->currentLineWidth(), lineWidth);
    // Unlike a swatch click, a slider step does not hand the focus to the canvas, so further keys
    // can go on adjusting the value.
    EXPECT_FALSE(focusOnCanvas());

    select(blur);
    QTest::keyClick(pill->sizeSlider(), Qt::Key_End);
    EXPECT_DOUBLE_EQ(blur->brushRadius, 60);
    EXPECT_DOUBLE_EQ(UserPreferences::loadBrushRadius(), 60);

    select(spotlight);
    QTest::keyClick(pill->sizeSlider(), Qt::Key_Home);
    EXPECT_DOUBLE_EQ(spotlight->dim, 0.3);
    EXPECT_DOUBLE_EQ(UserPreferences::loadSpotlightDim(), 0.3);
    EXPECT_DOUBLE_EQ(canvas->currentLineWidth(), lineWidth);
    // One edit for each of the three key presses, and none for the selections in between.
    EXPECT_EQ(mutations, 3);
}

TEST_F(MainWindowControllerOptionsTest, TheCheckboxMeansHaloBothHeadsOrRoundedCorners)
{
    auto selectedText = std::make_shared<TextLayer>(QPointF(100, 100), QStringLiteral("One"));
    auto otherText = std::make_shared<TextLayer>(QPointF(100, 300), QStringLiteral("Two"));
    auto rect = std::make_shared<RectLayer>(QPointF(400, 100), QPointF(600, 200));
    auto arrow = arrowAt({ 400, 300 }, { 600, 400 });
    land({ selectedText, otherText, rect, arrow });
    // Guards the checks below: had the halo started off, the click would turn it on.
    ASSERT_TRUE(selectedText->haloEnabled);

    // The halo goes off on every text layer, not only the selected one.
    select(selectedText);
    EXPECT_EQ(pill->toggleButton()->text(), QStringLiteral("Background"));
    EXPECT_TRUE(pill->bgColorWell()->isEnabled());
    focusElsewhere();
    click(pill->toggleButton());
    EXPECT_FALSE(selectedText->haloEnabled);
    EXPECT_FALSE(otherText->haloEnabled);
    EXPECT_FALSE(UserPreferences::loadTextHaloEnabled());
    // The background colour has no use without a halo, so its well follows the checkbox.
    EXPECT_FALSE(pill->bgColorWell()->isEnabled());
    EXPECT_TRUE(focusOnCanvas());

    select(rect);
    focusElsewhere();
    click(pill->toggleButton());
    // For a rect the checkbox stands for a radius: on sets 8 and off sets 0. A second click must
    // therefore give 0 on the layer and on the canvas alike.
    EXPECT_DOUBLE_EQ(rect->cornerRadius, 8);
    EXPECT_DOUBLE_EQ(UserPreferences::loadRectCornerRadius(), 8);
    EXPECT_TRUE(focusOnCanvas());
    click(pill->toggleButton());
    EXPECT_DOUBLE_EQ(rect->cornerRadius, 0);
    EXPECT_DOUBLE_EQ(canvas->currentRectCornerRadius(), 0);

    select(arrow);
    click(pill->toggleButton());
    EXPECT_TRUE(arrow->headAtStart);
    // Besides the layer, the canvas's current value and the preference change too, so the next
    // arrow starts with both heads.
    EXPECT_TRUE(canvas->currentArrowDoubleHead());
    EXPECT_TRUE(UserPreferences::loadArrowDoubleHead());
}

TEST_F(MainWindowControllerOptionsTest, BackgroundWellAndGlyphsRestyleTheirLayers)
{
    auto text = std::make_shared<TextLayer>(QPointF(100, 100), QStringLiteral("One"));
    auto stamp = std::make_shared<StampLayer>(QPointF(400, 300), StampGlyph::check);
    land({ text, stamp });

    select(text);
    focusElsewhere();
    // The signal is emitted directly, standing in for a colour picked by the user, so no dialog
    // has to be driven.
    emit pill->bgColorWell()->colorChanged(QColor::fromRgbF(0.2, 0.4, 0.6, 0.5));
    // QColor keeps 16 bits per channel, so 0.5 comes back a few millionths off. A tolerance of
    // 1e-4 covers that and would still catch rounding to 8 bits in the alpha.
    EXPECT_NEAR(text->haloColor.blue, 0.6, 1e-4);
    EXPECT_NEAR(UserPreferences::loadTextHaloColor().alpha, 0.5, 1e-4);
    EXPECT_TRUE(focusOnCanvas());

    select(stamp);
    focusElsewhere();
    clickSegment(pill->glyphControl(), 1);
    EXPECT_EQ(stamp->glyph, StampGlyph::cross);
    EXPECT_EQ(canvas->currentStampGlyph(), StampGlyph::cross);
    // The palette's stamp button has to show the new glyph as well, not just the layer and the
    // pill.
    EXPECT_EQ(palette->currentStampSymbol(), QStringLiteral("xmark.seal"));
    EXPECT_TRUE(focusOnCanvas());
    // One edit for the halo colour and one for the glyph.
    EXPECT_EQ(mutations, 2);
}

// Nothing is selected, so the swatch clicks set the colour of the active tool. Choosing the arrow
// again must load its blue and replace the pen's colour on the canvas, in the pill and in the
// palette's dot.
TEST_F(MainWindowControllerOptionsTest, EachToolGetsItsOwnColourBackWhenChosenAgain)
{
    land();
    chooseInPalette(EditorTool::arrow);
    click(pill->swatchButtons()[3]);
    chooseInPalette(EditorTool::pen);
    click(pill->swatchButtons()[2]);
    EXPECT_EQ(canvas->currentStrokeColor(), FloatingPillView::swatchColors[2]);

    chooseInPalette(EditorTool::arrow);
    EXPECT_EQ(canvas->currentStrokeColor(), kBlueSwatch);
    EXPECT_TRUE(pill->swatchButtons()[3]->isSelectedSwatch());
    EXPECT_FALSE(pill->swatchButtons()[2]->isSelectedSwatch());
    EXPECT_EQ(palette->colorIndicator()->color(), kBlueSwatch);
}

// --- Values the pill or a popover cannot show ---

TEST_F(MainWindowControllerOptionsTest, RedisplayNeverSnapsALayersOwnValue)
{
    // Each value is one the controls cannot show exactly: a colour outside the swatches, a width
    // of 40 on a slider that ends at 16, and a head scale and highlighter settings between
    // presets.
    auto arrow = arrowAt({ 100, 100 }, { 300, 200 });
    arrow->strokeColor = kOffSwatch;
    arrow->lineWidth = 40;
    arrow->headScale = 1.2;
    auto highlighter
        = std::make_shared<HighlighterLayer>(std::vector<QPointF> { { 100, 400 }, { 300, 400 } });
    highlighter->lineWidth = 11;
    highlighter->alpha = 0.3;
    land({ arrow, highlighter });
    // The canvas's current values go off the presets as well, because the popovers open on these
    // and not on a layer's values.
    canvas->assignCurrentHighlighterThickness(11);
    canvas->assignCurrentArrowHeadScale(1.2);
    chooseInPalette(EditorTool::arrow);
    // Taken after the arrow tool is chosen, since choosing a tool is itself stored. The test has
    // to end on the same tool for the texts to match.
    const QByteArray storedBefore = defaults.fileText();

    // The second round starts from what the first left behind, so a rounded value written back
    // during a redisplay would have a chance to spread.
    for (int round = 0; round < 2; ++round) {
        select(arrow);
        select(highlighter);
        select(nullptr);
        chooseInPalette(EditorTool::highlighter);
        chooseInPalette(EditorTool::arrow);
    }
    select(arrow);
    EXPECT_FALSE(pill->matchingSwatch(kOffSwatch));
    // Shown at the end of the slider, while the arrow itself must keep its 40, as checked below.
    EXPECT_DOUBLE_EQ(pill->sizeSlider()->doubleValue(), 16);

    // Both popovers open on values off their presets.
    click(palette->optionChevron(EditorTool::arrow));
    ASSERT_TRUE(qobject_cast<ArrowOptionsView *>(popover->content()));
    // This goes straight from one popover to another, so the content is swapped from the arrow's
    // options to the highlighter's.
    click(palette->optionChevron(EditorTool::highlighter));
    ASSERT_TRUE(qobject_cast<HighlighterOptionsView *>(popover->content()));
    click(palette->colorIndicator());
    ASSERT_TRUE(qobject_cast<ColorOptionsView *>(popover->content()));
    popover->close();
    // Only the chosen tool is stored on the way; it ends as it started.
    chooseInPalette(EditorTool::arrow);

    EXPECT_EQ(arrow->strokeColor, kOffSwatch);
    EXPECT_DOUBLE_EQ(arrow->lineWidth, 40);
    EXPECT_DOUBLE_EQ(arrow->headScale, 1.2);
    EXPECT_DOUBLE_EQ(highlighter->lineWidth, 11);
    EXPECT_DOUBLE_EQ(canvas->currentHighlighterThickness(), 11);
    EXPECT_DOUBLE_EQ(canvas->currentArrowHeadScale(), 1.2);
    // No step above was an edit, so filling the controls must not have fired the handlers that
    // restyle layers.
    EXPECT_EQ(mutations, 0);
    // Comparing the whole text catches a write to any key, not only to those this test knows
    // about.
    EXPECT_EQ(defaults.fileText(), storedBefore);
}

// --- The option popovers ---

TEST_F(MainWindowControllerOptionsTest, TheArrowChevronOpensHeadOptionsThatRestyleTheSelectedArrow)
{
    auto arrow = arrowAt({ 100, 100 }, { 300, 200 });
    land({ arrow });
    select(arrow);
    QAbstractButton *chevron = palette->optionChevron(EditorTool::arrow);
    click(chevron);
    // The chevron also chooses its tool. The arrow has to stay selected through that change, since
    // the clicks below are expected to restyle it.
    EXPECT_EQ(canvas->tool(), EditorTool::arrow);
    ASSERT_TRUE(popover->isShown());
    auto *options = qobject_cast<ArrowOptionsView *>(popover->content());
    ASSERT_TRUE(options);
    EXPECT_DOUBLE_EQ(options->headScale(), canvas->currentArrowHeadScale());
    // To the chevron's right.
    EXPECT_GE(
        popover->frame()->geometry().left(), chevron->mapToGlobal(QPoint(chevron->width(), 0)).x());

    // Index 2 is the third and largest preset, a scale of 1.4.
    clickSegment(options->headSizePicker(), 2);
    EXPECT_DOUBLE_EQ(arrow->headScale, 1.4);
    EXPECT_DOUBLE_EQ(UserPreferences::loadArrowHeadScale(), 1.4);
    click(options->doubleHeadCheckbox());
    EXPECT_TRUE(arrow->headAtStart);
    EXPECT_TRUE(UserPreferences::loadArrowDoubleHead());
    // The pill's checkbox agrees with what the popover changed, and the popover stays open.
    EXPECT_TRUE(pill->toggleButton()->isChecked());
    EXPECT_TRUE(popover->isShown());
    // Checked while the popover is still open: choosing an option must not leave the window's
    // focus away from the canvas.
    EXPECT_EQ(controller->window()->focusWidget(), canvas);
    // One edit for the head size and one for the second head. Bringing the pill's checkbox into
    // line must not count as a third.
    EXPECT_EQ(mutations, 2);

    popover->close();
    EXPECT_TRUE(focusOnCanvas());
}

TEST_F(MainWindowControllerOptionsTest, ARightClickOnTheHighlighterOpensItsPresets)
{
    land();
    // A right click both chooses the tool and opens its options, the same result as clicking the
    // chevron.
    click(palette->toolButton(EditorTool::highlighter), Qt::RightButton);
    EXPECT_EQ(canvas->tool(), EditorTool::highlighter);
    auto *options = qobject_cast<HighlighterOptionsView *>(popover->content());
    ASSERT_TRUE(options);
    EXPECT_TRUE(popover->isShown());
    // The popover opens on the canvas's current values, as no layer is selected here.
    EXPECT_DOUBLE_EQ(options->thickness(), canvas->currentHighlighterThickness());
    EXPECT_DOUBLE_EQ(options->alpha(), canvas->currentHighlighterAlpha());

    clickSegment(options->thicknessPicker(), 2);
    clickSegment(options->shadePicker(), 0);
    EXPECT_DOUBLE_EQ(canvas->currentHighlighterThickness(), 22);
    EXPECT_DOUBLE_EQ(canvas->currentHighlighterAlpha(), 0.25);
    EXPECT_DOUBLE_EQ(UserPreferences::loadHighlighterThickness(), 22);
    EXPECT_DOUBLE_EQ(UserPreferences::loadHighlighterAlpha(), 0.25);
    // The pill, showing the highlighter tool, follows the new thickness.
    EXPECT_DOUBLE_EQ(pill->sizeSlider()->doubleValue(), 22);

    // No other tool has options.
    QWidget *shown = popover->content();
    // The content pointer is compared, not the open state: for a tool without options the
    // popover's content must not be replaced.
    click(palette->toolButton(EditorTool::pen), Qt::RightButton);
    EXPECT_EQ(popover->content(), shown);
}

TEST_F(MainWindowControllerOptionsTest, TheColourDotOpensTheColourGridThatAgreesWithThePill)
{
    auto arrow = arrowAt({ 100, 100 }, { 300, 200 });
    land({ arrow });
    select(arrow);
    // Gives the canvas a known current colour, which the grid must mark when it opens.
    canvas->assignCurrentStrokeColor(kBlueSwatch);
    QTest::mousePress(palette->colorIndicator(), Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseRelease(palette->colorIndicator(), Qt::LeftButton, {}, QPoint(12, 12));
    auto *grid = qobject_cast<ColorOptionsView *>(popover->content());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->current(), kBlueSwatch);
    focusElsewhere();

    click(grid->swatches()[4]);
    // The grid and the pill order their first colours alike, so index 4 is the same purple in
    // both.
    const RgbaF purple = FloatingPillView::swatchColors[4];
    EXPECT_EQ(arrow->strokeColor, purple);
    EXPECT_EQ(canvas->currentStrokeColor(), purple);
    EXPECT_TRUE(pill->swatchButtons()[4]->isSelectedSwatch());
    EXPECT_EQ(palette->colorIndicator()->color(), purple);
    EXPECT_EQ(UserPreferences::loadToolColor(EditorTool::arrow), purple);
    EXPECT_TRUE(popover->isShown());
    EXPECT_TRUE(focusOnCanvas());
}

TEST_F(MainWindowControllerOptionsTest, ThePillsGridButtonOpensTheStampGridAboveIt)
{
    auto stamp = std::make_shared<StampLayer>(QPointF(400, 300), StampGlyph::check);
    land({ stamp });
    select(stamp);
    QPushButton *button = pill->emojiGridButton();
    click(button);
    auto *grid = qobject_cast<StampOptionsView *>(popover->content());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->current(), StampGlyph::check);
    // Both sides are global coordinates, where y grows downwards: the popover's last row must not
    // lie below the button's top edge.
    EXPECT_LE(popover->frame()->geometry().bottom(), button->mapToGlobal(QPoint(0, 0)).y());
    focusElsewhere();

    // The sixth cell holds the heart, which lies beyond the glyphs that have a segment in the
    // pill.
    click(grid->cells()[5]);
    EXPECT_EQ(stamp->glyph, StampGlyph::heart);
    EXPECT_EQ(canvas->currentStampGlyph(), StampGlyph::heart);
    EXPECT_TRUE(focusOnCanvas());
    EXPECT_TRUE(popover->isShown());
    // An emoji: no classic segment is marked in the pill.
    EXPECT_EQ(pill->glyphControl()->selectedIndex(), std::nullopt);
    // One edit for the one click on a cell. Opening the grid and clearing the pill's segment count
    // for nothing.
    EXPECT_EQ(mutations, 1);
}
