#include "Support/ApplicationLaunch.h"
#include "Support/WaylandApplication.h"
#include "Support/WaylandTesting.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace WaylandTesting;
using ApplicationTesting::eventually;
using ApplicationTesting::FreshUser;
using ApplicationTesting::indexOf;

namespace {

// The editor window's Snap button: the top bar is 48 points high across the window's top, and
// its 110-point Snap group sits in the middle with the button in its first 80 points after 6.
QPoint snapButton(const SwayWindow &window)
{
    return window.rect.topLeft() + QPoint((window.rect.width() - 110) / 2 + 6 + 40, 24);
}

std::string describe(const std::optional<SwayWindow> &window)
{
    if (!window)
        return "no editor window";
    return QStringLiteral("editor window at %1,%2 %3×%4 floating=%5")
        .arg(window->rect.x())
        .arg(window->rect.y())
        .arg(window->rect.width())
        .arg(window->rect.height())
        .arg(window->floating)
        .toStdString();
}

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

// Sway sometimes drops the first input to a window that has just appeared: like a user, the test
// presses Ctrl+Shift+S again when no capture started. True once one did.
bool snapWithTheKey(WaylandApplication &app)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!type({ QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"),
                QStringLiteral("shift"), QStringLiteral("s"), QStringLiteral("-m"),
                QStringLiteral("shift"), QStringLiteral("-m"), QStringLiteral("ctrl") }))
            return false;
        if (eventually(
                [&] {
                    return app.lines().contains(QStringLiteral("coord: captureRegion invoked"));
                },
                3000))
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
    // The tray item is what brings a closed window back; without a tray the close would quit.
    TrayHost tray;
    ASSERT_TRUE(tray.ready()) << "waybar (scripts/packages.txt) did not start its tray: "
                              << text(tray.log());
    FreshUser user;
    WaylandApplication app(user);
    ASSERT_TRUE(app.waitForWindow()) << text(app.log());
    EXPECT_EQ(indexOf(app.lines(), QStringLiteral("instance:")), -1) << text(app.log());

    // The socket is the user's alone, named after the Wayland display's socket.
    const QString display
        = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY")).section(QLatin1Char('/'), -1);
    const QStringList sockets = QDir(user.path("runtime"))
                                    .entryList({ QStringLiteral("quillet-instance-wayland-")
                                                   + display + QStringLiteral("-*[0-9a-f]") },
                                        QDir::System);
    ASSERT_EQ(sockets.size(), 1) << text(sockets.join(u' '));
    const QString socket = user.path("runtime") + QLatin1Char('/') + sockets.first();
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

    // A picture shared from elsewhere: the running window takes it as the new note (at the scale of
    // the output the window is on, 1, so 320 × 200 pixels are 320 × 200 points) and the handoff
    // file goes.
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
    EXPECT_EQ(size.value(QStringLiteral("w")).toDouble(), 320);
    EXPECT_EQ(size.value(QStringLiteral("h")).toDouble(), 200);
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

