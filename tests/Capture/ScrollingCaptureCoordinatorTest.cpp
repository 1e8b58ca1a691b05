/*
 * Drives a whole scrolling capture in one process with synthetic mouse and key events, replacing
 * the screenshot step with promises that the tests complete by hand. A test begins a capture,
 * drags out a frame on the view, starts it by key or button, waits for a grab request and delivers
 * an image, which reaches the stitcher through the event loop. Done, Cancel or Escape then ends
 * the capture and calls the completion callback, whose outcome the fixture records. The order
 * matters: a grab has to be requested before it can be delivered, and deliveries answer requests
 * oldest first, even across two captures.
 */
#include "Quillet/Capture/ScrollingCaptureCoordinator.h"
#include "Quillet/Capture/ScrollControllerPanel.h"
#include "Quillet/Capture/ScrollFrameRing.h"
#include "Quillet/Capture/ScrollFrameView.h"
#include "Quillet/Capture/ScrollOverlayWindow.h"
#include "Quillet/Capture/ScrollPreviewView.h"

#include "Support/ChildTestRun.h"
#include "Support/ScrollDocument.h"
#include "Support/XdotoolDriver.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>

using ScrollDocument::Content;

namespace {

// Stands in for the screenshot tool: every grab is a promise the test keeps when it likes.
struct FakeGrabs
{
    // Requests not yet answered, oldest first. Dropping an unfinished QPromise cancels its future,
    // so leftovers at the end of a test need no delivery.
    std::deque<QPromise<std::optional<QImage>>> pending;
    // Grows with each request and does not shrink on delivery, so its size is the total number of
    // grabs asked for since the test began, over however many captures.
    std::vector<QRectF> rects;

    // The returned function keeps a pointer to this object, so the object must stay in place and
    // outlive whoever holds the function.
    ScrollingCaptureCoordinator::FrameGrabber grabber()
    {
        return [this](const QRectF &rect) {
            rects.push_back(rect);
            pending.emplace_back();
            // The future is handed out as running but without a result, which leaves the
            // coordinator with a grab in flight until deliver is called.
            pending.back().start();
            return pending.back().future();
        };
    }

    // Completes the oldest grab in flight with the frame (or with nothing).
    void deliver(std::optional<QImage> frame)
    {
        // A fatal failure leaves just this helper, not the calling test, but it keeps front() from
        // being used on an empty queue.
        ASSERT_FALSE(pending.empty());
        // The promise is taken out of the queue before it is finished, because the event
        // processing below may run a tick that appends a new request.
        QPromise<std::optional<QImage>> promise = std::move(pending.front());
        pending.pop_front();
        promise.addResult(std::move(frame));
        promise.finish();
        // Lets queued notifications of the finished future run now, so callers can check the
        // stitcher and the busy state right after deliver returns.
        QCoreApplication::processEvents();
    }
};

class ScrollingCapture : public ::testing::Test
{
protected:
    // Runs ahead of each test body, so the fake is in place before the first begin.
    void SetUp() override { coordinator.setFrameGrabber(grabs.grabber()); }

    // The counter tells a callback that brought nothing from one that has not been called yet; the
    // result is empty in both cases.
    void begin()
    {
        coordinator.begin([this](std::optional<ScreenshotImage> image) {
            ++completions;
            result = std::move(image);
        });
    }

