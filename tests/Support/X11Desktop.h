#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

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

} // namespace X11Desktop
