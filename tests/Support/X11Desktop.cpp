/*
 * Drives helper programs and windows on an X display, by running command-line tools and by asking
 * the server over xcb. A Program ties a child process to a scope: its constructor blocks until the
 * child owns its selection or the wait runs out, and its destructor blocks until the selection is
 * free or that wait runs out. The window functions use xdotool instead, one blocking run per
 * question, and parse its text. Nothing here turns the Qt event loop, so the calling thread
 * handles no events while a call waits.
 */
#include "Support/X11Desktop.h"

#include <QElapsedTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace X11Desktop {

namespace {

// A desktop program takes a while to start under load; these bound a wait for its selection,
// they do not time it.
constexpr int kReadyMilliseconds = 30000;

// A run that fails to start or prints nothing gives an empty string, which shownWindows turns into
// an empty list.
QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Tests the condition before the clock, so one that already holds returns without sleeping.
bool eventually(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > kReadyMilliseconds)
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace

bool selectionOwned(const char *selection)
{
    // xcb_connect returns an object even when it fails, so the disconnect below runs on both
    // paths.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(connection)) {
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 0, uint16_t(std::strlen(selection)), selection), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            // The intern request creates a missing atom, and a new atom has no owner, so a name
            // nobody has used yet gives false.
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
            std::free(atom);
        }
    }
    xcb_disconnect(connection);
    return owned;
}

// Only the pointer to the selection name is kept, so the string must outlive the object; the
// subclasses pass literals.
Program::Program(const QString &program, const QStringList &arguments, const char *selection)
    : m_selection(selection)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    m_ready = m_process.waitForStarted(10000) && eventually([&] {
        return m_process.state() == QProcess::Running && selectionOwned(m_selection);
    });
}

Program::~Program()
{
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    // Collects the child after a kill; returns at once if it has already finished.
    m_process.waitForFinished(10000);
    // Whatever comes next starts on a desktop without this program.
    eventually([&] { return !selectionOwned(m_selection); });
}

WindowManager::WindowManager()
    : Program(QStringLiteral("openbox"),
        { QStringLiteral("--sm-disable"), QStringLiteral("--replace") }, "WM_S0")
{ }

Compositor::Compositor()
    : Program(QStringLiteral("xcompmgr"), {}, "_NET_WM_CM_S0")
{ }

Tray::Tray()
    : Program(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
            QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--heighttype"),
            QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("24") },
        "_NET_SYSTEM_TRAY_S0")
{ }

QList<Window> shownWindows(qint64 pid)
{
    QList<Window> windows;
    const QStringList ids = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(pid) })
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        Window window { id, xdotool({ QStringLiteral("getwindowname"), id }), {} };
        const QString shell
            = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id });
        for (const QString &line : shell.split(QLatin1Char('\n'))) {
            // Moving the rectangle keeps its size and resizing keeps its corner, so the lines may
            // come in any order: X=1160 and WIDTH=120 cover columns 1160 to 1279.
            const int value = line.section(QLatin1Char('='), 1).toInt();
            if (line.startsWith(QStringLiteral("X=")))
                window.geometry.moveLeft(value);
            else if (line.startsWith(QStringLiteral("Y=")))
                window.geometry.moveTop(value);
            else if (line.startsWith(QStringLiteral("WIDTH=")))
                window.geometry.setWidth(value);
            else if (line.startsWith(QStringLiteral("HEIGHT=")))
                window.geometry.setHeight(value);
        }
        windows.append(window);
    }
    return windows;
}

// Looks once, without waiting; a caller expecting a window to appear has to ask again.
std::optional<Window> windowWhere(qint64 pid, const std::function<bool(const Window &)> &test)
{
    for (const Window &window : shownWindows(pid)) {
        if (test(window))
            return window;
    }
    return std::nullopt;
}

void clickAt(const QPoint &point)
{
    // One run carries both commands, so the move comes before the click.
    xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

} // namespace X11Desktop