// What a user does first: snap a region through the overlay from the editor window, draw a
// rectangle on it and copy it; another program pastes the picture with the annotation on it.
TEST_F(ApplicationWaylandTest, SnapARegionThroughTheOverlayAnnotateItAndPasteItElsewhere)
{
    // Output 2 at scale 1 has room for the editor window beside the capture on output 1.
    ASSERT_TRUE(swaymsg(QStringLiteral("output HEADLESS-2 scale 1 position 640 0")));
    struct RestoreScale
    {
        ~RestoreScale() { swaymsg(QStringLiteral("output HEADLESS-2 scale 2 position 640 0")); }
    } restore;
    PatternWindows patterns;
    ASSERT_TRUE(patterns.shown()) << "the windows of known colours never showed";

    FreshUser user;
    WaylandApplication app(user);
    ASSERT_TRUE(app.waitForWindow()) << text(app.log());
    // The editor floats at its own size on output 2, clear of what is captured on output 1. Its
    // window is new each time it shows again, and sway would tile that where the focus is.
    std::optional<SwayWindow> window;
    const auto placeEditor = [&] {
        const QString command
            = QStringLiteral("[pid=%1 title=\"^Quillét$\"] move container to workspace 2, "
                             "floating enable, resize set 1100 720, move absolute position 700 60")
                  .arg(app.pid());
        // Sway finds a window by its criteria only once it is mapped: ask until it is placed.
        return eventually([&] {
            window = app.window();
            if (window && window->rect == QRect(700, 60, 1100, 720))
                return true;
            if (window)
                swaymsg(command);
            return false;
        });
    };
    ASSERT_TRUE(placeEditor()) << text(app.log()) << describe(window);

    ASSERT_TRUE(clickUntil(snapButton(*window), [&] {
        return app.lines().contains(QStringLiteral("coord: captureRegion invoked"));
    })) << text(app.log());
    // The overlay covers output 1 once it shows the frozen picture there.
    ASSERT_TRUE(eventually(
        [&] {
            for (const SwayWindow &each : swayWindows()) {
                if (each.pid == app.pid() && each.visible && each.rect == QRect(0, 0, 640, 480))
                    return true;
            }
            return false;
        },
        10000))
        << text(app.log());
    QThread::msleep(300);
    // Across the border between output 1's red and blue halves, at x = 320.
    ASSERT_TRUE(drag(QPoint(160, 120), QPoint(480, 360)));
    ASSERT_TRUE(app.waitForLineStarting(QStringLiteral("coord: capture op="), 15000))
        << text(app.log());
    const QStringList lines = app.lines();
    EXPECT_TRUE(lines[indexOf(lines, QStringLiteral("coord: capture op="))].contains(
        QStringLiteral("kind=region outcome=ok")))
        << text(app.log());
    ASSERT_TRUE(placeEditor()) << text(app.log()) << describe(window);

    // The picture sits in the middle of the stage (right of the 56-point palette, below the
    // 48-point top bar) at its own size: a rectangle from (100, 80) to (220, 160) of it.
    const QPoint stage = window->rect.topLeft()
        + QPoint(56 + (window->rect.width() - 56) / 2, 48 + (window->rect.height() - 48) / 2);
    // The rectangle's right edge crosses the blue half at x = 220 in the default red stroke.
    const auto isStroke = [](QRgb pixel) {
        return qAbs(qRed(pixel) - 235) <= 12 && qAbs(qGreen(pixel) - 46) <= 12
            && qAbs(qBlue(pixel) - 46) <= 12;
    };
    const auto strokeOnRow120 = [&](const QImage &picture) {
        int stroke = 0;
        for (int x = 205; x <= 235; ++x)
            stroke += isStroke(picture.pixel(x, 120)) ? 1 : 0;
        return stroke;
    };
    // Sway sometimes drops the first input to a window that has just appeared: like a user, the
    // test draws again when the pasted picture has no rectangle, and copies again when nothing
    // was copied.
    const auto copy = [&] {
        QByteArray png;
        if (!type({ QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("c"),
                QStringLiteral("-m"), QStringLiteral("ctrl") }))
            return QImage();
        eventually([&] { return !(png = pasted(QStringLiteral("image/png"))).isEmpty(); }, 5000);
        return QImage::fromData(png).convertToFormat(QImage::Format_RGB32);
    };
    QImage copied;
    for (int attempt = 0; attempt < 3 && (copied.isNull() || strokeOnRow120(copied) < 2);
         ++attempt) {
        if (copied.isNull() && attempt > 0) {
            copied = copy();
            continue;
        }
        ASSERT_TRUE(click(stage + QPoint(0, 200))); // below the picture: focus, no layer
        ASSERT_TRUE(type({ QStringLiteral("r") }));
        ASSERT_TRUE(drag(stage + QPoint(-60, -40), stage + QPoint(60, 40)));
        copied = copy();
    }
    ASSERT_EQ(copied.size(), QSize(320, 240)) << text(app.log());
    EXPECT_GE(strokeOnRow120(copied), 2) << "no stroke pixels on row 120 near x = 220";
    // The pattern where nothing covers it.
    EXPECT_EQ(copied.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(copied.pixel(300, 220), qRgb(0, 0, 255));
    EXPECT_EQ(copied.pixel(20, 220), qRgb(255, 0, 0));
    EXPECT_EQ(copied.pixel(300, 20), qRgb(0, 0, 255));
    EXPECT_EQ(copied.pixel(160, 120), qRgb(0, 0, 255)); // inside the rectangle: not filled
    int strayStroke = 0;
    for (int x = 240; x < 320; ++x)
        strayStroke += isStroke(copied.pixel(x, 120)) ? 1 : 0;
    EXPECT_EQ(strayStroke, 0);

    EXPECT_TRUE(app.quit()) << text(app.log());
}

} // namespace

// Wayland gives no desktop-wide key: the capture key is the editor window's own, and snaps from
// there.
TEST_F(ApplicationWaylandTest, TheCaptureKeySnapsInsideTheEditorWindow)
{
    FreshUser user;
    WaylandApplication app(user);
    ASSERT_TRUE(app.waitForWindow()) << text(app.log());
    std::optional<SwayWindow> window;
    ASSERT_TRUE(eventually([&] { return (window = app.window()).has_value(); })) << text(app.log());
    // A click on the empty stage gives the window the keyboard.
    const QPoint stage = window->rect.topLeft() + QPoint(56 + 40, 48 + 40);
    ASSERT_TRUE(clickUntil(stage, [&] { return true; }));
    EXPECT_TRUE(snapWithTheKey(app)) << text(app.log());
}

