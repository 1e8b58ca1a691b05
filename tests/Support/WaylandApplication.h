#pragma once

#include "Support/ApplicationLaunch.h"

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// bin/quillet on the tests' sway session, as a user starts it there: a user of its own with the
// Wayland platform and no X display; its windows as sway lays them out; the mouse and keys a
// user would use.
namespace WaylandTesting {

// A window as sway's tree has it, in layout coordinates (points).
struct SwayWindow
{
    qint64 pid = 0;
    QString appId;
    QString name; // the window's title
    QRect rect;
    bool visible = false;
    bool focused = false;
    bool floating = false;
};

// Every window on the compositor, from `swaymsg -t get_tree`.
QList<SwayWindow> swayWindows();

// The rectangle that holds every output, in points.
QRect outputLayout();

// A press and release, or a drag with the left button, at points of the layout.
bool click(const QPoint &point);
bool drag(const QPoint &from, const QPoint &to);
// wtype with these arguments, after the start delay without which its first key is lost.
bool type(const QStringList &arguments);

// What the clipboard holds for this type, as wl-paste reads it; empty on failure.
QByteArray pasted(const QString &type);

class WaylandApplication : public ApplicationTesting::Launch
{
public:
    explicit WaylandApplication(
        const ApplicationTesting::FreshUser &user, const QStringList &arguments = {});

    // The user's environment on the compositor, for a second launch or quillet-share.
    static QProcessEnvironment environment(const ApplicationTesting::FreshUser &user);

    // The visible window of this process with this title.
    std::optional<SwayWindow> window(const QString &title = QStringLiteral("Quillét"));
    bool waitForWindow(const QString &title = QStringLiteral("Quillét"), int milliseconds = 15000);
    bool waitForNoWindow(const QString &title = QStringLiteral("Quillét"), int milliseconds = 5000);
};

// The desktop's tray: waybar with only its tray module, which is also the session's
// StatusNotifierWatcher. An application only shows its tray item when the watcher is there before
// it starts.
class TrayHost
{
public:
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

    // The watcher answers, with waybar registered as its host.
    bool ready() const { return m_ready; }
    QString log() const;
    // The items registered with the watcher, as "bus-name/object-path".
    static QStringList registeredItems();

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    bool m_ready = false;
};

// Calls a D-Bus method on the session bus with dbus-send (arguments in its TYPE:VALUE form); the
// printed reply, or nothing on failure.
std::optional<QString> callDBus(const QString &destination, const QString &objectPath,
    const QString &method, const QStringList &arguments = {});

} // namespace WaylandTesting
