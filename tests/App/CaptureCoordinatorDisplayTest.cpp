/*
 * Runs real captures on an X server and checks what reaches a fake editor window. The fixture
 * paints the root window a known colour, points the capture service at the test tool and attaches
 * the fake receiver. A test then starts a capture, plays the user's part with xdotool and waits
 * for the coordinator's end line, or for the countdown to vanish, before it judges the result.
 * Results are read from three places: the last landed picture, the receiver's journal of window
 * moves and the coordinator's log. Tool path, root colour and pressed keys outlive a single test,
 * so teardown puts them back.
 */
#include "App/CaptureCoordinatorTesting.h"

#include "Quillet/App/CountdownPanel.h"
#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Capture/ScrollControllerPanel.h"
#include "Quillet/Capture/ScrollFrameView.h"
#include "Quillet/Capture/ScrollOverlayWindow.h"
#include "Quillet/Capture/ScrollingCaptureCoordinator.h"
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Platform/X11Windows.h"
#include "Quillet/Settings/UserPreferences.h"

#include "Capture/CaptureTesting.h"
#include "Support/RivalKeyGrab.h"
#include "Support/ScrollDocument.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XServerTesting.h"
#include "Support/XdotoolDriver.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRasterWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

// The coordinator on the Xvfb server with the real screenshot tool, the real selection overlay and
// the real global shortcut, driven by xdotool; the editor window is the fake receiver.

namespace {

// The colour of the root window. It differs from the red and green test windows by far more than
// the tolerance of near(), and a pixel dimmed to half, about 20, 60, 100, would miss it as well.
const QColor background(40, 120, 200);

// A coloured, borderless window placed exactly.
class ColourWindow : public QRasterWindow
{
public:
    ColourWindow(QColor colour, QRect at)
        : m_colour(colour)
    {
        // Bypassing the window manager keeps it from moving or decorating the window, so the
        // rectangle passed in is the exact place of its pixels on screen.
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        setGeometry(at);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), m_colour);
    }

private:
    QColor m_colour;
};

// Compares each colour channel on its own with a tolerance of 2 and ignores alpha: red 38 to 42
// passes for the background's 40, and 43 does not.
bool near(QRgb pixel, QColor colour)
{
    return std::abs(qRed(pixel) - colour.red()) <= 2
        && std::abs(qGreen(pixel) - colour.green()) <= 2
        && std::abs(qBlue(pixel) - colour.blue()) <= 2;
}

class CaptureCoordinatorOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests need a real X connection. A fatal failure here skips the test body, but
        // TearDown still runs and copes with a coordinator that was not yet created.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(XServerTesting::setRootColor(background.name()));
        CaptureService::setToolPath(CaptureTesting::toolPath());
        coordinator = std::make_unique<CaptureCoordinator>();
        coordinator->attachMainWindow(&window);
        coordinator->services().showAlert
            = [this](const CaptureCoordinator::Alert &alert) { alerts.append(alert.message); };
    }

    void TearDown() override
    {
        // The coordinator goes first, while the log, the receiver and the runtime folder it works
        // with still exist.
        coordinator.reset();
        CaptureService::setToolPath(QString());
        // A test that fails between pressing and releasing the chord would leave these keys down
        // on the server and disturb the tests after it.
        xdotool({ "keyup", "ctrl", "shift", "s" });
        XServerTesting::setRootColor(QStringLiteral("black"));
    }

    // The count covers the whole test, not the latest capture: after a second capture ask for 2,
    // because ended() would be true at once from the first one's line.
    bool ended(int count = 1, int milliseconds = 15000)
    {
        return waitUntil([&] { return log.endLines().size() >= count; }, milliseconds);
    }

    // A drag on the selection overlay once it is up, from one screen point to another.
    bool dragOnOverlay(QPoint from, QPoint to)
    {
        if (!waitUntil([&] { return !coordinator->selection().windows().isEmpty(); }, 5000))
            return false;
        // A listed overlay window need not be mapped and ready for the mouse yet, so the drag
        // waits a little longer.
        QTest::qWait(300);
        // The stop halfway gives the overlay a move between press and end point. For 250,260 to
        // 450,400 it lies at 350,330.
        return xdotool({ "mousemove", QString::number(from.x()), QString::number(from.y()),
            "mousedown", "1", "mousemove", QString::number((from.x() + to.x()) / 2),
            QString::number((from.y() + to.y()) / 2), "mousemove", QString::number(to.x()),
            QString::number(to.y()), "mouseup", "1" });
    }

    // Points into the receiver's list, or is null when nothing has landed. Call it again after
    // each capture, since a further landing can move the entries.
    const ScreenshotImage *landed() const
    {
        return window.landings.empty() ? nullptr : &window.landings.back().screenshot;
    }

    TemporaryDefaults defaults;
    CaptureTesting::ScopedRuntimeDir runtime;
    CoordinatorLog log;
    FakeCaptureReceiver window;
    // Created in SetUp, once the platform is checked and the tool path is set. Declared after the
    // log and the receiver, it would also be destroyed before them.
    std::unique_ptr<CaptureCoordinator> coordinator;
    QStringList alerts;
};

} // namespace

