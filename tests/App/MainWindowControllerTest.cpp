/*
 * Tests the main window's controller by building it on throwaway settings and a throwaway session
 * folder, then comparing geometry, visibility, tool values and stored text with worked numbers. A
 * fixture supplies either a hidden controller or one already shown and laid out, and private state
 * is reached through the T alias. Settings are read while the controller is built, so a test that
 * depends on stored values writes them first. Many tests call the canvas's or readout's callbacks
 * directly, standing in for the keys and menus that normally start them. Magnification changes
 * that animate are awaited with waitUntil, since the final value arrives after the call returns.
 */
#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/AutoRedactController.h"
#include "Quillet/App/CenteringClipView.h"
#include "Quillet/App/CornerReadoutView.h"
#include "Quillet/App/FloatingPillView.h"
#include "Quillet/App/LeftToolPaletteView.h"
#include "Quillet/App/PaletteToolButton.h"
#include "Quillet/App/SaveOptionsPopover.h"
#include "Quillet/App/TopBarView.h"
#include "Quillet/App/WatermarkView.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Platform/UndoManager.h"
#include "Quillet/Recents/SessionStore.h"
#include "Quillet/Settings/UserPreferences.h"

#include "Support/CanvasViewTesting.h"
#include "Support/MainWindowControllerTesting.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using T = MainWindowControllerTesting;

// GoogleTest builds a new fixture for each test, so settings and sessions written by one test
// don't reach the next. Controllers are locals of the test body and are therefore destroyed before
// the settings and the folder they use.
class MainWindowControllerTest : public ::testing::Test
{
protected:
    // Leaves the window hidden, so child widgets report isVisible() as false whatever their own
    // state. Tests that use it check isHidden() or plain values.
    std::unique_ptr<MainWindowController> make()
    {
        auto controller = std::make_unique<MainWindowController>(nullptr, sessions.path());
        return controller;
    }
    // Shown at a content size, laid out.
    std::unique_ptr<MainWindowController> shown(QSize size = MainWindowController::kContentSize)
    {
        // The resize comes before show(), so the first layout already has the requested size. The
        // size is that of the whole window, which the layout test also requires of the content
        // widget.
        auto controller = make();
        controller->window()->resize(size);
        controller->window()->show();
        // EXPECT rather than ASSERT, because ASSERT expands to a bare return and this function
        // returns a value. A window that isn't exposed in time is reported as a failure, but the
        // test carries on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        // Drains the events queued by showing the window, so that callers can read geometry
        // straight away.
        QCoreApplication::processEvents();
        return controller;
    }

    // Members are destroyed in reverse order: the session folder goes first, then the settings.
    TemporaryDefaults defaults;
    QTemporaryDir sessions;
};

} // namespace

TEST_F(MainWindowControllerTest, StartsWithTheBlankCanvasAtTheImportScaleInAHiddenWindow)
{
    auto controller = make();
    QMainWindow *window = controller->window();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillét"));
    EXPECT_EQ(window->size(), QSize(1100, 720));
    EXPECT_EQ(window->minimumSize(), QSize(800, 620));
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));

    CanvasView *canvas = controller->canvas();
    // Laid out and painted, the white stand-by surface still has no pixels behind it.
    EXPECT_EQ(canvas->imageRect(), QRectF(0, 0, 1000, 600));
    // Forces a full layout and paint. The pending check below means something only after this,
    // since it shows that painting the white surface did not itself create the bitmap.
    window->grab();
    EXPECT_EQ(canvas->grab().toImage().pixelColor(500, 300), QColor(Qt::white));
    EXPECT_TRUE(CanvasViewTesting::blankPixelsPending(*canvas));
    // The first call to screenshot() is what creates the pixels, so the pending flag flips between
    // the checks on either side. Calling it any earlier in this test would spoil the first of
    // them.
    ASSERT_TRUE(canvas->screenshot());
    EXPECT_FALSE(CanvasViewTesting::blankPixelsPending(*canvas));
    EXPECT_EQ(canvas->screenshot()->pointSize(), QSizeF(1000, 600));
    EXPECT_EQ(canvas->screenshot()->backingScale, 2);
    // Pixels are points times the backing scale: 1000 × 600 at 2 gives 2000 × 1200. The centre is
    // thus pixel (1000, 600) here, but (500, 300) in the widget grab above.
    EXPECT_EQ(canvas->screenshot()->image.size(), QSize(2000, 1200));
    EXPECT_EQ(canvas->screenshot()->image.pixelColor(1000, 600), QColor(Qt::white));
    EXPECT_TRUE(canvas->layers().empty());
    EXPECT_EQ(T::scrollView(*controller)->canvas(), canvas);
    EXPECT_EQ(canvas->undoManager(), controller->undoManager());
    EXPECT_FALSE(T::hasRealContent(*controller));
    EXPECT_EQ(T::currentFilename(*controller), QStringLiteral("Screenshot"));
    EXPECT_EQ(T::currentJpgQuality(*controller), 0.85);
    EXPECT_EQ(controller->coordinator(), nullptr);
    // Sessions must land in the fixture's temporary folder; a root elsewhere would let test runs
    // write among real sessions.
    EXPECT_EQ(controller->sessionStore()->root().startsWith(sessions.path()), true);
}

