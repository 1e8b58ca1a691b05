/*
 * Takes a region, full-screen, window or scrolling capture from the request to the picture landing
 * in the editor window. A request passes the m_captureInFlight check, takes an operation record
 * and a load token, gets the window out of the way, and goes on through timers and futures on the
 * event loop. A region goes to the own overlay first and moves to the system selector when that
 * path fails; the other kinds take one route. The callback that finishes a capture clears the flag
 * and brings the result to the window, and each operation closes through endOp().
 */
#include "Quillet/App/CaptureCoordinator.h"

#include "Quillet/App/CaptureCoordinatorPrivate.h"
#include "Quillet/App/CaptureReceiver.h"
#include "Quillet/App/CountdownPanel.h"
#include "Quillet/App/MainWindowController.h"
#include "Quillet/Capture/CaptureDisplays.h"
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Capture/ScrollControllerPanel.h"
#include "Quillet/Capture/ScrollFrameView.h"
#include "Quillet/Capture/ScrollOverlayWindow.h"
#include "Quillet/Capture/ScrollingCaptureCoordinator.h"
#include "Quillet/Capture/WindowTeardownVerifier.h"
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

// Kept outside the unnamed namespace because the import code logs to the same category. The end
// line of each operation is an info message here, so a filter that turns off info for "coord"
// hides them.
Q_LOGGING_CATEGORY(lcCoord, "coord")

namespace {

// A failure that carries no CaptureError at all also answers false, so it is handled as a real
// failure and not as the user backing out.
bool isCancelled(const CaptureFailure &failure)
{
    const std::optional<CaptureError> error = captureError(failure);
    return error && std::holds_alternative<CaptureCancelled>(*error);
}

bool isWatchdogExpired(const CaptureFailure &failure)
{
    const std::optional<CaptureError> error = captureError(failure);
    return error && std::holds_alternative<CaptureWatchdogExpired>(*error);
}

// exec() runs its own event loop until the box is closed, so timers, futures and shortcuts still
// fire meanwhile. Callers need their state in order before they get here.
void showModalAlert(const CaptureCoordinator::Alert &alert)
{
    QMessageBox box(alert.style == CaptureCoordinator::Alert::Style::warning
            ? QMessageBox::Warning
            : QMessageBox::Information,
        QStringLiteral("Quillét"), alert.message, QMessageBox::Ok);
    box.setInformativeText(alert.informativeText);
    box.exec();
}

} // namespace

CaptureCoordinator::CaptureCoordinator(QObject *parent)
    : QObject(parent)
    , m_selection(std::make_unique<SelectionCoordinator>())
    , m_scrollCapture(std::make_unique<ScrollingCaptureCoordinator>())
{
    // Comes after the initializer list has made m_selection and m_scrollCapture, as the services
    // keep raw pointers to both.
    installStandardServices();
    // The connection's context is this coordinator, so a key release after it is gone does nothing.
    auto *shortcut = new GlobalShortcut(ShortcutName::captureRegion(), this);
    connect(shortcut, &GlobalShortcut::keyUp, this, &CaptureCoordinator::captureRegion);
    // The coordinator owns the shortcut as its QObject parent; this member only points at it.
    m_regionShortcut = shortcut;
}

CaptureCoordinator::~CaptureCoordinator()
{
    // Runs while all members are still alive. Afterwards they go in reverse order of declaration,
    // so m_services, with its raw pointers, is destroyed before the objects it points at.
    tearDownCountdownUI();
}

