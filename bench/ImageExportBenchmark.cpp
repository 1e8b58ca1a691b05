#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Export/ExifStripper.h"
#include "Quillet/Export/ImageExporter.h"
#include "Quillet/Export/PngEncoder.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QImageWriter>
#include <QMimeType>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
// A 1440 × 900-point screen at scale 2 with gradients and thin lines, closer to a real capture's
// compressibility than a flat fill.
QImage screen()
{
    QImage image(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 2880, 1800);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(230, 200, 160));
    p.fillRect(image.rect(), gradient);
    p.setPen(QColor(20, 20, 20));
    for (int y = 40; y < 1800; y += 24)
        p.drawLine(80 + (y * 7) % 300, y, 1400 + (y * 13) % 900, y);
    p.end();
    image.setDevicePixelRatio(2);
    return image;
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}
} // namespace

// Encoding plus stripping: what a save does after flattening.
static void BM_ExportScreen(benchmark::State &state)
{
    const QImage image = screen();
    const auto format = state.range(0) ? ImageExporter::Format::jpg : ImageExporter::Format::png;
    for (auto _ : state) {
        auto bytes = ImageExporter::dataFailOpen(image, format, 0.85);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ExportScreen)->ArgName("jpg")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The stripper alone, over the encoded PNG of a screen.
static void BM_StripScreenPng(benchmark::State &state)
{
    const QByteArray bytes = png(screen());
    const QMimeType type = ImageExporter::utType(ImageExporter::Format::png);
    for (auto _ : state) {
        auto stripped = ExifStripper::strip(bytes, type);
        benchmark::DoNotOptimize(stripped);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_StripScreenPng)->Unit(benchmark::kMicrosecond);

// Size check and decode of a screen-sized PNG file.
static void BM_ImportScreenPng(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.png"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(png(screen()));
    file.close();
    for (auto _ : state) {
        auto loaded = FileLoader::loadImage(path, 2);
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_ImportScreenPng)->Unit(benchmark::kMillisecond);

namespace {
// A screenshot of an application window: flat panels, a dark sidebar and rows of text, the kind of
// picture most copies and saves carry.
QImage windowScreen()
{
    QImage image(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 236, 236));
    QPainter p(&image);
    p.fillRect(200, 150, 2400, 1500, QColor(250, 250, 250));
    p.fillRect(200, 150, 500, 1500, QColor(40, 40, 48));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    p.setFont(font);
    for (int y = 200; y < 1600; y += 40) {
        p.setPen(QColor(220, 220, 220));
        p.drawText(230, y, QStringLiteral("Sidebar item %1").arg(y));
        p.setPen(QColor(20, 20, 20));
        p.drawText(760, y,
            QStringLiteral("The quick brown fox jumps over the lazy dog %1, lorem ipsum dolor")
                .arg(y * 7));
    }
    p.end();
    image.setDevicePixelRatio(2);
    return image;
}

QImage pngFixture(int which)
{
    return which ? windowScreen() : screen();
}
} // namespace

// Qt's writer as the exporter used it before: the reference for time and size.
static void BM_PngQtWriter(benchmark::State &state)
{
    const QImage image = pngFixture(int(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state)
        size = png(image).size();
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_PngQtWriter)->ArgName("window")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The clipboard's PNG (fast) and a saved file's (compact), same pictures.
static void BM_PngEncoder(benchmark::State &state)
{
    const QImage image = pngFixture(int(state.range(0)));
    const auto effort = state.range(1) ? PngEncoder::Effort::compact : PngEncoder::Effort::fast;
    qsizetype size = 0;
    for (auto _ : state)
        size = PngEncoder::encode(image, effort).value_or(QByteArray()).size();
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_PngEncoder)
    ->ArgNames({ "window", "compact" })
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond);
