#include "App/HandoffTesting.h"
#include "Support/ApplicationLaunch.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace HandoffTesting;

namespace {

using ApplicationTesting::eventually;
using ApplicationTesting::FreshUser;
using ApplicationTesting::Launch;

QProcessEnvironment onDisplay(const FreshUser &user, const QString &display)
{
    QProcessEnvironment environment = user.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

// The instance sockets in the user's runtime folder.
QStringList sockets(const FreshUser &user)
{
    return QDir(user.path("runtime"))
        .entryList({ QStringLiteral("quillet-instance-*") }, QDir::System)
        .filter(QRegularExpression(QStringLiteral("^(?!.*\\.lock$)")));
}

// The X server's own display number, however DISPLAY spells it here.
QString number()
{
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    return display.section(u':', -1).section(u'.', 0, 0);
}

// Every spelling of this display, and a runtime folder others may enter, reach the one instance:
// the later launches hand over and exit 0, and one socket serves them all.
TEST(SingleInstanceDisplay, EverySpellingOfTheDisplayReachesTheOneInstance)
{
    FreshUser user;
    Launch first(onDisplay(user, QStringLiteral(":") + number()));
    ASSERT_TRUE(first.waitForLine(QStringLiteral("app: AppDelegate.applicationDidFinishLaunching")))
        << first.log().toStdString();
    const QStringList spellings
        = { QStringLiteral(":%1.0"), QStringLiteral("unix:%1"), QStringLiteral("unix/:%1.0") };
    for (const QString &spelling : spellings) {
        const QString display = spelling.arg(number());
        SCOPED_TRACE(display.toStdString());
        const QString url = QStringLiteral("x-quillet:ping-") + display;
        Launch later(onDisplay(user, display), { url });
        ASSERT_TRUE(later.process().waitForFinished(60000));
        EXPECT_EQ(later.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.process().exitCode(), 0) << later.log().toStdString();
        // It takes nothing of the instance's: not even a try at the capture key.
        EXPECT_FALSE(later.log().contains(QStringLiteral("shortcut:")))
            << later.log().toStdString();
        EXPECT_TRUE(first.waitForLine(QStringLiteral("app: handleQuilletURL ") + url));
    }

    // Loosened to 0755, the folder still holds the one socket.
    ASSERT_EQ(::chmod(QFile::encodeName(user.path("runtime")).constData(), 0755), 0);
    Launch loosened(onDisplay(user, QStringLiteral(":%1.0").arg(number())),
        { QStringLiteral("x-quillet:loosened") });
    ASSERT_TRUE(loosened.process().waitForFinished(60000));
    EXPECT_EQ(loosened.process().exitCode(), 0) << loosened.log().toStdString();
    EXPECT_TRUE(first.waitForLine(QStringLiteral("app: handleQuilletURL x-quillet:loosened")));
    EXPECT_EQ(sockets(user).size(), 1) << sockets(user).join(u' ').toStdString();
    EXPECT_EQ(first.process().state(), QProcess::Running);

    EXPECT_TRUE(first.quit());
    EXPECT_EQ(sockets(user), QStringList());
}

// Two launches at the same moment: one becomes the instance, the other hands over to it and exits.
TEST(SingleInstanceDisplay, TwoLaunchesAtOnceEndWithOneInstance)
{
    FreshUser user;
    Launch one(onDisplay(user, QStringLiteral(":%1").arg(number())));
    Launch other(onDisplay(user, QStringLiteral(":%1.0").arg(number())));
    ASSERT_TRUE(eventually(
        [&] {
            // Without an event loop QProcess notices an exit only while it waits.
            return one.process().waitForFinished(10) || other.process().waitForFinished(10);
        },
        60000));
    Launch &gone = one.process().state() == QProcess::NotRunning ? one : other;
    Launch &running = &gone == &one ? other : one;
    EXPECT_EQ(gone.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(gone.process().exitCode(), 0) << gone.log().toStdString();
    EXPECT_GE(
        gone.lines().indexOf(QStringLiteral("app: handed 0 argument(s) to the running instance")),
        0)
        << gone.log().toStdString();
    EXPECT_TRUE(
        running.waitForLine(QStringLiteral("app: AppDelegate.applicationDidFinishLaunching")));
    EXPECT_EQ(running.process().state(), QProcess::Running);
    EXPECT_EQ(sockets(user).size(), 1);
    EXPECT_TRUE(running.quit());
}

// What any URL encoder writes for the handoff path lands as the new note, and the file goes. The
// process is named after the program, not restarted as "exe".
TEST(SingleInstanceDisplay, APercentEncodedHandoffLandsAsTheNewNote)
{
    FreshUser user;
    Launch first(onDisplay(user, QString()));
    ASSERT_TRUE(first.waitForLine(QStringLiteral("app: AppDelegate.applicationDidFinishLaunching")))
        << first.log().toStdString();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(first.pid()));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    EXPECT_EQ(comm.readAll(), QByteArray("quillet\n"));

    Cleanup cleanup;
    const QString path = cleanup.add(freshHandoffPath());
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(30, 160, 90));
    writeFile(path, pngOf(picture));
    const QString url = QStringLiteral("x-quillet://annotate?path=")
        + QString::fromLatin1(QUrl::toPercentEncoding(path));
    ASSERT_TRUE(url.contains(QStringLiteral("%2Ftmp%2Fquillet-share-")));
    Launch later(onDisplay(user, QString()), { url });
    ASSERT_TRUE(later.process().waitForFinished(60000));
    EXPECT_EQ(later.process().exitCode(), 0) << later.log().toStdString();

    QJsonObject session;
    EXPECT_TRUE(eventually([&] {
        session = user.activeSession();
        // One picture pixel per point on this scale-1 display.
        return session.value(QStringLiteral("pointSize")).toObject().value(QStringLiteral("w"))
            == 320;
    })) << first.log().toStdString();
    EXPECT_TRUE(eventually([&] { return !QFile::exists(path); })) << first.log().toStdString();
    EXPECT_TRUE(first.quit());
}

// A second X server of this test's own; Xvfb names its display once it accepts clients.
class SecondDisplay
{
public:
    SecondDisplay()
    {
        m_server.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("800x600x24") });
        while (!m_server.canReadLine() && m_server.waitForReadyRead(60000)) { }
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_name = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~SecondDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(30000);
    }
    SecondDisplay(const SecondDisplay &) = delete;
    SecondDisplay &operator=(const SecondDisplay &) = delete;

    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

