/*
 * Drives the capture, timed-snap and import entries of CaptureCoordinator with its services
 * replaced by lambdas, then checks what the window was told, what was logged and which alerts
 * appeared. A test calls an entry and plays the outside world by hand: select() or
 * cancelSelection() answers the selection, and PendingCapture::finish() answers the capture tool.
 * The fake window and the service lambdas write into one journal, so comparing that single list
 * proves the order across both. Continuations may be queued, so settle() or waitUntil() usually
 * stands between an action and its checks. The last tests cover the countdown's state machine and
 * panel, a real child process as the tool, and a run with two displays.
 */
#include "App/CaptureCoordinatorTesting.h"

#include "Quillet/App/CountdownPanel.h"
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Settings/UserPreferences.h"

#include "Capture/CaptureTesting.h"
#include "Support/ChildTestRun.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPromise>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>

// The coordinator against a fake window and scripted captures and selections: the order of the
// window's moves, the operation records and their end lines, tokens, fallbacks and imports.

namespace {

using SelectionResult = SelectionCoordinator::SelectionResult;

// A successful outcome without a source rectangle. The size is in pixels, so the default 40 × 30
// at scale 2 is a picture of 20 × 15 points.
CaptureOutcome picture(QSize pixels = { 40, 30 }, double scale = 2.0)
{
    QImage image(pixels, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    image.setDevicePixelRatio(scale);
    return ScreenshotImage { image, scale, std::nullopt };
}

CaptureOutcome failed(CaptureError error)
{
    return CaptureOutcome::failure(CaptureFailure(error));
}

// A capture the test finishes when it chooses; until then it is in flight.
class PendingCapture
{
public:
    // Counts the run and opens a fresh promise for it. With scripted set the run is over before
    // the caller gets the future, so the caller's continuation meets a finished result; otherwise
    // the future stays open until finish().
    QFuture<CaptureOutcome> start()
    {
        ++calls;
        m_promise = std::make_unique<QPromise<CaptureOutcome>>();
        m_promise->start();
        if (scripted) {
            finish(*scripted);
        }
        // finish() moves the promise away, so after a scripted run there is no promise left to
        // ask; the ready future is built from the outcome that finish() stored in last.
        return m_promise ? m_promise->future() : QtFuture::makeReadyFuture(*last);
    }
    // Ends the run in flight. Calling it when nothing runs fails the test and returns without
    // touching anything, which also catches a coordinator that did not start the expected capture.
    void finish(CaptureOutcome outcome)
    {
        ASSERT_TRUE(m_promise) << "no capture is running";
        last = outcome;
        // The promise leaves the member before the result is published, so running() is already
        // false when continuations run, and one that starts this capture again gets a promise of
        // its own that is not wiped afterwards.
        auto promise = std::move(m_promise);
        QFuture<CaptureOutcome> future = promise->future();
        promise->addResult(outcome);
        promise->finish();
        m_future = future;
    }
    bool running() const { return m_promise != nullptr; }

    // Counts starts, not finishes, so a test can prove that a capture was not begun; one that
    // reuses the object across cases sets it back to zero itself.
    int calls = 0;
    // Finishes every run at once with this, when set.
    std::optional<CaptureOutcome> scripted;
    // The outcome of the latest finish(); start() reads it back when a scripted run has already
    // ended.
    std::optional<CaptureOutcome> last;

private:
    // Non-null exactly while a capture is in flight, which is what running() reports.
    std::unique_ptr<QPromise<CaptureOutcome>> m_promise;
    QFuture<CaptureOutcome> m_future;
};

// Fixture with one coordinator attached to a fake window. The lambdas in SetUp() read the members
// below at the moment they are called, so a test may change overlaysGone, frames or chosenFile
// halfway through a capture and the next call sees the new value.
class CaptureCoordinatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        coordinator.attachMainWindow(&window);
        // A reference to the coordinator's own table, not a copy: what is assigned here, or later
        // by a single test, is what the coordinator calls.
        CaptureCoordinator::Services &s = coordinator.services();
        s.captureRegionViaSystem = [this] {
            journal().append(QStringLiteral("systemSelector"));
            return systemSelector.start();
        };
        s.captureFullScreenViaSystem = [this] {
            journal().append(QStringLiteral("fullScreen"));
            return fullScreen.start();
        };
        s.captureWindowViaSystem = [this] {
            journal().append(QStringLiteral("window"));
            return windowGrab.start();
        };
        s.captureTimedSnapViaSystem = [this](int delay) {
            journal().append(QStringLiteral("systemTimer %1").arg(delay));
            // Visibility is sampled inside the call, because by the time the test body looks again
            // the panel may have been opened or closed.
            panelShownDuringSystemTimer = visiblePanel() != nullptr;
            return systemTimer.start();
        };
        s.captureRegionAt = [this](const QRectF &rect, QScreen *) {
            journal().append(QStringLiteral("grab %1,%2 %3x%4")
                                 .arg(rect.x())
                                 .arg(rect.y())
                                 .arg(rect.width())
                                 .arg(rect.height()));
            panelShownDuringGrab = visiblePanel() != nullptr;
            return rectangleGrab.start();
        };
        // The selection stays open after this returns. Keeping the completion is all that happens,
        // and the test decides later whether a rectangle or a cancel comes back.
        s.beginSelection = [this](SelectionCoordinator::Completion completion) {
            journal().append(QStringLiteral("select"));
            selectionCompletion = std::move(completion);
        };
        // Cancelling with no selection open does nothing. The slot is emptied before the
        // completion runs, so a completion that begins a new selection can store its own without
        // it being overwritten.
        s.cancelSelection = [this] {
            if (selectionCompletion)
                std::exchange(selectionCompletion, nullptr)(std::nullopt);
        };
        // Answers at once with the overlaysGone flag; a test that needs the answer to stay open
        // puts in a lambda with a promise instead.
        s.verifyOverlaysGone = [this](double timeout) {
            journal().append(QStringLiteral("verify %1").arg(timeout));
            return QtFuture::makeReadyFuture(overlaysGone);
        };
        // Records the window numbers and whether the panel was still visible when the wait began,
        // then reports success at once. A panel that is closed too late therefore shows in
        // panelShownWhenWaiting and not as a delay.
        s.waitUntilGone = [this](const std::vector<quint32> &numbers, double timeout) {
            waitedFor = numbers;
            journal().append(QStringLiteral("waitUntilGone %1").arg(timeout));
            panelShownWhenWaiting = visiblePanel() != nullptr;
            return QtFuture::makeReadyFuture(true);
        };
        s.displayFrames = [this] { return frames; };
        s.beginScrolling = [this](CaptureCoordinator::ScrollingCompletion completion) {
            journal().append(QStringLiteral("scroll"));
            scrollCompletion = std::move(completion);
        };
        s.isScrollingActive = [this] { return scrollActive; };
        s.showAlert = [this](const CaptureCoordinator::Alert &alert) {
            journal().append(QStringLiteral("alert ") + alert.message);
            alerts.push_back(alert);
        };
        // Both panels give the same chosenFile; an empty optional plays the user cancelling the
        // dialog.
        s.showImageOpenPanel = [this] { return chosenFile; };
        s.showPDFOpenPanel = [this] { return chosenFile; };
    }

    // The clipboard belongs to the application, not to the fixture, so what a paste test put there
    // would otherwise still be present in the next test.
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // The window's own list, which the service lambdas also append to; that sharing is what gives
    // window calls and service calls one common order.
    QStringList &journal() { return window.journal; }

    // Looks the panel up by object name among the top-level widgets and so does not depend on what
    // countdownPanel() reports. A panel that exists but is hidden counts as absent.
    static QWidget *visiblePanel()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("countdownPanel") && widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    // Lets queued continuations run.
    static void settle(int milliseconds = 20) { QTest::qWait(milliseconds); }

    // Completes the open selection with a rectangle and no screen. With the default null image the
    // coordinator has to grab the rectangle itself; a non-null one is the picture already cut out
    // by the overlay. The wait at the end lets queued continuations run, so the caller sees the
    // state after the selection.
    void select(QRectF rect = { 100, 200, 300, 150 }, QImage framed = {})
    {
        // A failed ASSERT leaves this helper, not the test that called it; the test goes on with
        // its following lines and reports more failures.
        ASSERT_TRUE(selectionCompletion) << "no selection is running";
        std::exchange(selectionCompletion, nullptr)(SelectionResult { rect, nullptr, framed });
        settle();
    }
    // Completes the selection with an empty optional, which is how the coordinator learns that the
    // user gave up.
    void cancelSelection()
    {
        ASSERT_TRUE(selectionCompletion) << "no selection is running";
        std::exchange(selectionCompletion, nullptr)(std::nullopt);
        settle();
    }