// Fills in the real services. The lambdas hold plain pointers to the selection and scrolling
// objects, so those must not be replaced while the services are in use. Entries can be exchanged
// later through services().
void CaptureCoordinator::installStandardServices()
{
    Services &s = m_services;
    s.captureRegionViaSystem = &CaptureService::captureRegionViaSystem;
    s.captureFullScreenViaSystem = &CaptureService::captureFullScreenViaSystem;
    s.captureWindowViaSystem = &CaptureService::captureWindowViaSystem;
    s.captureTimedSnapViaSystem = &CaptureService::captureTimedSnapViaSystem;
    s.captureRegionAt = &CaptureService::captureRegionAt;
    SelectionCoordinator *selection = m_selection.get();
    s.beginSelection = [selection](SelectionCoordinator::Completion completion) {
        selection->begin(std::move(completion));
    };
    s.cancelSelection = [selection] { selection->cancel(); };
    s.verifyOverlaysGone
        = [selection](double timeout) { return selection->verifyOverlaysGone(timeout); };
    s.waitUntilGone = [](const std::vector<quint32> &numbers, double timeout) {
        return WindowTeardownVerifier::waitUntilGone(numbers, timeout);
    };
    s.displayFrames = [] {
        QList<QRectF> frames;
        for (const CaptureDisplay &display : CaptureDisplays::displays())
            frames.append(display.frame);
        return frames;
    };
    ScrollingCaptureCoordinator *scroll = m_scrollCapture.get();
    s.beginScrolling
        = [scroll](ScrollingCompletion completion) { scroll->begin(std::move(completion)); };
    s.isScrollingActive = [scroll] { return scroll->isActive(); };
    s.showAlert = &showModalAlert;
    s.showImageOpenPanel = [] { return FileLoader::showImageOpenPanel(); };
    s.showPDFOpenPanel = [] { return FileLoader::showPDFOpenPanel(); };
    // Looks the window up at each import, not once at startup. No window, a destroyed one and one
    // of another class all end as nullptr, and FileLoader picks the scale for that case.
    s.importBackingScale = [this] {
        const auto *controller = dynamic_cast<const MainWindowController *>(mainWindow());
        return FileLoader::importBackingScale(controller ? controller->window() : nullptr);
    };
}

GlobalShortcut *CaptureCoordinator::regionShortcut() const
{
    return m_regionShortcut;
}

// Keeps the receiver twice: as the interface to call and as a QPointer that notices its
// destruction. The flag is needed because a null QPointer could mean either "destroyed" or "never
// was a QObject". Attaching nullptr detaches the window, since the cast of null is null as well.
void CaptureCoordinator::attachMainWindow(CaptureReceiver *receiver)
{
    m_mainWindow = receiver;
    m_mainWindowObject = dynamic_cast<QObject *>(receiver);
    m_mainWindowIsObject = m_mainWindowObject != nullptr;
}

// Callbacks ask here again instead of keeping the pointer from the start of the capture, because
// the window may be destroyed while a timer or future is pending.
CaptureReceiver *CaptureCoordinator::mainWindow() const
{
    // A receiver that is a QObject may go away; one that is not lives as long as its owner says.
    if (m_mainWindowIsObject && !m_mainWindowObject)
        return nullptr;
    return m_mainWindow;
}

// The 0 only fills the place: the landing code compares tokens just when there is a window.
int CaptureCoordinator::issueLoadToken()
{
    CaptureReceiver *window = mainWindow();
    return window ? window->issueLoadToken() : 0;
}

CaptureCoordinator::CaptureOp CaptureCoordinator::beginOp(const QString &kind)
{
    CaptureOp op;
    // Incremented before use, so the first operation is 1 and lastOperationID() gives 0 until one
    // has begun.
    op.id = ++m_nextOperationID;
    op.started.start();
    op.kind = kind;
    return op;
}

// Only writes the log line; releasing m_captureInFlight is up to the caller. An elapsed time of
// 1234567890 ns is logged as duration=1.23.
void CaptureCoordinator::endOp(const CaptureOp &op, const QString &outcome)
{
    qCInfo(lcCoord, "capture op=%d kind=%s outcome=%s duration=%.2f", op.id, qPrintable(op.kind),
        qPrintable(outcome), double(op.started.nsecsElapsed()) / 1e9);
}