    // Positions are local to the view. Qt's button argument names the button that caused the
    // event, hence none for a move, while buttons is the state after it, hence none on release.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QWidget *view = coordinator.frameView();
        QMouseEvent event(type, at, view->mapToGlobal(at),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    // Works in QRectF, whose bottomRight is exactly x + width, y + height. With QRect it would be
    // one less, and the 10 × 10 frame used to test the minimum size would come out as 9 × 9.
    void drawFrame(QRectF frame)
    {
        mouse(QEvent::MouseButtonPress, frame.topLeft());
        mouse(QEvent::MouseMove, frame.bottomRight());
        mouse(QEvent::MouseButtonRelease, frame.bottomRight(), Qt::NoButton);
    }

    // Waits for the next grab to be asked for.
    bool nextGrab(size_t count)
    {
        return waitUntil([&] { return grabs.rects.size() >= count; });
    }

    // Declared before the coordinator and therefore destroyed after it, so the grabber's pointer
    // stays valid for the coordinator's whole life.
    FakeGrabs grabs;
    ScrollingCaptureCoordinator coordinator;
    int completions = 0;
    std::optional<ScreenshotImage> result;
};

} // namespace

TEST_F(ScrollingCapture, FramingStartsWithStartDisabledUntilAFrameExists)
{
    begin();
    ASSERT_TRUE(coordinator.isActive());
    ScrollOverlayWindow *overlay = coordinator.overlayWindow();
    ScrollControllerPanel *panel = coordinator.controller();
    ASSERT_TRUE(overlay && panel && coordinator.frameView());
    EXPECT_EQ(overlay->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(panel->primaryButton()->text(), QStringLiteral("Start"));
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    EXPECT_TRUE(panel->hintLabel()->isVisible());
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(
        panel->geometry(), QRect(display.right() + 1 - 190 - 28, display.top() + 90, 190, 130));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);

    // Nine points wide is too narrow however tall the frame is, while ten by ten below is just
    // enough.
    drawFrame(QRectF(100, 100, 9, 200));
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    drawFrame(QRectF(100, 100, 10, 10));
    EXPECT_TRUE(panel->primaryButton()->isEnabled());
    // Nudges leave Start as it is.
    QTest::keyClick(coordinator.frameView(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_TRUE(panel->primaryButton()->isEnabled());

    // A begin during a running capture is refused: its own callback is called at once with
    // nothing, and the first capture carries on with its callback still to come.
    int secondCalls = 0;
    coordinator.begin([&](std::optional<ScreenshotImage> image) {
        ++secondCalls;
        EXPECT_FALSE(image);
    });
    EXPECT_EQ(secondCalls, 1);
    EXPECT_TRUE(coordinator.isActive());

    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result);
    EXPECT_FALSE(coordinator.isActive());
    // The override cursor is application-wide, so one left behind would show in every window after
    // the capture.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Counts the key presses that reach a widget.
struct KeyWatch : QObject
{
    int presses = 0;
    // Returning false lets the event go on to the widget, so watching does not change what the key
    // does.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }
};

TEST_F(ScrollingCapture, ReturnStartsOnlyWithAFrameAndOtherwisePassesOn)
{
    begin();
    KeyWatch watch;
    coordinator.frameView()->installEventFilter(&watch);
    QTest::keyClick(coordinator.frameView(), Qt::Key_Return);
    EXPECT_FALSE(coordinator.isCapturing());
    EXPECT_EQ(watch.presses, 1);

    // With a frame drawn, the Enter key is consumed before it gets to the view, so the watcher's
    // count stays at 1.
    drawFrame(QRectF(100, 100, 200, 300));
    QTest::keyClick(coordinator.frameView(), Qt::Key_Enter);
    EXPECT_TRUE(coordinator.isCapturing());
    EXPECT_EQ(watch.presses, 1);
    ScrollControllerPanel *panel = coordinator.controller();
    EXPECT_EQ(panel->primaryButton()->text(), QStringLiteral("Done"));
    // It grew upwards: the same bottom edge, 210 points high.
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(
        panel->geometry(), QRect(display.right() + 1 - 190 - 28, display.top() + 10, 190, 210));
    EXPECT_TRUE(panel->previewView()->isVisible());
    EXPECT_FALSE(panel->hintLabel()->isVisible());

    // Once capturing, Return passes through again and does not act as Done.
    QTest::keyClick(coordinator.frameView(), Qt::Key_Return);
    EXPECT_EQ(watch.presses, 2);
    EXPECT_TRUE(coordinator.isCapturing());
}

TEST_F(ScrollingCapture, StartLeavesNothingOfOursOverTheRectangleItGrabs)
{
    begin();
    drawFrame(QRectF(100, 100, 200, 300));
    QTest::mouseClick(coordinator.controller()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(coordinator.isCapturing());
    ScrollOverlayWindow *overlay = coordinator.overlayWindow();
    EXPECT_TRUE(coordinator.isActive());
    // Hidden while the capture goes on; the frame view still exists, since Escape is sent to it
    // further down.
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(coordinator.frameView()->capturingMode());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The border just outside the frame, the readout above it, none of them over it.
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    const QRect frame(display.topLeft() + QPoint(100, 100), QSize(200, 300));
    ASSERT_TRUE(coordinator.ring());
    const QList<QWidget *> windows = coordinator.ring()->windows();
    ASSERT_EQ(windows.size(), 5);
    // The union of the window areas. For the frame at 100, 100 of 200 × 300 its corner pixels two
    // points out, (98, 98) and (301, 401) from the display's corner, must both be covered.
    QRegion border;
    for (const QWidget *window : windows) {
        EXPECT_TRUE(window->isVisible());
        // Clicks and wheel turns pass through all but the top band, which keeps the keys.
        EXPECT_EQ(window->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput),
            window != windows.front());
        EXPECT_FALSE(window->geometry().intersects(frame));
        border += window->geometry();
    }
    EXPECT_TRUE(border.contains(frame.adjusted(-2, -2, 2, 2).topLeft()));
    EXPECT_TRUE(border.contains(frame.adjusted(-2, -2, 2, 2).bottomRight()));
    // The 2 is the border and the 6 a gap; the last 1 is there because QRect::bottom is the last
    // row inside. With the frame's top at 100 the readout ends at row 91, the gap is 92 to 97 and
    // the border 98 to 99.
    EXPECT_EQ(windows.last()->geometry().bottom(), frame.top() - 2 - 6 - 1);
    EXPECT_FALSE(coordinator.controller()->geometry().intersects(coordinator.ring()->outerRect()));

    // The frame ends 100 + 300 = 400 points below the top, so its lower edge is 600 - 400 = 200
    // points above the bottom, which is the y expected next.
    ASSERT_TRUE(nextGrab(1));
    // In global points, y up from the bottom of the 600-point display.
    EXPECT_EQ(grabs.rects.front(), QRectF(display.x() + 100, display.height() - 400, 200, 300));

    QTest::keyClick(coordinator.frameView(), Qt::Key_Escape);
    EXPECT_FALSE(coordinator.ring());
    // Windows released with deleteLater live until their deferred deletion is handled, so it is
    // forced here before the remaining top-level widgets are examined.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible());
}

// A frame drawn where the panel stands: the panel moves beside it as the capture starts, so it is
// never in the grabs.
TEST_F(ScrollingCapture, PanelMovesOffAFrameDrawnOverIt)
{
    begin();
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    ScrollControllerPanel *panel = coordinator.controller();
    // On a display 800 points wide this spans x 300 to 700, and the panel starts at 800 - 190 - 28
    // = 582. The assertion below makes sure the overlap really exists, as the test would prove
    // nothing without it.
    const QRectF frame(display.width() - 500, 20, 400, 400);
    ASSERT_TRUE(panel->geometry().intersects(frame.toRect().translated(display.topLeft())));
    drawFrame(frame);
    QTest::keyClick(coordinator.frameView(), Qt::Key_Return);
    ASSERT_TRUE(coordinator.isCapturing());
    // Checked against the ring's outer rectangle, which is larger than the frame, so the panel
    // clears the border too.
    EXPECT_FALSE(panel->geometry().intersects(coordinator.ring()->outerRect()));
    EXPECT_TRUE(display.contains(panel->geometry()));
    EXPECT_EQ(panel->size(), QSize(190, 210));
}

TEST_F(ScrollingCapture, TicksWhileAGrabRunsAreSkipped)
{
    begin();
    drawFrame(QRectF(100, 100, 200, 300));
    QTest::keyClick(coordinator.frameView(), Qt::Key_Return);
    ASSERT_TRUE(nextGrab(1));
    EXPECT_TRUE(coordinator.isGrabBusy());
    // Three more ticks pass while the first grab is still out.
    QTest::qWait(3 * ScrollingCaptureCoordinator::kGrabIntervalMs + 100);
    EXPECT_EQ(grabs.rects.size(), 1u);

    // A grab that brings nothing back is skipped; the next tick tries again.
    grabs.deliver(std::nullopt);
    // An empty grab must still clear the busy state; otherwise later ticks would be skipped for
    // good.
    EXPECT_FALSE(coordinator.isGrabBusy());
    ASSERT_TRUE(nextGrab(2));
    EXPECT_EQ(coordinator.stitcher().frameCount(), 0);
}

TEST_F(ScrollingCapture, PanelCountsScreensAndPreviewsTheStitchedImage)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 200, 2000);
    begin();
    drawFrame(QRectF(100, 100, 200, 300));
    QTest::keyClick(coordinator.frameView(), Qt::Key_Return);
    ScrollControllerPanel *panel = coordinator.controller();
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(nextGrab(size_t(frame) + 1));
        // Each frame starts 100 rows further down, so the stitched height goes 300, 400, 500.
        grabs.deliver(document.copy(0, frame * 100, 200, 300));
    }
    EXPECT_EQ(panel->countLabel()->text(), QStringLiteral("screens: 3"));
    ASSERT_TRUE(panel->previewView()->image());
    EXPECT_EQ(panel->previewView()->image()->size(), QSize(200, 500));

