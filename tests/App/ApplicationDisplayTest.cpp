#include "Quillet/App/LaunchDisplay.h"
#include "Support/ApplicationLaunch.h"
#include "Support/X11Desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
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
using ApplicationTesting::outputOf;
using ApplicationTesting::sharePath;

// Closes a window as a user does, through the window manager (a window manager must run): the
// window is activated and Alt+F4 pressed, which openbox answers with WM_DELETE_WINDOW.
void requestClose(const QString &window)
{
    outputOf(QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), window });
    // The key goes to whichever window is active: wait until it is this one.
    eventually([&] {
        return outputOf(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") }) == window;
    });
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4") });
}

// Forces Qt's xcb platform so that the windows appear on the X display, where xdotool can find
// them.
QProcessEnvironment x11Environment(const FreshUser &user)
{
    QProcessEnvironment environment = user.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// The running instance's socket for this user on this (local) X display.
QString socketPath(const FreshUser &user)
{
    const std::optional<LaunchDisplay::X11Display> display
        = LaunchDisplay::parseX11(qgetenv("DISPLAY"));
    return user.path("runtime") + QStringLiteral("/quillet-instance-x11-")
        + QString::number(display ? display->number : -1);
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
        const QStringList ids = outputOf(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(process().processId()) })
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            if (outputOf(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), id })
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
    // The tray icon is what brings a closed window back.
    const X11Desktop::WindowManager manager;
    ASSERT_TRUE(manager.ready()) << "openbox is in scripts/packages.txt";
    const X11Desktop::Tray tray;
    ASSERT_TRUE(tray.ready()) << "trayer is in scripts/packages.txt";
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

    // With a tray, closing the window leaves the application running.
    requestClose(first.window());
    ASSERT_TRUE(eventually([&] { return first.window().isEmpty(); })) << first.log().toStdString();
    EXPECT_EQ(first.process().state(), QProcess::Running);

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
        // The scope destroys this launch before the next begins; otherwise the second would hand
        // over to a running instance and show no window of its own.
        Launch first(user);
        ASSERT_TRUE(first.waitForWindow());
        EXPECT_TRUE(
            first.waitForLine(QStringLiteral("migration: no legacy Vorel defaults to migrate")));
    }
    Launch second(user);
    ASSERT_TRUE(second.waitForWindow());
    // Wait for a line logged after the migration step, or the absence check below could pass
    // merely by looking too early.
    ASSERT_TRUE(
        second.waitForLine(QStringLiteral("app: AppDelegate.applicationDidFinishLaunching")));
    EXPECT_EQ(indexOf(second.lines(), QStringLiteral("migration:")), -1);
}

TEST(ApplicationDisplay, StaleSocketOfACrashedInstanceDoesNotStopTheLaunch)
{
    FreshUser user;
    // Binding creates the socket file and closing the descriptor does not remove it. What remains
    // is a file with nobody listening, just as after a crash.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath(user));
    // Strictly less, to leave room for the terminating zero that the zeroed address supplies: in
    // Linux's 108-byte sun_path, a 107-byte path fits and a 108-byte one does not.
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

    // The note is saved as the active session at the picture's size in points (imports take the
    // display's backing scale, 1 here), and the handoff file has been deleted.
    QJsonObject session;
    EXPECT_TRUE(eventually([&] { return !(session = user.activeSession()).isEmpty(); }))
        << launch.lines().join('\n').toStdString();
    const QJsonObject size = session.value(QStringLiteral("pointSize")).toObject();
    EXPECT_EQ(size.value(QStringLiteral("w")).toDouble(), 320);
    EXPECT_EQ(size.value(QStringLiteral("h")).toDouble(), 200);
    EXPECT_TRUE(eventually([&] { return !QFile::exists(handoff); })) << handoff.toStdString();
    EXPECT_TRUE(QFile::exists(shared)); // the user's own file is never touched
}