void CaptureCoordinator::captureRegion()
{
    qCInfo(lcCoord, "captureRegion invoked");
    if (m_captureInFlight)
        return;
    const CaptureOp op = beginOp(QStringLiteral("region"));
    const int token = issueLoadToken();
    // Set before control returns to the event loop, so another shortcut release during the fade or
    // the selection stops at the check above.
    m_captureInFlight = true;
    if (UserPreferences::useSystemSelector()) {
        // The system's selector runs over the editor window as it is.
        QTimer::singleShot(
            0, this, [this, op, token] { captureRegionViaSystemPath(op, token, false); });
        return;
    }

    // The window and the selection take these callbacks as plain functions without a context
    // object, so nothing disconnects them when the coordinator is destroyed. Each one checks the
    // guarded pointer itself.
    QPointer<CaptureCoordinator> self(this);
    auto select = [self, op, token] {
        if (!self)
            return;
        self->m_services.beginSelection(
            [self, op, token](std::optional<SelectionCoordinator::SelectionResult> result) {
                if (!self)
                    return;
                // The zero timer lets the selection's completion call return first, so the landing
                // does not run inside the code that reported the result.
                QTimer::singleShot(0, self,
                    [self, result, op, token] { self->completeOverlayCapture(result, op, token); });
            });
    };
    // With a window, the selection waits until the window calls back from its fade; without one it
    // starts at once.
    if (CaptureReceiver *window = mainWindow())
        window->fadeOutForCapture(select);
    else
        select();
}

void CaptureCoordinator::completeOverlayCapture(
    std::optional<SelectionCoordinator::SelectionResult> result, CaptureOp op, int token)
{
    // An empty result is the user leaving the selection. The window was faded out before the
    // overlay came up, so it has to be brought back here too.
    if (!result) {
        m_captureInFlight = false;
        if (CaptureReceiver *window = mainWindow())
            window->fadeInAfterCapture();
        endOp(op, QStringLiteral("cancelled"));
        return;
    }
    // These pixels were frozen before the choice was made, so landing them need not wait for the
    // overlays to close.
    if (!result->framed.isNull()) {
        landFramedRegion(*result, op, token);
        return;
    }
    // Nothing frozen under the rectangle: the tool grabs it once the overlays are gone.
    whenFinished(this, m_services.verifyOverlaysGone(kOverlayTeardownTimeout),
        [this, result = *result, op, token](bool gone) {
            // An overlay that is still up could be part of a live grab, so this path gives up on
            // the grab and lets the user select again.
            if (!gone) {
                endOp(op, QStringLiteral("teardown_timeout"));
                // The first operation has ended, so the second try gets its own id and clock: op=4
                // may end as teardown_timeout and op=5 run as region-fallback. The load token is
                // carried over, and m_captureInFlight stays set until the system path finishes.
                fallBackToSystemSelector(beginOp(QStringLiteral("region-fallback")), token,
                    QStringLiteral("overlay teardown timed out"));
                return;
            }
            grabSelectedRegion(result, op, token);
        });
}

void CaptureCoordinator::landFramedRegion(
    SelectionCoordinator::SelectionResult result, CaptureOp op, int token)
{
    // The note is what the user framed on the frozen screens, landed at once; only the window's
    // return waits for the overlays to be off the screen.
    ScreenshotImage screenshot;
    // Read before the image is moved out below. At a ratio of 2, an image 800 pixels wide covers
    // 400 points.
    screenshot.backingScale = result.framed.devicePixelRatio();
    screenshot.sourceRect = result.globalRect;
    screenshot.image = std::move(result.framed);
    CaptureReceiver *window = mainWindow();
    if (window && !window->isLoadTokenCurrent(token)) {
        m_captureInFlight = false;
        endOp(op, QStringLiteral("stale_dropped"));
        return;
    }
    if (window) {
        window->prepareForCaptureLanding();
        window->loadScreenshot(screenshot, token, true);
    }
    // The flag is held through this wait, so a new selection is refused while the old overlays are
    // still closing.
    whenFinished(this, m_services.verifyOverlaysGone(kOverlayTeardownTimeout), [this, op](bool) {
        // The note is in; after a timeout (logged) the window comes back all the same.
        m_captureInFlight = false;
        if (CaptureReceiver *window = mainWindow())
            window->fadeInAfterCapture();
        endOp(op, QStringLiteral("ok"));
    });
}

