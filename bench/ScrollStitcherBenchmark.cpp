#include "Quillet/Capture/ScrollStitcher.h"

#include <QFile>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

// Text-like rows: each document row is one of 256 rows of dark marks on white at its own density,
// picked by a hash of the row number, under a sticky header of 60 rows.
class Document
{
public:
    explicit Document(int width)
        : m_width(width)
    {
        std::mt19937 random(5);
        for (int t = 0; t < 256; ++t) {
            std::vector<QRgb> row(size_t(width), qRgb(255, 255, 255));
            const int density = 5 + int(random() % 60);
            for (int x = 0; x < width; ++x)
                if (int(random() % 100) < density)
                    row[size_t(x)] = qRgb(30, 30, 40);
            m_templates.push_back(std::move(row));
        }
    }

    // The viewport of `height` rows with the document scrolled to `top`.
    QImage frame(int top, int height) const
    {
        QImage image(m_width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            if (y < kHeaderRows) {
                std::fill_n(line, m_width, qRgb(40, 90, 200 - y));
                continue;
            }
            const quint32 row = quint32(top + y - kHeaderRows);
            const auto &source = m_templates[(row * 2654435761u >> 13) % 256];
            std::copy(source.begin(), source.end(), line);
        }
        return image;
    }

    static constexpr int kHeaderRows = 60;

private:
    int m_width;
    std::vector<std::vector<QRgb>> m_templates;
};

// Resident memory figures of this process, in bytes, from /proc.
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

void resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

} // namespace

// One scrolling capture from the first frame to the 20000-row cap, a frame per grab tick. Reports
// the median and the slowest addFrame, and the peak memory above what was resident before, next
// to the final image and the limit of 1.5 × the image + 64 MB.
static void BM_ScrollCaptureToTheCap(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const int step = height / 4;
    const Document document(width);

    std::vector<double> milliseconds;
    qint64 peakAbove = 0;
    qint64 finalBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        milliseconds.clear();
        resetPeakMemory();
        const qint64 before = statusBytes("VmRSS:");
        state.ResumeTiming();
        {
            ScrollStitcher stitcher(20000);
            for (int top = 0; !stitcher.reachedCap(); top += step) {
                state.PauseTiming();
                const QImage frame = document.frame(top, height);
                state.ResumeTiming();
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(stitcher.addFrame(frame));
                const std::chrono::duration<double, std::milli> took
                    = std::chrono::steady_clock::now() - start;
                milliseconds.push_back(took.count());
            }
            const QImage result = *stitcher.stitched();
            finalBytes = result.sizeInBytes();
            state.PauseTiming();
            peakAbove = std::max<qint64>(0, statusBytes("VmHWM:") - before);
            state.ResumeTiming();
        }
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["frames"] = double(milliseconds.size());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["max_ms"] = milliseconds.back();
    state.counters["peak_MB"] = double(peakAbove) / 1e6;
    state.counters["image_MB"] = double(finalBytes) / 1e6;
    state.counters["limit_MB"] = (1.5 * double(finalBytes) + 64e6) / 1e6;
}
BENCHMARK(BM_ScrollCaptureToTheCap)
    ->Args({ 1920, 1080 })
    ->Args({ 3840, 2160 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