// The fixed parts are a 48-point bar on top and a 56-point palette on the left, and the stage
// takes what is left. At 1100 × 720 the stage is 1044 × 672, the figures that the pill and zoom
// tests build on.
TEST_F(MainWindowControllerTest, LaysTheViewsOutAtEveryWindowSize)
{
    const QSize sizes[] = { { 1100, 720 }, { 800, 620 }, { 1600, 1000 } };
    for (const QSize size : sizes) {
        // Adds the size to a failure message; without it a failed line wouldn't tell which of the
        // sizes was at fault.
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        auto controller = shown(size);
        const int W = size.width();
        const int H = size.height();
        ASSERT_EQ(T::content(*controller)->size(), size);
        EXPECT_EQ(T::topBar(*controller)->geometry(), QRect(0, 0, W, 48));
        EXPECT_EQ(T::palette(*controller)->geometry(), QRect(0, 48, 56, H - 48));
        EXPECT_EQ(T::scrollView(*controller)->geometry(), QRect(56, 48, W - 56, H - 48));
        // The lower 55 % of the stage, and a 140-point band from 30 below its middle.
        const int labelHeight = int(std::lround(0.55 * (H - 48)));
        // At 720 high, 0.55 × 672 = 369.6 rounds to 370, so the label starts at y = 350 and ends
        // at the window's bottom edge.
        EXPECT_EQ(T::emptyStateLabel(*controller)->geometry(),
            QRect(56, H - labelHeight, W - 56, labelHeight));
        const double stageMid = (H - 48) / 2.0;
        // At 720 high the stage's middle lies at y = 48 + 336 = 384. The band ends 30 below that,
        // at 720 − 306 = 414, and so starts at 274.
        EXPECT_EQ(T::watermark(*controller)->geometry(),
            QRect(56, int(std::lround(H - (stageMid - 30) - 140)), W - 56, 140));
        // The text itself starts below the watermark.
        const QLabel *label = T::emptyStateLabel(*controller);
        // The two rectangles overlap: at 720 high the label starts at 350 while the watermark
        // reaches down to 413. What has to be clear of the artwork is the label's contents
        // rectangle, so its margins must push the text down past it.
        EXPECT_GT(label->mapTo(T::content(*controller), label->contentsRect().topLeft()).y(),
            T::watermark(*controller)->geometry().bottom());
        const CornerReadoutView *readout = T::cornerReadout(*controller);
        // 10 points in from the palette's edge, and with a height of 20 also 10 points above the
        // window's bottom.
        EXPECT_EQ(readout->geometry().topLeft(), QPoint(66, H - 30));
        EXPECT_EQ(readout->height(), 20);
        // The width is rounded up, since rounding down could clip the last character.
        EXPECT_EQ(readout->width(), int(std::ceil(readout->requiredWidth())));
    }
}

TEST_F(MainWindowControllerTest, ThePillAndTheRedactionBarKeepTheirPlacesOnTheStage)
{
    auto controller = shown();
    FloatingPillView *pill = T::pill(*controller);
    // No width yet: nothing moves.
    const QRect before = pill->geometry();
    // A width of 0 stands for a pill that hasn't been measured yet; placing it then would collapse
    // it to an empty rectangle.
    T::positionPill(*controller, 0);
    EXPECT_EQ(pill->geometry(), before);
    // Centred on the stage (56 + 1044 / 2 = 578), 12 points above its bottom edge, 36 high.
    T::positionPill(*controller, 301);
    // 578 − 301 / 2 = 427.5, which rounds up to 428. The odd width is what makes the rounding
    // visible.
    EXPECT_EQ(pill->geometry(), QRect(428, 720 - 12 - 36, 301, 36));
    EXPECT_EQ(T::lastPillWidth(*controller), 301);

    auto *bar = new AutoRedactController(T::content(*controller));
    bar->resize(320, 44);
    T::setAutoRedactController(*controller, bar);
    // Pinned to the top right with 14 points to the window's edge and 14 below the top bar. The
    // bar keeps the size it was given; handing it over sets its position.
    EXPECT_EQ(bar->geometry(), QRect(1100 - 320 - 14, 48 + 14, 320, 44));

    // Both follow a resize; the pill keeps its last width.
    controller->window()->resize(1300, 900);
    ASSERT_TRUE(waitUntil([&] { return T::content(*controller)->width() == 1300; }));
    // The stage is now 1244 wide, so its middle is 56 + 622 = 678, and 678 − 150.5 = 527.5 rounds
    // to 528. No new width is passed, so this depends on the remembered 301.
    EXPECT_EQ(pill->geometry(), QRect(528, 900 - 12 - 36, 301, 36));
    EXPECT_EQ(bar->geometry().topLeft(), QPoint(1300 - 320 - 14, 62));
}

