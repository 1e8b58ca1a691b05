/*
 * Walks the settings window through a shortcut conflict: a rival client grabs a chord, the
 * shortcut object is then created against it, and the form has to say so and accept a replacement.
 * The rival must grab first, because the complaint depends on the chord being taken when the
 * shortcut asks for it. Keys come from xdotool, so the window has to be exposed and active before
 * they are sent.
 */
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Platform/ShortcutRecorder.h"
#include "Quillet/Settings/SettingsView.h"
#include "Quillet/Settings/SettingsWindow.h"

#include "Support/RivalKeyGrab.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// The Hotkey section on a real X server, where another client can hold the default chord.

namespace {

// The desktop entry path lies in a temporary directory, which keeps the test's launch-at-login
// state apart from the user's own. Fetch the returned view again after closeSettings.
SettingsView *openSettings(GlobalShortcut &shortcut, const QTemporaryDir &autostart)
{
    SettingsWindow *window = SettingsWindow::present(&shortcut,
        LaunchAtLogin(autostart.filePath("quillet.desktop"), QStringLiteral("/usr/bin/quillet")));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
    return window->view();
}

void closeSettings()
{
    if (SettingsWindow *window = SettingsWindow::current())
        window->close();
    // Delivers queued deferred deletes now, so a window that deletes itself on close is gone
    // before the next openSettings.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(SettingsWindowOnScreen, AHeldDefaultChordIsShownAndANewOneRecordedReplacesIt)
{
    TemporaryDefaults defaults;
    QTemporaryDir autostart;
    RivalKeyGrab rival;
    // Among the X11 modifier bits 4 is Control and 1 is Shift, which gives the Ctrl+Shift+S named
    // in the message below.
    ASSERT_TRUE(rival.grab('s', 4 | 1));
    GlobalShortcut shortcut(ShortcutName::captureRegion());
    int fired = 0;
    QObject::connect(&shortcut, &GlobalShortcut::keyUp, [&] { ++fired; });

    SettingsView *view = openSettings(shortcut, autostart);
    auto *recorder = view->findChild<ShortcutRecorder *>("captureRegionRecorder");
    auto *error = view->findChild<QLabel *>("shortcutError");
    ASSERT_TRUE(recorder && error);
    EXPECT_TRUE(recorder->isEnabled());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "Another application holds Ctrl+Shift+S; record another shortcut.");

    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    ASSERT_TRUE(xdotool({ "key", "ctrl+alt+k" }));
    EXPECT_TRUE(waitUntil([&] { return !recorder->isRecording(); }));
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(defaults.store().string(u"globalShortcut.captureRegion"), "Ctrl+Alt+K");
    ASSERT_TRUE(xdotool({ "key", "ctrl+alt+k" }));
    EXPECT_TRUE(waitUntil([&] { return fired == 1; }, 1000));

    // Opened again, the form shows the chord in force and no complaint.
    closeSettings();
    view = openSettings(shortcut, autostart);
    EXPECT_EQ(view->findChild<ShortcutRecorder *>("captureRegionRecorder")->text(), "Ctrl+Alt+K");
    EXPECT_FALSE(view->findChild<QLabel *>("shortcutError")->isVisible());
    closeSettings();
    rival.releaseAll();
}