// Grabs the live screen under the chosen rectangle. Success and cancellation finish the capture
// and release the flag; a watchdog expiry or any other failure keeps it set and hands over to the
// system selector.
void CaptureCoordinator::grabSelectedRegion(
    SelectionCoordinator::SelectionResult result, CaptureOp op, int token)
{
    whenFinished(this, m_services.captureRegionAt(result.globalRect, result.screen),
        [this, op, token](CaptureOutcome outcome) {
            if (outcome) {
                m_captureInFlight = false;
                deliver(outcome.value(), op, token);
                return;
            }
            const CaptureFailure &failure = outcome.error();
            if (isCancelled(failure)) {
                m_captureInFlight = false;
                if (CaptureReceiver *window = mainWindow())
                    window->fadeInAfterCapture();
                endOp(op, QStringLiteral("cancelled"));
                return;
            }
            if (isWatchdogExpired(failure)) {
                endOp(op, QStringLiteral("watchdog_kill"));
                fallBackToSystemSelector(beginOp(QStringLiteral("region-fallback")), token,
                    QStringLiteral("screencapture watchdog expired"));
                return;
            }
            const QString text = rawValue(failure);
            qCWarning(lcCoord, "captureRegionAt failed: %s — falling back", qPrintable(text));
            endOp(op, QStringLiteral("fallback"));
            fallBackToSystemSelector(beginOp(QStringLiteral("region-fallback")), token, text);
        });
}

// The reason goes only to the log, while the user reads a fixed text. The alert blocks until it is
// closed, so the crosshair does not start beneath it. The operation is already running by then,
// and its logged duration includes the time the alert was open.
void CaptureCoordinator::fallBackToSystemSelector(CaptureOp op, int token, const QString &reason)
{
    qCWarning(lcCoord, "falling back to system selector (%s)", qPrintable(reason));
    m_services.showAlert({ Alert::Style::informational,
        QStringLiteral("Capture failed. Falling back to the system selector"),
        QStringLiteral("Drag to select a region with the system crosshair.") });
    QTimer::singleShot(
        0, this, [this, op, token] { captureRegionViaSystemPath(op, token, false); });
}

// The last resort for a region: a failure here is shown to the user and not retried. Pass true for
// hideWindowFirst only if the window is still in the way.
void CaptureCoordinator::captureRegionViaSystemPath(CaptureOp op, int token, bool hideWindowFirst)
{
    if (hideWindowFirst) {
        if (CaptureReceiver *window = mainWindow())
            window->hideForCapture();
    }
    whenFinished(
        this, m_services.captureRegionViaSystem(), [this, op, token](CaptureOutcome outcome) {
            if (outcome) {
                deliver(outcome.value(), op, token);
                m_captureInFlight = false;
                return;
            }
            // The window returns before the alert below, which would otherwise block with the
            // editor still out of sight.
            if (CaptureReceiver *window = mainWindow())
                window->fadeInAfterCapture();
            if (isCancelled(outcome.error())) {
                endOp(op, QStringLiteral("cancelled"));
            } else {
                endOp(op, QStringLiteral("error"));
                showError(QStringLiteral("Capture failed"), localizedDescription(outcome.error()));
            }
            // Released last, because showError() runs an event loop in which a shortcut release
            // could otherwise start another capture under the alert.
            m_captureInFlight = false;
        });
}

// Lands a picture in the order prepare, load, fade in, so the window comes back already showing
// it. Callers release m_captureInFlight themselves. Without a window the picture goes nowhere, yet
// the operation still ends as ok.
void CaptureCoordinator::deliver(const ScreenshotImage &screenshot, const CaptureOp &op, int token)
{
    CaptureReceiver *window = mainWindow();
    if (window && !window->isLoadTokenCurrent(token)) {
        endOp(op, QStringLiteral("stale_dropped"));
        return;
    }
    if (window) {
        window->prepareForCaptureLanding();
        window->loadScreenshot(screenshot, token, true);
        window->fadeInAfterCapture();
    }
    endOp(op, QStringLiteral("ok"));
}