TEST_F(MainWindowControllerTest, TheLayoutFollowsAResize)
{
    auto controller = shown();
    controller->window()->resize(1300, 900);
    ASSERT_TRUE(waitUntil([&] { return T::content(*controller)->size() == QSize(1300, 900); }));
    EXPECT_EQ(T::topBar(*controller)->geometry(), QRect(0, 0, 1300, 48));
    EXPECT_EQ(T::scrollView(*controller)->geometry(), QRect(56, 48, 1244, 852));
}

// Each row writes settings, builds a controller and reads back what the canvas or the format
// holds. Snapping takes the nearest preset, and a tie goes to the one listed first.
TEST_F(MainWindowControllerTest, AppliesTheStoredToolStyleSnappedToThePresets)
{
    struct Case
    {
        const char *name;
        // Runs before the controller exists, because the stored values are picked up during
        // construction.
        std::function<void(UserDefaults &)> store;
        std::function<void(const MainWindowController &)> check;
    };
    const Case cases[] = {
        { "nothing stored", [](UserDefaults &) {},
            [](const MainWindowController &c) {
                EXPECT_EQ(T::currentFormat(c), MainWindowController::Format::png);
                EXPECT_EQ(c.canvas()->currentHighlighterThickness(), 14);
                EXPECT_EQ(c.canvas()->currentHighlighterAlpha(), 0.38);
                EXPECT_EQ(c.canvas()->currentArrowHeadScale(), 1.0);
                EXPECT_EQ(c.canvas()->currentRectCornerRadius(), 0);
                EXPECT_EQ(c.canvas()->currentSpotlightDim(), 0.55);
                EXPECT_FALSE(c.canvas()->currentArrowDoubleHead());
                EXPECT_TRUE(c.canvas()->currentTextHaloEnabled());
            } },
        { "jpg", [](UserDefaults &d) { d.setString(u"defaultImageFormat", QStringLiteral("jpg")); },
            [](const MainWindowController &c) {
                EXPECT_EQ(T::currentFormat(c), MainWindowController::Format::jpg);
                EXPECT_EQ(T::saveOptions(c)->currentFormat(), MainWindowController::Format::jpg);
            } },
        { "jpeg is not a format",
            [](UserDefaults &d) { d.setString(u"defaultImageFormat", QStringLiteral("jpeg")); },
            [](const MainWindowController &c) {
                // The match is exact: other spellings or capitals aren't mapped to a format but
                // fall back to png, and the save options must agree with the controller.
                EXPECT_EQ(T::currentFormat(c), MainWindowController::Format::png);
                EXPECT_EQ(T::saveOptions(c)->currentFormat(), MainWindowController::Format::png);
            } },
        { "PNG in capitals is not a format",
            [](UserDefaults &d) { d.setString(u"defaultImageFormat", QStringLiteral("PNG")); },
            [](const MainWindowController &c) {
                EXPECT_EQ(T::currentFormat(c), MainWindowController::Format::png);
            } },
        { "thickness 11 ties and takes the first preset",
            [](UserDefaults &d) { d.setDouble(u"highlighterThickness", 11); },
            [](const MainWindowController &c) {
                // 11 is 3 away from both 8 and 14. Taking the first preset means a later one
                // replaces it only when strictly nearer; a change to "nearer or equal" would give
                // 14.
                EXPECT_EQ(c.canvas()->currentHighlighterThickness(), 8);
            } },
        { "thickness 20 goes to 22",
            [](UserDefaults &d) { d.setDouble(u"highlighterThickness", 20); },
            [](const MainWindowController &c) {
                // 20 is 2 from 22 and 6 from 14.
                EXPECT_EQ(c.canvas()->currentHighlighterThickness(), 22);
            } },
        { "corner radius 3 and alpha 0.3",
            [](UserDefaults &d) {
                d.setDouble(u"rectCornerRadius", 3);
                d.setDouble(u"highlighterAlpha", 0.3);
            },
            [](const MainWindowController &c) {
                // 3 is nearer to 0 than to 8 (3 against 5), and 0.3 is nearer to 0.25 than to 0.38
                // (0.05 against 0.08).
                EXPECT_EQ(c.canvas()->currentRectCornerRadius(), 0);
                EXPECT_EQ(c.canvas()->currentHighlighterAlpha(), 0.25);
            } },
        { "corner radius 5 and head scale 1.2 (a tie)",
            [](UserDefaults &d) {
                d.setDouble(u"rectCornerRadius", 5);
                d.setDouble(u"arrowHeadScale", 1.2);
            },
            [](const MainWindowController &c) {
                // 5 is 3 from 8 and 5 from 0, so it goes up where 3 went down. The head scale of
                // 1.2 ties and stays with the earlier preset, 1.0.
                EXPECT_EQ(c.canvas()->currentRectCornerRadius(), 8);
                EXPECT_EQ(c.canvas()->currentArrowHeadScale(), 1.0);
            } },
        { "dim is not snapped; double head, width, font size and halo are taken as stored",
            [](UserDefaults &d) {
                // None of these values may be rounded to a preset on the way in: 0.9, 7.5, 33 and
                // 40 have to come back exactly as written.
                d.setDouble(u"spotlightDim", 0.9);
                d.setBool(u"arrowDoubleHead", true);
                d.setDouble(u"lastLineWidth", 7.5);
                d.setDouble(u"lastTextFontSize", 33);
                d.setBool(u"textHaloEnabled", false);
                d.setDouble(u"brushRadius", 40);
            },
            [](const MainWindowController &c) {
                EXPECT_EQ(c.canvas()->currentSpotlightDim(), 0.9);
                EXPECT_TRUE(c.canvas()->currentArrowDoubleHead());
                EXPECT_EQ(c.canvas()->currentLineWidth(), 7.5);
                EXPECT_EQ(c.canvas()->currentTextFontSize(), 33);
                EXPECT_FALSE(c.canvas()->currentTextHaloEnabled());
                EXPECT_EQ(c.canvas()->currentBrushRadius(), 40);
            } },
        { "the stored colour reaches the canvas and the palette's dot",
            [](UserDefaults &) {
                // Ignores the store it is handed and goes through UserPreferences, so this row
                // also covers the way a colour is written, not just how it is read.
                UserPreferences::saveStrokeColor(RgbaF { 0.1, 0.45, 0.95, 1 });
            },
            [](const MainWindowController &c) {
                EXPECT_EQ(c.canvas()->currentStrokeColor(), (RgbaF { 0.1, 0.45, 0.95, 1 }));
            } },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        // A new store for each row, so that one row's values can't show up in the next. It is
        // declared before the controller and so outlives it within the iteration.
        TemporaryDefaults fresh;
        item.store(fresh.store());
        auto controller = make();
        item.check(*controller);
    }
}