TEST(ApplicationDisplay, CtrlQuestionMarkOpensTheHelpGuide)
{
    FreshUser user;
    Launch launch(user);
    ASSERT_TRUE(launch.waitForWindow());
    const QString window = launch.window();
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
    outputOf(QStringLiteral("xdotool"),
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

using X11Desktop::clickAt;
using WindowInfo = X11Desktop::Window;

// The first shown window of the process whose place passes the test.
std::optional<WindowInfo> windowWhere(qint64 pid, const std::function<bool(const QRect &)> &test)
{
    return X11Desktop::windowWhere(
        pid, [&](const WindowInfo &window) { return test(window.geometry); });
}

TEST(ApplicationDisplay, TrayIconOpensThePanelWhoseRowsShowTheWindowAndQuit)
{
    const X11Desktop::WindowManager manager;
    ASSERT_TRUE(manager.ready()) << "openbox is in scripts/packages.txt";
    const X11Desktop::Tray tray;
    ASSERT_TRUE(tray.ready()) << "trayer is in scripts/packages.txt";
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
    requestClose(launch.window());
    ASSERT_TRUE(eventually([&] { return launch.window().isEmpty(); }))
        << launch.log().toStdString();
    EXPECT_EQ(launch.process().state(), QProcess::Running);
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

// The session folder's note marked open, or empty.
QString activeMarker(const FreshUser &user)
{
    QFile marker(user.path("data") + QStringLiteral("/Quillet/sessions/active.uuid"));
    return marker.open(QIODevice::ReadOnly) ? QString::fromLatin1(marker.readAll().trimmed())
                                            : QString();
}

qsizetype savedLayers(const FreshUser &user, const QString &id)
{
    QFile file(user.path("data") + QStringLiteral("/Quillet/sessions/") + id
        + QStringLiteral("/session.json"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QStringLiteral("layers"))
        .toArray()
        .size();
}

void activate(const QString &window)
{
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
}

void clickInWindow(const QString &window, const QPoint &at)
{
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
            QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1") });
}

void pressKeys(const QString &keys)
{
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
}

// Where no tray host runs, the tray's Settings and Quit are nowhere to be clicked: the window's
// own keys reach them, and closing the window quits as Quit does, saving the note.
TEST(ApplicationDisplay, WithoutATrayTheWindowsKeysOpenSettingsAndQuitAndClosingQuits)
{
    const X11Desktop::WindowManager manager;
    ASSERT_TRUE(manager.ready()) << "openbox is in scripts/packages.txt";
    ASSERT_FALSE(X11Desktop::selectionOwned("_NET_SYSTEM_TRAY_S0"));
    FreshUser user;
    Launch launch(user);
    ASSERT_TRUE(launch.waitForWindow()) << launch.log().toStdString();
    const qint64 pid = launch.process().processId();

    // A note to save: a shared picture lands as the open note.
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    const QString shared = user.path("cache") + QStringLiteral("/shared.png");
    ASSERT_TRUE(picture.save(shared));
    QProcess share;
    share.setProcessEnvironment(x11Environment(user));
    share.start(sharePath(), { shared });
    ASSERT_TRUE(share.waitForFinished(15000));
    QString note;
    ASSERT_TRUE(eventually([&] { return !(note = activeMarker(user)).isEmpty(); }))
        << launch.log().toStdString();
    ASSERT_TRUE(eventually([&] { return savedLayers(user, note) == 0; }));

    // Ctrl+, opens Settings; closing it leaves the application running.
    const QString window = launch.window();
    activate(window);
    pressKeys(QStringLiteral("ctrl+comma"));
    QString settings;
    ASSERT_TRUE(eventually([&] {
        settings = outputOf(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                QStringLiteral("Settings") });
        return !settings.isEmpty();
    })) << launch.log().toStdString();
    requestClose(settings.section(QLatin1Char('\n'), 0, 0));
    ASSERT_TRUE(eventually([&] {
        return outputOf(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                QStringLiteral("Settings") })
            .isEmpty();
    }));
    EXPECT_EQ(launch.process().state(), QProcess::Running);

    // A rectangle drawn on the note, then Ctrl+Q at once: the quit saves it and clears the mark.
    activate(window);
    std::optional<WindowInfo> frame;
    for (const WindowInfo &each : X11Desktop::shownWindows(pid)) {
        if (each.id == window)
            frame = each;
    }
    ASSERT_TRUE(frame) << launch.log().toStdString();
    const QPoint centre = frame->geometry.center() + QPoint(28, 24);
    clickAt(centre);
    pressKeys(QStringLiteral("r"));
    outputOf(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(centre.x() - 40),
            QString::number(centre.y() - 30), QStringLiteral("mousedown"), QStringLiteral("1"),
            QStringLiteral("mousemove"), QString::number(centre.x() + 10),
            QString::number(centre.y()), QStringLiteral("mousemove"),
            QString::number(centre.x() + 40), QString::number(centre.y() + 30),
            QStringLiteral("mouseup"), QStringLiteral("1") });
    pressKeys(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(launch.process().waitForFinished(15000)) << launch.log().toStdString();
    EXPECT_EQ(launch.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launch.process().exitCode(), 0);
    EXPECT_TRUE(activeMarker(user).isEmpty());
    EXPECT_EQ(savedLayers(user, note), 1) << launch.log().toStdString();

    // Closing the window quits the same way.
    Launch again(user);
    ASSERT_TRUE(again.waitForWindow()) << again.log().toStdString();
    requestClose(again.window());
    ASSERT_TRUE(again.process().waitForFinished(15000)) << again.log().toStdString();
    EXPECT_EQ(again.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again.process().exitCode(), 0);
    EXPECT_TRUE(again.lines().contains(
        QStringLiteral("app: editor window closed without a tray: quitting")));
    EXPECT_TRUE(activeMarker(user).isEmpty());
}

} // namespace

namespace {

// The capture menu ends with the application's own commands: its last item quits as the tray's
// Quit does.
TEST(ApplicationDisplay, TheCaptureMenusLastItemQuits)
{
    const X11Desktop::WindowManager manager;
    ASSERT_TRUE(manager.ready()) << "openbox is in scripts/packages.txt";
    FreshUser user;
    Launch launch(user);
    ASSERT_TRUE(launch.waitForWindow()) << launch.log().toStdString();
    const qint64 pid = launch.process().processId();
    const QString window = launch.window();
    activate(window);
    std::optional<WindowInfo> editor;
    for (const WindowInfo &each : X11Desktop::shownWindows(pid)) {
        if (each.id == window)
            editor = each;
    }
    ASSERT_TRUE(editor);
    // The ▾ is the last 24 points of the 110-point Snap group in the middle of the top bar.
    // (Within the window: xdotool's own geometry of a framed window is off by the frame.)
    clickInWindow(window, QPoint((editor->geometry.width() - 110) / 2 + 98, 24));
    std::optional<WindowInfo> menu;
    ASSERT_TRUE(eventually([&] {
        return (menu = windowWhere(pid, [](const QRect &r) {
            return r.width() < 400 && r.height() > 200;
        })).has_value();
    })) << launch.log().toStdString();
    clickInWindow(menu->id, QPoint(menu->geometry.width() / 2, menu->geometry.height() - 12));
    ASSERT_TRUE(launch.process().waitForFinished(15000)) << launch.log().toStdString();
    EXPECT_EQ(launch.process().exitCode(), 0);
}

} // namespace