    // Done delivers the stitched rows; a scale-1 display makes a point of every pixel.
    QTest::mouseClick(panel->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(result);
    EXPECT_TRUE(sameRows(result->image, document.copy(0, 0, 200, 500)));
    // Handed over without copying the stitched rows.
    EXPECT_EQ(result->image.constBits(), coordinator.stitcher().stitched()->constBits());
    EXPECT_EQ(result->backingScale, 1);
    // Points are pixels divided by the backing scale, so 200 × 500 stays as it is here.
    EXPECT_EQ(result->pointSize(), QSizeF(200, 500));
    EXPECT_FALSE(result->sourceRect);
    EXPECT_FALSE(coordinator.isActive());
}

TEST_F(ScrollingCapture, CountLabelTellsWhenTheCapIsReached)
{
    // A first frame as tall as the cap.
    const QImage document = ScrollDocument::make(Content::randomGrey, 4, 20100);
    begin();
    drawFrame(QRectF(100, 100, 200, 300));
    QTest::keyClick(coordinator.frameView(), Qt::Key_Return);
    ASSERT_TRUE(nextGrab(1));
    grabs.deliver(document.copy(0, 0, 4, 19990));
    ASSERT_TRUE(nextGrab(2));
    // Stitched in full, the two frames would be 100 + 19990 = 20090 rows. The cap cuts the second
    // one short, yet it still counts, which is why the label says two screens.
    grabs.deliver(document.copy(0, 100, 4, 19990));
    EXPECT_TRUE(coordinator.stitcher().reachedCap());
    EXPECT_EQ(coordinator.controller()->countLabel()->text(),
        QStringLiteral("screens: 2 · max height reached"));
    // Grabs go on, and the stitcher ignores them.
    ASSERT_TRUE(nextGrab(3));
}

TEST_F(ScrollingCapture, DoneBeforeAnyFrameDeliversNothing)
{
    begin();
    drawFrame(QRectF(100, 100, 200, 300));
    QTest::keyClick(coordinator.frameView(), Qt::Key_Return);
    QTest::mouseClick(coordinator.controller()->primaryButton(), Qt::LeftButton);
    // The callback still comes exactly once, so a caller waiting for the end is not left hanging.
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result);
}