// One step multiplies or divides by 1.25, and the result is held between 0.05 and 8. So 7 × 1.25 =
// 8.75 becomes 8, and 0.06 / 1.25 = 0.048 becomes 0.05; at a limit a further step changes nothing.
TEST_F(MainWindowControllerTest, ZoomStepsStopAtTheLimits)
{
    EXPECT_DOUBLE_EQ(MainWindowController::zoomedIn(1), 1.25);
    EXPECT_DOUBLE_EQ(MainWindowController::zoomedIn(7), 8);
    EXPECT_DOUBLE_EQ(MainWindowController::zoomedIn(8), 8);
    EXPECT_DOUBLE_EQ(MainWindowController::zoomedOut(1), 0.8);
    EXPECT_DOUBLE_EQ(MainWindowController::zoomedOut(0.06), 0.05);
    EXPECT_DOUBLE_EQ(MainWindowController::zoomedOut(0.05), 0.05);
}

TEST_F(MainWindowControllerTest, TheCanvasZoomKeysAnimateTheMagnificationAndTheReadoutFollows)
{
    auto controller = shown();
    CanvasView *canvas = controller->canvas();
    // Without real content the readout stays hidden, so the flag is set first and updateStatus()
    // then applies it.
    T::setHasRealContent(*controller, true);
    T::updateStatus(*controller);

    canvas->onZoomIn();
    // Compared exactly, so the animation has to end on the target itself and not on a last
    // interpolated value close to it.
    ASSERT_TRUE(waitUntil([&] { return T::magnification(*controller) == 1.25; }));
    EXPECT_EQ(T::cornerReadout(*controller)->zoomPercent(), 125);
    canvas->onZoomOut();
    ASSERT_TRUE(waitUntil([&] { return T::magnification(*controller) == 1.0; }));
    // Passing false sets the value at once, with no wait needed. The next zoom step then starts
    // from 7 and runs into the limit of 8.
    T::setMagnification(*controller, 7, false);
    canvas->onZoomIn();
    ASSERT_TRUE(waitUntil([&] { return T::magnification(*controller) == 8; }));
    EXPECT_EQ(T::cornerReadout(*controller)->zoomPercent(), 800);
    canvas->onZoomReset();
    ASSERT_TRUE(waitUntil([&] { return T::magnification(*controller) == 1; }));
    // The readout's menu: a preset, then Fit.
    T::cornerReadout(*controller)->onZoomPreset(0.5);
    ASSERT_TRUE(waitUntil([&] { return T::magnification(*controller) == 0.5; }));
    EXPECT_EQ(T::cornerReadout(*controller)->zoomPercent(), 50);
}

