#pragma once

#include "Quillet/Platform/LaunchAtLogin.h"

#include <QWidget>

class GlobalShortcut;
class SettingsView;

// The settings window around the preferences form. There is at most one: present() brings the
// open one forward or builds a new one, which reads every preference afresh. Closing it destroys
// it.
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    // What the menu-bar panel and the application menu call.
    static SettingsWindow *present(
        GlobalShortcut *shortcut, LaunchAtLogin loginItem = LaunchAtLogin::forThisApplication());
    // The open window, or null.
    static SettingsWindow *current();

    SettingsView *view() const { return m_view; }

private:
    SettingsWindow(GlobalShortcut *shortcut, LaunchAtLogin loginItem);

    SettingsView *m_view = nullptr;
};