QString activeMarker(const FreshUser &user)
{
    QFile marker(user.path("data") + QStringLiteral("/Quillet/sessions/active.uuid"));
    return marker.open(QIODevice::ReadOnly) ? QString::fromLatin1(marker.readAll()) : QString();
}

// The same user on two displays runs two instances, but only the first keeps the active note: the
// second neither restores it nor moves or removes its marker, so two windows never save over one
// note.
TEST(SingleInstanceDisplay, AnInstanceOnAnotherDisplayLeavesTheActiveNoteToTheFirst)
{
    FreshUser user;
    Launch first(onDisplay(user, QString()));
    ASSERT_TRUE(first.waitForLine(QStringLiteral("app: AppDelegate.applicationDidFinishLaunching")))
        << first.log().toStdString();
    Cleanup cleanup;
    const QString path = cleanup.add(freshHandoffPath());
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(30, 160, 90));
    writeFile(path, pngOf(picture));
    Launch handoff(onDisplay(user, QString()),
        { QStringLiteral("x-quillet://annotate?path=")
            + QString::fromLatin1(QUrl::toPercentEncoding(path)) });
    ASSERT_TRUE(handoff.process().waitForFinished(60000));
    ASSERT_TRUE(eventually([&] { return !user.activeSession().isEmpty(); }))
        << first.log().toStdString();
    const QString marker = activeMarker(user);
    ASSERT_FALSE(marker.isEmpty());

    SecondDisplay display;
    ASSERT_FALSE(display.name().isEmpty());
    Launch second(onDisplay(user, display.name()));
    // The editor is made once the instance runs; its recovery is told before its end.
    ASSERT_TRUE(second.waitForLine(QStringLiteral("main: MainWindowController.init END")))
        << second.log().toStdString();
    EXPECT_TRUE(second.lines().contains(QStringLiteral(
        "main: attemptRecovery: the active note belongs to another running instance")))
        << second.log().toStdString();
    EXPECT_FALSE(second.log().contains(QStringLiteral("attemptRecovery: restoring")));
    EXPECT_TRUE(second.quit());
    EXPECT_EQ(activeMarker(user), marker);
    EXPECT_EQ(first.process().state(), QProcess::Running);
    EXPECT_TRUE(first.quit());
}

} // namespace
