#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/Flattener.h"

#include <QPainter>

#include <benchmark/benchmark.h>

namespace {
// A full-screen capture of a 1440 × 900-point display at the given scale.
ScreenshotImage capture(double scale)
{
    QImage image(int(1440 * scale), int(900 * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 120, 200));
    {
        QPainter p(&image);
        p.fillRect(QRect(0, 0, image.width() / 3, image.height() / 2), QColor(230, 230, 230));
    }
    image.setDevicePixelRatio(scale);
    return ScreenshotImage { image, scale, std::nullopt };
}
} // namespace

// The picture and a margin on every side: the work every save, copy and thumbnail does before
// any layer draws.
static void BM_FlattenCaptureWithMargin(benchmark::State &state)
{
    const double scale = double(state.range(0)) / 100;
    const ScreenshotImage picture = capture(scale);
    const CanvasPadding padding(40, 40, 40, 40);
    for (auto _ : state) {
        auto result = Flattener::flatten(picture, {}, padding, MarginColor::white);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_FlattenCaptureWithMargin)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);
