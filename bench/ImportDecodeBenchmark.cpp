// Opening a 10000 × 10000 PNG: what the window thread spends of it, beside the whole decode, and
// how many picture-sized buffers the decode holds at its peak.
#include "Quillet/Capture/FileLoader.h"
#include "bench/ChildPeakMemory.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSide = 10'000;

// White, as Qt's own writer saves it: 24-bit RGB.
const QString &largeWhitePng()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("white.png"));
        QImage image(kSide, kSide, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(file, "PNG");
        return file;
    }();
    return path;
}

double threadCpuMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

// The off-thread door as Open Image… uses it. "window ms" is the CPU time of the thread running
// the event loop, from the call to the landed picture; "longest stall ms" the longest wait between
// two fires of a 10 ms timer on that loop; "whole ms" the wall time of the open.
static void BM_OpenLargePngOffTheWindowThread(benchmark::State &state)
{
    const QString &path = largeWhitePng();
    double window = 0, whole = 0, stall = 0;
    for (auto _ : state) {
        QObject context;
        QEventLoop loop;
        QTimer turn;
        turn.setInterval(10);
        turn.setTimerType(Qt::PreciseTimer);
        QElapsedTimer sinceTurn;
        double longest = 0;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        bool landed = false;
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMilliseconds();
        sinceTurn.start();
        turn.start();
        FileLoader::loadImageOffThread(path, 2, &context, [&](FileLoader::ImageOutcome image) {
            landed = bool(image);
            loop.quit();
        });
        loop.exec();
        turn.stop();
        window += threadCpuMilliseconds() - cpuBefore;
        whole += double(clock.nsecsElapsed()) / 1e6;
        stall = std::max(stall, longest);
        if (!landed)
            state.SkipWithError("the picture did not load");
    }
    const double runs = double(state.iterations());
    state.counters["window ms"] = window / runs;
    state.counters["whole ms"] = whole / runs;
    state.counters["longest stall ms"] = stall;
}
BENCHMARK(BM_OpenLargePngOffTheWindowThread)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same file decoded on the calling thread, as the window did before: all of it is a stall.
static void BM_OpenLargePngOnTheCallingThread(benchmark::State &state)
{
    const QString &path = largeWhitePng();
    for (auto _ : state) {
        auto image = FileLoader::loadImage(path, 2);
        if (!image)
            state.SkipWithError("the picture did not load");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_OpenLargePngOnTheCallingThread)->Iterations(3)->Unit(benchmark::kMillisecond);

// The import in a child process: its peak memory over the decoded picture's size is the number
// of picture-sized buffers the decode holds at once (1 is the picture itself).
static void BM_OpenLargePngPeakMemory(benchmark::State &state)
{
    const QString &path = largeWhitePng();
    double peakMiB = 0;
    for (auto _ : state) {
        const ChildPeak peak = childPeakLoading(path);
        peakMiB = peak.mebibytes;
        if (!peak.loaded)
            state.SkipWithError("the picture did not load");
    }
    const double pictureMiB = double(kSide) * kSide * 4 / (1024 * 1024);
    state.counters["peak MiB"] = peakMiB;
    state.counters["pictures at peak"] = peakMiB / pictureMiB;
}
BENCHMARK(BM_OpenLargePngPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