    // The key goes to a throwaway widget instead of the countdown panel, so the cancel has to come
    // from something that notices key presses whichever widget receives them.
    static void pressEscape()
    {
        QWidget target;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&target, &press);
    }

    // Members are built in this order and destroyed in reverse. The temporary defaults and the log
    // are in place before the coordinator exists, and the window outlives the coordinator that was
    // given its address.
    TemporaryDefaults defaults;
    CoordinatorLog log;
    FakeCaptureReceiver window;
    CaptureCoordinator coordinator;

    PendingCapture systemSelector, fullScreen, windowGrab, systemTimer, rectangleGrab;
    // Empty while no selection is open; select() and cancelSelection() rely on that to tell a
    // missing selection from a running one.
    SelectionCoordinator::Completion selectionCompletion;
    CaptureCoordinator::ScrollingCompletion scrollCompletion;
    bool scrollActive = false;
    bool overlaysGone = true;
    // One display of 1920 × 1080 until a test replaces it, for example to make a display shrink
    // during a countdown.
    QList<QRectF> frames { QRectF(0, 0, 1920, 1080) };
    std::vector<quint32> waitedFor;
    bool panelShownDuringGrab = false;
    bool panelShownWhenWaiting = false;
    bool panelShownDuringSystemTimer = false;
    std::vector<CaptureCoordinator::Alert> alerts;
    std::optional<QString> chosenFile;
};

} // namespace

// The plain path of a region capture. The load token is taken before anything else, so that a load
// arriving during the selection or the grab can be recognised, and the grab waits for the overlays
// to be verified gone so that they are not in the picture.
TEST_F(CaptureCoordinatorTest, ARegionOnTheOwnOverlayFadesOutSelectsGrabsAndLandsWithTheFadeIn)
{
    coordinator.captureRegion();
    // Already true before the event loop has run: the capture is claimed inside the call itself,
    // which leaves no gap for a second entry.
    EXPECT_TRUE(coordinator.isCaptureInFlight());
    select({ 100, 200, 300, 150 });
    rectangleGrab.finish(picture());
    settle();

    EXPECT_EQ(journal(),
        QStringList({ "issueLoadToken", "fadeOut", "select", "verify 1", "grab 100,200 300x150",
            "prepare", "load token=1 capture=1", "fadeIn" }));
    EXPECT_FALSE(coordinator.isCaptureInFlight());
    EXPECT_EQ(log.endLines(), QStringList({ "1 region ok" }));
    EXPECT_TRUE(log.contains("captureRegion invoked"));
}

// When the selection brings its picture along there is nothing left to grab. The note lands first
// and the wait for the overlays only holds back the window's return, so a teardown that times out
// costs neither the note nor an alert.
TEST_F(CaptureCoordinatorTest, AFramedRegionLandsAtOnceAndTheWindowReturnsOnceTheOverlaysAreGone)
{
    QImage framed(600, 300, QImage::Format_RGB32);
    framed.fill(QColor(10, 200, 30));
    framed.setDevicePixelRatio(2);
    for (const bool gone : { true, false }) {
        SCOPED_TRACE(gone ? "overlays gone" : "teardown timed out");
        journal().clear();
        // Held open by the test, so that the journal can be checked between the landing and the
        // end of the teardown.
        QPromise<bool> teardown;
        teardown.start();
        // The lambda refers to this iteration's promise and must not be called after the iteration
        // ends; the next pass, and the code after the loop, put in another.
        coordinator.services().verifyOverlaysGone = [&](double timeout) {
            journal().append(QStringLiteral("verify %1").arg(timeout));
            return teardown.future();
        };
        coordinator.captureRegion();
        select({ 100, 200, 300, 150 }, framed);

        // The note is in before the overlays are known to be gone; no tool runs.
        EXPECT_EQ(journal(),
            QStringList({ "issueLoadToken", "fadeOut", "select", "prepare",
                "load token=" + QString::number(window.counter) + " capture=1", "verify 1" }));
        ASSERT_FALSE(window.landings.empty());
        const ScreenshotImage &shot = window.landings.back().screenshot;
        // The same pixels come through unscaled. 600 × 300 pixels at scale 2 make 300 × 150
        // points, which is the size of the selected rectangle, and that rectangle is kept as the
        // source.
        EXPECT_EQ(shot.image, framed);
        EXPECT_EQ(shot.backingScale, 2);
        EXPECT_EQ(shot.sourceRect, QRectF(100, 200, 300, 150));
        EXPECT_EQ(shot.pointSize(), QSizeF(300, 150));
        // The note has landed but the capture is not over: the window is still faded out, and a
        // new capture must wait until it is back.
        EXPECT_TRUE(coordinator.isCaptureInFlight());

        teardown.addResult(gone);
        teardown.finish();
        settle();
        EXPECT_EQ(journal().last(), "fadeIn");
        EXPECT_FALSE(coordinator.isCaptureInFlight());
        EXPECT_TRUE(alerts.empty());
    }
    EXPECT_EQ(log.endLines(), QStringList({ "1 region ok", "2 region ok" }));

    // A load while the user drags makes the framed note stale: it is dropped, the window stays.
    journal().clear();
    // Takes the place of the lambda whose promise went out of scope with the loop; calling that
    // one here would use a destroyed object.
    coordinator.services().verifyOverlaysGone
        = [](double) { return QtFuture::makeReadyFuture(true); };
    coordinator.captureRegion();
    coordinator.openBlankCanvas();
    select({ 100, 200, 300, 150 }, framed);
    EXPECT_EQ(log.endLines().last(), "3 region stale_dropped");
    EXPECT_FALSE(journal().contains("prepare"));
    EXPECT_FALSE(coordinator.isCaptureInFlight());
}

// The selection is left open to keep one capture in flight while each of the other entries is
// tried. A refused entry may log its call but must not take a token, move the window or use up an
// operation number.
TEST_F(CaptureCoordinatorTest, EveryCaptureEntryIsIgnoredWhileOneIsInFlight)
{
    coordinator.captureRegion();
    ASSERT_TRUE(selectionCompletion);
    const QStringList before = journal();

    coordinator.captureRegion();
    coordinator.captureFullScreen();
    coordinator.captureWindow();
    coordinator.captureTimedSnap();
    coordinator.captureScrolling();
    settle(400);

    EXPECT_EQ(journal(), before);
    EXPECT_EQ(coordinator.lastOperationID(), 1);
    const QStringList lines = log.all();
    // Two lines, one for the accepted call and one for the refused call: the entry is logged
    // before the check that turns it away. The timed entry reports 5, the delay that applies when
    // none is stored.
    EXPECT_EQ(lines.count("captureRegion invoked"), 2);
    for (const char *entry : { "captureFullScreen invoked", "captureWindow invoked",
             "captureTimedSnap invoked (delay=5)", "captureScrolling invoked" })
        EXPECT_EQ(lines.count(QString::fromLatin1(entry)), 1) << entry;
    // Refused entries get no end line either, and the first capture has not ended yet, so the list
    // is still empty.
    EXPECT_EQ(log.endLines(), QStringList());

    cancelSelection();
    EXPECT_EQ(log.endLines(), QStringList({ "1 region cancelled" }));
    EXPECT_EQ(journal().last(), "fadeIn");
    // The next one is accepted at once.
    coordinator.captureRegion();
    EXPECT_EQ(coordinator.lastOperationID(), 2);
}

