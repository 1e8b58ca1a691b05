#include "Support/ApplicationLaunch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using ApplicationTesting::eventually;
using ApplicationTesting::FreshUser;
using ApplicationTesting::indexOf;
using ApplicationTesting::sharePath;

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW).
void requestClose(uint32_t window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    };
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, and waited for: a connection closed with the request only flushed can lose it, so
    // the close would never reach the window.
    free(xcb_request_check(connection,
        xcb_send_event_checked(
            connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char *>(&event))));
    xcb_disconnect(connection);
}

QProcessEnvironment x11Environment(const FreshUser &user)
{
    QProcessEnvironment environment = user.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// The running instance's socket for this user on this X display.
QString socketPath(const FreshUser &user)
{
    const QByteArray display = qgetenv("DISPLAY");
    QString suffix;
    for (const char c : display)
        suffix
            += QChar::fromLatin1(std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '-');
    return user.path("runtime") + QStringLiteral("/quillet-instance-") + suffix;
}

// One run of the application on the X server, with its editor window found through xdotool.
class Launch : public ApplicationTesting::Launch
{
public:
    Launch(const FreshUser &user, const QStringList &arguments = {})
        : ApplicationTesting::Launch(x11Environment(user), arguments)
    { }

    // The visible window titled "Quillét" of this process (xdotool's own name match also takes
    // the tray icon's "Quillet").
    QString window()
    {
        const QStringList ids = run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(process().processId()) })
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            if (run(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), id })
                == QStringLiteral("Quillét"))
                return id;
        }
        return {};
    }
    bool waitForWindow()
    {
        return eventually([&] { return !window().isEmpty(); });
    }
};

TEST(ApplicationDisplay, FirstLaunchMigratesShowsTheWindowAndLivesOnAfterItCloses)
{
    FreshUser user;
    QDir().mkpath(user.path("config") + QStringLiteral("/Vorel"));
    QFile legacy(user.path("config") + QStringLiteral("/Vorel/preferences.json"));
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.write(R"({"marginColor": "black", "timedSnapDelay": 7})");
    legacy.close();

    const QString captures = user.path("runtime") + QStringLiteral("/QuilletCaptures");
    ASSERT_TRUE(QDir().mkpath(captures));
    QFile stale(captures + QStringLiteral("/quillet-capture-stale.png"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    Launch first(user);
    ASSERT_TRUE(first.waitForWindow()) << first.lines().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(stale.fileName()));
    // Text recognition loads on first use, not at start.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(first.process().processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libtesseract"));
    EXPECT_FALSE(mapped.contains("libQuilletVision"));
    ASSERT_TRUE(first.waitForLine(QStringLiteral("app: NSApp.windows count=2"), 5000)
        || indexOf(first.lines(), QStringLiteral("app: NSApp.windows count=")) >= 0);
    const QStringList lines = first.lines();
    const qsizetype migrated = lines.indexOf(
        QStringLiteral("migration: migrated 2 legacy pref key(s) from Vorel to the new bundle id"));
    const qsizetype launched
        = lines.indexOf(QStringLiteral("app: AppDelegate.applicationDidFinishLaunching"));
    const qsizetype policy
        = lines.indexOf(QStringLiteral("app: setActivationPolicy(.regular) done. current=0"));
    const qsizetype windows = indexOf(lines, QStringLiteral("app: NSApp.windows count="));
    EXPECT_GE(migrated, 0) << lines.join('\n').toStdString();
    EXPECT_LT(migrated, launched);
    EXPECT_LT(launched, policy);
    EXPECT_LT(policy, windows);
    EXPECT_EQ(user.preferences().value(QStringLiteral("marginColor")).toString(),
        QStringLiteral("black"));
    EXPECT_EQ(user.preferences().value(QStringLiteral("didMigrateVorelDefaults")).toBool(), true);

    // The socket of the running instance is the user's alone.
    struct stat info
    {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(socketPath(user)).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);

    // Closing the window leaves the application running.
    const QString window = first.window();
    requestClose(window.toUInt());
    ASSERT_TRUE(eventually([&] { return first.window().isEmpty(); }, 5000));
    EXPECT_FALSE(first.process().waitForFinished(500));

    // A second launch with a URL hands it over and exits 0; without one it brings the window back.
    const QString url = QStringLiteral("x-quillet://annotate?path=/tmp/shared.png");
    Launch second(user, { url });
    ASSERT_TRUE(second.process().waitForFinished(10000));
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_TRUE(first.waitForLine(QStringLiteral("app: handleQuilletURL ") + url, 5000));
    Launch third(user);
    ASSERT_TRUE(third.process().waitForFinished(10000));
    EXPECT_EQ(third.process().exitCode(), 0);
    EXPECT_TRUE(first.waitForWindow());

    // A logout's SIGTERM ends it cleanly, and the socket goes with it.
    ::kill(pid_t(first.process().processId()), SIGTERM);
    ASSERT_TRUE(first.process().waitForFinished(10000));
    EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process().exitCode(), 0);
    EXPECT_TRUE(first.lines().contains(QStringLiteral("app: SIGTERM: quitting")));
    EXPECT_FALSE(QFile::exists(socketPath(user)));

    // The next launch copies nothing again.
    Launch again(user);
    ASSERT_TRUE(again.waitForWindow());
    ASSERT_TRUE(eventually([&] {
        again.process().waitForReadyRead(20);
        return indexOf(again.lines(), QStringLiteral("app: NSApp.windows count=")) >= 0;
    }));
    EXPECT_EQ(indexOf(again.lines(), QStringLiteral("migration:")), -1);
}

