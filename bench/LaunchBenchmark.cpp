// From starting a program to its first window being mapped on the X server: the application
// against a bare Qt window, in the same run. Needs DISPLAY (an Xvfb will do); skipped without one.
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
    MapWatcher()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_ok = true;
    }
    ~MapWatcher() { xcb_disconnect(m_connection); }
    bool ok() const { return m_ok; }

    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            free(event);
    }

    // Waits for a mapped window whose WM_NAME is title; false after the timeout.
    bool waitForMap(const QByteArray &title, int timeoutMilliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMilliseconds) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                ::usleep(200);
                continue;
            }
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped
                ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window
                : xcb_window_t(0);
            free(event);
            if (mapped && name(window) == title)
                return true;
        }
        return false;
    }

private:
    QByteArray name(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection,
            xcb_get_property(
                m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        QByteArray text;
        if (reply) {
            text = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                xcb_get_property_value_length(reply));
            free(reply);
        }
        return text;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    bool m_ok = false;
};

bool libraryMapped(qint64 pid, const QByteArray &needle)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(needle);
}

void launchToWindow(benchmark::State &state, const QString &program, const QByteArray &title)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X server: set DISPLAY");
        return;
    }
    MapWatcher watcher;
    if (!watcher.ok()) {
        state.SkipWithError("cannot connect to the X server");
        return;
    }
    // A user of its own, so that no running Quillet takes the launch over.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char *name :
        { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        environment.insert(QString::fromLatin1(name), folder);
    }

    bool pluginLoaded = false;
    for (auto _ : state) {
        watcher.drain();
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        process.start(program, {});
        if (!process.waitForStarted(5000) || !watcher.waitForMap(title, 10000)) {
            state.SkipWithError("no window appeared");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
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
    launchToWindow(state, QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet"), QByteArray("Quillét"));
}

void BM_LaunchToWindow_MinimalQtWindow(benchmark::State &state)
{
    launchToWindow(state, QStringLiteral(QUILLET_BUILD_DIR "/bench/quillet-minimal-window"),
        QByteArray("Minimal"));
}

BENCHMARK(BM_LaunchToWindow_MinimalQtWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_LaunchToWindow_Quillet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
