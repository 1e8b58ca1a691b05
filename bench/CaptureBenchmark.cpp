/*
 * Times two ways of reading the primary screen into a QImage. Each benchmark asks onX11 first and
 * returns if that has marked the run as skipped. The tool benchmark then shows a BusyScreen,
 * points CaptureService at the built tool and checks each outcome before going on, so a failed
 * grab ends the run instead of passing for a fast one.
 */
#include "Quillet/Capture/CaptureService.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// A full-screen grab through the screenshot tool and the runner, from the call to the decoded
// ScreenshotImage, beside Qt's own in-process grab of the same screen. Both need an X display:
// run with DISPLAY set and QT_QPA_PLATFORM=xcb (a 1920 × 1080 Xvfb gives the reference figure).

namespace {

// Screen content that compresses as real windows do: text lines and panels, not a black root.
class BusyScreen : public QRasterWindow
{
public:
    BusyScreen()
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        show();
        QElapsedTimer clock;
        clock.start();
        // Waits at most three seconds for exposure; the constructor returns either way.
        while (!isExposed() && clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Further rounds let pending paint events run before the first grab.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(40, 40, 48));
        painter.fillRect(QRect(300, 200, 900, 600), QColor(236, 236, 240));
        painter.setPen(QColor(220, 220, 225));
        // The left edge shifts with y, so neighbouring rows differ: y = 16 starts at 28, y = 34 at
        // 46, y = 52 at 24.
        for (int y = 16; y < height(); y += 18)
            painter.drawText(12 + (y % 40), y,
                QStringLiteral("%1 The quick brown fox jumps over the lazy dog, "
                               "0123456789 () {} [] -> #include <QImage>")
                    .arg(y)
                    .repeated(2));
    }
};

// SkipWithError does not leave the calling function, so a caller must return on false.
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
    BusyScreen screen;
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    CaptureService::setToolPath(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-screencapture"));
    // Device pixels, to match the grabbed image: 1920 × 1080 points at ratio 2 give 3840 × 2160.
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
// Wall time, because this thread spends the grab waiting on the future and its CPU time would
// leave that out.
BENCHMARK(BM_CaptureFullScreenThroughTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QScreenGrabWindow(benchmark::State &state)
{
    if (!onX11(state))
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    for (auto _ : state) {
        // The pixmap is converted inside the loop so that this pass also ends with readable
        // pixels.
        const QImage image = screen->grabWindow(0).toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QScreenGrabWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