// Follows a region capture through each way the overlay path can end badly. A missing file counts
// as the user's cancel and ends there; the other rows start the system's selector as a second
// operation, with an end line of its own.
TEST_F(CaptureCoordinatorTest, OverlayFailuresEndTheirOwnWayAndOnlyRealFailuresFallBack)
{
    struct Case
    {
        const char *name;
        bool overlaysGone;
        // Left empty for the overlay timeout, where no grab is started and finish() would fail for
        // want of a running capture.
        std::optional<CaptureOutcome> grab;
        QString outcome;
        QString reason; // empty: no fallback
    };
    const Case cases[] = {
        { "overlays still on screen", false, std::nullopt, "teardown_timeout",
            "overlay teardown timed out" },
        { "grab wrote no file", true, failed(CaptureCancelled {}), "cancelled", "" },
        { "watchdog", true, failed(CaptureWatchdogExpired {}), "watchdog_kill",
            "screencapture watchdog expired" },
        { "not an image", true, failed(CaptureNoImage {}), "fallback", "noImage" },
        { "tool exited non-zero", true, failed(CaptureSubprocessFailed { 3 }), "fallback",
            "subprocessFailed(3)" },
        { "tool did not start", true,
            CaptureOutcome::failure(CaptureLaunchError { "No such file or directory" }), "fallback",
            "No such file or directory" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A log opened per case holds what was written since it was made, so its end lines are
        // this case's alone, while the fixture's log keeps collecting across the loop.
        CoordinatorLog caseLog;
        journal().clear();
        alerts.clear();
        overlaysGone = c.overlaysGone;
        // Read from the coordinator because the cases use different amounts: the first takes 1 and
        // its fallback 2, the cancelled grab takes 3, and the watchdog case therefore starts at 4.
        const int firstID = coordinator.lastOperationID() + 1;

        coordinator.captureRegion();
        select();
        if (c.grab)
            rectangleGrab.finish(*c.grab);
        settle();

        const QString first = QStringLiteral("%1 region %2").arg(firstID).arg(c.outcome);
        if (c.reason.isEmpty()) {
            EXPECT_EQ(caseLog.endLines(), QStringList({ first }));
            EXPECT_EQ(journal().last(), "fadeIn");
            EXPECT_FALSE(coordinator.isCaptureInFlight());
            EXPECT_TRUE(alerts.empty());
            continue;
        }
        // The fallback keeps the capture in flight, tells the user and runs the system's
        // selector under the first operation's token.
        EXPECT_TRUE(coordinator.isCaptureInFlight());
        EXPECT_TRUE(caseLog.contains("falling back to system selector (" + c.reason + ")"));
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "Capture failed. Falling back to the system selector");
        EXPECT_EQ(alerts[0].informativeText, "Drag to select a region with the system crosshair.");
        ASSERT_TRUE(systemSelector.running());
        EXPECT_FALSE(journal().contains("fadeIn"));
        systemSelector.finish(picture());
        settle();
        EXPECT_EQ(caseLog.endLines(),
            QStringList({ first, QStringLiteral("%1 region-fallback ok").arg(firstID + 1) }));
        // Checks the tail alone, since what comes before it differs by case: the overlay timeout
        // has no grab entry.
        EXPECT_EQ(journal().mid(journal().size() - 3),
            QStringList({ "prepare", QStringLiteral("load token=%1 capture=1").arg(window.counter),
                "fadeIn" }));
        EXPECT_FALSE(coordinator.isCaptureInFlight());
    }
    // The line is written in an earlier case and is found here because this log has been open
    // since the fixture was built.
    EXPECT_TRUE(log.contains("captureRegionAt failed: subprocessFailed(3) — falling back"));
}

// When the system's selector fails as well, the capture ends as an error with a warning instead of
// starting the selector again, which could otherwise go round without end.
TEST_F(CaptureCoordinatorTest, TheFallbackIsNotFollowedByAnother)
{
    // Scripted, so the grab started within select() fails at once and the fallback is already
    // running when select() returns.
    rectangleGrab.scripted = failed(CaptureNoImage {});
    coordinator.captureRegion();
    select();
    systemSelector.finish(failed(CaptureSubprocessFailed { 2 }));
    settle();

    EXPECT_EQ(log.endLines(), QStringList({ "1 region fallback", "2 region-fallback error" }));
    // The first alert announces the fallback and the second reports its failure.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, "Capture failed");
    EXPECT_EQ(alerts[1].style, CaptureCoordinator::Alert::Style::warning);
    EXPECT_EQ(alerts[1].informativeText,
        localizedDescription(CaptureFailure(CaptureError(CaptureSubprocessFailed { 2 }))));
    EXPECT_EQ(systemSelector.calls, 1);
    EXPECT_FALSE(coordinator.isCaptureInFlight());
}

// With the preference set there is no overlay to make room for, so the journal goes from the token
// straight to the selector with no fadeOut. The closing fadeIn is still sent in each case, and on
// a failure it precedes the alert.
TEST_F(CaptureCoordinatorTest, WithTheSystemSelectorTheWindowStaysWhereItIs)
{
    UserDefaults::standard().setBool(UserPreferences::Key::useSystemCaptureSelector, true);
    struct Case
    {
        const char *name;
        CaptureOutcome outcome;
        QStringList tail;
        QString end;
        bool alert;
    };
    const Case cases[] = {
        { "landed", picture(), { "prepare", "load token=1 capture=1", "fadeIn" }, "ok", false },
        { "cancelled", failed(CaptureCancelled {}), { "fadeIn" }, "cancelled", false },
        { "failed", failed(CaptureSubprocessFailed { 5 }), { "fadeIn", "alert Capture failed" },
            "error", true },
    };
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorLog caseLog;
        journal().clear();
        // The fake window's counter is set back so that each case can expect token 1; the
        // operation numbers belong to the coordinator and run on, which is why id is counted
        // across the loop.
        window.counter = 0;
        coordinator.captureRegion();
        settle();
        ASSERT_TRUE(systemSelector.running());
        EXPECT_TRUE(coordinator.isCaptureInFlight());
        systemSelector.finish(c.outcome);
        settle();
        EXPECT_EQ(journal(), QStringList({ "issueLoadToken", "systemSelector" }) + c.tail);
        EXPECT_EQ(caseLog.endLines(),
            QStringList({ QStringLiteral("%1 region %2").arg(++id).arg(c.end) }));
        EXPECT_FALSE(coordinator.isCaptureInFlight());
    }
}

// The token taken at the start of the region capture is no longer the newest when the grab ends,
// so the coordinator drops the picture itself. The window hears neither prepare nor fadeIn,
// because the newer content is already on show.
TEST_F(CaptureCoordinatorTest, ALoadDuringARegionCaptureMakesItStale)
{
    coordinator.captureRegion();
    select();
    // An import (or a shared image) lands while the grab runs.
    coordinator.openBlankCanvas();
    rectangleGrab.finish(picture());
    settle();

    EXPECT_EQ(log.endLines(), QStringList({ "1 region stale_dropped" }));
    // The single landing is the blank picture, which isCapture tells apart from the grab.
    ASSERT_EQ(window.landings.size(), 1u);
    EXPECT_FALSE(window.landings[0].isCapture);
    EXPECT_FALSE(journal().contains("fadeIn"));
    EXPECT_FALSE(journal().contains("prepare"));
    EXPECT_FALSE(coordinator.isCaptureInFlight());
}

// These two captures hide the window completely instead of fading it, and show it again whatever
// the result. A watchdog kill ends as a plain error with an alert here, where a region capture
// would go on to the system's selector.
TEST_F(CaptureCoordinatorTest, FullScreenAndWindowHideFirstWaitTheirDelayAndShowAfterwards)
{
    struct Case
    {
        const char *name;
        std::function<void()> start;
        PendingCapture *capture;
        const char *kind;
        int delayMs;
    };
    const Case cases[] = {
        { "full screen", [this] { coordinator.captureFullScreen(); }, &fullScreen, "fullscreen",
            CaptureCoordinator::kFullScreenDelayMs },
        { "window", [this] { coordinator.captureWindow(); }, &windowGrab, "window",
            CaptureCoordinator::kWindowDelayMs },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const struct
        {
            CaptureOutcome outcome;
            // The first flag says whether a landing is expected, the second whether an alert is; a
            // cancel has neither.
            bool landsAndAlerts[2];
            const char *end;
        } results[] = {
            { picture(), { true, false }, "ok" },
            { failed(CaptureCancelled {}), { false, false }, "cancelled" },
            { failed(CaptureWatchdogExpired {}), { false, true }, "error" },
        };
        for (const auto &r : results) {
            SCOPED_TRACE(r.end);
            CoordinatorLog caseLog;
            journal().clear();
            alerts.clear();
            window.landings.clear();
            const int id = coordinator.lastOperationID() + 1;
            c.start();
            EXPECT_EQ(journal(), QStringList({ "issueLoadToken", "hide" }));
            // The window manager gets its time to take the window off screen.
            settle(c.delayMs / 2);
            // Halfway through the delay the tool must not have been started, or the window could
            // still be on screen and end up in the picture.
            EXPECT_EQ(c.capture->calls, 0);
            ASSERT_TRUE(waitUntil([&] { return c.capture->running(); }, 2000));
            EXPECT_TRUE(coordinator.isCaptureInFlight());
            c.capture->finish(r.outcome);
            settle();
            EXPECT_EQ(window.landings.size(), r.landsAndAlerts[0] ? 1u : 0u);
            EXPECT_EQ(alerts.size(), r.landsAndAlerts[1] ? 1u : 0u);
            EXPECT_TRUE(journal().contains("show"));
            EXPECT_FALSE(journal().contains("fadeIn"));
            EXPECT_EQ(caseLog.endLines(),
                QStringList({ QStringLiteral("%1 %2 %3").arg(id).arg(c.kind).arg(r.end) }));
            EXPECT_FALSE(coordinator.isCaptureInFlight());
            // The same PendingCapture serves the next result, whose check halfway through the
            // delay expects no calls.
            c.capture->calls = 0;
        }
    }
}

