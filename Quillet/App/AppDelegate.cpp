/*
 * Carries the application from launch to quit around two owned objects: the capture coordinator,
 * handed in at construction, and the editor window controller, built by the factory during launch.
 * Menu actions, the termination signals and the close of the editor window where no tray exists
 * all meet in terminate(), which asks the window first and then quits the event loop. The loop's
 * aboutToQuit then triggers the final save. An event filter gives the Settings and Quit keys to
 * windows as they show, and incoming URLs leave as a signal.
 */
#include "Quillet/App/AppDelegate.h"

#include "Quillet/App/LaunchDisplay.h"
#include "Quillet/App/MenuDispatch.h"
#include "Quillet/App/Migrations.h"
#include "Quillet/Capture/CaptureTempFiles.h"
#include "Quillet/Platform/UserDefaults.h"
#include "Quillet/Recents/SessionStore.h"
#include "Quillet/Settings/SettingsWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcApp, "app")

namespace {

AppDelegate *sharedDelegate = nullptr;
// Has to be a global because a signal handler gets no context; -1 while no pipe is installed.
int terminationPipeWriteEnd = -1;

// Runs in signal context, where hardly anything but write() is allowed. It passes the signal
// number on as one byte, and the real work happens later in the event loop.
void onTerminationSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(terminationPipeWriteEnd, &byte, 1);
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    case SIGQUIT:
        return "SIGQUIT";
    default:
        return "SIGTERM";
    }
}

// Qt reads the tool-tip delay from the style.
class ToolTipDelayStyle : public QProxyStyle
{
public:
    explicit ToolTipDelayStyle(int delay)
        : m_delay(delay)
    { }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override
    {
        // Only the wake-up delay is replaced; every other hint still comes from the underlying
        // style.
        if (hint == SH_ToolTip_WakeUpDelay)
            return m_delay;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    int m_delay;
};

} // namespace

AppDelegate::AppDelegate(
    std::unique_ptr<CoordinatorPort> coordinator, WindowFactory makeWindow, QObject *parent)
    : QObject(parent)
    , m_coordinator(std::move(coordinator))
    , m_makeWindow(std::move(makeWindow))
{
    // The first delegate built becomes the shared one; a later one leaves it in place.
    if (!sharedDelegate)
        sharedDelegate = this;
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);

    // Run once the key or the menu that fired them has returned, as every menu item does.
    m_settingsAction = new QAction(QStringLiteral("Settings…"), this);
    m_settingsAction->setObjectName(QStringLiteral("settingsAction"));
    m_settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // A window shortcut fires only in windows that hold the action, which is why
    // addApplicationCommands() has to reach each of them.
    m_settingsAction->setShortcutContext(Qt::WindowShortcut);
    MenuDispatch::connectItem(m_settingsAction, this, [this] { openSettings(); });
    m_quitAction = new QAction(QStringLiteral("Quit Quillét"), this);
    m_quitAction->setObjectName(QStringLiteral("quitAction"));
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitAction->setShortcutContext(Qt::WindowShortcut);
    MenuDispatch::connectItem(m_quitAction, this, [this] { terminate(); });
}

AppDelegate::~AppDelegate()
{
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
    // The default handlers come back before the pipe closes, so no late signal writes to a closed
    // or reused descriptor.
    if (m_signalPipe[0] >= 0) {
        for (const int signal : m_handledSignals)
            std::signal(signal, SIG_DFL);
        terminationPipeWriteEnd = -1;
        ::close(m_signalPipe[0]);
        ::close(m_signalPipe[1]);
    }
    // The window controller goes first: its session store waits for the saves still queued.
    m_mainWindow.reset();
    // The window was built with a raw pointer to this coordinator, so the coordinator is released
    // after it.
    m_coordinator.reset();
}

AppDelegate *AppDelegate::shared()
{
    return sharedDelegate;
}

QStringView AppDelegate::toolTipDelayKey()
{
    return u"NSInitialToolTipDelay";
}

void AppDelegate::prepareApplication()
{
    // Migration comes before the registered default and before applyToolTipDelay() reads the
    // value, so a delay carried over already counts at this launch.
    Migrations::migrateUserDefaultsIfNeeded(
        UserDefaults::standard(), Migrations::legacyDomainName());
    UserDefaults::standard().registerDefaults(
        { { toolTipDelayKey().toString(), DefaultsValue::fromInteger(kDefaultToolTipDelay) } });
}

