#include "Quillet/App/AppDelegate.h"

#include "Quillet/App/LaunchDisplay.h"
#include "Quillet/App/Migrations.h"
#include "Quillet/Capture/CaptureTempFiles.h"
#include "Quillet/Platform/UserDefaults.h"
#include "Quillet/Recents/SessionStore.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcApp, "app")

namespace {

AppDelegate *sharedDelegate = nullptr;
int terminationPipeWriteEnd = -1;

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipeWriteEnd, &byte, 1);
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
    if (!sharedDelegate)
        sharedDelegate = this;
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate()
{
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
    if (m_signalPipe[0] >= 0) {
        std::signal(SIGTERM, SIG_DFL);
        terminationPipeWriteEnd = -1;
        ::close(m_signalPipe[0]);
        ::close(m_signalPipe[1]);
    }
    // The window controller goes first: its session store waits for the saves still queued.
    m_mainWindow.reset();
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
    Migrations::migrateUserDefaultsIfNeeded(
        UserDefaults::standard(), Migrations::legacyDomainName());
    UserDefaults::standard().registerDefaults(
        { { toolTipDelayKey().toString(), DefaultsValue::fromInteger(kDefaultToolTipDelay) } });
}

void AppDelegate::applyToolTipDelay()
{
    const qint64 stored
        = UserDefaults::standard().integer(toolTipDelayKey()).value_or(kDefaultToolTipDelay);
    // A value from the file is the user's; only one the style cannot take is refused.
    const int delay = stored >= 0 && stored <= 60'000 ? int(stored) : kDefaultToolTipDelay;
    QApplication::setStyle(new ToolTipDelayStyle(delay));
}

void AppDelegate::applicationDidFinishLaunching()
{
    qCInfo(lcApp, "AppDelegate.applicationDidFinishLaunching");
    CaptureTempFiles::sweepStaleFiles();
    // Every application here is a regular one with windows and a taskbar entry.
    qCInfo(lcApp, "setActivationPolicy(.regular) done. current=%d", 0);
    m_mainWindow.reset();
    m_mainWindow = m_makeWindow ? m_makeWindow(m_coordinator.get()) : nullptr;
    if (m_mainWindow && m_mainWindow->window()) {
        if (auto *menuBar = m_mainWindow->window()->findChild<QMenuBar *>())
            pruneEditMenu(menuBar);
    }
    if (m_mainWindow) {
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
    m_terminated = true;
    if (m_mainWindow)
        m_mainWindow->prepareForTermination();
}

void AppDelegate::terminate()
{
    QCoreApplication::quit();
}

void AppDelegate::handleTerminationSignal()
{
    if (m_signalPipe[0] >= 0)
        return;
    if (::pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp, "no pipe for the termination signal");
        m_signalPipe[0] = m_signalPipe[1] = -1;
        return;
    }
    terminationPipeWriteEnd = m_signalPipe[1];
    auto *notifier = new QSocketNotifier(m_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        char bytes[16];
        while (::read(m_signalPipe[0], bytes, sizeof bytes) > 0) { }
        notifier->setEnabled(false);
        qCInfo(lcApp, "SIGTERM: quitting");
        terminate();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

bool AppDelegate::hasQuilletScheme(QStringView url)
{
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
    qCInfo(lcApp, "handleQuilletURL %s", qUtf8Printable(LaunchDisplay::printable(url)));
    emit quilletURLReceived(url);
}

void AppDelegate::pruneEditMenu(QMenuBar *menuBar)
{
    QTimer::singleShot(
        0, menuBar, [menu = QPointer<QMenuBar>(menuBar)] { pruneEditMenuNow(menu); });
}

void AppDelegate::pruneEditMenuNow(QMenuBar *menuBar)
{
    if (!menuBar)
        return;
    QMenu *edit = nullptr;
    for (QAction *item : menuBar->actions()) {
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
    const QList<QAction *> remaining = edit->actions();
    if (!remaining.isEmpty() && remaining.last()->isSeparator())
        edit->removeAction(remaining.last());
}