TEST(ApplicationDisplay, WithoutLegacyPreferencesTheMigrationSaysSoOnce)
{
    FreshUser user;
    {
        Launch first(user);
        ASSERT_TRUE(first.waitForWindow());
        EXPECT_TRUE(
            first.waitForLine(QStringLiteral("migration: no legacy Vorel defaults to migrate")));
    }
    Launch second(user);
    ASSERT_TRUE(second.waitForWindow());
    ASSERT_TRUE(
        second.waitForLine(QStringLiteral("app: AppDelegate.applicationDidFinishLaunching")));
    EXPECT_EQ(indexOf(second.lines(), QStringLiteral("migration:")), -1);
}

TEST(ApplicationDisplay, StaleSocketOfACrashedInstanceDoesNotStopTheLaunch)
{
    FreshUser user;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath(user));
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);

    Launch launch(user);
    EXPECT_TRUE(launch.waitForWindow()) << launch.lines().join('\n').toStdString();
    // And it is the running instance now: a later launch hands over to it.
    Launch later(user, { QStringLiteral("x-quillet:ping") });
    ASSERT_TRUE(later.process().waitForFinished(10000));
    EXPECT_EQ(later.process().exitCode(), 0);
    EXPECT_TRUE(launch.waitForLine(QStringLiteral("app: handleQuilletURL x-quillet:ping"), 5000));
}

// A picture shared from elsewhere becomes the running application's note, and the handoff file
// it came through is gone once it has landed.
TEST(ApplicationDisplay, ASharedPictureLandsAsTheNewNoteAndItsHandoffFileGoes)
{
    FreshUser user;
    Launch launch(user);
    ASSERT_TRUE(launch.waitForWindow()) << launch.lines().join('\n').toStdString();

    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 60));
    const QString shared = user.path("cache") + QStringLiteral("/shared.png");
    ASSERT_TRUE(picture.save(shared));
    QProcess share;
    share.setProcessEnvironment(x11Environment(user));
    share.start(sharePath(), { shared });
    ASSERT_TRUE(share.waitForFinished(15000));
    ASSERT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();

    const QString prefix = QStringLiteral("app: handleQuilletURL x-quillet://annotate?path=");
    QString handoff;
    ASSERT_TRUE(eventually([&] {
        launch.process().waitForReadyRead(20);
        for (const QString &line : launch.lines()) {
            if (line.startsWith(prefix))
                handoff = line.mid(prefix.size());
        }
        return !handoff.isEmpty();
    })) << launch.lines().join('\n').toStdString();

    // The note is saved as the active session at the picture's size in points (imports are at
    // backing scale 2), and the handoff file has been deleted.
    QJsonObject session;
    EXPECT_TRUE(eventually([&] { return !(session = user.activeSession()).isEmpty(); }))
        << launch.lines().join('\n').toStdString();
    const QJsonObject size = session.value(QStringLiteral("pointSize")).toObject();
    EXPECT_EQ(size.value(QStringLiteral("w")).toDouble(), 160);
    EXPECT_EQ(size.value(QStringLiteral("h")).toDouble(), 100);
    EXPECT_TRUE(eventually([&] { return !QFile::exists(handoff); })) << handoff.toStdString();
    EXPECT_TRUE(QFile::exists(shared)); // the user's own file is never touched
}