// Wayland has no way to place a window: a hidden one shown again is new, and sway maps a new window
// where the focus is, on the output the region was dragged on. The editor comes back on its own
// output in the tile it left, and lays its content out to that tile rather than to a minimum
// larger than it (as the window's size it saves shows).
TEST_F(ApplicationWaylandTest, AfterACaptureOnTheOtherOutputTheEditorComesBackOnItsOwn)
{
    PatternWindows patterns;
    ASSERT_TRUE(patterns.shown()) << "the windows of known colours never showed";
    FreshUser user;
    WaylandApplication app(user);
    ASSERT_TRUE(app.waitForWindow()) << text(app.log());
    std::optional<SwayWindow> before;
    ASSERT_TRUE(eventually([&] { return (before = app.window()).has_value(); })) << text(app.log());
    const bool onLeft = before->rect.center().x() < kLeftOutputPixelWidth;
    // The saved size is the window's own, which its content fills.
    const auto savedSize = [&] {
        const QStringList parts = user.preferences()
                                      .value(QStringLiteral("NSWindow Frame DocumentWindow"))
                                      .toString()
                                      .split(QLatin1Char(' '));
        return parts.size() == 8 ? QSize(parts[2].toInt(), parts[3].toInt()) : QSize();
    };

    // A click on the empty stage gives the window the keyboard, for the capture key.
    const QPoint stage = before->rect.topLeft() + QPoint(56 + 40, 48 + 40);
    ASSERT_TRUE(clickUntil(stage, [&] { return true; }));
    ASSERT_TRUE(snapWithTheKey(app)) << text(app.log());
    // The other output shows its overlay: the pattern there dimmed.
    const QString other = onLeft ? QStringLiteral("HEADLESS-2") : QStringLiteral("HEADLESS-1");
    ASSERT_TRUE(eventually(
        [&] {
            const QImage shown = grim({ QStringLiteral("-o"), other });
            if (shown.isNull())
                return false;
            const QRgb pixel = shown.pixel(200, 200); // green or red, dimmed to about 115
            return qMax(qRed(pixel), qGreen(pixel)) < 160;
        },
        10000))
        << text(app.log());
    const QPoint from = onLeft ? QPoint(kLeftOutputPixelWidth + 60, 100) : QPoint(60, 100);
    ASSERT_TRUE(drag(from, from + QPoint(200, 150)));
    ASSERT_TRUE(app.waitForLineStarting(QStringLiteral("coord: capture op="), 15000))
        << text(app.log());
    EXPECT_TRUE(app.lines()
                    .filter(QStringLiteral("coord: capture op="))
                    .value(0)
                    .contains(QStringLiteral("outcome=ok")))
        << text(app.log());

    std::optional<SwayWindow> after;
    EXPECT_TRUE(eventually([&] {
        after = app.window();
        return after && after->rect == before->rect;
    })) << describe(before)
        << " before, " << describe(after) << " after";
    EXPECT_TRUE(eventually([&] { return savedSize() == before->rect.size(); }))
        << "saved size " << savedSize().width() << "×" << savedSize().height();
    EXPECT_TRUE(app.quit()) << text(app.log());
}

// Without a tray item host the window's own keys quit, and so does closing the window.
TEST_F(ApplicationWaylandTest, WithoutATrayCtrlQAndClosingTheWindowQuit)
{
    FreshUser user;
    {
        WaylandApplication app(user);
        ASSERT_TRUE(app.waitForWindow()) << text(app.log());
        std::optional<SwayWindow> window;
        ASSERT_TRUE(eventually([&] { return (window = app.window()).has_value(); }));
        ASSERT_TRUE(
            clickUntil(window->rect.topLeft() + QPoint(56 + 40, 48 + 40), [] { return true; }));
        // Sway sometimes drops the first input to a window that has just appeared.
        bool quit = false;
        for (int attempt = 0; attempt < 3 && !quit; ++attempt) {
            ASSERT_TRUE(type({ QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("q"),
                QStringLiteral("-m"), QStringLiteral("ctrl") }));
            quit = app.process().waitForFinished(3000);
        }
        ASSERT_TRUE(quit) << text(app.log());
        EXPECT_EQ(app.process().exitCode(), 0) << text(app.log());
    }
    WaylandApplication again(user);
    ASSERT_TRUE(again.waitForWindow()) << text(again.log());
    ASSERT_TRUE(closeWindow(again, QStringLiteral("Quillét")));
    ASSERT_TRUE(again.process().waitForFinished(15000)) << text(again.log());
    EXPECT_EQ(again.process().exitCode(), 0) << text(again.log());
    EXPECT_TRUE(again.lines().contains(
        QStringLiteral("app: editor window closed without a tray: quitting")));
}