// Unlike a region capture, a full-screen capture is handed over even when it is stale. It carries
// its old token, the window compares that and drops the picture, and the operation ends as ok
// because the capture itself succeeded.
TEST_F(CaptureCoordinatorTest, AStaleFullScreenCaptureIsTheWindowsToDropAndStillEndsOk)
{
    coordinator.captureFullScreen();
    ASSERT_TRUE(waitUntil([&] { return fullScreen.running(); }, 2000));
    coordinator.openBlankCanvas();
    fullScreen.finish(picture());
    settle();

    // The first landing is the blank picture opened while the tool ran, the second is the late
    // capture with token 1.
    ASSERT_EQ(window.landings.size(), 2u);
    EXPECT_TRUE(window.landings[1].isCapture);
    EXPECT_EQ(window.landings[1].token, 1);
    EXPECT_TRUE(window.landings[1].dropped);
    EXPECT_EQ(log.endLines(), QStringList({ "1 fullscreen ok" }));
}

// Scrolling shares the hide and delay of the other window-hiding captures, but its result comes
// through a completion instead of a future.
TEST_F(CaptureCoordinatorTest, ScrollingCaptureLandsItsPictureOrEndsCancelled)
{
    coordinator.captureScrolling();
    EXPECT_EQ(journal(), QStringList({ "issueLoadToken", "hide" }));
    // Scrolling begins some time after the hide, so the test waits for the completion to be handed
    // over; calling it earlier would call an empty function.
    ASSERT_TRUE(waitUntil([&] { return bool(scrollCompletion); }, 2000));
    scrollCompletion(ScreenshotImage { QImage(20, 80, QImage::Format_ARGB32), 2.0, std::nullopt });
    // Checked with no wait in between: the completion lands the picture and releases the capture
    // before it returns.
    EXPECT_FALSE(coordinator.isCaptureInFlight());
    // Skips issueLoadToken, hide and scroll, the three entries written before the completion was
    // called.
    EXPECT_EQ(journal().mid(3), QStringList({ "show", "load token=1 capture=1" }));

    EXPECT_EQ(log.endLines(), QStringList({ "1 scrolling ok" }));
}

// The refusal comes before a token or an operation number is taken, which is why the capture
// accepted afterwards is number 1.
TEST_F(CaptureCoordinatorTest, ScrollingIsRefusedWhileAnOverlayOfItIsStillUp)
{
    scrollActive = true;
    coordinator.captureScrolling();
    settle(300);
    EXPECT_EQ(journal(), QStringList());
    EXPECT_EQ(coordinator.lastOperationID(), 0);
    EXPECT_FALSE(coordinator.isCaptureInFlight());

    scrollActive = false;
    coordinator.captureScrolling();
    ASSERT_TRUE(waitUntil([&] { return bool(scrollCompletion); }, 2000));
    // An empty optional stands for a scrolling capture that brought no picture; it ends as
    // cancelled and the window is still shown again.
    scrollCompletion(std::nullopt);
    EXPECT_EQ(log.endLines(), QStringList({ "1 scrolling cancelled" }));
    EXPECT_EQ(journal().last(), "show");
}

// A coordinator without a window has nobody to take a token from or hand a picture to. Each step
// must cope with that and still reach its end line, or the capture would stay in flight and block
// the next one.
TEST_F(CaptureCoordinatorTest, WithoutAWindowCapturesStillRunAndNothingStaysInFlight)
{
    CaptureCoordinator alone;
    // The copied lambdas still point at this fixture, so select() and cancelSelection() work for
    // the second coordinator too and its service calls appear in the same journal.
    alone.services() = coordinator.services();
    rectangleGrab.scripted = picture();
    alone.captureRegion();
    select();
    EXPECT_FALSE(alone.isCaptureInFlight());

    UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, 1);
    alone.captureTimedSnap();
    cancelSelection();
    EXPECT_FALSE(alone.isCaptureInFlight());
    EXPECT_EQ(alone.timedSnapState(), TimedSnapStateMachine::State::idle);
    alone.openBlankCanvas();
    EXPECT_EQ(log.endLines(), QStringList({ "1 region ok", "2 timed cancelled" }));
    for (const char *call : { "issueLoadToken", "fadeOut", "fadeIn", "prepare" })
        EXPECT_FALSE(journal().contains(call)) << call;
    EXPECT_TRUE(window.landings.empty());
}

// The window can go away before the coordinator does. After that, loads and captures must treat it
// as absent, since a call through the old address would touch freed memory.
TEST_F(CaptureCoordinatorTest, AReceiverThatIsDestroyedIsNoLongerCalled)
{
    auto gone = std::make_unique<FakeCaptureReceiver>();
    coordinator.attachMainWindow(gone.get());
    gone.reset();
    coordinator.openBlankCanvas();
    coordinator.captureFullScreen();
    ASSERT_TRUE(waitUntil([&] { return fullScreen.running(); }, 2000));
    fullScreen.finish(picture());
    settle();
    EXPECT_EQ(log.endLines(), QStringList({ "1 fullscreen ok" }));
}

// Timed snap.

TEST_F(CaptureCoordinatorTest, TheTimedDelayIsLimitedToOneToSixtySeconds)
{
    // Out-of-range values move to the nearest end, so -4 becomes 1 and 75 becomes 60. The default
    // of 5 applies when nothing is stored, not when 0 is stored, which becomes 1.
    const struct
    {
        std::optional<int> stored;
        int delay;
    } cases[] = { { std::nullopt, 5 }, { 0, 1 }, { -4, 1 }, { 1, 1 }, { 12, 12 }, { 60, 60 },
        { 75, 60 } };
    // With the system's selector the delay is passed on to the fake tool, so a value of 60 can be
    // checked without a countdown of that length.
    UserDefaults::standard().setBool(UserPreferences::Key::useSystemCaptureSelector, true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.delay);
        if (c.stored)
            UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, *c.stored);
        else
            UserDefaults::standard().removeObject(UserPreferences::Key::timedSnapDelay);
        journal().clear();
        coordinator.captureTimedSnap();
        EXPECT_TRUE(log.all().last().startsWith("captureTimedSnap invoked"));
        EXPECT_EQ(
            log.all().last(), QStringLiteral("captureTimedSnap invoked (delay=%1)").arg(c.delay));
        ASSERT_TRUE(systemTimer.running());
        EXPECT_TRUE(journal().contains(QStringLiteral("systemTimer %1").arg(c.delay)));
        // Each run has to end before the next case, since a capture in flight would turn the next
        // entry away.
        systemTimer.finish(failed(CaptureCancelled {}));
        settle();
    }
}