TEST(ApplicationDisplay, CtrlQuestionMarkOpensTheHelpGuide)
{
    FreshUser user;
    Launch launch(user);
    ASSERT_TRUE(launch.waitForWindow());
    const QString window = launch.window();
    run(QStringLiteral("xdotool"),
        { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
    run(QStringLiteral("xdotool"),
        { QStringLiteral("key"), QStringLiteral("--window"), window,
            QStringLiteral("ctrl+question") });
    ASSERT_TRUE(eventually([&] { return !user.opened().isEmpty(); }, 5000))
        << launch.lines().join('\n').toStdString();
    EXPECT_TRUE(
        user.opened().first().endsWith(QStringLiteral("/share/quillet/help/quillet-help.html")))
        << user.opened().first().toStdString();
}

} // namespace

namespace {

struct WindowInfo
{
    QString id;
    QRect geometry;
};

// The viewable windows of a process, with their places on the screen.
QList<WindowInfo> visibleWindows(qint64 pid)
{
    QList<WindowInfo> windows;
    const QStringList ids = run(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(pid) })
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString shell = run(QStringLiteral("xdotool"),
            { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id });
        QRect rect;
        for (const QString &line : shell.split(QLatin1Char('\n'))) {
            const QString value = line.section(QLatin1Char('='), 1);
            if (line.startsWith(QStringLiteral("X=")))
                rect.moveLeft(value.toInt());
            else if (line.startsWith(QStringLiteral("Y=")))
                rect.moveTop(value.toInt());
            else if (line.startsWith(QStringLiteral("WIDTH=")))
                rect.setWidth(value.toInt());
            else if (line.startsWith(QStringLiteral("HEIGHT=")))
                rect.setHeight(value.toInt());
        }
        windows.append({ id, rect });
    }
    return windows;
}

std::optional<WindowInfo> windowWhere(qint64 pid, const std::function<bool(const QRect &)> &test)
{
    for (const WindowInfo &window : visibleWindows(pid)) {
        if (test(window.geometry))
            return window;
    }
    return std::nullopt;
}

void clickAt(const QPoint &point)
{
    run(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
            QStringLiteral("click"), QStringLiteral("1") });
}

// The desktop's system tray, as a panel at the top of the screen.
class TrayHost
{
public:
    TrayHost()
    {
        m_process.start(QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--heighttype"),
                QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("24") });
        m_started = m_process.waitForStarted(5000);
        QThread::msleep(500); // until it owns the tray selection
    }
    ~TrayHost()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    bool started() const { return m_started; }

private:
    QProcess m_process;
    bool m_started = false;
};

TEST(ApplicationDisplay, TrayIconOpensThePanelWhoseRowsShowTheWindowAndQuit)
{
    TrayHost tray;
    ASSERT_TRUE(tray.started()) << "trayer is in scripts/packages.txt";
    FreshUser user;
    Launch launch(user);
    ASSERT_TRUE(launch.waitForWindow());
    const qint64 pid = launch.process().processId();
    auto isIcon = [](const QRect &rect) { return rect.width() <= 64 && rect.height() <= 64; };
    auto isPanel = [](const QRect &rect) { return rect.width() == 320; };
    std::optional<WindowInfo> icon;
    ASSERT_TRUE(eventually([&] { return (icon = windowWhere(pid, isIcon)).has_value(); }, 10000));
    EXPECT_LE(icon->geometry.top(), 24); // embedded in the tray at the top

    // The editor window closed, the tray still brings it back.
    requestClose(launch.window().toUInt());
    ASSERT_TRUE(eventually([&] { return launch.window().isEmpty(); }));
    clickAt(icon->geometry.center());
    std::optional<WindowInfo> panel;
    ASSERT_TRUE(eventually([&] { return (panel = windowWhere(pid, isPanel)).has_value(); }, 5000));
    EXPECT_GE(panel->geometry.top(), icon->geometry.bottom()); // hangs below the icon
    // "Show Quillét Window" is the first row.
    clickAt(QPoint(panel->geometry.center().x(), panel->geometry.top() + 20));
    EXPECT_TRUE(launch.waitForWindow());
    EXPECT_TRUE(eventually([&] { return !windowWhere(pid, isPanel); }, 5000));

    // "Quit Quillét" is the last.
    clickAt(icon->geometry.center());
    ASSERT_TRUE(eventually([&] { return (panel = windowWhere(pid, isPanel)).has_value(); }, 5000));
    clickAt(QPoint(panel->geometry.center().x(), panel->geometry.bottom() - 20));
    ASSERT_TRUE(launch.process().waitForFinished(10000)) << launch.lines().join('\n').toStdString();
    EXPECT_EQ(launch.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launch.process().exitCode(), 0);
}

} // namespace
