/*
 * Runs the program once for each row of a table of broken environments and checks how it ends.
 * Each row edits a new user's environment, and the launch must then exit normally with
 * EX_UNAVAILABLE. Its standard error must equal the row's line exactly, and no instance file may
 * be left in the user's runtime folder.
 */
#include "Support/ApplicationLaunch.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <sysexits.h>

namespace {

using ApplicationTesting::FreshUser;
using ApplicationTesting::quilletPath;

struct Refusal
{
    const char *name;
    std::function<void(QProcessEnvironment &, const FreshUser &)> change;
    // The whole expected standard error without its final newline, which the comparison adds; one
    // extra warning fails the row.
    QString line;
};

// A launch that cannot run says why on one line of its own and exits with EX_UNAVAILABLE: no
// abort, no core, no window, and no second instance somewhere else.
TEST(ApplicationStart, ALaunchThatCannotRunSaysWhyOnOneLineAndExits)
{
    const QList<Refusal> refusals = {
        { "no display at all",
            [](QProcessEnvironment &environment, const FreshUser &) {
                environment.remove(QStringLiteral("DISPLAY"));
                environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            },
            QStringLiteral(
                "quillet: no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set") },
        { "an X display nobody serves",
            [](QProcessEnvironment &environment, const FreshUser &) {
                environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
                // The name ends in a real newline, but the message must show it as a backslash and
                // an n, so the output stays one line.
                environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":65000\n"));
            },
            QStringLiteral("quillet: cannot open the X display \":65000\\n\"") },
        { "Wayland asked for, with no compositor",
            [](QProcessEnvironment &environment, const FreshUser &) {
                environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
                environment.insert(
                    QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("/nonexistent/wayland-9"));
            },
            QStringLiteral(
                "quillet: cannot connect to the Wayland display \"/nonexistent/wayland-9\"") },
        // (Qt itself makes a missing runtime folder that is named by an absolute path.)
        { "a runtime folder that is not a path",
            [](QProcessEnvironment &environment, const FreshUser &) {
                // Offscreen needs no display server, so the relative runtime folder is left as the
                // reason to refuse.
                environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
                environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("runtime"));
            },
            QStringLiteral("quillet: the runtime folder XDG_RUNTIME_DIR=\"runtime\" is not an "
                           "absolute path") },
    };
    for (const Refusal &row : refusals) {
        SCOPED_TRACE(row.name);
        FreshUser user;
        QProcessEnvironment environment = user.environment();
        // Cleared before row.change runs, because two rows set QT_QPA_PLATFORM themselves and
        // would lose it afterwards.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
        row.change(environment, user);
        // Declared after user and so destroyed first: a launch that outlives the timeout is killed
        // before its user goes.
        QProcess launch;
        launch.setProcessEnvironment(environment);
        launch.start(quilletPath(), {});
        // Also false when the program could not be started; either way the remaining rows are not
        // run.
        ASSERT_TRUE(launch.waitForFinished(60000));
        EXPECT_EQ(launch.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(launch.exitCode(), EX_UNAVAILABLE);
        const QString standardError = QString::fromUtf8(launch.readAllStandardError());
        EXPECT_EQ(standardError, row.line + u'\n');
        // QDir::System is what makes the listing include sockets.
        EXPECT_EQ(
            QDir(user.path("runtime"))
                .entryList({ QStringLiteral("quillet-instance-*") }, QDir::System | QDir::Files),
            QStringList());
    }
}

} // namespace