// Here the tool does the waiting and the coordinator shows a panel beside it. The panel is up
// before the tool starts and is closed after any alert, so the user does not lose sight of the
// capture before hearing how it ended.
TEST_F(CaptureCoordinatorTest, TheSystemTimerKeepsItsPanelUpUntilTheToolHasFinished)
{
    UserDefaults::standard().setBool(UserPreferences::Key::useSystemCaptureSelector, true);
    UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, 3);
    struct Case
    {
        const char *name;
        CaptureOutcome outcome;
        const char *end;
        bool lands;
        bool alert;
    };
    const Case cases[] = {
        { "landed", picture(), "ok", true, false },
        { "no file", failed(CaptureCancelled {}), "cancelled", false, false },
        { "watchdog", failed(CaptureWatchdogExpired {}), "error", false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorLog caseLog;
        journal().clear();
        alerts.clear();
        window.landings.clear();
        bool panelUpAtAlert = false;
        // Writes to a variable of this iteration, so it is assigned anew in each pass. It leaves
        // out the journal entry on purpose of the check further down: show has to be the last
        // journal line, also in the case with an alert.
        coordinator.services().showAlert = [&](const CaptureCoordinator::Alert &alert) {
            panelUpAtAlert = visiblePanel() != nullptr;
            alerts.push_back(alert);
        };
        const int id = coordinator.lastOperationID() + 1;
        coordinator.captureTimedSnap();
        EXPECT_TRUE(panelShownDuringSystemTimer);
        QWidget *panel = visiblePanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(
            panel->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
        // The tool's own timer does not pass through the state machine, which stays idle although
        // a timed snap is in flight.
        EXPECT_EQ(coordinator.timedSnapState(), TimedSnapStateMachine::State::idle);
        systemTimer.finish(c.outcome);
        settle();
        EXPECT_EQ(visiblePanel(), nullptr);
        EXPECT_EQ(journal().first(), "issueLoadToken");
        EXPECT_EQ(journal()[1], "hide");
        EXPECT_EQ(journal().last(), "show");
        EXPECT_EQ(window.landings.size(), c.lands ? 1u : 0u);
        EXPECT_EQ(alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_TRUE(panelUpAtAlert);
            EXPECT_EQ(alerts[0].message, "Capture failed");
        }
        EXPECT_EQ(
            caseLog.endLines(), QStringList({ QStringLiteral("%1 timed %2").arg(id).arg(c.end) }));
        EXPECT_FALSE(coordinator.isCaptureInFlight());
    }
}

// The overlay form of the timed snap: select first, count down, close the panel, wait until its
// window has left the screen, then grab. Closing and waiting come before the grab because the
// panel could otherwise be part of the picture.
TEST_F(CaptureCoordinatorTest, ATimedSnapOnTheOverlayCountsDownThenGrabsOnceThePanelIsGone)
{
    UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, 1);
    rectangleGrab.scripted = picture({ 600, 300 });
    coordinator.captureTimedSnap();
    EXPECT_EQ(coordinator.timedSnapState(), TimedSnapStateMachine::State::selecting);
    select({ 10, 20, 300, 150 });
    EXPECT_EQ(coordinator.timedSnapState(), TimedSnapStateMachine::State::counting);
    ASSERT_NE(coordinator.countdownPanel(), nullptr);
    EXPECT_EQ(coordinator.countdownPanel()->shownText(), "1");
    // Has to be read during the countdown: the panel object is gone when the snap has ended, and
    // the number is needed to check what was waited for.
    const quint32 panelWindow = coordinator.countdownPanel()->windowNumber();
    EXPECT_EQ(rectangleGrab.calls, 0);

    ASSERT_TRUE(waitUntil([&] { return !log.endLines().isEmpty(); }, 3000));
    EXPECT_EQ(log.endLines(), QStringList({ "1 timed ok" }));
    EXPECT_EQ(journal(),
        QStringList({ "issueLoadToken", "fadeOut", "select", "waitUntilGone 1",
            "grab 10,20 300x150", "prepare", "load token=1 capture=1", "fadeIn" }));
    // A number of 0 names no window to compare with, so the check on the waited-for list applies
    // to a real number alone.
    if (panelWindow != 0) {
        EXPECT_EQ(waitedFor, std::vector<quint32>({ panelWindow }));
    }
    EXPECT_FALSE(panelShownWhenWaiting);
    EXPECT_FALSE(panelShownDuringGrab);
    EXPECT_EQ(coordinator.countdownPanel(), nullptr);
    EXPECT_EQ(coordinator.timedSnapState(), TimedSnapStateMachine::State::idle);
    EXPECT_FALSE(coordinator.isCaptureInFlight());
}

// A cancelled countdown brings the window back and frees the coordinator, but writes no end line,
// unlike a cancelled selection. A display change adds an information line; Esc does not.
TEST_F(CaptureCoordinatorTest, EscOrADisplayChangeDuringTheCountdownCancelsWithoutAnEndLine)
{
    UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, 1);
    const struct
    {
        const char *name;
        std::function<void()> interrupt;
        bool infoLine;
    } cases[] = {
        { "Esc", [] { pressEscape(); }, false },
        { "display change",
            [] {
                // The signal is sent with the geometry the screen already has, so the cancel comes
                // from the notification itself and not from a comparison of sizes.
                QScreen *screen = QGuiApplication::primaryScreen();
                emit screen->geometryChanged(screen->geometry());
            },
            true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorLog caseLog;
        journal().clear();
        coordinator.captureTimedSnap();
        select();
        ASSERT_NE(visiblePanel(), nullptr);
        c.interrupt();
        settle();
        EXPECT_EQ(visiblePanel(), nullptr);
        EXPECT_EQ(coordinator.countdownPanel(), nullptr);
        EXPECT_EQ(coordinator.timedSnapState(), TimedSnapStateMachine::State::idle);
        EXPECT_FALSE(coordinator.isCaptureInFlight());
        EXPECT_EQ(journal().last(), "fadeIn");
        EXPECT_EQ(caseLog.contains("timed snap: display change during countdown — cancelling"),
            c.infoLine);
        // The countdown is over for good: nothing is grabbed when its time would have come.
        settle(1300);
        EXPECT_EQ(rectangleGrab.calls, 0);
        EXPECT_EQ(caseLog.endLines(), QStringList());
    }
    // And the next capture is accepted at once.
    coordinator.captureRegion();
    EXPECT_TRUE(coordinator.isCaptureInFlight());
}

// Three timed snaps in a row on one coordinator, each started after the last has ended: a
// cancelled selection, a rectangle that is no longer on a display, and a load that overtakes the
// snap.
TEST_F(CaptureCoordinatorTest, TimedSnapEndsThatAreNotAnImage)
{
    UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, 1);

    // The selection is cancelled.
    coordinator.captureTimedSnap();
    cancelSelection();
    EXPECT_EQ(log.endLines(), QStringList({ "1 timed cancelled" }));
    EXPECT_EQ(journal().last(), "fadeIn");
    EXPECT_EQ(coordinator.timedSnapState(), TimedSnapStateMachine::State::idle);

    // The rectangle left every display during the countdown.
    coordinator.captureTimedSnap();
    // The rectangle spans x from 1800 to 2100. On a display 1920 wide, 120 points of it are
    // visible; once the display is 1600 wide none of it is, so the snap is cancelled with an alert
    // instead of grabbing.
    select({ 1800, 100, 300, 100 });
    frames = { QRectF(0, 0, 1600, 1080) };
    ASSERT_TRUE(waitUntil([&] { return log.endLines().size() == 2; }, 3000));
    EXPECT_EQ(log.endLines().last(), "2 timed cancelled");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Timed capture cancelled");
    EXPECT_EQ(alerts[0].informativeText, "The selected area is no longer on screen.");
    EXPECT_EQ(rectangleGrab.calls, 0);
    EXPECT_FALSE(coordinator.isCaptureInFlight());
    // Restored so that the last part fails for its stale token and not for a rectangle off screen.
    frames = { QRectF(0, 0, 1920, 1080) };

    // A newer load arrived during the countdown.
    coordinator.captureTimedSnap();
    select();
    coordinator.openBlankCanvas();
    // Scripted so that a grab, if one is started, ends at once and cannot hold up the end line.
    rectangleGrab.scripted = picture();
    ASSERT_TRUE(waitUntil([&] { return log.endLines().size() == 3; }, 3000));
    EXPECT_EQ(log.endLines().last(), "3 timed stale_dropped");
    EXPECT_FALSE(coordinator.isCaptureInFlight());
}

// After a timed snap a grab without a file leads to the system's selector, whereas an untimed
// region capture takes the same outcome as the user's cancel. By then the countdown is over and
// the state machine is idle, although the capture is still in flight.
TEST_F(CaptureCoordinatorTest, AFailedTimedGrabFallsBackToTheSystemSelectorAtOnce)
{
    UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, 1);
    const struct
    {
        CaptureOutcome grab;
        const char *end;
        const char *reason;
    } cases[] = {
        { failed(CaptureWatchdogExpired {}), "watchdog_kill", "timed -R watchdog expired" },
        { failed(CaptureCancelled {}), "fallback", "timed -R failed: cancelled" },
        { failed(CaptureSubprocessFailed { 4 }), "fallback",
            "timed -R failed: subprocessFailed(4)" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        CoordinatorLog caseLog;
        const int id = coordinator.lastOperationID() + 1;
        rectangleGrab.scripted = c.grab;
        coordinator.captureTimedSnap();
        select();
        // Covers the countdown of one second as well as the failed grab that follows it.
        ASSERT_TRUE(waitUntil([&] { return systemSelector.running(); }, 3000));
        EXPECT_TRUE(
            caseLog.contains(QStringLiteral("falling back to system selector (%1)").arg(c.reason)));
        EXPECT_TRUE(coordinator.isCaptureInFlight());
        EXPECT_EQ(coordinator.timedSnapState(), TimedSnapStateMachine::State::idle);
        // Cancelling the selector ends the second operation, which has the next number and the
        // kind timed-fallback.
        systemSelector.finish(failed(CaptureCancelled {}));
        settle();
        EXPECT_EQ(caseLog.endLines(),
            QStringList({ QStringLiteral("%1 timed %2").arg(id).arg(c.end),
                QStringLiteral("%1 timed-fallback cancelled").arg(id + 1) }));
        EXPECT_FALSE(coordinator.isCaptureInFlight());
    }
}

// Imports.

