/*
 * Drives the application delegate through launch, reopening, URL handoff and shutdown under a live
 * QApplication, and judges it by what can be seen from outside: log lines, signals, style hints
 * and window state. The lifecycle tests build a LaunchedShell, where passing false leaves the
 * launch to the test, and compare its list of recorded calls with the exact names expected, so an
 * extra call fails as surely as a lacking one. Tests that end in a quit run a real event loop with
 * a guard timer, which turns a hang into exit code 1. The menu pruning needs no shell and works on
 * a menu bar built on the spot.
 */
#include "App/AppLogTesting.h"
#include "App/ShellTesting.h"
#include "Support/TemporaryDefaults.h"

#include "Quillet/App/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

TEST(AppDelegateTest, LaunchLogsCreatesAndShowsTheOneWindow)
{
    AppLog log({ QStringLiteral("app") });
    LaunchedShell shell(false);
    // No window exists before the launch call, which is what creates it.
    EXPECT_EQ(shell.delegate->mainWindow(), nullptr);
    shell.delegate->applicationDidFinishLaunching();
    ASSERT_NE(shell.delegate->mainWindow(), nullptr);
    EXPECT_EQ(*shell.calls, QStringList { "showWindow" });
    EXPECT_TRUE(shell.window->window()->isVisible());
    const QStringList lines = log.lines();
    // Fatal on a wrong count, because the lines are indexed next and an index past the end of the
    // list is invalid.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("app: AppDelegate.applicationDidFinishLaunching"));
    EXPECT_EQ(lines[1], QStringLiteral("app: setActivationPolicy(.regular) done. current=0"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("app: NSApp.windows count=")));
    // Qt's own last-window rule stays off; whether a close ends the process is decided separately,
    // through closingWindowQuits().
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

TEST(AppDelegateTest, ToolTipDelayIsRegisteredAt250AndAStoredValueWins)
{
    TemporaryDefaults defaults;
    AppDelegate::prepareApplication();
    EXPECT_EQ(defaults.store().integer(u"NSInitialToolTipDelay"), 250);
    // A registered default answers integer() but is not part of the stored domain. If 250 were
    // written there, it could no longer be told from a value the user had chosen.
    EXPECT_FALSE(
        defaults.store().persistentDomain().contains(QStringLiteral("NSInitialToolTipDelay")));
    EXPECT_EQ(defaults.store().boolean(u"didMigrateVorelDefaults"), true);

    // applyToolTipDelay() acts on the application-wide style, so its name is kept here and set
    // again at the end; otherwise the 900 ms delay would carry over into later tests in this
    // process.
    const QString baseStyle = QApplication::style()->name();
    AppDelegate::applyToolTipDelay();
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 250);
    defaults.store().setInteger(u"NSInitialToolTipDelay", 900);
    AppDelegate::applyToolTipDelay();
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 900);
    QApplication::setStyle(baseStyle);
}

