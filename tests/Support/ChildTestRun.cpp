/*
 * Reruns selected tests of this same binary in a child process, because the platform plugin and
 * its screens are fixed once the application object exists. The two-display helper writes a screen
 * configuration, names it in the environment and hands over to runTestsInChild(), which blocks
 * until the child ends and judges it by exit status and output.
 */
#include "Support/ChildTestRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

::testing::AssertionResult runTestsInChild(
    const QString &filter, const QProcessEnvironment &extraEnvironment)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Laid over the inherited environment, so a key given here wins over the system's value.
    for (const QString &key : extraEnvironment.keys())
        environment.insert(key, extraEnvironment.value(key));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + filter });
    if (!child.waitForFinished(100000)) {
        child.kill();
        // Waits for the killed child to end, so that the failure message holds the output it
        // managed to write.
        child.waitForFinished();
        return ::testing::AssertionFailure() << "the child did not finish:\n"
                                             << child.readAll().constData();
    }
    const QByteArray output = child.readAll();
    // Exit code 0 is not enough: GoogleTest also returns it when tests were skipped, and a child
    // that exits early never prints the summary.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0
        || !output.contains("[  PASSED  ]") || output.contains("[  SKIPPED ]"))
        return ::testing::AssertionFailure() << output.constData();
    return ::testing::AssertionSuccess();
}

QString offscreenPlatformWithScreens(const QString &folder, const QList<OffscreenScreen> &screens)
{
    QJsonArray list;
    for (const OffscreenScreen &screen : screens) {
        // Equal logical and base DPI add no scaling of their own, which leaves dpr as the screen's
        // scale.
        list.append(QJsonObject { { "name", screen.name }, { "x", screen.x }, { "y", screen.y },
            { "width", screen.width }, { "height", screen.height }, { "logicalDpi", 96 },
            { "logicalBaseDpi", 96 }, { "dpr", screen.dpr } });
    }
    const QString path = folder + QStringLiteral("/screens.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(QJsonObject { { "screens", list } }).toJson());
    return QStringLiteral("offscreen:configfile=") + path;
}

::testing::AssertionResult runTestsOnTwoDisplays(const QString &filter, const char *switchVariable)
{
    // Has to live until the child has ended, since the child reads the configuration from it;
    // runTestsInChild() returns only after that.
    QTemporaryDir folder;
    if (!folder.isValid())
        return ::testing::AssertionFailure() << "no folder for the screen configuration";
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
        offscreenPlatformWithScreens(folder.path(),
            {
                { QStringLiteral("left"), 0, 0, 800, 600, 1 },
                { QStringLiteral("right"), 800, 0, 1000, 700, 2 },
            }));
    environment.insert(QString::fromLatin1(switchVariable), QStringLiteral("1"));
    return runTestsInChild(filter, environment);
}