void AppDelegate::applyToolTipDelay()
{
    // Values from 0 to 60000 pass: 400 stays 400, while -1 or 70000 falls back to 250. The range
    // check comes before the cast, so a large 64-bit number is never cut down to an int.
    const qint64 stored
        = UserDefaults::standard().integer(toolTipDelayKey()).value_or(kDefaultToolTipDelay);
    // A value from the file is the user's; only one the style cannot take is refused.
    const int delay = stored >= 0 && stored <= 60'000 ? int(stored) : kDefaultToolTipDelay;
    // The application takes ownership of the style.
    QApplication::setStyle(new ToolTipDelayStyle(delay));
}

void AppDelegate::applicationDidFinishLaunching()
{
    qCInfo(lcApp, "AppDelegate.applicationDidFinishLaunching");
    CaptureTempFiles::sweepStaleFiles();
    // Every application here is a regular one with windows and a taskbar entry.
    qCInfo(lcApp, "setActivationPolicy(.regular) done. current=%d", 0);
    // An earlier controller is destroyed before its replacement is made, so a repeated call never
    // has two alive at once. Without a factory the application runs on with no window.
    m_mainWindow.reset();
    m_mainWindow = m_makeWindow ? m_makeWindow(m_coordinator.get()) : nullptr;
    if (m_mainWindow && m_mainWindow->window()) {
        if (auto *menuBar = m_mainWindow->window()->findChild<QMenuBar *>())
            pruneEditMenu(menuBar);
    }
    if (m_mainWindow && m_mainWindow->window()) {
        addApplicationCommands(m_mainWindow->window());
        m_mainWindow->window()->installEventFilter(this);
    }
    // Every window that shows later gets the two keys too (settings, panels, dialogs).
    qApp->installEventFilter(this);
    if (m_mainWindow) {
        // Connected before the window shows, so a change reported while it is being shown is
        // passed on too.
        if (SessionStore *store = m_mainWindow->sessionStore())
            connect(store, &SessionStore::quilletRecentsChanged, this,
                &AppDelegate::quilletRecentsChanged);
        m_mainWindow->showWindow();
    }
    qCInfo(lcApp, "NSApp.windows count=%d", int(QGuiApplication::topLevelWindows().size()));
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows && m_mainWindow)
        m_mainWindow->showWindow();
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    // Never reset, so the note is prepared for termination once even if aboutToQuit fires again.
    m_terminated = true;
    if (m_mainWindow)
        m_mainWindow->prepareForTermination();
}

void AppDelegate::terminate()
{
    if (m_terminating)
        return;
    // Set before asking, because the question may run its own event loop, in which a second Ctrl+Q
    // or signal would otherwise start another quit.
    m_terminating = true;
    // With no window there is nothing to ask, and the quit goes ahead.
    const bool quit = !m_mainWindow || m_mainWindow->shouldTerminate();
    if (!quit) {
        m_terminating = false;
        qCInfo(lcApp, "quit cancelled: the note could not be saved");
        return;
    }
    // The quit closes every window first; the editor's close must not ask for a second quit.
    QCoreApplication::quit();
    // Cleared so that a later request is not swallowed if this quit does not go through.
    m_terminating = false;
}

void AppDelegate::openSettings()
{
    SettingsWindow *window
        = SettingsWindow::present(m_coordinator ? m_coordinator->captureShortcut() : nullptr);
    if (window)
        addApplicationCommands(window);
}

void AppDelegate::addApplicationCommands(QWidget *window)
{
    // The quit action stands for both: a window that has it has the settings action too. Repeated
    // calls are expected, since a window can show many times and openSettings() also calls this.
    if (!window || window->actions().contains(m_quitAction))
        return;
    // Adding an action does not transfer it; both stay owned by the delegate and are shared by all
    // the windows.
    window->addAction(m_settingsAction);
    window->addAction(m_quitAction);
}

bool AppDelegate::closingWindowQuits()
{
    return !QSystemTrayIcon::isSystemTrayAvailable();
}

// Without a tray the hidden editor window would leave a process nobody can reach; so its close
// quits, once it has closed (a close that is refused quits nothing).
bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the application, the filter sees events of non-widget objects as well, so the
    // type is checked before the cast.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const Qt::WindowType type = widget->windowType();
        // A menu matches its own keys, and a tooltip takes none.
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip)
            addApplicationCommands(widget);
    }
    // Close events sent by a quit already under way are left out through m_terminating.
    if (event->type() == QEvent::Close && !m_terminating && m_mainWindow
        && watched == m_mainWindow->window() && closingWindowQuits()) {
        // The filter runs before the window handles its close, so the outcome is unknown here. The
        // zero timer looks again on a later turn: still visible means the close was refused.
        QTimer::singleShot(0, this, [this] {
            QWidget *window = m_mainWindow ? m_mainWindow->window() : nullptr;
            if (window && !window->isVisible()) {
                qCInfo(lcApp, "editor window closed without a tray: quitting");
                terminate();
            }
        });
    }
    // Events are only observed, never consumed.
    return QObject::eventFilter(watched, event);
}

