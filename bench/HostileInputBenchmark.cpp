// What the readers of outside input cost on the files that once cost minutes or gigabytes.
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Capture/RasterDecoder.h"
#include "Quillet/Editor/FreehandGeometry.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "bench/ChildPeakMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

namespace {

QByteArray bigEndian(uint32_t value)
{
    QByteArray bytes;
    for (int shift : { 24, 16, 8, 0 })
        bytes.append(char(value >> shift));
    return bytes;
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray body = QByteArray(type, 4) + data;
    const uLong crc
        = ::crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()));
    return bigEndian(uint32_t(data.size())) + body + bigEndian(uint32_t(crc));
}

// A zlib stream of `rows` rows, each `row` bytes, compressed as it is made.
QByteArray deflatedRows(const QByteArray &row, int64_t rows)
{
    z_stream stream {};
    deflateInit(&stream, 9);
    QByteArray out;
    std::vector<unsigned char> buffer(1 << 16);
    for (int64_t i = 0; i <= rows; ++i) {
        const bool last = i == rows;
        stream.next_in = last ? nullptr : reinterpret_cast<Bytef *>(const_cast<char *>(row.data()));
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = buffer.data();
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<const char *>(buffer.data()),
                qsizetype(buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

QByteArray png(uint32_t width, uint32_t height, int depth, int colorType, const QByteArray &idat,
    const QByteArray &extraChunks = {})
{
    QByteArray fields = bigEndian(width) + bigEndian(height);
    fields.append(char(depth)).append(char(colorType)).append('\0').append('\0').append('\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", fields) + extraChunks
        + chunk("IDAT", idat) + chunk("IEND", {});
}

QString written(QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

std::vector<QPointF> randomStroke(int64_t count)
{
    QRandomGenerator random(11);
    std::vector<QPointF> points;
    for (int64_t i = 0; i < count; ++i)
        points.emplace_back(random.bounded(1000.0), random.bounded(800.0));
    return points;
}

} // namespace

// A 1 × 1 picture whose pixel data goes on to inflate to a gibibyte (about a megabyte on disk):
// refused once the data passes what one pixel needs.
static void BM_ImportPngInflatingToAGibibyte(benchmark::State &state)
{
    QTemporaryDir dir;
    QByteArray zeros(1 << 20, '\0');
    const QString path
        = written(dir, QStringLiteral("bomb.png"), png(1, 1, 8, 6, deflatedRows(zeros, 1024)));
    for (auto _ : state)
        benchmark::DoNotOptimize(FileLoader::loadImage(path, 2));
    state.counters["file KiB"] = double(QFileInfo(path).size()) / 1024;
}
BENCHMARK(BM_ImportPngInflatingToAGibibyte)->Unit(benchmark::kMillisecond);

// Ten megabytes of pixel data (ten gigabytes inflated) behind a header declaring 100,000² pixels:
// refused from the header before any of it is read.
static void BM_ImportTenMegabytesBehindAHeaderOverTheBudget(benchmark::State &state)
{
    QTemporaryDir dir;
    QByteArray zeros(1 << 20, '\0');
    const QString path = written(
        dir, QStringLiteral("huge.png"), png(100000, 100000, 8, 6, deflatedRows(zeros, 10 * 1024)));
    for (auto _ : state)
        benchmark::DoNotOptimize(FileLoader::loadImage(path, 2));
    state.counters["file KiB"] = double(QFileInfo(path).size()) / 1024;
}
BENCHMARK(BM_ImportTenMegabytesBehindAHeaderOverTheBudget)->Unit(benchmark::kMillisecond);

// The same gibibyte-inflating picture pasted: the clipboard's bytes get the file's checks.
static void BM_PastePngInflatingToAGibibyte(benchmark::State &state)
{
    QByteArray zeros(1 << 20, '\0');
    const QByteArray bytes = png(1, 1, 8, 6, deflatedRows(zeros, 1024));
    for (auto _ : state)
        benchmark::DoNotOptimize(RasterDecoder::decode(bytes));
    state.counters["bytes KiB"] = double(bytes.size()) / 1024;
}
BENCHMARK(BM_PastePngInflatingToAGibibyte)->Unit(benchmark::kMillisecond);

// A 16-bit picture of 11,400² pixels (a gigabyte decoded) with a text chunk, imported in a child
// process: its peak memory shows whether the pixels are copied to drop the text.
static void BM_ImportLarge16BitPngPeakMemory(benchmark::State &state)
{
    QTemporaryDir dir;
    const uint32_t side = 11'400;
    QByteArray row(1 + 8 * side, '\0');
    const QString path = written(dir, QStringLiteral("deep.png"),
        png(side, side, 16, 6, deflatedRows(row, side),
            chunk("tEXt", QByteArray("Comment\0large", 13))));
    double peakMiB = 0;
    for (auto _ : state) {
        const ChildPeak peak = childPeakLoading(path);
        peakMiB = peak.mebibytes;
        if (!peak.loaded)
            state.SkipWithError("the picture did not load");
    }
    state.counters["peak MiB"] = peakMiB;
}
BENCHMARK(BM_ImportLarge16BitPngPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Saved strokes of random points cross themselves everywhere; drawing them grows with the points.
template <typename Layer> static void BM_DrawRandomStroke(benchmark::State &state)
{
    Layer layer(randomStroke(state.range(0)));
    QImage canvas(1000, 800, QImage::Format_ARGB32_Premultiplied);
    const LayerDrawContext context;
    for (auto _ : state) {
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        layer.draw(painter, context);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK_TEMPLATE(BM_DrawRandomStroke, PenLayer)
    ->Arg(1'000)
    ->Arg(3'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_TEMPLATE(BM_DrawRandomStroke, HighlighterLayer)
    ->Arg(1'000)
    ->Arg(3'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A text of as many lines as a saved text may hold, hit tested as the pointer moves over it.
static void BM_HitTestLongText(benchmark::State &state)
{
    const TextLayer layer(QPointF(10, 10), QString(state.range(0), u'\n'));
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(layer.hitTest(QPointF(x, 5)));
        x += 1;
    }
}
BENCHMARK(BM_HitTestLongText)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The same strokes as one path in one call, as they were drawn before: for comparison.
static void BM_DrawRandomStrokeAsOnePath(benchmark::State &state)
{
    const std::vector<QPointF> points = randomStroke(state.range(0));
    const QPainterPath path = FreehandGeometry::midpointSmoothedPath(points);
    QImage canvas(1000, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::blue, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DrawRandomStrokeAsOnePath)
    ->Arg(1'000)
    ->Arg(3'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
