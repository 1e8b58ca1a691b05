#include "Quillet/Export/ImageFilters.h"

#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/Flattener.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A busy 1920 x 1080 screenshot stand-in: text-like stripes and blocks of colour.
QImage busyPicture()
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < image.height(); y += 24) {
        for (int x = (y / 24 % 3) * 7; x < image.width(); x += 37)
            painter.fillRect(x, y, 23, 11, QColor::fromHsv((x + y) % 360, 200, 160));
    }
    return image;
}

// The layer's defaults: a blur radius of 16 pixels and mosaic cells of 16 pixels.
void BM_GaussianBlur1080p(benchmark::State &state)
{
    const QImage picture = busyPicture();
    for (auto _ : state) {
        QImage blurred = ImageFilters::gaussianBlur(picture, 16);
        benchmark::DoNotOptimize(blurred.constBits());
    }
}
BENCHMARK(BM_GaussianBlur1080p)->Unit(benchmark::kMillisecond);

void BM_Pixellate1080p(benchmark::State &state)
{
    const QImage picture = busyPicture();
    for (auto _ : state) {
        QImage mosaic = ImageFilters::pixellate(picture, 16);
        benchmark::DoNotOptimize(mosaic.constBits());
    }
}
BENCHMARK(BM_Pixellate1080p)->Unit(benchmark::kMillisecond);

// A repaint finds the filtered picture in the cache.
void BM_CachedGaussianBlur1080p(benchmark::State &state)
{
    const QImage picture = busyPicture();
    ImageFilters::clearCache();
    ImageFilters::cachedGaussianBlur(picture, 16);
    for (auto _ : state) {
        QImage blurred = ImageFilters::cachedGaussianBlur(picture, 16);
        benchmark::DoNotOptimize(blurred.constBits());
    }
}
BENCHMARK(BM_CachedGaussianBlur1080p)->Unit(benchmark::kMicrosecond);

// Flattening a capture with a blur stroke across it: the blurred picture comes from the cache,
// so this is the cost of a repaint, not of filtering.
void BM_FlattenWithCachedBlurStroke1080p(benchmark::State &state)
{
    QImage picture = busyPicture();
    picture.setDevicePixelRatio(1);
    const ScreenshotImage screenshot { picture, 1, std::nullopt };
    auto layer = std::make_shared<BlurLayer>(std::vector<QPointF> { { 200, 500 } });
    for (int x = 210; x <= 1700; x += 10)
        layer->appendBrushPoint({ double(x), 500 + 200 * std::sin(x / 150.0) });
    const LayerList layers { layer };
    ImageFilters::clearCache();
    Flattener::flatten(screenshot, layers, CanvasPadding(), MarginColor::white);
    for (auto _ : state) {
        auto flat = Flattener::flatten(screenshot, layers, CanvasPadding(), MarginColor::white);
        benchmark::DoNotOptimize(flat);
    }
    state.counters["brushPoints"] = double(layer->brushPath.size());
}
BENCHMARK(BM_FlattenWithCachedBlurStroke1080p)->Unit(benchmark::kMillisecond);

} // namespace
