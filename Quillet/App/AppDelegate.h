#pragma once

#include "Quillet/App/AppDelegatePorts.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenuBar;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// The application's delegate: it holds the capture coordinator and, once launch has finished, the
// one editor window controller; it runs the launch sequence, answers reopen and quit, and passes
// opened URLs on. The menu-bar panel reaches the coordinator and the window only through it.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    // Builds the window controller for the coordinator and hands it to the coordinator.
    using WindowFactory
        = std::function<std::unique_ptr<WindowControllerPort>(CoordinatorPort *coordinator)>;

    AppDelegate(std::unique_ptr<CoordinatorPort> coordinator, WindowFactory makeWindow,
        QObject *parent = nullptr);
    ~AppDelegate() override;

    // The delegate of this process, or null (tests may have none).
    static AppDelegate *shared();

    // Before any window exists: the former product's preferences are copied once, then the
    // tool-tip delay default is registered.
    static void prepareApplication();
    static QStringView toolTipDelayKey(); // "NSInitialToolTipDelay"
    static constexpr int kDefaultToolTipDelay = 250;
    // The stored (or default) tool-tip delay, in milliseconds, as the style's wake-up delay.
    static void applyToolTipDelay();

    CoordinatorPort *coordinator() const { return m_coordinator.get(); }
    WindowControllerPort *mainWindow() const { return m_mainWindow.get(); }

    // The launch sequence: the capture folder emptied of an earlier run's files, the window
    // controller made and its window shown; logged as it goes.
    void applicationDidFinishLaunching();
    // Shows the editor window when none is visible; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // Lets the window controller save the note; runs once, however the process is asked to end.
    void applicationWillTerminate();
    // The application's terminate request: the note is saved first (the window may ask whether
    // to quit when that failed), then the event loop quits, which runs the termination.
    void terminate();
    // The settings window for the coordinator's capture shortcut, brought forward or made.
    void openSettings();
    // The application's own commands, "Settings…" on Ctrl+, and "Quit Quillét" on Ctrl+Q, given
    // to a window so that its keys reach them while it is the active one.
    void addApplicationCommands(QWidget *window);
    QAction *settingsAction() const { return m_settingsAction; }
    QAction *quitAction() const { return m_quitAction; }
    // Closing the editor window ends the application where no tray icon could bring it back.
    static bool closingWindowQuits();
    // Ends the process through terminate() when SIGTERM (a logout), SIGHUP (its terminal closed),
    // SIGINT (Ctrl+C) or SIGQUIT arrives; a signal the process was started ignoring stays ignored.
    void handleTerminationSignal();
    // The signals handled as a request to quit.
    static const std::vector<int> &terminationSignals();

    // URLs the desktop asked this application to open, as raw text: each whose scheme is exactly
    // "x-quillet" goes to handleQuilletURL(), in order; others are ignored silently.
    void openURLs(const QStringList &urls);
    // A later launch's arguments: its URLs, or a reopen when it had none.
    void handleLaterLaunch(const QStringList &arguments);
    // The reception of a share handoff; the entry point of every "x-quillet:" URL.
    void handleQuilletURL(const QString &url);

    // Removes "AutoFill" and "Emoji & Symbols" from the menu bar's "Edit" menu on a later turn of
    // the event loop, and one trailing separator.
    static void pruneEditMenu(QMenuBar *menuBar);
    static void pruneEditMenuNow(QMenuBar *menuBar);

    // "x-quillet" compared on the raw text, before a URL parser lowers its case.
    static bool hasQuilletScheme(QStringView url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // "QuilletRecentsChanged" of the window controller's session store.
    void quilletRecentsChanged();
    // Every "x-quillet:" URL handleQuilletURL() receives, for the share handoff to take.
    void quilletURLReceived(const QString &url);

private:
    std::unique_ptr<CoordinatorPort> m_coordinator;
    std::unique_ptr<WindowControllerPort> m_mainWindow;
    WindowFactory m_makeWindow;
    bool m_terminated = false;
    // A quit waiting for the user's answer; further requests wait for it.
    bool m_terminating = false;
    std::vector<int> m_handledSignals;
    QAction *m_settingsAction = nullptr;
    QAction *m_quitAction = nullptr;
    int m_signalPipe[2] = { -1, -1 };
};