namespace {

QImage drawn(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Returns the picture as file data in the named format, for putting on the clipboard under a
// matching MIME type.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Writes a one-page PDF of 200 × 100 points, red to its edges. Painter and writer are destroyed on
// return, so the file is complete before a caller opens it.
QString writePdf(const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    // In the writer's units, not in points. At its default of 1200 units per inch the page is
    // about 3333 × 1667, so the rectangle reaches past each edge.
    painter.fillRect(QRect(0, 0, 10000, 10000), Qt::red);
    return path;
}

} // namespace

// A blank picture is no capture: it lands without a token, takes no operation number and writes no
// end line.
TEST_F(CaptureCoordinatorTest, ABlankPictureIs1200By800PointsAtScaleTwo)
{
    coordinator.openBlankCanvas();
    ASSERT_EQ(window.landings.size(), 1u);
    const FakeCaptureReceiver::Landing &landing = window.landings[0];
    EXPECT_EQ(landing.screenshot.pointSize(), QSizeF(1200, 800));
    EXPECT_EQ(landing.screenshot.backingScale, 2.0);
    EXPECT_EQ(landing.screenshot.image.size(), QSize(2400, 1600));
    EXPECT_FALSE(landing.screenshot.sourceRect);
    EXPECT_EQ(landing.token, std::nullopt);
    EXPECT_FALSE(landing.isCapture);
    EXPECT_EQ(coordinator.lastOperationID(), 0);
    EXPECT_EQ(log.endLines(), QStringList());
}

// Puts several kinds of data on the clipboard and checks by size and colour which one was taken. A
// kind that cannot be decoded gives way to the next, and file URLs come after image data.
TEST_F(CaptureCoordinatorTest, PasteTakesTheFirstUsableKindInItsOrder)
{
    // Fixes the scale given to imported pictures, so the expected point sizes do not depend on the
    // display the tests run on.
    coordinator.services().importBackingScale = [] { return 2.0; };
    QTemporaryDir dir;
    const QString pngFile = dir.filePath("picture.png");
    drawn({ 30, 20 }, Qt::blue).save(pngFile);
    const QString pdfFile = writePdf(dir.filePath("page.pdf"));
    const QString textFile = dir.filePath("notes.txt");
    {
        // The inner scope closes the file, so its content is on disk before a case refers to it.
        QFile file(textFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }

    struct Case
    {
        const char *name;
        std::function<QMimeData *()> make;
        QSize pixels; // empty: nothing lands
        QRgb colour;
    };
    const Case cases[] = {
        { "image object before its data",
            [] {
                auto *data = new QMimeData;
                data->setImageData(drawn({ 12, 8 }, Qt::green));
                data->setData("image/png", encoded(drawn({ 50, 50 }, Qt::red), "PNG"));
                return data;
            },
            { 12, 8 }, qRgb(0, 255, 0) },
        { "PNG before TIFF",
            [] {
                auto *data = new QMimeData;
                // The type that should lose is set first, so the result shows the coordinator's
                // preference and not the order in which the data was added.
                data->setData("image/tiff", encoded(drawn({ 50, 50 }, Qt::red), "TIFF"));
                data->setData("image/png", encoded(drawn({ 14, 6 }, Qt::green), "PNG"));
                return data;
            },
            { 14, 6 }, qRgb(0, 255, 0) },
        { "broken PNG, then TIFF",
            [] {
                auto *data = new QMimeData;
                data->setData("image/png", "\x89PNG broken");
                data->setData("image/tiff", encoded(drawn({ 9, 9 }, Qt::green), "TIFF"));
                return data;
            },
            { 9, 9 }, qRgb(0, 255, 0) },
        { "JPEG only",
            [] {
                auto *data = new QMimeData;
                data->setData("image/jpeg", encoded(drawn({ 16, 16 }, Qt::white), "JPEG"));
                return data;
            },
            { 16, 16 }, qRgb(255, 255, 255) },
        { "data before a file",
            [pngFile] {
                auto *data = new QMimeData;
                data->setUrls({ QUrl::fromLocalFile(pngFile) });
                data->setData("image/png", encoded(drawn({ 7, 7 }, Qt::green), "PNG"));
                return data;
            },
            { 7, 7 }, qRgb(0, 255, 0) },
        { "image file",
            [pngFile] {
                auto *data = new QMimeData;
                data->setUrls({ QUrl::fromLocalFile(pngFile) });
                return data;
            },
            { 30, 20 }, qRgb(0, 0, 255) },
        { "PDF file: its first page",
            [pdfFile] {
                auto *data = new QMimeData;
                // The page of 200 × 100 points is rendered at the import scale of 2, which gives
                // 400 × 200 pixels.
                data->setUrls({ QUrl::fromLocalFile(pdfFile) });
                return data;
            },
            { 400, 200 }, qRgb(255, 0, 0) },
        { "only the first file counts",
            [textFile, pngFile] {
                auto *data = new QMimeData;
                // The second file would be a usable picture. Nothing lands because the first file
                // alone is looked at, and that one is text.
                data->setUrls({ QUrl::fromLocalFile(textFile), QUrl::fromLocalFile(pngFile) });
                return data;
            },
            {}, 0 },
        { "text only",
            [] {
                auto *data = new QMimeData;
                data->setText("hello");
                return data;
            },
            {}, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.landings.clear();
        alerts.clear();
        QMimeData *data = c.make();
        // Read before the hand-over: the clipboard takes ownership of the data, so the pointer is
        // not used afterwards.
        const QStringList types = data->formats();
        QGuiApplication::clipboard()->setMimeData(data);
        coordinator.pasteFromClipboard();
        // A PDF's page renders in a child process and lands later.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !window.landings.empty() || !alerts.empty(); }, 60000));
        EXPECT_TRUE(log.contains("paste: types=[" + types.join(", ") + "]"));
        if (c.pixels.isEmpty()) {
            EXPECT_TRUE(window.landings.empty());
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].message, "No image in clipboard");
            EXPECT_EQ(alerts[0].informativeText,
                "Copy an image or image file first, then choose Paste to Mark Up.");
            EXPECT_EQ(alerts[0].style, CaptureCoordinator::Alert::Style::informational);
            continue;
        }
        EXPECT_TRUE(alerts.empty());
        ASSERT_EQ(window.landings.size(), 1u);
        const ScreenshotImage &landed = window.landings[0].screenshot;
        EXPECT_EQ(landed.image.size(), c.pixels);
        EXPECT_EQ(landed.backingScale, 2.0);
        EXPECT_EQ(landed.pointSize(), QSizeF(c.pixels) / 2.0);
        EXPECT_FALSE(landed.sourceRect);
        // Samples the middle, away from the edges, and allows a difference of 8 per channel
        // because JPEG and the rendered PDF page need not give the colour back exactly.
        const QRgb centre = landed.image.pixel(c.pixels.width() / 2, c.pixels.height() / 2);
        EXPECT_LE(std::abs(qRed(centre) - qRed(c.colour)), 8);
        EXPECT_LE(std::abs(qGreen(centre) - qGreen(c.colour)), 8);
        EXPECT_LE(std::abs(qBlue(centre) - qBlue(c.colour)), 8);
        EXPECT_EQ(window.landings[0].token, std::nullopt);
        EXPECT_FALSE(window.landings[0].isCapture);
    }
}

// Covers both open panels. A failed load gives the same unreadable text whether the file is
// damaged, is of the wrong kind or brings its renderer down, and cancelling the panel gives
// neither a landing nor an alert.
TEST_F(CaptureCoordinatorTest, OpenPanelsLoadTheChosenFileOrSayWhyNot)
{
    QTemporaryDir dir;
    const QString pngFile = dir.filePath("picture.png");
    drawn({ 30, 20 }, Qt::blue).save(pngFile);
    const QString pdfFile = writePdf(dir.filePath("page.pdf"));
    const QString corrupt = dir.filePath("corrupt.png");
    {
        QFile file(corrupt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG\r\n\x1a\n but nothing more");
    }

    const struct
    {
        const char *name;
        bool pdf;
        std::optional<QString> chosen;
        QSize pixels;
        bool alert;
    } cases[] = {
        { "image", false, pngFile, { 30, 20 }, false },
        { "PDF", true, pdfFile, { 400, 200 }, false },
        { "cancelled", false, std::nullopt, {}, false },
        { "unreadable image", false, corrupt, {}, true },
        { "an image as a PDF", true, pngFile, {}, true },
        // It takes Qt's PDF library down: the renderer's process, never this one.
        { "a PDF the renderer dies on", true,
            QStringLiteral(QUILLET_SOURCE_DIR "/tests/Fixtures/pdf-first-page-crash.pdf"), {},
            true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window.landings.clear();
        alerts.clear();
        chosenFile = c.chosen;
        if (c.pdf)
            coordinator.openPDFFromDisk();
        else
            coordinator.openImageFromDisk();
        // After a cancelled panel there is no event to wait for, and waiting for one would run
        // into the timeout.
        if (c.chosen) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !window.landings.empty() || !alerts.empty(); }, 60000));
        }
        EXPECT_EQ(window.landings.size(), c.pixels.isEmpty() ? 0u : 1u);
        if (!c.pixels.isEmpty()) {
            EXPECT_EQ(window.landings[0].screenshot.image.size(), c.pixels);
            EXPECT_EQ(window.landings[0].token, std::nullopt);
        }
        ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(alerts[0].message, "Capture failed");
            EXPECT_EQ(alerts[0].informativeText, localizedDescription(FileLoaderError::unreadable));
        }
    }
}