TEST_F(MainWindowControllerTest, ZoomToFitUsesTheStageLessItsInsetAndSkipsMissingPictures)
{
    auto controller = shown();
    CanvasView *canvas = controller->canvas();
    // Stage 1044 × 672: min(988 / 1000, 616 / 600).
    T::zoomToFit(*controller);
    // The inset takes 56 off each dimension: 1044 − 56 = 988 and 672 − 56 = 616. Width decides, as
    // 988 / 1000 = 0.988 is less than 616 / 600 ≈ 1.027.
    ASSERT_TRUE(waitUntil([&] { return T::magnification(*controller) == 0.988; }));
    // With a margin the whole canvas fits: min(988 / 1100, 616 / 700).
    canvas->setCanvasPadding(CanvasPadding { 50, 50, 50, 50 });
    T::zoomToFit(*controller);
    // Now height decides: 616 / 700 = 0.88 against 988 / 1100 ≈ 0.898.
    ASSERT_TRUE(waitUntil([&] { return T::magnification(*controller) == 0.88; }));
    canvas->setCanvasPadding(CanvasPadding {});

    T::setMagnification(*controller, 1.5, false);
    // Two kinds of missing picture: a screenshot whose image is null, and no screenshot at all.
    // Fitting has to return early for both and leave the magnification at 1.5.
    canvas->setScreenshot(ScreenshotImage { QImage(), 2, std::nullopt });
    T::zoomToFit(*controller);
    canvas->setScreenshot(std::nullopt);
    T::zoomToFit(*controller);
    // Waits longer than an animation lasts. An immediate check would pass even if a zoom had been
    // started, because the value wouldn't have moved yet.
    QTest::qWait(MainWindowController::kZoomAnimationMilliseconds + 50);
    EXPECT_EQ(T::magnification(*controller), 1.5);
}

TEST_F(MainWindowControllerTest, FitsTheWindowToAPictureWithTheWorkedNumbers)
{
    const QRect visible(0, 0, 1440, 900);
    const MainWindowController::WindowFit huge
        = MainWindowController::windowFit(QSizeF(10000, 10000), visible);
    // The window takes at most 90 % of the visible area, centred: 1296 × 810 at (72, 45). The
    // picture gets the height less the 48-point bar and the 56-point inset, 810 − 104 = 706, hence
    // 706 / 10000 = 0.0706; the width would allow 0.1184.
    EXPECT_EQ(huge.frame, QRect(72, 45, 1296, 810));
    EXPECT_NEAR(huge.magnification, 0.0706, 1e-9);

    const MainWindowController::WindowFit small
        = MainWindowController::windowFit(QSizeF(200, 100), visible);
    // The window doesn't shrink below its minimum, and a small picture isn't enlarged to fill it:
    // the magnification is capped at 1.
    EXPECT_EQ(small.frame.size(), QSize(800, 620));
    EXPECT_EQ(small.magnification, 1.0);

    // A tiny picture never divides by less than one point; a narrow one hits the floor.
    EXPECT_EQ(MainWindowController::windowFit(QSizeF(0.5, 0.5), visible).magnification, 1.0);
    // The width alone asks for at most 1184 / 100000 ≈ 0.012, which is raised to the lower zoom
    // limit.
    EXPECT_EQ(MainWindowController::windowFit(QSizeF(100000, 10), visible).magnification, 0.05);

    // Applied to the window on its screen.
    auto controller = shown();
    const QRect screen = controller->window()->screen()->availableGeometry();
    T::autoFitWindow(*controller, QSizeF(10000, 10000));
    const MainWindowController::WindowFit expected
        = MainWindowController::windowFit(QSizeF(10000, 10000), screen);
    // The expected value comes from the same function, whose numbers are checked above. What is
    // tested here is that the frame and the magnification are both applied, using the available
    // area of the window's own screen.
    EXPECT_EQ(controller->window()->geometry(), expected.frame);
    EXPECT_DOUBLE_EQ(T::magnification(*controller), expected.magnification);
}

