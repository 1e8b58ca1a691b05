// Grab → image on a Wayland session: our tool against grim, each taking the whole primary output
// into a PNG, in the same run on the same compositor. Needs WAYLAND_DISPLAY (the session
// tests/Support/WaylandSession.sh starts will do); skipped without one.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void runGrab(benchmark::State &state, const QString &program, const QStringList &arguments)
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        state.SkipWithError("no Wayland compositor (WAYLAND_DISPLAY is not set)");
        return;
    }
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("grab.png"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments + QStringList { out });
        if (!process.waitForFinished(20000) || process.exitCode() != 0) {
            state.SkipWithError("the grab failed");
            return;
        }
        // Grab → image: the picture is read back as the application would.
        QImage picture(out);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

void BM_WaylandGrabQuilletScreencapture(benchmark::State &state)
{
    runGrab(state, QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-screencapture"),
        { QStringLiteral("-x") });
}
BENCHMARK(BM_WaylandGrabQuilletScreencapture)->Unit(benchmark::kMillisecond);

void BM_WaylandGrabGrim(benchmark::State &state)
{
    runGrab(state, QStringLiteral("grim"), { QStringLiteral("-o"), QStringLiteral("HEADLESS-1") });
}
BENCHMARK(BM_WaylandGrabGrim)->Unit(benchmark::kMillisecond);

} // namespace