namespace {

// A picture that takes the decoder a while: 8000 × 8000 pixels, as Qt's own writer makes it. One
// file for the whole run.
QString largePng()
{
    // Declared before the path, so the folder exists when the lambda below writes into it on the
    // first call.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("large.png"));
        QImage image(8000, 8000, QImage::Format_RGB32);
        image.fill(Qt::white);
        // Marks the very last pixel, so a test that finds it red knows the picture was decoded to
        // its end.
        image.setPixelColor(7999, 7999, Qt::red);
        image.save(file, "PNG");
        return file;
    }();
    return path;
}

// Empty when the file cannot be opened, so a caller that needs the content has to check for that.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each image door returns before its picture is decoded: the window is told, the event loop goes
// on (a zero-timer fires before anything lands), and the picture lands once, on this thread.
TEST_F(CaptureCoordinatorTest, ALargePictureDecodesWhileTheWindowThreadRunsAndLandsOnce)
{
    coordinator.services().importBackingScale = [] { return 2.0; };
    const QString large = largePng();
    const QByteArray largeBytes = fileBytes(large);
    ASSERT_FALSE(largeBytes.isEmpty());
    const struct
    {
        const char *name;
        std::function<void()> start;
    } doors[] = {
        { "Open Image…",
            [&] {
                chosenFile = large;
                coordinator.openImageFromDisk();
            } },
        { "pasted PNG data",
            [&] {
                auto *data = new QMimeData;
                data->setData("image/png", largeBytes);
                QGuiApplication::clipboard()->setMimeData(data);
                coordinator.pasteFromClipboard();
            } },
        { "pasted file URL",
            [&] {
                auto *data = new QMimeData;
                data->setUrls({ QUrl::fromLocalFile(large) });
                QGuiApplication::clipboard()->setMimeData(data);
                coordinator.pasteFromClipboard();
            } },
    };
    for (const auto &door : doors) {
        SCOPED_TRACE(door.name);
        window.landings.clear();
        journal().clear();
        door.start();
        // Compared directly after the entry returns, before the event loop has run: the token is
        // taken and the window told, and nothing has been decoded into it yet.
        EXPECT_EQ(journal(), QStringList({ "issueLoadToken", "opening" }));
        EXPECT_TRUE(window.landings.empty());

        bool fired = false;
        size_t landedWhenFired = 0;
        QStringList journalWhenFired;
        // Records the state at the first turn of the event loop. Had the decoding blocked this
        // thread, the picture would already be in by then, or the timer would not have fired
        // before the end.
        QTimer::singleShot(0, &window, [&] {
            fired = true;
            landedWhenFired = window.landings.size();
            journalWhenFired = journal();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return journal().contains("opened"); }, 300000));
        EXPECT_TRUE(fired);
        EXPECT_EQ(landedWhenFired, 0u);
        EXPECT_FALSE(journalWhenFired.contains("opened"));
        // Gives a second landing, if there were one, time to arrive before the count is checked.
        settle();

        ASSERT_EQ(window.landings.size(), 1u);
        const FakeCaptureReceiver::Landing &landing = window.landings[0];
        EXPECT_EQ(landing.thread, QCoreApplication::instance()->thread());
        EXPECT_EQ(landing.screenshot.image.size(), QSize(8000, 8000));
        EXPECT_EQ(landing.screenshot.image.pixelColor(7999, 7999), QColor(Qt::red));
        EXPECT_EQ(landing.token, std::nullopt);
        EXPECT_EQ(journal(),
            QStringList({ "issueLoadToken", "opening", "opened", "load token=none capture=0" }));
        EXPECT_TRUE(alerts.empty());
    }
}

// A load that begins while a picture decodes wins: the older import is dropped when it finishes,
// without an alert, and the window is told the opening ended all the same.
TEST_F(CaptureCoordinatorTest, ANewerLoadDropsAnImportThatIsStillDecoding)
{
    coordinator.services().importBackingScale = [] { return 2.0; };
    QTemporaryDir dir;
    const QString small = dir.filePath("small.png");
    drawn({ 30, 20 }, Qt::blue).save(small);
    const QString large = largePng();
    const QByteArray largeBytes = fileBytes(large);

    // The large picture is opened through a file and through the clipboard, and each newer load
    // below is tried against both.
    const std::function<void()> opens[] = {
        [&] {
            chosenFile = large;
            coordinator.openImageFromDisk();
        },
        [&] {
            auto *data = new QMimeData;
            data->setData("image/png", largeBytes);
            QGuiApplication::clipboard()->setMimeData(data);
            coordinator.pasteFromClipboard();
        },
    };
    const struct
    {
        const char *name;
        std::function<void()> newer;
        QSize lands; // empty: nothing lands
    } cases[] = {
        { "a blank picture", [&] { coordinator.openBlankCanvas(); }, { 2400, 1600 } },
        // A capture, or a note reopened from the recents, takes a token of its own.
        { "a capture's token", [&] { window.issueLoadToken(); }, {} },
        { "another import",
            [&] {
                chosenFile = small;
                coordinator.openImageFromDisk();
            },
            { 30, 20 } },
    };
    for (size_t door = 0; door < std::size(opens); ++door) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(door) + ' ' + c.name);
            window.landings.clear();
            journal().clear();
            CoordinatorLog caseLog;
            opens[door]();
            // The large import's token, read before the newer load can move the counter on; the
            // log line about the dropped import names this number.
            const int token = window.counter;
            c.newer();
            ASSERT_TRUE(QTest::qWaitFor([&] { return journal().contains("opened"); }, 300000));
            settle();
            // Also holds when the newer load is itself an import: two that overlap give the window
            // one opening and one opened between them.
            EXPECT_EQ(journal().count("opening"), 1);
            EXPECT_EQ(journal().count("opened"), 1);
            EXPECT_EQ(window.landings.size(), c.lands.isEmpty() ? 0u : 1u);
            if (!window.landings.empty())
                EXPECT_EQ(window.landings[0].screenshot.image.size(), c.lands);
            EXPECT_TRUE(caseLog.contains(
                QStringLiteral("import: dropped stale load (token %1)").arg(token)));
            EXPECT_TRUE(alerts.empty());
        }
    }
}

// The coordinator's context goes while a picture decodes: nothing is landed, nothing is told.
TEST_F(CaptureCoordinatorTest, AnImportOutlivedByItsCoordinatorNeverCompletes)
{
    // Lives outside the inner scope, so it is still there to record anything that arrives after
    // its coordinator has been destroyed.
    FakeCaptureReceiver other;
    {
        CaptureCoordinator doomed;
        doomed.services() = coordinator.services();
        doomed.attachMainWindow(&other);
        chosenFile = largePng();
        doomed.openImageFromDisk();
        EXPECT_EQ(other.journal, QStringList({ "issueLoadToken", "opening" }));
    }
    // Waits for the decoding to end, so that a completion it might post is already queued. The
    // zero-timer and settle() then give the event loop its chance to deliver it before the journal
    // is compared.
    QThreadPool::globalInstance()->waitForDone();
    bool turned = false;
    QTimer::singleShot(0, &other, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 10000));
    settle();
    EXPECT_TRUE(other.landings.empty());
    // Not even opened is sent: with the coordinator gone, the import has nobody left to report to.
    EXPECT_EQ(other.journal, QStringList({ "issueLoadToken", "opening" }));
}

// The pieces of the timed snap.