TEST_F(CaptureCoordinatorOnScreen, TheShortcutStartsExactlyOneRegionCaptureOnKeyRelease)
{
    ASSERT_TRUE(coordinator->regionShortcut());
    ASSERT_TRUE(coordinator->regionShortcut()->isGrabbed());
    ASSERT_TRUE(xdotool({ "keydown", "ctrl+shift+s" }));
    // Time for a capture to start wrongly on the key press, so that the count of 0 below means
    // something.
    QTest::qWait(300);
    // Held, the chord has not fired yet.
    EXPECT_EQ(log.all().count("captureRegion invoked"), 0);
    ASSERT_TRUE(xdotool({ "keyup", "s", "keyup", "shift", "keyup", "ctrl" }));
    ASSERT_TRUE(waitUntil([&] { return !coordinator->selection().windows().isEmpty(); }, 5000));
    // A second start from the same chord would come after the overlay is up, so the count is taken
    // only after this pause.
    QTest::qWait(300);
    EXPECT_EQ(log.all().count("captureRegion invoked"), 1);
    EXPECT_EQ(coordinator->lastOperationID(), 1);

    ASSERT_TRUE(xdotool({ "key", "Escape" }));
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.endLines(), QStringList({ "1 region cancelled" }));
    EXPECT_EQ(window.journal.last(), "fadeIn");
}

TEST_F(CaptureCoordinatorOnScreen, ARegionDraggedOnTheOverlayLandsThoseScreenPixels)
{
    // The drag below starts at 250,260, so this window covers 50,40 to 150,120 of the picture. Its
    // centre is pixel 100,80, while 10,10 shows the root.
    ColourWindow marker(Qt::red, QRect(300, 300, 100, 80));
    marker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&marker));
    QTest::qWait(200);

    coordinator->captureRegion();
    ASSERT_TRUE(dragOnOverlay({ 250, 260 }, { 450, 400 }));
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.endLines(), QStringList({ "1 region ok" }));
    ASSERT_NE(landed(), nullptr);
    const ScreenshotImage &shot = *landed();
    ASSERT_TRUE(shot.sourceRect);
    EXPECT_EQ(shot.sourceRect->size(), QSizeF(200, 140));
    EXPECT_EQ(shot.image.size(), QSize(200, 140));
    // The dim of the overlay is not in the picture: the root and the window show as they are.
    EXPECT_TRUE(near(shot.image.pixel(10, 10), background));
    EXPECT_TRUE(near(shot.image.pixel(100, 80), Qt::red));
    EXPECT_EQ(window.journal.last(), "fadeIn");
}

