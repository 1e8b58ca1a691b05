#include "Quillet/Export/ImageFilters.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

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

} // namespace
