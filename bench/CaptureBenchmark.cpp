#include "Quillet/Capture/CaptureService.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// A full-screen grab through the screenshot tool and the runner, from the call to the decoded
// ScreenshotImage, beside Qt's own in-process grab of the same screen. Both need an X display:
// run with DISPLAY set and QT_QPA_PLATFORM=xcb (a 1920 × 1080 Xvfb gives the reference figure).

namespace {

bool onX11(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb") {
        state.SkipWithError("needs an X display: set DISPLAY and QT_QPA_PLATFORM=xcb");
        return false;
    }
    return true;
}

void BM_CaptureFullScreenThroughTool(benchmark::State &state)
{
    if (!onX11(state))
        return;
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    CaptureService::setToolPath(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-screencapture"));
    const QSize expected = QGuiApplication::primaryScreen()->size()
        * QGuiApplication::primaryScreen()->devicePixelRatio();
    for (auto _ : state) {
        QFuture<CaptureOutcome> future = CaptureService::captureFullScreenViaSystem();
        future.waitForFinished();
        const CaptureOutcome outcome = future.result();
        if (!outcome.ok() || outcome.value().image.size() != expected) {
            state.SkipWithError("the grab failed");
            break;
        }
        benchmark::DoNotOptimize(outcome.value().image.constBits());
    }
    CaptureService::setToolPath({});
    state.counters["pixels"] = double(expected.width()) * expected.height();
}
BENCHMARK(BM_CaptureFullScreenThroughTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QScreenGrabWindow(benchmark::State &state)
{
    if (!onX11(state))
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    for (auto _ : state) {
        const QImage image = screen->grabWindow(0).toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QScreenGrabWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
