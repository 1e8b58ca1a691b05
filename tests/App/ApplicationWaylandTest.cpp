#include "Support/ApplicationLaunch.h"
#include "Support/WaylandApplication.h"
#include "Support/WaylandTesting.h"

#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace WaylandTesting;
using ApplicationTesting::eventually;
using ApplicationTesting::FreshUser;
using ApplicationTesting::indexOf;

namespace {

// A window takes clicks a moment after sway maps it; a user whose click went nowhere clicks again.
bool clickUntil(const QPoint &point, const std::function<bool()> &done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        QThread::msleep(300);
        if (!click(point))
            return false;
        if (eventually(done, 3000))
            return true;
    }
    return false;
}

std::string text(const QString &string)
{
    return string.toStdString();
}

class ApplicationWaylandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!sessionAvailable())
            GTEST_SKIP() << "no Wayland compositor (scripts/test starts one)";
    }

    // The title is matched whole: sway's criteria are regular expressions.
    static bool closeWindow(const WaylandApplication &app, const QString &title)
    {
        return swaymsg(QStringLiteral("[pid=%1 title=\"^%2$\"] kill").arg(app.pid()).arg(title));
    }
};

// One instance per user and display: later launches hand their arguments to the running one and
// exit, a plain one brings its window back, and quillet-share's picture lands as its new note.
TEST_F(ApplicationWaylandTest, LaterLaunchesAndSharedPicturesReachTheRunningInstance)
{
    FreshUser user;
    WaylandApplication app(user);
    ASSERT_TRUE(app.waitForWindow()) << text(app.log());
    EXPECT_EQ(indexOf(app.lines(), QStringLiteral("instance:")), -1) << text(app.log());

    // The socket is the user's alone, named after the Wayland display.
    const QString socket = user.path("runtime") + QStringLiteral("/quillet-instance-")
        + QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY")).section(QLatin1Char('/'), -1);
    struct stat info
    {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(socket).constData(), &info), 0) << text(socket);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);

    // Closing the window leaves the application running; a plain second launch shows it again.
    ASSERT_TRUE(closeWindow(app, QStringLiteral("Quillét")));
    ASSERT_TRUE(app.waitForNoWindow()) << text(app.log());
    EXPECT_FALSE(app.process().waitForFinished(500));
    {
        ApplicationTesting::Launch second(WaylandApplication::environment(user));
        ASSERT_TRUE(second.process().waitForFinished(15000));
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process().exitCode(), 0) << text(second.log());
        EXPECT_EQ(indexOf(second.lines(), QStringLiteral("app: AppDelegate.")), -1);
    }
    EXPECT_TRUE(app.waitForWindow()) << text(app.log());

    // A picture shared from elsewhere: the running window takes it as the new note (at backing
    // scale 2, so 320 × 200 pixels are 160 × 100 points) and the handoff file goes.
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 60));
    const QString shared = user.path("cache") + QStringLiteral("/shared.png");
    ASSERT_TRUE(picture.save(shared));
    QProcess share;
    share.setProcessEnvironment(WaylandApplication::environment(user));
    share.start(ApplicationTesting::sharePath(), { shared });
    ASSERT_TRUE(share.waitForFinished(15000));
    ASSERT_EQ(share.exitCode(), 0) << share.readAllStandardError().toStdString();
    const QString prefix = QStringLiteral("app: handleQuilletURL x-quillet://annotate?path=");
    ASSERT_TRUE(app.waitForLineStarting(prefix)) << text(app.log());
    const QStringList lines = app.lines();
    const QString handoff = lines[indexOf(lines, prefix)].mid(prefix.size());
    EXPECT_TRUE(handoff.startsWith(QStringLiteral("/tmp/quillet-share-"))) << text(handoff);
    QJsonObject session;
    ASSERT_TRUE(eventually([&] { return !(session = user.activeSession()).isEmpty(); }))
        << text(app.log());
    const QJsonObject size = session.value(QStringLiteral("pointSize")).toObject();
    EXPECT_EQ(size.value(QStringLiteral("w")).toDouble(), 160);
    EXPECT_EQ(size.value(QStringLiteral("h")).toDouble(), 100);
    EXPECT_TRUE(eventually([&] { return !QFile::exists(handoff); })) << text(handoff);
    EXPECT_TRUE(QFile::exists(shared)); // the user's own file is never touched

    // A logout ends it cleanly, and its socket goes with it.
    ASSERT_TRUE(app.quit()) << text(app.log());
    EXPECT_TRUE(app.lines().contains(QStringLiteral("app: SIGTERM: quitting")));
    EXPECT_FALSE(QFile::exists(socket));
}