TEST(AppDelegateTest, LaunchEmptiesTheCaptureFolderOfAnEarlierRun)
{
    // The launch is held back so that the stale folder and file are in place before it runs.
    LaunchedShell shell(false);
    const QString captures = shell.runtime.folder.filePath(QStringLiteral("QuilletCaptures"));
    ASSERT_TRUE(QDir().mkpath(captures + QStringLiteral("/left-over")));
    QFile::setPermissions(
        captures, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile stale(captures + QStringLiteral("/quillet-capture-old.png"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    shell.delegate->applicationDidFinishLaunching();
    // Hidden and System widen the filter, as QDir leaves out dot files and entries such as
    // dangling links unless asked for them.
    EXPECT_TRUE(QDir(captures).isEmpty(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

TEST(AppDelegateTest, ReopenShowsTheWindowOnlyWhenNoneIsVisible)
{
    LaunchedShell shell;
    // The argument says whether a window is visible. The answer is true either way; only the
    // recorded calls show whether the window was brought up.
    EXPECT_TRUE(shell.delegate->applicationShouldHandleReopen(true));
    EXPECT_TRUE(shell.calls->isEmpty());
    shell.window->window()->close();
    EXPECT_TRUE(shell.delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(*shell.calls, QStringList { "showWindow" });

    // A later launch without URLs is a reopen.
    shell.calls->clear();
    shell.window->window()->hide();
    shell.delegate->handleLaterLaunch({});
    EXPECT_EQ(*shell.calls, QStringList { "showWindow" });

    // Before launch there is no window to show, so the reopen is still answered with true but
    // calls nothing.
    LaunchedShell unlaunched(false);
    EXPECT_TRUE(unlaunched.delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(unlaunched.calls->isEmpty());
}

TEST(AppDelegateTest, OnlyExactXQuilletSchemeReachesTheHandoff)
{
    LaunchedShell shell;
    QSignalSpy received(shell.delegate.get(), &AppDelegate::quilletURLReceived);
    // Only the scheme is matched, case-sensitively and from the first character. Of these eight,
    // the first and "x-quillet:other-host" pass, in their order; the capital X, the leading space
    // and the bare "x-quillet" without a colon do not. Host and path are not judged at this stage.
    shell.delegate->openURLs({
        QStringLiteral("x-quillet://annotate?path=/tmp/a.png"),
        QStringLiteral("X-Quillet://annotate?path=/tmp/b.png"),
        QStringLiteral("https://example.com/"),
        QStringLiteral("file:///tmp/c.png"),
        QStringLiteral("/tmp/d.png"),
        QStringLiteral("x-quillet:other-host"),
        QStringLiteral("x-quillet"),
        QStringLiteral(" x-quillet://lead"),
    });
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received[0][0].toString(), QStringLiteral("x-quillet://annotate?path=/tmp/a.png"));
    EXPECT_EQ(received[1][0].toString(), QStringLiteral("x-quillet:other-host"));
}

TEST(AppDelegateTest, TerminationSavesOnceHoweverItIsAsked)
{
    LaunchedShell shell;
    shell.delegate->applicationWillTerminate();
    shell.delegate->applicationWillTerminate();
    EXPECT_EQ(*shell.calls, QStringList { "prepareForTermination" });

    // A shell that never launched has nothing to save, so termination records no call.
    LaunchedShell unlaunched(false);
    unlaunched.delegate->applicationWillTerminate();
    EXPECT_TRUE(unlaunched.calls->isEmpty());
}

TEST(AppDelegateTest, SigtermQuitsTheEventLoopThroughTermination)
{
    LaunchedShell shell;
    // Must come before the signal is sent: with SIGTERM's default action the kill below would end
    // the whole test process.
    shell.delegate->handleTerminationSignal();
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    // QCoreApplication::quit() outside exec() does nothing, so run a loop for the signal to end.
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    // A quit makes exec() return 0 and this guard makes it return 1, so a lost signal fails after
    // three seconds instead of blocking the run.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(3000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(*shell.calls, QStringList { "prepareForTermination" });
}

// Runs the event loop until it quits, or fails the run after a generous bound.
int runUntilQuit(const std::function<void()> &start)
{
    // Posted rather than called, so that start runs inside exec(); a quit requested before the
    // loop begins would be lost.
    QTimer::singleShot(0, start);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    return QCoreApplication::exec();
}

// Ctrl+, and Ctrl+Q belong to the window, so its keys reach them without a tray; Quit goes the
// tray's way, through terminate() and the save at termination.
TEST(AppDelegateTest, TheWindowHoldsSettingsAndQuitOnTheirKeys)
{
    LaunchedShell shell;
    QWidget *window = shell.window->window();
    QAction *settings = shell.delegate->settingsAction();
    QAction *quit = shell.delegate->quitAction();
    EXPECT_TRUE(window->actions().contains(settings));
    EXPECT_TRUE(window->actions().contains(quit));
    EXPECT_EQ(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // A window shortcut fires only while its window is active, which is why the key press below
    // first waits for activation.
    EXPECT_EQ(settings->shortcutContext(), Qt::WindowShortcut);
    // So does every window shown later, but a menu, which matches its own keys.
    QWidget later;
    later.show();
    EXPECT_TRUE(later.actions().contains(quit));
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    // popup() returns at once, where exec() would block the test until the menu closed.
    menu.popup(QPoint(0, 0));
    EXPECT_FALSE(menu.actions().contains(quit));
    menu.close();

    // Through the key itself, on the active window.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(
        runUntilQuit([window] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); }), 0);
    EXPECT_EQ(*shell.calls, QStringList { "prepareForTermination" });
}

// Without a tray host (offscreen has none) a hidden window is a process nobody can reach: its
// close quits, saving the note; a close the window refuses quits nothing.
TEST(AppDelegateTest, ClosingTheWindowWithoutATrayQuitsThroughTermination)
{
    // The rest relies on this: if a close did not quit, the loop would end only at its guard.
    ASSERT_TRUE(AppDelegate::closingWindowQuits());
    LaunchedShell shell;
    QWidget *window = shell.window->window();
    window->show();
    EXPECT_EQ(runUntilQuit([window] { window->close(); }), 0);
    EXPECT_EQ(*shell.calls, QStringList { "prepareForTermination" });

    // Refuses a close as an unsaved-changes prompt might: the event is ignored and, with true
    // returned, goes no further, so close() leaves the window visible. Other events pass through.
    struct Refuser : QObject
    {
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() != QEvent::Close)
                return false;
            event->ignore();
            return true;
        }
    } refuser;
    LaunchedShell kept;
    QWidget *keptWindow = kept.window->window();
    keptWindow->show();
    // Qt runs the filter installed last first, so this one sees the close before filters set on
    // the window during launch.
    keptWindow->installEventFilter(&refuser);
    keptWindow->close();
    // Lets a quit that was queued rather than made at once come through before the checks; without
    // this they could pass too early.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(keptWindow->isVisible());
    EXPECT_TRUE(kept.calls->isEmpty());
}

// An Edit menu with the given item titles ("-" a separator); what remains after pruning.
QStringList pruned(const QStringList &items, bool withEditMenu = true)
{
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"))->addAction(QStringLiteral("AutoFill"));
    if (withEditMenu) {
        QMenu *edit = bar.addMenu(QStringLiteral("Edit"));
        for (const QString &item : items) {
            if (item == QLatin1String("-"))
                edit->addSeparator();
            else
                edit->addAction(item);
        }
    }
    // Only the Edit menu is read back afterwards, so a bar without one gives an empty list, the
    // same as an empty Edit menu.
    AppDelegate::pruneEditMenuNow(&bar);
    QStringList remaining;
    for (QAction *top : bar.actions()) {
        if (top->text() != QLatin1String("Edit"))
            continue;
        for (QAction *item : top->menu()->actions())
            remaining << (item->isSeparator() ? QStringLiteral("-") : item->text());
    }
    return remaining;
}

TEST(AppDelegateTest, EditMenuLosesTheTwoItemsAndOneTrailingSeparator)
{
    // In the first case, dropping the two titles leaves Undo, Copy and two separators; one
    // trailing separator then goes and the other stays. Titles must match exactly, so "autofill"
    // is kept.
    const struct
    {
        const char *name;
        QStringList items;
        QStringList remaining;
    } cases[] = {
        { "both items and a separator", { "Undo", "Copy", "-", "AutoFill", "Emoji & Symbols", "-" },
            { "Undo", "Copy", "-" } },
        { "only a trailing separator", { "Undo", "-", "-" }, { "Undo", "-" } },
        { "nothing to remove", { "Undo", "Redo" }, { "Undo", "Redo" } },
        { "empty", {}, {} },
        { "names that differ in case", { "autofill", "Emoji & symbols" },
            { "autofill", "Emoji & symbols" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pruned(c.items), c.remaining);
    }
    EXPECT_EQ(pruned({}, false), QStringList());
    // A null menu bar must be tolerated; returning without a crash is the whole check.
    AppDelegate::pruneEditMenuNow(nullptr);
}

} // namespace