// A grab still out when the capture ends is never stitched: not into the ended capture, and not
// into the next one, whose own grabs it must not disturb either.
TEST_F(ScrollingCapture, GrabFinishingAfterTheEndIsDropped)
{
    const QImage document = ScrollDocument::make(Content::randomGrey, 200, 2000);
    begin();
    drawFrame(QRectF(100, 100, 200, 300));
    QTest::keyClick(coordinator.frameView(), Qt::Key_Return);
    ASSERT_TRUE(nextGrab(1));
    QTest::keyClick(coordinator.frameView(), Qt::Key_Escape);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result);
    EXPECT_FALSE(coordinator.isActive());
    QTest::qWait(ScrollingCaptureCoordinator::kGrabIntervalMs * 2);
    EXPECT_EQ(grabs.rects.size(), 1u);

    begin();
    drawFrame(QRectF(100, 100, 200, 300));
    QTest::keyClick(coordinator.frameView(), Qt::Key_Return);
    // The total is 2 because the ended capture's request is still unanswered. Two promises are now
    // pending, with the old one in front.
    ASSERT_TRUE(nextGrab(2));
    grabs.deliver(document.copy(0, 900, 200, 300)); // the old capture's grab
    EXPECT_EQ(coordinator.stitcher().frameCount(), 0);
    // The old grab's completion must not clear the new capture's busy state, or the next tick
    // would send a second request beside the one in flight.
    EXPECT_TRUE(coordinator.isGrabBusy());
    grabs.deliver(document.copy(0, 0, 200, 300));
    EXPECT_EQ(coordinator.stitcher().frameCount(), 1);

    ASSERT_TRUE(nextGrab(3));
    QTest::mouseClick(coordinator.controller()->primaryButton(), Qt::LeftButton);
    grabs.deliver(document.copy(0, 100, 200, 300)); // after Done
    ASSERT_TRUE(result);
    // Had the late frame been added, the image would be 400 rows high.
    EXPECT_TRUE(sameRows(result->image, document.copy(0, 0, 200, 300)));
}

