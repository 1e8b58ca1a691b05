#pragma once

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Programs of an X desktop that the tests start beside the application: a window manager, a
// compositor, a tray. Each counts as up once it owns its X selection, asked of the server, and as
// gone once it has let go of it, so that no test waits a fixed time for either.
namespace X11Desktop {

// Whether some client owns the named selection ("WM_S0", "_NET_WM_CM_S0", "_NET_SYSTEM_TRAY_S0").
bool selectionOwned(const char *selection);

class Program
{
public:
    Program(const QString &program, const QStringList &arguments, const char *selection);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Started and owning its selection.
    bool ready() const { return m_ready; }

private:
    QProcess m_process;
    const char *m_selection;
    bool m_ready = false;
};

// openbox, replacing a window manager still going away from an earlier test.
class WindowManager : public Program
{
public:
    WindowManager();
};

// xcompmgr, compositing without shadows or fades, so that pixels stay the windows' own.
class Compositor : public Program
{
public:
    Compositor();
};

// trayer, a system tray as a 120 × 24 panel at the screen's top right.
class Tray : public Program
{
public:
    Tray();
};

// A window of another process as xdotool sees it: its id, title and place on the screen.
struct Window
{
    QString id;
    QString name;
    QRect geometry;
};

// The viewable windows of a process.
QList<Window> shownWindows(qint64 pid);
// The first of them that passes the test.
std::optional<Window> windowWhere(qint64 pid, const std::function<bool(const Window &)> &test);
// A left click at a point of the screen.
void clickAt(const QPoint &point);

} // namespace X11Desktop