TEST_F(MainWindowControllerTest, BeforeTheFirstNoteTheWelcomeShowsAndTheReadoutAndPillStayHidden)
{
    auto controller = shown();
    CanvasView *canvas = controller->canvas();
    EXPECT_TRUE(T::emptyStateLabel(*controller)->isVisible());
    EXPECT_EQ(T::emptyStateLabel(*controller)->text(), MainWindowController::welcomeText());
    EXPECT_TRUE(T::emptyStateLabel(*controller)->text().contains(QStringLiteral("Ctrl+Shift+S")));
    EXPECT_TRUE(T::watermark(*controller)->isVisible());
    EXPECT_FALSE(T::cornerReadout(*controller)->isVisible());
    EXPECT_FALSE(T::pill(*controller)->isVisible());
    // The text and the artwork lie over the canvas without taking its presses.
    QWidget *content = T::content(*controller);
    for (const QWidget *over : { static_cast<QWidget *>(T::emptyStateLabel(*controller)),
             static_cast<QWidget *>(T::watermark(*controller)) }) {
        // childAt() passes over widgets that are transparent for mouse events, so it finds what a
        // press would reach. Either overlay turning up here would mean that it swallows clicks
        // meant for the canvas.
        const QWidget *hit = content->childAt(over->geometry().center());
        ASSERT_TRUE(hit);
        EXPECT_TRUE(hit == canvas || canvas->isAncestorOf(hit)) << hit->metaObject()->className();
    }

    // Whatever the canvas holds.
    canvas->addLayer(std::make_shared<RectLayer>(QPointF(10, 10), QPointF(200, 100)));
    canvas->setCanvasPadding(CanvasPadding { 20, 20, 20, 20 });
    // Runs the controller's handlers for an edit and a size change. Neither may reveal the readout
    // or pill, because that depends on the real-content flag and not on layers or margins.
    canvas->onMutation();
    canvas->onCanvasResized();
    EXPECT_FALSE(T::cornerReadout(*controller)->isVisible());
    EXPECT_FALSE(T::pill(*controller)->isVisible());
    EXPECT_TRUE(T::emptyStateLabel(*controller)->isVisible());
}

TEST_F(MainWindowControllerTest, TheReadoutListsThePictureSizeOnlyWhileThereIsAMargin)
{
    auto controller = shown();
    CanvasView *canvas = controller->canvas();
    T::setHasRealContent(*controller, true);
    T::updateStatus(*controller);
    CornerReadoutView *readout = T::cornerReadout(*controller);
    EXPECT_TRUE(readout->isVisible());
    EXPECT_EQ(readout->canvasSize(), QSizeF(1000, 600));
    EXPECT_FALSE(readout->imageSize());

    canvas->setCanvasPadding(CanvasPadding { 10, 20, 30, 40 });
    canvas->onCanvasResized();
    // The first and third margins widen the canvas and the second and fourth heighten it: 1000 +
    // 10 + 30 = 1040 and 600 + 20 + 40 = 660. Four different values expose any mix-up in their
    // order.
    EXPECT_EQ(readout->canvasSize(), QSizeF(1040, 660));
    EXPECT_EQ(readout->imageSize(), QSizeF(1000, 600));
    // The second size makes the text longer, so the readout has to be given its new width as well
    // as its new contents.
    EXPECT_EQ(readout->width(), int(std::ceil(readout->requiredWidth())));

    canvas->setCanvasPadding(CanvasPadding::zero());
    canvas->onCanvasResized();
    EXPECT_FALSE(readout->imageSize());
}

TEST_F(MainWindowControllerTest, AfterTheFirstNoteLaterLaunchesShowTheShortText)
{
    {
        auto controller = make();
        // Reports real content for the first time, which hides the welcome and also records that
        // the first launch is over.
        T::updateEmptyState(*controller, true);
        // The window was not shown, so isVisible() would be false regardless; isHidden() tells
        // whether the label itself was hidden.
        EXPECT_TRUE(T::emptyStateLabel(*controller)->isHidden());
        EXPECT_TRUE(T::watermark(*controller)->isHidden());
        // The text is chosen once per launch.
        EXPECT_EQ(T::emptyStateLabel(*controller)->text(), MainWindowController::welcomeText());
    }
    // The first controller is gone by now, so what follows depends on the stored flag and not on
    // anything it kept in memory.
    defaults.reload();
    EXPECT_TRUE(UserPreferences::hasSeenFirstLaunch());
    auto later = make();
    EXPECT_EQ(T::emptyStateLabel(*later)->text(), MainWindowController::shortEmptyStateText());
}

TEST_F(MainWindowControllerTest, ThePaletteSetsTheCanvasToolExceptForAutoRedaction)
{
    auto controller = shown();
    CanvasView *canvas = controller->canvas();
    LeftToolPaletteView *palette = T::palette(*controller);
    QTest::mouseClick(palette->toolButton(EditorTool::pen), Qt::LeftButton);
    EXPECT_EQ(canvas->tool(), EditorTool::pen);
    EXPECT_EQ(UserDefaults::standard().string(u"lastTool"), QStringLiteral("pen"));

    QTest::mouseClick(palette->toolButton(EditorTool::autoRedact), Qt::LeftButton);
    // Auto-redaction has its palette button but isn't a canvas tool, so the canvas must keep the
    // pen chosen before.
    EXPECT_EQ(canvas->tool(), EditorTool::pen);

    // A switch made on the canvas lights the palette.
    canvas->setTool(EditorTool::arrow);
    canvas->onToolChanged(EditorTool::arrow);
    EXPECT_TRUE(palette->toolButton(EditorTool::arrow)->isActiveTool());
    EXPECT_FALSE(palette->toolButton(EditorTool::pen)->isActiveTool());
}

