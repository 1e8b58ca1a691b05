// Resident memory of the running application at idle and after ten pictures landed through the
// share tool, beside two peers in the same run: a bare Qt Widgets window, and flameshot's daemon
// (the resident screenshot tool to match) at idle and after ten captures handed to it. Needs
// DISPLAY (an Xvfb will do); skipped without one. scripts/bench installs flameshot; without it the
// figures are the bare window's only.
#include "bench/FreshUser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <csignal>

#include <sys/stat.h>

namespace {

double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Resident memory once it has stayed within 1 % for half a second (at most 20 s of waiting).
double settledMegabytes(qint64 pid)
{
    QElapsedTimer clock;
    clock.start();
    double last = residentMegabytes(pid);
    QElapsedTimer steady;
    steady.start();
    while (clock.elapsed() < 20000) {
        QThread::msleep(50);
        const double now = residentMegabytes(pid);
        if (std::abs(now - last) > last * 0.01) {
            last = now;
            steady.restart();
        } else if (steady.elapsed() >= 500) {
            return now;
        }
    }
    return last;
}

struct Session : FreshUser
{
    void start(QProcess &process, const QString &program, const QStringList &arguments = {})
    {
        process.setProcessEnvironment(environment);
        // Its log would only crowd the figures.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
    }
};

// A 1920 x 1080 screenshot-like picture, different for each landing.
QString writePicture(const QTemporaryDir &folder, int index)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(230, 232, 236));
    QPainter painter(&image);
    for (int y = 0; y < 1080; y += 24)
        painter.fillRect(QRect(40 + index * 7, y, 900, 12), QColor(30 + index * 20, 80, 160));
    painter.drawText(QPoint(60, 60), QStringLiteral("Capture %1").arg(index));
    painter.end();
    const QString path = folder.filePath(QStringLiteral("capture-%1.png").arg(index));
    image.save(path);
    return path;
}

// Whether the process still runs; without an event loop Qt learns of an exit only when asked.
bool running(QProcess &process)
{
    return process.state() != QProcess::NotRunning && !process.waitForFinished(0);
}

void stop(QProcess &process)
{
    // A process already gone has no id, and kill(0) would signal this whole process group.
    if (!running(process))
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(5000))
        process.kill();
}

// Waits until ready() holds, at most ten seconds; says whether it did.
template <typename Ready> bool waitFor(Ready ready)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > 10000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

struct PeerFigures
{
    double idle = 0;
    double afterTen = 0;
};

// flameshot 12 captures in the command-line process and hands each capture to its daemon over the
// session bus, which then holds it on the clipboard: the daemon's share of a capture. The figures
// are the daemon's, on a private session bus and a fresh configuration. Empty when it could not
// run; why goes to error.
PeerFigures measureFlameshot(const QString &flameshot, QString &error)
{
    Session session;
    // A fresh configuration with the defaults, less what would reach the network, nag at start
    // or install an autostart entry.
    const QString configFolder = session.home.filePath(QStringLiteral("XDG_CONFIG_HOME/flameshot"));
    QDir().mkpath(configFolder);
    QFile config(configFolder + QStringLiteral("/flameshot.ini"));
    if (!config.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write flameshot's configuration");
        return {};
    }
    config.write("[General]\ncheckForUpdates=false\nshowStartupLaunchMessage=false\n"
                 "startupLaunch=false\nshowDesktopNotification=false\n");
    config.close();

    // flameshot's daemon is a single instance per user through shared memory keyed by a file in
    // the temporary folder: a folder of its own keeps a running one (the user's, or another run's)
    // from taking this one over.
    const QString temporary = session.home.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    session.environment.insert(QStringLiteral("TMPDIR"), temporary);

    // A session bus of its own, so that no flameshot of the user's answers and none is left behind.
    QProcess bus;
    bus.setProcessEnvironment(session.environment);
    bus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"),
            QStringLiteral("--print-address") });
    while (bus.waitForStarted(5000) && !bus.canReadLine() && bus.waitForReadyRead(5000)) { }
    if (!bus.canReadLine()) {
        error = QStringLiteral("no session bus for flameshot (dbus-daemon)");
        return {};
    }
    session.environment.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.readLine().trimmed()));

    // The daemon says "Capture saved to clipboard." for each capture it took over.
    const QString logPath = session.home.filePath(QStringLiteral("flameshot.log"));
    QProcess daemon;
    daemon.setProcessEnvironment(session.environment);
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.setStandardOutputFile(logPath);
    daemon.start(flameshot, {});
    const auto handedOver = [&] {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("saved to clipboard") : 0;
    };
    PeerFigures figures;
    if (daemon.waitForStarted(5000)) {
        figures.idle = settledMegabytes(daemon.processId());
        if (!running(daemon))
            error = QStringLiteral("flameshot's daemon quit at start");
        QTemporaryDir captures;
        const QDir folder(captures.path());
        for (int i = 1; i <= 10 && error.isEmpty(); ++i) {
            QProcess capture;
            session.start(capture, flameshot,
                { QStringLiteral("full"), QStringLiteral("--path"), captures.path(),
                    QStringLiteral("--clipboard") });
            capture.waitForFinished(10000);
            if (!waitFor(
                    [&] { return folder.entryList(QDir::Files).size() >= i && handedOver() >= i; }))
                error = QStringLiteral("flameshot's capture %1 did not reach its daemon").arg(i);
            settledMegabytes(daemon.processId());
        }
        figures.afterTen = settledMegabytes(daemon.processId());
        if (!running(daemon) && error.isEmpty())
            error = QStringLiteral("flameshot's daemon quit on the way");
        stop(daemon);
    } else {
        error = QStringLiteral("flameshot's daemon did not start");
    }
    stop(bus);
    return error.isEmpty() ? figures : PeerFigures {};
}