// The tray item is a StatusNotifierItem on the session bus: the desktop's tray registers it, its
// activation opens the panel, and the panel's rows show the window and quit.
TEST_F(ApplicationWaylandTest, TrayItemOpensThePanelWhoseRowsShowTheWindowAndQuit)
{
    TrayHost tray;
    ASSERT_TRUE(tray.ready()) << "waybar (scripts/packages.txt) did not start its tray: "
                              << text(tray.log());
    FreshUser user;
    WaylandApplication app(user);
    ASSERT_TRUE(app.waitForWindow()) << text(app.log());

    // The registered item whose bus name belongs to this process.
    QString service, path;
    ASSERT_TRUE(eventually(
        [&] {
            for (const QString &item : TrayHost::registeredItems()) {
                const qsizetype slash = item.indexOf(QLatin1Char('/'));
                const QString name = slash < 0 ? item : item.left(slash);
                const std::optional<QString> owner = callDBus(
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                    { QStringLiteral("string:") + name });
                if (owner && owner->contains(QStringLiteral("uint32 %1").arg(app.pid()))) {
                    service = name;
                    path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
                    return true;
                }
            }
            return false;
        },
        10000))
        << text(TrayHost::registeredItems().join(QLatin1Char(' '))) << "\n"
        << text(app.log());
    const auto activate = [&] {
        return callDBus(service, path, QStringLiteral("org.kde.StatusNotifierItem.Activate"),
            { QStringLiteral("int32:0"), QStringLiteral("int32:0") })
            .has_value();
    };
    const QString panelTitle = QStringLiteral("Quillét Menu");

    // With the editor window closed, the tray brings it back: "Show Quillét Window" is the first
    // row, and choosing it closes the panel.
    ASSERT_TRUE(closeWindow(app, QStringLiteral("Quillét")));
    ASSERT_TRUE(app.waitForNoWindow()) << text(app.log());
    ASSERT_TRUE(activate());
    ASSERT_TRUE(app.waitForWindow(panelTitle, 5000)) << text(app.log());
    std::optional<SwayWindow> panel = app.window(panelTitle);
    EXPECT_EQ(panel->rect.width(), 320);
    EXPECT_TRUE(clickUntil(QPoint(panel->rect.center().x(), panel->rect.top() + 20), [&] {
        return app.window().has_value();
    })) << text(app.log());
    EXPECT_TRUE(app.waitForNoWindow(panelTitle)) << text(app.log());

    // A click in another window closes the panel and reaches that window, not a row.
    ASSERT_TRUE(activate());
    ASSERT_TRUE(app.waitForWindow(panelTitle, 5000)) << text(app.log());
    EXPECT_TRUE(clickUntil(QPoint(600, 400), [&] { return !app.window(panelTitle); }))
        << text(app.log());
    QThread::msleep(500);
    EXPECT_FALSE(app.window(QStringLiteral("Quillét Settings")).has_value());
    EXPECT_TRUE(app.window().has_value());

    // "Quit Quillét" is the last row.
    ASSERT_TRUE(activate());
    ASSERT_TRUE(app.waitForWindow(panelTitle, 5000)) << text(app.log());
    panel = app.window(panelTitle);
    ASSERT_TRUE(clickUntil(QPoint(panel->rect.center().x(), panel->rect.bottom() - 20), [&] {
        return app.process().waitForFinished(100);
    })) << text(app.log());
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0) << text(app.log());
}

} // namespace
