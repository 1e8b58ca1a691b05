/*
 * Runs a timed capture: the user selects a region, a countdown runs, and the region is then
 * grabbed. captureTimedSnap either hands the job to the system tool or goes through
 * timedSelectionCompleted, a single-shot timer, fireTimedSnap and grabTimedRegion. The op and the
 * load token pass from callback to callback, while m_timedMachine and m_captureInFlight hold the
 * state in between. Esc, a display change, or a selection that is empty or no longer valid ends in
 * cancelTimedSnap, which undoes what has been set up so far and brings the window back. A failed
 * grab falls back to the system selector.
 */
#include "Quillet/App/CaptureCoordinator.h"

#include "Quillet/App/CaptureCoordinatorPrivate.h"
#include "Quillet/App/CaptureReceiver.h"
#include "Quillet/App/CountdownPanel.h"
#include "Quillet/Capture/CaptureDisplays.h"
#include "Quillet/Capture/ScreencaptureCoordinates.h"
#include "Quillet/Platform/X11Windows.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Esc while the countdown runs; the key goes no further. The countdown panel never takes the focus
// and the overlay has let the keyboard go, so the focus is usually in another program: Esc is
// also grabbed on the X root window for as long as the countdown lasts, the way the shortcut
// grabs its chord. A grab the server refuses leaves Esc to the application's own windows.
class CountdownEscMonitor : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit CountdownEscMonitor(std::function<void()> onEsc)
        : m_onEsc(std::move(onEsc))
    {
        QCoreApplication *app = QCoreApplication::instance();
        app->installEventFilter(this);
        grabOnRoot();
        // The native filter is needed only for keys that arrive through the root grab, so
        // m_keycode, set only when the whole grab succeeded, decides whether it goes in.
        if (m_keycode != 0)
            app->installNativeEventFilter(this);
    }
    ~CountdownEscMonitor() override { remove(); }

    // Lets Esc go at once, also when the object itself is deleted later.
    void remove()
    {
        if (m_removed)
            return;
        // Set first, so the destructor's later call does nothing after an explicit remove().
        m_removed = true;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            app->removeEventFilter(this);
            app->removeNativeEventFilter(this);
        }
        ungrab();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Sees key presses that Qt delivers to the application's own windows. The type is tested
        // before the cast, since every other kind of event passes through here too.
        if (!m_removed && event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            fire();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (m_removed || type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit only marks an event sent by another client, so it is masked off before the
        // kind is compared.
        const uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
            return false;
        // A key release has the same layout as a key press, so one cast serves both.
        const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
        // Only events reported on the root window come from the grab; Esc in the application's own
        // windows goes on to eventFilter.
        if (key->event != m_root || key->detail != m_keycode)
            return false;
        if (kind == XCB_KEY_PRESS)
            fire();
        // The release is swallowed along with the press, but only the press fires.
        return true;
    }

private:
    void fire()
    {
        // Auto-repeat or a second press must not cancel twice. The flag is set before the call
        // because the callback runs remove() on this same object.
        if (!m_fired) {
            m_fired = true;
            m_onEsc();
        }
    }

    // Grabs Esc for all lock variants or for none. m_connection and m_keycode are stored only at
    // the end, so after an early return ungrab() has nothing to do.
    void grabOnRoot()
    {
        xcb_connection_t *connection = X11Windows::qtConnection();
        if (!connection)
            return;
        const xcb_setup_t *setup = xcb_get_setup(connection);
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (!screens.rem)
            return;
        m_root = screens.data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
        if (!symbols)
            return;
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, kEscapeSym);
        // The first keycode is copied out before the list is freed; 0 means that the keyboard map
        // has no such key.
        const xcb_keycode_t keycode = codes ? codes[0] : 0;
        free(codes);
        xcb_key_symbols_free(symbols);
        if (keycode == 0)
            return;

        bool refused = false;
        // A passive grab matches the modifier state exactly, so each lock combination needs its
        // own grab. With CapsLock and NumLock both on, only the last variant matches. The
        // owner-events argument of 1 lets the application's own windows still receive the key
        // normally.
        for (const uint16_t modifiers : kLockVariants) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, m_root, modifiers,
                keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // The checked request waits for the server's answer, so a refusal is known before the
            // countdown goes on.
            if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
                refused = true;
                free(error);
            }
        }
        if (refused) {
            qCWarning(lcCoord,
                "timed snap: Esc is held by another client; it cancels the "
                "countdown only in the application's own windows");
            // Some variants may have been granted before another was refused. Releasing with any
            // modifier drops those too, so Esc never works with one lock state and not with
            // another.
            xcb_ungrab_key(connection, keycode, m_root, XCB_MOD_MASK_ANY);
            xcb_flush(connection);
            return;
        }
        m_connection = connection;
        m_keycode = keycode;
    }

    void ungrab()
    {
        if (!m_connection || m_keycode == 0)
            return;
        for (const uint16_t modifiers : kLockVariants)
            xcb_ungrab_key(m_connection, m_keycode, m_root, modifiers);
        // Without the flush the ungrab requests could sit in the output buffer and Esc would stay
        // taken from other programs.
        xcb_flush(m_connection);
        m_keycode = 0;
    }

    static constexpr xcb_keysym_t kEscapeSym = 0xff1b;
    // Esc alone, whatever CapsLock and NumLock (Mod2 on the usual keyboard maps) say.
    static constexpr uint16_t kLockVariants[]
        = { 0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 };

    std::function<void()> m_onEsc;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    // Zero means that no grab is held.
    xcb_keycode_t m_keycode = 0;
    bool m_removed = false;
    bool m_fired = false;
};

} // namespace