TEST_F(MainWindowControllerTest, TheHintBadgeShowsTheCanvasHintCentredBelowTheStageTop)
{
    auto controller = shown();
    CanvasView *canvas = controller->canvas();
    QLabel *badge = T::hintBadge(*controller);
    canvas->setTool(EditorTool::grabText);
    ASSERT_TRUE(waitUntil([&] { return badge->isVisible(); }));
    EXPECT_EQ(badge->text(), QStringLiteral("  Drag over text · a plain click grabs ALL text  "));
    const QRect stage = T::scrollView(*controller)->geometry();
    EXPECT_EQ(badge->height(), 22);
    EXPECT_EQ(badge->y(), stage.y() + 10);
    // One point of slack, since centring an odd width in an even one (or the reverse) has to
    // round.
    EXPECT_LE(std::abs(badge->geometry().center().x() - stage.center().x()), 1);

    // Beside the auto-redaction bar in a narrow window, it steps down below the bar.
    controller->window()->resize(800, 620);
    ASSERT_TRUE(waitUntil([&] { return T::content(*controller)->width() == 800; }));
    auto *bar = new AutoRedactController(T::content(*controller));
    bar->resize(420, 44);
    bar->show();
    T::setAutoRedactController(*controller, bar);
    // At 800 wide the bar covers x from 366 to 785 and y from 62 to 105. A badge centred at about
    // 428 and 22 high from y = 58 would run into it.
    EXPECT_FALSE(badge->geometry().intersects(bar->geometry()));
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge: 105 + 1
    // + 8 = 114.
    EXPECT_EQ(badge->y(), bar->geometry().bottom() + 1 + 8);

    canvas->setTool(EditorTool::select);
    EXPECT_TRUE(waitUntil([&] { return badge->isHidden(); }));
}

TEST_F(MainWindowControllerTest, RealEditsAndTheBarsUndoAndRedoKeepTheButtonsCurrent)
{
    auto controller = shown();
    CanvasView *canvas = controller->canvas();
    TopBarView *bar = T::topBar(*controller);
    EXPECT_FALSE(bar->undoButton()->isEnabled());
    EXPECT_FALSE(bar->redoButton()->isEnabled());

    canvas->addLayer(std::make_shared<RectLayer>(QPointF(10, 10), QPointF(200, 100)));
    // Closes the undo group that holds the added layer, making it a complete step; the events
    // processed next let the buttons catch up.
    controller->undoManager()->endUndoGrouping();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->undoButton()->isEnabled());
    EXPECT_FALSE(bar->redoButton()->isEnabled());

    // Undoing moves the one step to the redo side, so the two buttons swap states, and redoing
    // swaps them back. Both clicks go through the real buttons, which covers their wiring to the
    // undo manager.
    QTest::mouseClick(bar->undoButton(), Qt::LeftButton);
    EXPECT_TRUE(canvas->layers().empty());
    EXPECT_FALSE(bar->undoButton()->isEnabled());
    EXPECT_TRUE(bar->redoButton()->isEnabled());

    QTest::mouseClick(bar->redoButton(), Qt::LeftButton);
    EXPECT_EQ(canvas->layers().size(), 1u);
    EXPECT_TRUE(bar->undoButton()->isEnabled());
    EXPECT_FALSE(bar->redoButton()->isEnabled());
}

// The round trip through a real window manager's placement is in the display test; here the
// stored text and what a launch makes of it.
TEST_F(MainWindowControllerTest, TheWindowFrameIsSavedUnderDocumentWindowAndReadBack)
{
    QRect saved;
    {
        auto controller = shown();
        controller->window()->move(3, 4);
        QCoreApplication::processEvents();
        // The geometry is read back instead of assuming (3, 4), because a window manager may place
        // the window elsewhere.
        saved = controller->window()->geometry();
        T::saveFrame(*controller);
    }
    defaults.reload();
    const std::optional<QString> text
        = defaults.store().string(MainWindowController::frameDefaultsKey());
    ASSERT_TRUE(text);
    // Checks only the four leading numbers, x, y, width and height, and lets more text follow. The
    // space after the last placeholder matters: without it a height of 720 would also match 7200.
    EXPECT_TRUE(text->startsWith(QStringLiteral("%1 %2 %3 %4 ")
                                     .arg(saved.x())
                                     .arg(saved.y())
                                     .arg(saved.width())
                                     .arg(saved.height())))
        << text->toStdString();

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Uses the minimum window size in the corner of the available area, so the frame needs neither
    // growing nor moving and must come back unchanged.
    const QRect onScreen(available.topLeft(), QSize(800, 620));
    EXPECT_EQ(
        T::usableSavedFrame(QStringLiteral("%1 %2 800 620").arg(onScreen.x()).arg(onScreen.y())),
        onScreen);
}