const std::vector<int> &AppDelegate::terminationSignals()
{
    static const std::vector<int> handled { SIGTERM, SIGHUP, SIGINT, SIGQUIT };
    return handled;
}

void AppDelegate::handleTerminationSignal()
{
    // A second call would leak the first pipe and add a second notifier.
    if (m_signalPipe[0] >= 0)
        return;
    // Non-blocking at both ends: a full pipe cannot hang the signal handler, and the reading loop
    // ends once the pipe is empty. Close-on-exec keeps the descriptors out of programs started
    // from here.
    if (::pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp, "no pipe for the termination signal");
        // Back to -1, so the destructor has nothing to close and a later call may try again.
        m_signalPipe[0] = m_signalPipe[1] = -1;
        return;
    }
    // Set before any handler is installed, so the first signal already finds its pipe.
    terminationPipeWriteEnd = m_signalPipe[1];
    auto *notifier = new QSocketNotifier(m_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        int signal = 0;
        // Drains the pipe and keeps the last byte. If SIGINT (2) and SIGTERM (15) are both
        // waiting, SIGTERM is logged and one quit is requested.
        for (ssize_t count; (count = ::read(m_signalPipe[0], bytes, sizeof bytes)) > 0;)
            signal = bytes[count - 1];
        // A quit the user cancelled leaves the notifier listening: the next signal asks again.
        qCInfo(lcApp, "%s: quitting", signalName(signal));
        terminate();
    });
    for (const int signal : terminationSignals()) {
        struct sigaction previous
        {
        };
        // Started with it ignored (nohup, a background job's SIGINT): it stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        // System calls interrupted by the signal are restarted where possible instead of failing
        // with EINTR.
        action.sa_flags = SA_RESTART;
        // Only signals whose handler was really installed are recorded, so the destructor leaves
        // ignored ones ignored.
        if (::sigaction(signal, &action, nullptr) == 0)
            m_handledSignals.push_back(signal);
    }
}

bool AppDelegate::hasQuilletScheme(QStringView url)
{
    // Case-sensitive, colon included: "x-quillet:a" matches, "X-Quillet:a" and "x-quillets:a" do
    // not.
    return url.startsWith(u"x-quillet:");
}

void AppDelegate::openURLs(const QStringList &urls)
{
    for (const QString &url : urls) {
        if (hasQuilletScheme(url))
            handleQuilletURL(url);
    }
}

void AppDelegate::handleLaterLaunch(const QStringList &arguments)
{
    // Arguments that hold no matching URL do not bring the window forward; only an empty list
    // counts as a reopen.
    if (arguments.isEmpty()) {
        const bool visible
            = m_mainWindow && m_mainWindow->window() && m_mainWindow->window()->isVisible();
        applicationShouldHandleReopen(visible);
        return;
    }
    openURLs(arguments);
}

void AppDelegate::handleQuilletURL(const QString &url)
{
    // Only the log gets the printable form; the signal carries the URL unchanged.
    qCInfo(lcApp, "handleQuilletURL %s", qUtf8Printable(LaunchDisplay::printable(url)));
    emit quilletURLReceived(url);
}

void AppDelegate::pruneEditMenu(QMenuBar *menuBar)
{
    // The menu bar is the timer's context, so the call is dropped if the bar is destroyed first.
    QTimer::singleShot(
        0, menuBar, [menu = QPointer<QMenuBar>(menuBar)] { pruneEditMenuNow(menu); });
}

void AppDelegate::pruneEditMenuNow(QMenuBar *menuBar)
{
    if (!menuBar)
        return;
    QMenu *edit = nullptr;
    for (QAction *item : menuBar->actions()) {
        // Compared with the text as stored, so a title with a mnemonic, "&Edit", is not found.
        if (item->text() == QLatin1String("Edit")) {
            edit = item->menu();
            if (!edit)
                return;
            break;
        }
    }
    if (!edit)
        return;
    const QList<QAction *> snapshot = edit->actions();
    for (QAction *item : snapshot) {
        if (item->text() == QLatin1String("AutoFill")
            || item->text() == QLatin1String("Emoji & Symbols"))
            edit->removeAction(item);
    }
    // Read again after the removals: Cut, separator, AutoFill becomes Cut, separator, and then
    // just Cut.
    const QList<QAction *> remaining = edit->actions();
    if (!remaining.isEmpty() && remaining.last()->isSeparator())
        edit->removeAction(remaining.last());
}