TEST_F(CaptureCoordinatorOnScreen, FullScreenAndWindowCapturesLandWithTheRealTool)
{
    ColourWindow target(Qt::green, QRect(500, 400, 160, 120));
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    QTest::qWait(200);

    coordinator->captureFullScreen();
    ASSERT_TRUE(ended());
    ASSERT_NE(landed(), nullptr);
    // A full-screen picture has the size of the display and no source rectangle. Pixel 580,460 is
    // the centre of the green window at 500,400 with size 160 x 120.
    EXPECT_EQ(landed()->image.size(), QGuiApplication::primaryScreen()->size());
    EXPECT_FALSE(landed()->sourceRect);
    EXPECT_TRUE(near(landed()->image.pixel(580, 460), Qt::green));

    coordinator->captureWindow();
    // The tool's selector in window mode: a click takes the window under the pointer.
    ASSERT_TRUE(waitUntil(
        [] {
            // xdotool exits with 0 only when the search finds a window, so the exit code alone
            // tells whether the selector is up.
            QProcess search;
            search.start("xdotool",
                { "search", "--onlyvisible", "--name", "quillet-screencapture selector" });
            search.waitForFinished(3000);
            return search.exitCode() == 0;
        },
        10000));
    QTest::qWait(300);
    ASSERT_TRUE(xdotool({ "mousemove", "560", "450", "mousemove", "570", "455", "click", "1" }));
    ASSERT_TRUE(ended(2));
    EXPECT_EQ(log.endLines(), QStringList({ "1 fullscreen ok", "2 window ok" }));
    ASSERT_EQ(window.landings.size(), 2u);
    EXPECT_EQ(landed()->image.size(), QSize(160, 120));
    EXPECT_TRUE(near(landed()->image.pixel(80, 60), Qt::green));
    EXPECT_EQ(window.journal.count("hide"), 2);
    EXPECT_EQ(window.journal.count("show"), 2);
}

TEST_F(CaptureCoordinatorOnScreen, ATimedSnapLeavesItsCountdownOutOfThePicture)
{
    UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, 1);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint centre = screen.center();

    // On the own overlay: a rectangle around the display's centre, where the panel sits.
    coordinator->captureTimedSnap();
    // The panel sits in the middle of this 300 x 240 rectangle, so picture pixel 150,120 would
    // show it if it were still up during the grab.
    ASSERT_TRUE(dragOnOverlay(centre - QPoint(150, 120), centre + QPoint(150, 120)));
    ASSERT_TRUE(waitUntil([&] { return coordinator->countdownPanel() != nullptr; }, 3000));
    QWidget *panel = coordinator->countdownPanel()->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_TRUE(X11Windows::hasProperty(
        X11Windows::qtConnection(), uint32_t(panel->winId()), X11Windows::kNoCaptureProperty));
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.endLines(), QStringList({ "1 timed ok" }));
    ASSERT_NE(landed(), nullptr);
    EXPECT_EQ(landed()->image.size(), QSize(300, 240));
    EXPECT_TRUE(near(landed()->image.pixel(150, 120), background));

    // With the system's timer: the panel stays up while the tool grabs the whole display.
    UserDefaults::standard().setBool(UserPreferences::Key::useSystemCaptureSelector, true);
    coordinator->captureTimedSnap();
    ASSERT_TRUE(ended(2));
    EXPECT_EQ(log.endLines().last(), "2 timed ok");
    ASSERT_EQ(window.landings.size(), 2u);
    EXPECT_EQ(landed()->image.size(), screen.size());
    // The panel stood at this very point during the grab, so the root's colour here shows that the
    // tool left it out of the picture.
    EXPECT_TRUE(near(landed()->image.pixel(centre.x(), centre.y()), background));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(CaptureCoordinatorOnScreen, AScrollingCaptureLandsTheStitchedPicture)
{
    const QImage document = ScrollDocument::make(ScrollDocument::Content::randomGrey, 400, 3000, 7);
    QScrollArea area;
    auto *label = new QLabel;
    label->setPixmap(QPixmap::fromImage(document));
    label->setFixedSize(document.size());
    area.setFrameShape(QFrame::NoFrame);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setWidget(label);
    // The scroll bar's width is added so that the document keeps its full 400 points beside it,
    // from x 200 to 600.
    area.setGeometry(200, 200, 400 + area.verticalScrollBar()->sizeHint().width(), 500);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    ASSERT_TRUE(xdotool({ "mousemove", "700", "700" }));

    coordinator->captureScrolling();
    EXPECT_EQ(window.journal, QStringList({ "issueLoadToken", "hide" }));
    ScrollingCaptureCoordinator &scroll = coordinator->scrollCapture();
    ASSERT_TRUE(waitUntil([&] { return scroll.isActive(); }, 3000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll.overlayWindow()));
    // Frames 210,220 to 390,620, which is 180 x 400 and lies inside the document, clear of the
    // scroll bar. The landed width of 180 comes from here.
    ASSERT_TRUE(xdotool({ "mousemove", "210", "220", "mousedown", "1", "mousemove", "300", "400",
        "mousemove", "390", "620", "mouseup", "1" }));
    ASSERT_TRUE(waitUntil([&] { return scroll.frameView()->hasFrame(); }));
    ASSERT_TRUE(xdotool({ "key", "Return" }));
    ASSERT_TRUE(waitUntil([&] { return scroll.stitcher().frameCount() == 1; }, 5000));
    // Button 5 is one wheel step down on X11. It moves the document under the frame, and the
    // stitcher takes that as its second picture.
    ASSERT_TRUE(xdotool({ "mousemove", "300", "400", "click", "5" }));
    ASSERT_TRUE(waitUntil([&] { return scroll.stitcher().frameCount() == 2; }, 5000));
    // A second scrolling capture is refused while this one is up.
    coordinator->captureScrolling();
    EXPECT_EQ(coordinator->lastOperationID(), 1);

    QPushButton *done = scroll.controller()->primaryButton();
    const QPoint at = done->mapToGlobal(done->rect().center());
    ASSERT_TRUE(
        xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" }));
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.endLines(), QStringList({ "1 scrolling ok" }));
    ASSERT_NE(landed(), nullptr);
    EXPECT_EQ(landed()->image.width(), 180);
    // The frame is 400 high, so anything taller proves that the second picture added rows below
    // the first.
    EXPECT_GT(landed()->image.height(), 400);
    EXPECT_FALSE(landed()->sourceRect);
    // The first two entries were checked right after the start. The window is shown before the
    // picture is loaded into it, and the load carries the token issued at the beginning.
    EXPECT_EQ(window.journal.mid(2), QStringList({ "show", "load token=1 capture=1" }));
    EXPECT_FALSE(coordinator->isCaptureInFlight());
}