// Two displays on the offscreen platform, as in the region selection's tests: "left" at scale 1
// (primary, 800 × 600) and "right" at scale 2 (1000 × 700) to its right.
TEST(ScrollingCaptureTwoDisplays, RunsOnTwoOffscreenDisplays)
{
    // Runs the tests matching the filter in a child process; the variable named here is what the
    // test below looks for, so it skips itself in an ordinary run.
    EXPECT_TRUE(runTestsOnTwoDisplays("ScrollingCaptureOnTwoDisplays.*", "QUILLET_TWO_DISPLAYS"));
}

TEST(ScrollingCaptureOnTwoDisplays, RunsOnTheDisplayUnderThePointerAtItsScale)
{
    if (!qEnvironmentVariableIsSet("QUILLET_TWO_DISPLAYS"))
        GTEST_SKIP() << "runs in the child of ScrollingCaptureTwoDisplays";
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen *right = QGuiApplication::screens()[1];

    // Comes before the coordinator for the same reason as in the fixture: the grabber points into
    // it.
    FakeGrabs grabs;
    ScrollingCaptureCoordinator coordinator;
    coordinator.setFrameGrabber(grabs.grabber());
    std::optional<ScreenshotImage> result;
    // The right display covers x 800 to 1799, so the pointer is on it when begin picks the
    // display.
    QCursor::setPos(1200, 300);
    coordinator.begin([&](std::optional<ScreenshotImage> image) { result = std::move(image); });
    ASSERT_TRUE(coordinator.isActive());
    EXPECT_EQ(coordinator.overlayWindow()->geometry(), right->geometry());
    EXPECT_EQ(coordinator.controller()->geometry().topLeft(), QPoint(1800 - 190 - 28, 90));
    EXPECT_EQ(coordinator.backingScale(), 2);

    ScrollFrameView *view = coordinator.frameView();
    // Positions are local to the view, which sits on the display starting at x 800: the global x
    // is 800 + 100 = 900. The y is measured from the primary display's height, 600 - 400 = 200;
    // the right display's own 700 would give 300.
    for (auto [type, at] : { std::pair { QEvent::MouseButtonPress, QPointF(100, 100) },
             std::pair { QEvent::MouseMove, QPointF(300, 400) },
             std::pair { QEvent::MouseButtonRelease, QPointF(300, 400) } }) {
        QMouseEvent event(type, at, view->mapToGlobal(at),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !grabs.rects.empty(); }));
    // Global points, y up from the primary display's bottom edge at 600.
    EXPECT_EQ(grabs.rects.front(), QRectF(900, 200, 200, 300));

    // 3000 × 12000 pixels at scale 2 are 1500 × 6000 points.
    grabs.deliver(ScrollDocument::make(ScrollDocument::Content::period50, 3000, 12000));
    QTest::mouseClick(coordinator.controller()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(result);
    // The image keeps its size in pixels; the scale shows in the point size and the device pixel
    // ratio.
    EXPECT_EQ(result->image.size(), QSize(3000, 12000));
    EXPECT_EQ(result->backingScale, 2);
    EXPECT_EQ(result->pointSize(), QSizeF(1500, 6000));
    EXPECT_EQ(result->image.devicePixelRatio(), 2);
    // constBits does not detach, so equal pointers mean shared pixel data: the ratio was applied
    // without duplicating the large image.
    EXPECT_EQ(result->image.constBits(), coordinator.stitcher().stitched()->constBits());
    EXPECT_FALSE(result->sourceRect);
}
