// From starting a program to its first window being mapped on the X server: the application
// against a bare Qt window, in the same run. Needs DISPLAY (an Xvfb will do); skipped without one.
#include "bench/FreshUser.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Watches the root window for a top-level window being mapped (no window manager reparents it).
class MapWatcher
{
public:
    // Leaves m_ok false when the connection or the atom lookup fails, so callers check ok() before
    // waiting for anything.
    MapWatcher()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Substructure events on the root report its direct children being mapped; without this
        // mask no map event would arrive and each wait would run to its timeout.
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        // The length leaves out the terminating NUL (12 - 1 = 11 characters), and the 0 asks the
        // server to create the atom if no client has yet.
        if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr)) {
            m_pidAtom = reply->atom;
            free(reply);
        }
        xcb_flush(m_connection);
        m_ok = m_pidAtom != XCB_ATOM_NONE;
    }
    // xcb_connect returns an object even on failure, and that one has to be disconnected too.
    ~MapWatcher() { xcb_disconnect(m_connection); }
    bool ok() const { return m_ok; }

    // Drops events queued by an earlier launch, so that the next wait looks only at new ones.
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            free(event);
    }

    // Waits for a mapped window of the process at least 200 pixels wide (its main window, not a
    // tray icon); false after the timeout.
    bool waitForMap(qint64 pid, int timeoutMilliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMilliseconds) {
            // Polling rather than blocking lets the loop notice the timeout when no event comes.
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                ::usleep(200);
                continue;
            }
            // The top bit only marks an event sent by another client: 0x93 & 0x7f is 0x13, a map
            // notification all the same.
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped
                ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window
                : xcb_window_t(0);
            free(event);
            // The two server round trips run only for map events. A window that fails either test
            // is passed over and the wait goes on.
            if (mapped && ownerPid(window) == pid && width(window) >= 200)
                return true;
        }
        return false;
    }

private:
    // Gives -1, which matches no process, when the window is already gone or carries no 32-bit
    // process id.
    qint64 ownerPid(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
        free(reply);
        return pid;
    }

    // A vanished window counts as 0 wide and so fails the width test.
    int width(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *reply
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const int value = reply ? reply->width : 0;
        free(reply);
        return value;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    bool m_ok = false;
};

// Searches the process's memory map for the name, so the process must still be running; an
// unreadable map counts as not loaded.
bool libraryMapped(qint64 pid, const QByteArray &needle)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(needle);
}

void launchToWindow(benchmark::State &state, const QString &program)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X server: set DISPLAY");
        return;
    }
    // One connection for the whole run: both benchmarks watch the same root window.
    static MapWatcher watcher;
    if (!watcher.ok()) {
        state.SkipWithError("cannot connect to the X server");
        return;
    }
    // Made once per run: the launches share these folders, and a later one finds what an earlier
    // one wrote there.
    const FreshUser user;
    const QProcessEnvironment &environment = user.environment;

    bool pluginLoaded = false;
    for (auto _ : state) {
        watcher.drain();
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        // Started before the process, so that creating it and loading its libraries count towards
        // the launch.
        clock.start();
        process.start(program, {});
        if (!process.waitForStarted(5000) || !watcher.waitForMap(process.processId(), 10000)) {
            state.SkipWithError("no window appeared");
            // Leaving the loop destroys the QProcess, which kills a child still running.
            break;
        }
        // In seconds: 250,000,000 ns is reported as 0.25. The library check and the shutdown below
        // stay out of the figure.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // Read before the signal, while the map still exists; it shows only what was loaded by the
        // time the window appeared.
        pluginLoaded = pluginLoaded || libraryMapped(process.processId(), "libtesseract")
            || libraryMapped(process.processId(), "libQuilletVision");
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(5000))
            process.kill();
    }
    state.counters["recognitionLoadedAtStart"] = pluginLoaded ? 1 : 0;
}

void BM_LaunchToWindow_Quillet(benchmark::State &state)
{
    launchToWindow(state, QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet"));
}

void BM_LaunchToWindow_MinimalQtWindow(benchmark::State &state)
{
    launchToWindow(state, QStringLiteral(QUILLET_BUILD_DIR "/bench/quillet-minimal-window"));
}

// Manual time makes the value set in the loop the reported one, and the fixed count keeps the
// library from choosing its own number of launches.
BENCHMARK(BM_LaunchToWindow_MinimalQtWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_LaunchToWindow_Quillet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