void BM_ResidentMemory(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X server: set DISPLAY");
        return;
    }
    const QString quillet = QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet");
    const QString shareTool = QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-share");
    const QString peer = QStringLiteral(QUILLET_BUILD_DIR "/bench/quillet-minimal-window");
    QTemporaryDir pictures;
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths.append(writePicture(pictures, i));

    const QString flameshot = QStandardPaths::findExecutable(QStringLiteral("flameshot"));
    QString flameshotError
        = flameshot.isEmpty() ? QStringLiteral("flameshot is not installed") : QString();
    PeerFigures flameshotFigures;
    double peerIdle = 0, idle = 0, afterTen = 0, afterRelease = 0;
    for (auto _ : state) {
        if (flameshotError.isEmpty())
            flameshotFigures = measureFlameshot(flameshot, flameshotError);

        Session peerSession;
        QProcess peerProcess;
        peerSession.start(peerProcess, peer);
        if (!peerProcess.waitForStarted(5000)) {
            state.SkipWithError("the bare Qt window did not start");
            break;
        }
        peerIdle = settledMegabytes(peerProcess.processId());
        stop(peerProcess);

        Session session;
        QProcess app;
        session.start(app, quillet);
        if (!app.waitForStarted(5000)) {
            state.SkipWithError("the application did not start");
            break;
        }
        idle = settledMegabytes(app.processId());
        // The share tool hands each picture to the running application, which lands it as a new
        // note; its session folder on disk says it landed.
        const QDir sessions(
            session.home.filePath(QStringLiteral("XDG_DATA_HOME/Quillet/sessions")));
        const auto landed
            = [&] { return sessions.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
        for (const QString &path : paths) {
            const qsizetype before = landed();
            QProcess share;
            session.start(share, shareTool, { path });
            share.waitForFinished(10000);
            waitFor([&] { return landed() != before; });
            settledMegabytes(app.processId());
        }
        afterTen = settledMegabytes(app.processId());
        if (state.range(0)) {
            // The recognition engines go a minute after their last use (the landing's warm-up).
            QThread::msleep(65000);
            afterRelease = settledMegabytes(app.processId());
        }
        // A figure from a process that quit on the way would read as nothing at all.
        if (!running(app)) {
            state.SkipWithError("the application quit before its figures were taken");
            break;
        }
        stop(app);
    }
    state.counters["peerIdleMB"] = peerIdle;
    state.counters["idleMB"] = idle;
    state.counters["afterTenMB"] = afterTen;
    if (state.range(0)) {
        state.counters["afterIdleReleaseMB"] = afterRelease;
        state.counters["afterIdleReleaseRatio"] = peerIdle > 0 ? afterRelease / peerIdle : 0;
    }
    state.counters["idleRatio"] = peerIdle > 0 ? idle / peerIdle : 0;
    state.counters["afterTenRatio"] = peerIdle > 0 ? afterTen / peerIdle : 0;
    if (flameshotError.isEmpty()) {
        state.counters["flameshotIdleMB"] = flameshotFigures.idle;
        state.counters["flameshotAfterTenMB"] = flameshotFigures.afterTen;
        state.counters["idleRatioToFlameshot"] = idle / flameshotFigures.idle;
        state.counters["afterTenRatioToFlameshot"] = afterTen / flameshotFigures.afterTen;
        state.SetLabel(
            "peers: a bare Qt Widgets window (peer*, *Ratio) and flameshot's daemon "
            "after ten full-screen captures to the clipboard (flameshot*, *ToFlameshot)");
    } else {
        state.SetLabel(QStringLiteral("peer: a bare Qt Widgets window only (%1)")
                           .arg(flameshotError)
                           .toStdString());
    }
}

// Argument 1 also waits for the idle release of the recognition engines (a minute longer).
BENCHMARK(BM_ResidentMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
