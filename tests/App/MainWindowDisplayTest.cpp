/*
 * Starts the built application on the running X server and checks it from outside with xdotool: a
 * visible window must carry the exact title and open at 1100x720.
 */
#include "Support/ApplicationLaunch.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {
QString xdotool(const QStringList &arguments)
{
    return ApplicationTesting::outputOf(QStringLiteral("xdotool"), arguments);
}
} // namespace

// The real binary on the real X server: one window with the product's title and size.
TEST(MainWindow, StartsWithItsTitledWindow)
{
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet"));
    ASSERT_TRUE(app.waitForStarted(5000));

    QString window;
    QElapsedTimer clock;
    clock.start();
    // The window appears some time after the process has started, so the search repeats every 100
    // ms for up to 15 seconds.
    while (window.isEmpty() && clock.elapsed() < 15000) {
        window = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"), QStringLiteral("^Quillét$") })
                     .section(QLatin1Char('\n'), 0, 0);
        if (window.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(window.isEmpty()) << "no window titled Quillét appeared";
    const QString geometry = xdotool({ QStringLiteral("getwindowgeometry"), window });
    EXPECT_TRUE(geometry.contains(QStringLiteral("1100x720"))) << geometry.toStdString();

    app.terminate();
    // An application that has not ended 5 seconds after the request is killed, so that it does not
    // outlive the test.
    if (!app.waitForFinished(5000))
        app.kill();
}