TEST_F(MainWindowControllerTest, ASavedFrameOffEveryScreenOrUnreadableIsReplacedByACentredWindow)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Covers text without numbers, too few numbers, a zero width, and a well-formed frame far
    // outside the screens. Each must be turned down by the parser, and a launch with it stored
    // must centre the window instead.
    const char *unusable[] = { "", "garbage", "1 2 3", "10 10 0 600", "100000 100000 900 700" };
    for (const char *text : unusable) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(T::usableSavedFrame(QString::fromLatin1(text)));
        defaults.store().setString(
            MainWindowController::frameDefaultsKey(), QString::fromLatin1(text));
        auto controller = make();
        EXPECT_EQ(controller->window()->geometry().center(), available.center());
    }
    // Half off the screen: pulled back onto it, and never smaller than the minimum.
    const std::optional<QRect> pulled = T::usableSavedFrame(
        QStringLiteral("%1 %2 300 200").arg(available.right() - 100).arg(available.top()));
    // The stored frame is 300 wide but starts 100 short of the right edge, so about two thirds of
    // it lies off the screen. It is repaired instead of rejected, because part of it can still be
    // seen.
    ASSERT_TRUE(pulled);
    EXPECT_GE(pulled->width(), 800);
    EXPECT_GE(pulled->height(), 620);
    EXPECT_GE(pulled->left(), available.left());
}

TEST_F(MainWindowControllerTest, TheWatermarkIsOurArtworkDrawnFaintly)
{
    const QImage art = WatermarkView::artwork(QSize(200, 140));
    ASSERT_FALSE(art.isNull()) << "share/quillet/images/CanvasWatermark.svg missing";
    // Something is drawn, and not everywhere.
    int opaque = 0;
    // Looks at every fourth pixel each way, 50 × 35 = 1750 samples of the 200 × 140 image, and
    // adds 1 for each that is more than half opaque.
    for (int y = 0; y < art.height(); y += 4)
        for (int x = 0; x < art.width(); x += 4)
            opaque += qAlpha(art.pixel(x, y)) > 128;
    EXPECT_GT(opaque, 50);
    // Fewer than half the samples, 875, may be opaque; a solid block would fail here, and an empty
    // image fails the check above.
    EXPECT_LT(opaque, 50 * 35 / 2);

    auto controller = shown();
    WatermarkView *watermark = T::watermark(*controller);
    EXPECT_EQ(watermark->tint(), QColor::fromRgbF(0, 0, 0, 0.07));
    QImage rendered(watermark->size(), QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::white);
    // Over white alone, without the window's own background behind it.
    watermark->render(&rendered, QPoint(), QRegion(), QWidget::RenderFlags());
    int darkest = 255;
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x)
            darkest = std::min(darkest, qGray(rendered.pixel(x, y)));
    // Black at 7 % over white: about 237, never darker.
    EXPECT_GE(darkest, 230);
    // The upper bound proves that something was painted at all: 255 × 0.93 ≈ 237, whereas an
    // untouched image would stay at 255.
    EXPECT_LE(darkest, 240);
    // Scaled to the band's 140-point height, in proportion.
    EXPECT_NEAR(watermark->artworkRect().height(), 140, 0.5);
}

TEST_F(MainWindowControllerTest, TheWindowAndTheStageFollowTheDesktopsAppearance)
{
    auto controller = shown();
    QWidget *content = T::content(*controller);
    QWidget *stage = T::scrollView(*controller)->viewport();
    const QPalette original = QApplication::palette();
    const auto colours = [&] {
        return std::pair(
            content->palette().color(QPalette::Window), stage->palette().color(QPalette::Window));
    };
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    // The colours aren't copied from the desktop: 0xEE gives 0xEC here and 0x20 gives 0x32 below.
    // The palette's window colour merely decides between a light and a dark set, and the stage is
    // dark in both.
    EXPECT_EQ(colours(), std::pair(QColor(0xEC, 0xEC, 0xEC), QColor::fromRgbF(0.13, 0.13, 0.13)));

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(colours(), std::pair(QColor(0x32, 0x32, 0x32), QColor::fromRgbF(0.10, 0.10, 0.10)));
    // The application palette is shared by the whole process, so it is put back for the tests that
    // follow. The checks above are EXPECTs, which don't return early and so can't skip this.
    QApplication::setPalette(original);
}
