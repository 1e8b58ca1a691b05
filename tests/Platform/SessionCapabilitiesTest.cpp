/*
 * Follows one decision from the platform name to the widgets: the name gives a session kind, the
 * kind gives the capabilities, and menus and settings disable what is unavailable and show the
 * reason. The widget tests replace the process-wide current session before building any view, and
 * compare the displayed text with the capability's own reason, so the wording is held in one
 * place.
 */
#include "Quillet/App/TopBarView.h"
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/ShortcutRecorder.h"
#include "Quillet/Settings/SettingsView.h"

#include "Support/TemporaryDefaults.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(SessionCapabilitiesTest, PlatformNamesGiveTheSession)
{
    // Both "wayland" and "wayland-egl" count as Wayland; the other names here, even an empty one,
    // give x11.
    const struct
    {
        const char *platform;
        SessionKind kind;
    } cases[] = {
        { "wayland", SessionKind::wayland },
        { "wayland-egl", SessionKind::wayland },
        { "xcb", SessionKind::x11 },
        { "offscreen", SessionKind::x11 },
        { "", SessionKind::x11 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(sessionKindFromPlatformName(QString::fromLatin1(c.platform)), c.kind)
            << c.platform;
}

TEST(SessionCapabilitiesTest, WaylandDisablesWhatItCannotGiveAndSaysWhy)
{
    const SessionCapabilities x11 = SessionCapabilities::forSession(SessionKind::x11);
    EXPECT_TRUE(x11.scrollingCapture.available);
    EXPECT_TRUE(x11.globalShortcut.available);
    EXPECT_TRUE(x11.scrollingCapture.reason.isEmpty());

    const SessionCapabilities wayland = SessionCapabilities::forSession(SessionKind::wayland);
    EXPECT_FALSE(wayland.scrollingCapture.available);
    EXPECT_FALSE(wayland.globalShortcut.available);
    EXPECT_TRUE(wayland.scrollingCapture.reason.contains(QStringLiteral("Wayland")));
    EXPECT_TRUE(wayland.globalShortcut.reason.contains(QStringLiteral("GlobalShortcuts portal")));
}

// The menus and the settings ask the running session; a test stands in for a Wayland one.
class WaylandSessionMenus : public ::testing::Test
{
protected:
    void SetUp() override { SessionCapabilities::setCurrentForTesting(SessionKind::wayland); }
    // The override outlives the fixture, so it is cleared here, or later tests in the same process
    // would still run as Wayland.
    void TearDown() override { SessionCapabilities::setCurrentForTesting(std::nullopt); }

    // Finds the action by its visible text and gives null if there is none, so callers check for
    // null before using it.
    static QAction *scrollingAction(QMenu *menu)
    {
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Scrolling Capture"))
                return action;
        return nullptr;
    }
};

TEST_F(WaylandSessionMenus, CaptureMenuDisablesScrollingCaptureWithItsReason)
{
    bool started = false;
    TopBarView::Callbacks callbacks;
    callbacks.onScrollingCapture = [&] { started = true; };
    TopBarView bar(callbacks);
    // The menu comes back as a raw pointer, and the test takes ownership so that it is deleted.
    std::unique_ptr<QMenu> menu(bar.buildSnapMenu());
    QAction *scrolling = scrollingAction(menu.get());
    ASSERT_NE(scrolling, nullptr);
    EXPECT_FALSE(scrolling->isEnabled());
    EXPECT_EQ(scrolling->toolTip(),
        SessionCapabilities::forSession(SessionKind::wayland).scrollingCapture.reason);
    // QMenu does not show its actions' tool tips by default; without this setting the reason would
    // never appear.
    EXPECT_TRUE(menu->toolTipsVisible());
    scrolling->trigger(); // a disabled action does not fire
    EXPECT_FALSE(started);

    // The same bar builds a second menu after the session changes, which shows that the capability
    // is read when a menu is built and not once when the bar is made.
    SessionCapabilities::setCurrentForTesting(SessionKind::x11);
    std::unique_ptr<QMenu> onX11(bar.buildSnapMenu());
    EXPECT_TRUE(scrollingAction(onX11.get())->isEnabled());
}

TEST_F(WaylandSessionMenus, SettingsDisableTheHotkeyRowWithItsReason)
{
    TemporaryDefaults defaults;
    QTemporaryDir autostart;
    // Declared before the view, which holds a pointer to it, so it is destroyed after the view.
    GlobalShortcut shortcut { ShortcutName::captureRegion() };
    // The login item points into a temporary folder, keeping the test away from the user's own
    // autostart entry.
    SettingsView view(&shortcut,
        LaunchAtLogin(autostart.filePath(QStringLiteral("quillet.desktop")),
            QStringLiteral("/usr/bin/quillet")));
    auto *recorder = view.findChild<ShortcutRecorder *>(QStringLiteral("captureRegionRecorder"));
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(recorder->isEnabled());
    auto *reason = view.findChild<QLabel *>(QStringLiteral("shortcutUnavailable"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(),
        SessionCapabilities::forSession(SessionKind::wayland).globalShortcut.reason);
}

} // namespace