TEST_F(CaptureCoordinatorOnScreen, EscDuringTheCountdownCancelsWhereverTheFocusIs)
{
    // The X keysym of Escape. The rival is a separate X client, so what it finds free or taken
    // reflects the grabs held on the server.
    constexpr uint32_t kEscape = 0xff1b;
    RivalKeyGrab rival;
    ASSERT_TRUE(rival.isConnected());
    UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, 3);
    coordinator->captureTimedSnap();
    ASSERT_TRUE(dragOnOverlay({ 300, 300 }, { 500, 450 }));
    ASSERT_TRUE(waitUntil([&] { return coordinator->countdownPanel() != nullptr; }, 3000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(coordinator->countdownPanel()->panel()));
    // Esc belongs to the countdown while it runs, with and without NumLock.
    EXPECT_FALSE(rival.isFree(kEscape, 0));
    EXPECT_FALSE(rival.isFree(kEscape, 16));
    QTest::qWait(200);
    ASSERT_TRUE(xdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitUntil([&] { return coordinator->countdownPanel() == nullptr; }, 2000));
    EXPECT_FALSE(coordinator->isCaptureInFlight());
    EXPECT_EQ(window.journal.last(), "fadeIn");
    EXPECT_TRUE(rival.isFree(kEscape, 0));
    // Longer than the 3 second delay: a countdown that was only hidden would grab and write an end
    // line within this time.
    QTest::qWait(3500);
    EXPECT_EQ(log.endLines(), QStringList());
    EXPECT_TRUE(window.landings.empty());
}

TEST_F(CaptureCoordinatorOnScreen, AnEscHeldByAnotherClientIsLoggedAndTheCountdownGoesOn)
{
    RivalKeyGrab rival;
    // Taken before the countdown starts. X gives a key combination to one client at a time, so the
    // coordinator's own grab of plain Esc must fail.
    ASSERT_TRUE(rival.grab(0xff1b, 0));
    UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, 1);
    coordinator->captureTimedSnap();
    ASSERT_TRUE(dragOnOverlay({ 300, 300 }, { 500, 450 }));
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.endLines(), QStringList({ "1 timed ok" }));
    // The failed grab costs only the keyboard shortcut: it is logged in a single line and the snap
    // still lands the 200 x 150 rectangle that was dragged.
    EXPECT_EQ(log.all().filter("Esc is held by another client").size(), 1);
    ASSERT_EQ(window.landings.size(), 1u);
    EXPECT_EQ(landed()->image.size(), QSize(200, 150));
}