void CaptureCoordinator::captureFullScreen()
{
    qCInfo(lcCoord, "captureFullScreen invoked");
    if (m_captureInFlight)
        return;
    captureWithSystemTool(
        QStringLiteral("fullscreen"), kFullScreenDelayMs, m_services.captureFullScreenViaSystem);
}

void CaptureCoordinator::captureWindow()
{
    qCInfo(lcCoord, "captureWindow invoked");
    if (m_captureInFlight)
        return;
    captureWithSystemTool(
        QStringLiteral("window"), kWindowDelayMs, m_services.captureWindowViaSystem);
}

// Sets the in-flight flag without testing it, so callers must check it first. The service arrives
// as a copy, so exchanging the entry in services() during the delay does not change a capture
// already requested.
void CaptureCoordinator::captureWithSystemTool(
    const QString &kind, int delayMs, std::function<QFuture<CaptureOutcome>()> capture)
{
    m_captureInFlight = true;
    const CaptureOp op = beginOp(kind);
    const int token = issueLoadToken();
    if (CaptureReceiver *window = mainWindow())
        window->hideForCapture();
    // The window manager needs a moment to take the window off screen before the grab.
    QTimer::singleShot(delayMs, this, [this, op, token, capture = std::move(capture)] {
        whenFinished(this, capture(), [this, op, token](CaptureOutcome outcome) {
            CaptureReceiver *window = mainWindow();
            if (outcome) {
                // A stale token is the window's to drop; the operation itself went well.
                if (window)
                    window->loadScreenshot(outcome.value(), token, true);
                // Needed even if the load was dropped as stale, since the window was hidden at the
                // start. Showing it after the load avoids a glimpse of the previous picture.
                if (window)
                    window->showAfterCapture();
                endOp(op, QStringLiteral("ok"));
            } else if (isCancelled(outcome.error())) {
                if (window)
                    window->showAfterCapture();
                endOp(op, QStringLiteral("cancelled"));
            } else {
                if (window)
                    window->showAfterCapture();
                endOp(op, QStringLiteral("error"));
                showError(QStringLiteral("Capture failed"), localizedDescription(outcome.error()));
            }
            m_captureInFlight = false;
        });
    });
}

void CaptureCoordinator::captureScrolling()
{
    qCInfo(lcCoord, "captureScrolling invoked");
    // The flag covers captures started here; the second test also catches a scrolling run begun
    // directly through scrollCapture().
    if (m_captureInFlight || m_services.isScrollingActive())
        return;
    const CaptureOp op = beginOp(QStringLiteral("scrolling"));
    const int token = issueLoadToken();
    m_captureInFlight = true;
    if (CaptureReceiver *window = mainWindow())
        window->hideForCapture();
    QPointer<CaptureCoordinator> self(this);
    QTimer::singleShot(kScrollingDelayMs, this, [this, self, op, token] {
        // The timer has this coordinator as its context, but the completion comes at an unknown
        // later time with no such tie, so it works through the guarded pointer only.
        m_services.beginScrolling([self, op, token](std::optional<ScreenshotImage> image) {
            if (!self)
                return;
            self->m_captureInFlight = false;
            CaptureReceiver *window = self->mainWindow();
            if (window)
                window->showAfterCapture();
            if (image) {
                if (window)
                    window->loadScreenshot(*image, token, true);
                self->endOp(op, QStringLiteral("ok"));
            } else {
                // The completion carries no error, so any run that ends without an image is logged
                // as cancelled and no alert is shown.
                self->endOp(op, QStringLiteral("cancelled"));
            }
        });
    });
}

// Returns only once the user has closed the alert. The imports report their failures through it
// too.
void CaptureCoordinator::showError(const QString &title, const QString &text)
{
    m_services.showAlert({ Alert::Style::warning, title, text });
}
