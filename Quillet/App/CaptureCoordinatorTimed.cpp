#include "Quillet/App/CaptureCoordinator.h"

#include "Quillet/App/CaptureCoordinatorPrivate.h"
#include "Quillet/App/CaptureReceiver.h"
#include "Quillet/App/CountdownPanel.h"
#include "Quillet/Capture/ScreencaptureCoordinates.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// Esc anywhere in the application while the countdown runs; the key goes no further.
class CountdownEscMonitor : public QObject
{
public:
    explicit CountdownEscMonitor(std::function<void()> onEsc)
        : m_onEsc(std::move(onEsc))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_onEsc();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onEsc;
};

} // namespace

int CaptureCoordinator::timedSnapDelay()
{
    return int(std::clamp<qint64>(UserPreferences::timedSnapDelay(), 1, 60));
}

void CaptureCoordinator::captureTimedSnap()
{
    const int delay = timedSnapDelay();
    qCInfo(lcCoord, "captureTimedSnap invoked (delay=%d)", delay);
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
    m_captureInFlight = true;
    QPointer<CaptureCoordinator> self(this);
    auto select = [self, delay, op, token] {
        if (!self)
            return;
        self->m_services.beginSelection(
            [self, delay, op, token](std::optional<SelectionCoordinator::SelectionResult> result) {
                if (!self)
                    return;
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
    if (!result || !m_timedMachine.selectionCompleted()) {
        cancelTimedSnap();
        endOp(op, QStringLiteral("cancelled"));
        return;
    }

    m_countdownPanel = std::make_unique<CountdownPanel>(delay);
    m_countdownPanel->show(result->screen);

    auto *monitor = new CountdownEscMonitor([this] { cancelTimedSnap(); });
    QCoreApplication::instance()->installEventFilter(monitor);
    m_countdownEscMonitor.reset(monitor);

    auto displaysChanged = [this] {
        qCInfo(lcCoord, "timed snap: display change during countdown — cancelling");
        cancelTimedSnap();
    };
    auto *app = qGuiApp;
    m_countdownScreenObserver.append(
        connect(app, &QGuiApplication::screenAdded, this, displaysChanged));
    m_countdownScreenObserver.append(
        connect(app, &QGuiApplication::screenRemoved, this, displaysChanged));
    m_countdownScreenObserver.append(
        connect(app, &QGuiApplication::primaryScreenChanged, this, displaysChanged));
    for (QScreen *screen : QGuiApplication::screens()) {
        m_countdownScreenObserver.append(
            connect(screen, &QScreen::geometryChanged, this, displaysChanged));
    }

    auto *task = new QTimer(this);
    task->setSingleShot(true);
    task->setInterval(delay * 1000);
    connect(task, &QTimer::timeout, this, [this, task, result = *result, op, token] {
        // Every other way out of the countdown stops this timer first.
        if (m_countdownTask != task)
            return;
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
    if (!ScreencaptureCoordinates::rectStillValid(result.globalRect, m_services.displayFrames())) {
        cancelTimedSnap();
        endOp(op, QStringLiteral("cancelled"));
        m_services.showAlert({ Alert::Style::warning, QStringLiteral("Timed capture cancelled"),
            QStringLiteral("The selected area is no longer on screen.") });
        return;
    }
    m_timedMachine.countdownFinished();

    std::vector<quint32> panelWindows;
    if (m_countdownPanel && m_countdownPanel->windowNumber() != 0)
        panelWindows.push_back(m_countdownPanel->windowNumber());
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

void CaptureCoordinator::cancelTimedSnap()
{
    m_timedMachine.cancel();
    if (m_countdownTask) {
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
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(m_countdownEscMonitor.get());
        // It may be the caller, inside its own event filter.
        m_countdownEscMonitor.release()->deleteLater();
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_countdownScreenObserver))
        disconnect(connection);
    m_countdownScreenObserver.clear();
}