int CaptureCoordinator::timedSnapDelay()
{
    // The limit is applied in 64 bits before narrowing to int: 0 becomes 1, and 500 becomes 60.
    return int(std::clamp<qint64>(UserPreferences::timedSnapDelay(), 1, 60));
}

void CaptureCoordinator::captureTimedSnap()
{
    const int delay = timedSnapDelay();
    qCInfo(lcCoord, "captureTimedSnap invoked (delay=%d)", delay);
    // A request made while a capture is running is dropped before it takes an op or a load token.
    if (m_captureInFlight)
        return;
    const CaptureOp op = beginOp(QStringLiteral("timed"));
    const int token = issueLoadToken();
    if (UserPreferences::useSystemSelector()) {
        timedSnapViaSystem(delay, op, token);
        return;
    }

    if (!m_timedMachine.beginSelecting())
        return;
    // Set only once the machine has accepted, so a refusal leaves no mark behind.
    m_captureInFlight = true;
    // The fade and the selection can finish after the coordinator is gone, so their callbacks
    // check this pointer first.
    QPointer<CaptureCoordinator> self(this);
    auto select = [self, delay, op, token] {
        if (!self)
            return;
        self->m_services.beginSelection(
            [self, delay, op, token](std::optional<SelectionCoordinator::SelectionResult> result) {
                if (!self)
                    return;
                // Handled from the event loop, after the selection's callback has returned,
                // because the handler may itself call cancelSelection(). With self as the context,
                // nothing runs if the coordinator goes first.
                QTimer::singleShot(0, self, [self, result, delay, op, token] {
                    self->timedSelectionCompleted(result, delay, op, token);
                });
            });
    };
    if (CaptureReceiver *window = mainWindow())
        window->fadeOutForCapture(select);
    else
        select();
}

void CaptureCoordinator::timedSnapViaSystem(int delay, CaptureOp op, int token)
{
    m_captureInFlight = true;
    if (CaptureReceiver *window = mainWindow())
        window->hideForCapture();
    // On screen while the tool waits and grabs; the tool leaves it out of the picture.
    auto panel = std::make_shared<CountdownPanel>(delay);
    // The callback below shares ownership of the panel, which keeps it alive until the outcome
    // arrives.
    panel->show(nullptr);
    whenFinished(this, m_services.captureTimedSnapViaSystem(delay),
        [this, panel, op, token](CaptureOutcome outcome) {
            if (outcome) {
                // A stale token is the window's to drop.
                if (CaptureReceiver *window = mainWindow())
                    window->loadScreenshot(outcome.value(), token, true);
                endOp(op, QStringLiteral("ok"));
            } else if (const std::optional<CaptureError> error = captureError(outcome.error());
                       error && std::holds_alternative<CaptureCancelled>(*error)) {
                endOp(op, QStringLiteral("cancelled"));
            } else {
                endOp(op, QStringLiteral("error"));
                // Answered while the panel is still up.
                showError(QStringLiteral("Capture failed"), localizedDescription(outcome.error()));
            }
            panel->close();
            if (CaptureReceiver *window = mainWindow())
                window->showAfterCapture();
            m_captureInFlight = false;
        });
}

void CaptureCoordinator::timedSelectionCompleted(
    std::optional<SelectionCoordinator::SelectionResult> result, int delay, CaptureOp op, int token)
{
    // The machine advances only when there is a selection; a missing result goes straight to the
    // cancel path.
    if (!result || !m_timedMachine.selectionCompleted()) {
        cancelTimedSnap();
        endOp(op, QStringLiteral("cancelled"));
        return;
    }

    m_countdownPanel = std::make_unique<CountdownPanel>(delay);
    m_countdownPanel->show(result->screen);

    m_countdownEscMonitor = std::make_unique<CountdownEscMonitor>([this] { cancelTimedSnap(); });

    auto displaysChanged = [this] {
        qCInfo(lcCoord, "timed snap: display change during countdown — cancelling");
        cancelTimedSnap();
    };
    // The connections are kept so that tearDownCountdownUI can drop them; a display change after
    // the countdown then cancels nothing.
    m_countdownScreenObserver += CaptureDisplays::watchDisplayChanges(this, displaysChanged);

    auto *task = new QTimer(this);
    task->setSingleShot(true);
    task->setInterval(delay * 1000);
    // The selection is copied into the lambda, since the parameter is gone long before the timer
    // fires.
    connect(task, &QTimer::timeout, this, [this, task, result = *result, op, token] {
        // Every other way out of the countdown stops this timer first.
        if (m_countdownTask != task)
            return;
        // Forgotten before firing, so a cancelTimedSnap from fireTimedSnap does not touch a timer
        // that is already on its way out.
        m_countdownTask = nullptr;
        task->deleteLater();
        fireTimedSnap(result, op, token);
    });
    m_countdownTask = task;
    task->start();
}