TEST(TimedSnapStateMachineTest, StepsOnlyFromTheirOwnStateAndCancelAlwaysReturnsToIdle)
{
    using State = TimedSnapStateMachine::State;
    // One row per starting state, with a flag for each step that says whether it is accepted
    // there. No flag is set for firing, which is left through finish() or cancel().
    const struct
    {
        State from;
        bool begin, selected, finished;
    } cases[] = {
        { State::idle, true, false, false },
        { State::selecting, false, true, false },
        { State::counting, false, false, true },
        { State::firing, false, false, false },
    };
    // Reaches the wanted state through the permitted steps in their order and returns a fresh
    // machine, so that no check below inherits the effect of another.
    auto machineIn = [](State state) {
        TimedSnapStateMachine machine;
        if (state != State::idle)
            machine.beginSelecting();
        if (state == State::counting || state == State::firing)
            machine.selectionCompleted();
        if (state == State::firing)
            machine.countdownFinished();
        return machine;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.from));
        ASSERT_EQ(machineIn(c.from).state(), c.from);
        {
            auto m = machineIn(c.from);
            EXPECT_EQ(m.beginSelecting(), c.begin);
            // A refused step returns false and leaves the state as it was.
            EXPECT_EQ(m.state(), c.begin ? State::selecting : c.from);
        }
        {
            auto m = machineIn(c.from);
            EXPECT_EQ(m.selectionCompleted(), c.selected);
            EXPECT_EQ(m.state(), c.selected ? State::counting : c.from);
        }
        {
            auto m = machineIn(c.from);
            EXPECT_EQ(m.countdownFinished(), c.finished);
            EXPECT_EQ(m.state(), c.finished ? State::firing : c.from);
        }
        {
            auto m = machineIn(c.from);
            m.finish();
            // finish() has no result to report; outside firing it simply changes nothing.
            EXPECT_EQ(m.state(), c.from == State::firing ? State::idle : c.from);
        }
        {
            auto m = machineIn(c.from);
            m.cancel();
            EXPECT_EQ(m.state(), State::idle);
        }
    }
}

// Watches a two-second countdown for longer than it lasts and collects each change of the text.
TEST(CountdownPanelTest, CountsDownEachSecondAndNeverShowsZero)
{
    CountdownPanel panel(2);
    EXPECT_EQ(panel.shownText(), "2");
    panel.show(QGuiApplication::primaryScreen());
    ASSERT_NE(panel.panel(), nullptr);
    EXPECT_TRUE(panel.panel()->isVisible());
    EXPECT_EQ(panel.panel()->size(), QSize(140, 140));
    QStringList seen { panel.shownText() };
    QElapsedTimer clock;
    clock.start();
    // Polling every 50 ms cannot miss a text that stands for a second, and going on to 3300 ms
    // would catch a 0 shown after the two seconds are over.
    while (clock.elapsed() < 3300) {
        QTest::qWait(50);
        if (seen.last() != panel.shownText())
            seen.append(panel.shownText());
    }
    EXPECT_EQ(seen, QStringList({ "2", "1" }));
    // The time left has gone below one second while the text still reads 1, so the text is not a
    // plain rounding down of the remaining time.
    EXPECT_LT(panel.remaining(), 1);
    panel.close();
    EXPECT_FALSE(panel.panel()->isVisible());
    // Closed for good.
    panel.show();
    EXPECT_FALSE(panel.panel()->isVisible());
}

// With a real child process standing in for the screenshot tool.

TEST_F(CaptureCoordinatorTest, ToolFailuresAreErrorsOrFallbacksNeverCancels)
{
    // Gives the real capture service a runtime folder of its own, which is inspected for leftovers
    // at the end.
    CaptureTesting::ScopedRuntimeDir runtime;
    QTemporaryDir tools;
    // A rectangle grab hangs until the watchdog ends it; the selector writes a file and fails;
    // the full screen is written, but not as a picture.
    const QString tool = CaptureTesting::writeFakeTool(tools.path(), "tool",
        // Options matched as words: a temporary folder's random name may hold "-R" or "-i".
        "case \" $* \" in\n"
        "  *' -R '*) sleep 30 ;;\n"
        "  *' -i '*) printf 'x' > \"$OUT\"; echo 'selector broke' >&2; exit 3 ;;\n"
        "  *) printf 'not a picture' > \"$OUT\" ;;\n"
        "esac");
    ASSERT_FALSE(tool.isEmpty());
    CaptureService::setToolPath(tool);
    // The tool path is shared by the whole process. The guard runs on each way out, a failed
    // ASSERT included, so later tests do not start the fake tool.
    auto restoreTool = qScopeGuard([] { CaptureService::setToolPath(QString()); });
    CaptureCoordinator::Services &s = coordinator.services();
    // Three services become the real functions; the selection and the overlay check stay scripted,
    // so no overlay is needed.
    s.captureRegionViaSystem = &CaptureService::captureRegionViaSystem;
    s.captureFullScreenViaSystem = &CaptureService::captureFullScreenViaSystem;
    s.captureRegionAt = &CaptureService::captureRegionAt;

    coordinator.captureFullScreen();
    ASSERT_TRUE(waitUntil([&] { return log.endLines().size() == 1; }, 10000));
    // The tool exits normally and leaves a file, but the file is not a picture; that is an error,
    // not a cancel.
    EXPECT_EQ(log.endLines().last(), "1 fullscreen error");

    coordinator.captureRegion();
    select({ 10, 10, 50, 40 });
    // The tool would sleep for 30 seconds and the wait allows 20, so passing means that the
    // watchdog ended it. Three end lines are due: the full screen, the region and its fallback.
    ASSERT_TRUE(waitUntil([&] { return log.endLines().size() == 3; }, 20000));
    EXPECT_EQ(log.endLines().mid(1),
        QStringList({ "2 region watchdog_kill", "3 region-fallback error" }));
    EXPECT_TRUE(log.contains("falling back to system selector (screencapture watchdog expired)"));

    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0].message, "Capture failed");
    EXPECT_EQ(alerts[0].informativeText,
        localizedDescription(CaptureFailure(CaptureError(CaptureNoImage {}))));
    EXPECT_EQ(alerts[1].message, "Capture failed. Falling back to the system selector");
    // The selector left a file and exited with 3. The exit status decides, so the file is not
    // taken for a picture.
    EXPECT_EQ(alerts[2].informativeText,
        localizedDescription(CaptureFailure(CaptureError(CaptureSubprocessFailed { 3 }))));
    EXPECT_TRUE(window.landings.empty());
    EXPECT_FALSE(coordinator.isCaptureInFlight());
    // The fake tool wrote files in two of the runs; none may stay behind in the capture folder
    // after a failure.
    EXPECT_EQ(CaptureTesting::entries(runtime.captureFolder()), QStringList());
}

// Two displays exist only on the offscreen platform's screen list, read at start: the countdown's
// placement is checked in a child of this binary started with that list.

TEST(CaptureCoordinatorTwoDisplays, TheCountdownSitsOnTheDisplayOfTheSelection)
{
    // The first argument is a test filter that picks the suite below, the second the variable
    // without which that suite skips itself.
    EXPECT_TRUE(
        runTestsOnTwoDisplays("CountdownOnTwoDisplays.*", "QUILLET_COUNTDOWN_TWO_DISPLAYS"));
}

namespace {

// The ordinary fixture with a gate in front: in a normal run its test is skipped, and in the child
// it first makes sure that there really are two displays.
class CountdownOnTwoDisplays : public CaptureCoordinatorTest
{
protected:
    void SetUp() override
    {
        // Skipping here returns before the base SetUp() has run, and the test body is then left
        // out. TearDown() still runs, which works because it touches nothing but the clipboard.
        if (!qEnvironmentVariableIsSet("QUILLET_COUNTDOWN_TWO_DISPLAYS"))
            GTEST_SKIP() << "runs in the child of CaptureCoordinatorTwoDisplays";
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        CaptureCoordinatorTest::SetUp();
    }
};

} // namespace

// The panel follows the screen named in the selection's result; shown without a screen, it goes to
// the primary one.
TEST_F(CountdownOnTwoDisplays, CentredOnTheSelectionsDisplayOrElseThePrimary)
{
    QScreen *right = QGuiApplication::screens().at(1);
    UserDefaults::standard().setInteger(UserPreferences::Key::timedSnapDelay, 2);
    coordinator.captureTimedSnap();
    ASSERT_TRUE(selectionCompletion);
    // Completed by hand because select() passes a null screen, and the screen is what matters
    // here.
    std::exchange(selectionCompletion, nullptr)(
        SelectionResult { QRectF(900, 0, 200, 100), right, {} });
    settle();
    ASSERT_NE(coordinator.countdownPanel(), nullptr);
    QWidget *panel = coordinator.countdownPanel()->panel();
    // Compared as QRectF because the integer centre is rounded: a 140 × 140 rectangle at the
    // origin has its QRect centre at 69,69 and its QRectF centre at 70,70.
    EXPECT_EQ(QRectF(panel->geometry()).center(), QRectF(right->geometry()).center());
    // Cancels the countdown, so the first panel is out of the way before the second is shown.
    pressEscape();
    settle();

    CountdownPanel primary(3);
    primary.show();
    EXPECT_EQ(QRectF(primary.panel()->geometry()).center(),
        QRectF(QGuiApplication::primaryScreen()->geometry()).center());
}