void CaptureCoordinator::fireTimedSnap(
    SelectionCoordinator::SelectionResult result, CaptureOp op, int token)
{
    // Checked against the display frames as they are now, not as they were when the region was
    // selected.
    if (!ScreencaptureCoordinates::rectStillValid(result.globalRect, m_services.displayFrames())) {
        cancelTimedSnap();
        endOp(op, QStringLiteral("cancelled"));
        m_services.showAlert({ Alert::Style::warning, QStringLiteral("Timed capture cancelled"),
            QStringLiteral("The selected area is no longer on screen.") });
        return;
    }
    m_timedMachine.countdownFinished();

    // The window number must be read before the teardown, which destroys the panel. A number of 0
    // gives nothing to wait for.
    std::vector<quint32> panelWindows;
    if (m_countdownPanel && m_countdownPanel->windowNumber() != 0)
        panelWindows.push_back(m_countdownPanel->windowNumber());
    // Also releases Esc, so from here on the key no longer cancels the capture.
    tearDownCountdownUI();
    if (panelWindows.empty()) {
        grabTimedRegion(result, op, token);
        return;
    }
    // The grab waits until the panel has left the screen, or a second has passed.
    whenFinished(this, m_services.waitUntilGone(panelWindows, kCountdownTeardownTimeout),
        [this, result, op, token](bool) { grabTimedRegion(result, op, token); });
}

void CaptureCoordinator::grabTimedRegion(
    SelectionCoordinator::SelectionResult result, CaptureOp op, int token)
{
    whenFinished(this, m_services.captureRegionAt(result.globalRect, result.screen),
        [this, op, token](CaptureOutcome outcome) {
            // The timed run is over whatever the outcome; a fallback goes on outside this machine.
            m_timedMachine.finish();
            if (outcome) {
                m_captureInFlight = false;
                deliver(outcome.value(), op, token);
                return;
            }
            // A failed grab, even one that wrote nothing, goes on with the system's selector;
            // that path clears the in-flight mark when it ends.
            const std::optional<CaptureError> error = captureError(outcome.error());
            if (error && std::holds_alternative<CaptureWatchdogExpired>(*error)) {
                // The timed op gets its own end line and the fallback starts a new op, but the
                // load token stays the same, so the picture still counts as belonging to the
                // original request.
                endOp(op, QStringLiteral("watchdog_kill"));
                fallBackToSystemSelector(beginOp(QStringLiteral("timed-fallback")), token,
                    QStringLiteral("timed -R watchdog expired"));
                return;
            }
            endOp(op, QStringLiteral("fallback"));
            fallBackToSystemSelector(beginOp(QStringLiteral("timed-fallback")), token,
                QStringLiteral("timed -R failed: ") + rawValue(outcome.error()));
        });
}

// Works at any stage, from selecting to the moment of firing: the timer and the countdown parts
// are skipped when they do not exist.
void CaptureCoordinator::cancelTimedSnap()
{
    m_timedMachine.cancel();
    if (m_countdownTask) {
        // deleteLater acts only back in the event loop, so the timer is stopped first to keep it
        // from firing before then.
        m_countdownTask->stop();
        m_countdownTask->deleteLater();
        m_countdownTask = nullptr;
    }
    tearDownCountdownUI();
    m_services.cancelSelection();
    m_captureInFlight = false;
    if (CaptureReceiver *window = mainWindow())
        window->fadeInAfterCapture();
}

void CaptureCoordinator::tearDownCountdownUI()
{
    if (m_countdownPanel) {
        m_countdownPanel->close();
        m_countdownPanel.reset();
    }
    if (m_countdownEscMonitor) {
        // Esc must be free at once, while the object itself lives on until the event loop deletes
        // it.
        static_cast<CountdownEscMonitor *>(m_countdownEscMonitor.get())->remove();
        // It may be the caller, inside its own event filter.
        m_countdownEscMonitor.release()->deleteLater();
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_countdownScreenObserver))
        disconnect(connection);
    m_countdownScreenObserver.clear();
}
