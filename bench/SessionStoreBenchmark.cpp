#include "Quillet/App/MainWindowController.h"
#include "Quillet/App/RecentsTrayView.h"
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Recents/SessionStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// A screenshot of a desktop: flat panels, lines of text and a photo-like gradient, so the PNG
// encoder does about the work it does on a real capture. Retina 2880 × 1800 unless told.
ScreenshotImage desktopPicture(int width = 2880, int height = 1800, double scale = 2)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgb(236, 236, 236));
    QPainter painter(&image);
    painter.fillRect(0, 0, width, 60, qRgb(50, 50, 60));
    for (int y = 100; y < height; y += 36) {
        painter.setPen(qRgb(30, 30, 30));
        painter.drawText(QPointF(120, y),
            QStringLiteral("Line %1 of a document in a window, with "
                           "enough words to fill the width")
                .arg(y));
    }
    QLinearGradient gradient(width * 0.6, 200, width * 0.95, height * 0.9);
    gradient.setColorAt(0, qRgb(20, 90, 160));
    gradient.setColorAt(1, qRgb(230, 140, 40));
    painter.fillRect(QRectF(width * 0.6, 200, width * 0.3, height * 0.8), gradient);
    painter.end();
    image.setDevicePixelRatio(scale);
    return ScreenshotImage { image, scale, std::nullopt };
}

// Arrows, boxes, texts and 200-point pen strokes in turn, spread over the picture's top.
LayerList someLayers(int count = 50)
{
    LayerList layers;
    for (int i = 0; i < count; ++i) {
        const QPointF at(20 + i % 10 * 120, 40 + i / 10 % 10 * 150 + i / 100 * 7);
        switch (i % 4) {
        case 0:
            layers.push_back(std::make_shared<ArrowLayer>(at, at + QPointF(80, 40)));
            break;
        case 1:
            layers.push_back(std::make_shared<RectLayer>(at, at + QPointF(90, 50)));
            break;
        case 2:
            layers.push_back(std::make_shared<TextLayer>(at, QStringLiteral("Note %1").arg(i)));
            break;
        default: {
            std::vector<QPointF> points;
            for (int p = 0; p < 200; ++p)
                points.push_back(at + QPointF(p * 0.5, (p % 9) * 1.5));
            layers.push_back(std::make_shared<PenLayer>(std::move(points)));
        }
        }
    }
    return layers;
}

QImage thumbnailOf(const ScreenshotImage &picture)
{
    // 2880 x 1800 has the same 1.6 proportion as 200 x 125, so the thumbnail fills the whole size.
    return picture.image.scaled(200, 125, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

struct Fixture
{
    QTemporaryDir dir;
    SessionStore store { dir.path() };
    ScreenshotImage picture = desktopPicture();
    LayerList layers = someLayers();
    QImage thumbnail = thumbnailOf(picture);
    QUuid id = QUuid::createUuid();
};

// What an autosave costs the editor: the layers' dictionaries and the queueing. The writer's
// work is waited for outside the timing.
void BM_SessionSaveOnTheCallingThread(benchmark::State &state)
{
    Fixture f;
    f.store.saveSync(f.id, QStringLiteral("Note"), f.picture, f.layers, f.thumbnail, {});
    for (auto _ : state) {
        f.store.save(f.id, QStringLiteral("Note"), f.picture, f.layers, f.thumbnail, {});
        state.PauseTiming();
        // This synchronous save is what waits for the writer, so queued saves do not pile up
        // between iterations. Its single pixel and empty layer list keep the wait short.
        f.store.saveSync(QUuid::createUuid(), QStringLiteral("Flush"),
            ScreenshotImage { QImage(1, 1, QImage::Format_RGB32), 1, std::nullopt }, {},
            std::nullopt, {});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SessionSaveOnTheCallingThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole save when the picture changed since the last one: PNG encoding dominates. Retina
// 2880 × 1800, then 1920 × 1080, 3840 × 2160 and a 1920 × 20000 scrolling capture at scale 1.
void BM_SessionSaveChangedPicture(benchmark::State &state)
{
    Fixture f;
    if (state.range(0) > 0)
        f.picture = desktopPicture(int(state.range(0)), int(state.range(1)), 1);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.picture.image.setPixel(0, 0, qRgb(n++ % 256, 0, 0));
        state.ResumeTiming();
        f.store.saveSync(f.id, QStringLiteral("Note"), f.picture, f.layers, f.thumbnail, {});
    }
}
BENCHMARK(BM_SessionSaveChangedPicture)
    ->Args({ 0, 0 })
    ->Args({ 1920, 1080 })
    ->Args({ 3840, 2160 })
    ->Args({ 1920, 20000 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The window thread's share of an autosave, with the recents thumbnail: made by the caller from a
// full flatten (arg 2 = 0, as before) or drawn by the writer (arg 2 = 1). "floor_ms" is a copy of
// the picture's bytes measured in the same run, the least any snapshot of it could cost.
void BM_AutosaveWindowThreadShare(benchmark::State &state)
{
    Fixture f;
    f.picture = desktopPicture(int(state.range(0)), int(state.range(1)), 1);
    f.layers = someLayers(int(state.range(2)));
    const bool drawnByWriter = state.range(3) == 1;
    const SessionStore::DrawnThumbnail drawn { 200, MarginColor::white };
    const auto drain = [&f] {
        f.store.saveSync(QUuid::createUuid(), QStringLiteral("Flush"),
            ScreenshotImage { QImage(1, 1, QImage::Format_RGB32), 1, std::nullopt }, {},
            std::nullopt, {});
    };
    std::vector<uchar> copy(size_t(f.picture.image.sizeInBytes()));
    double floorSeconds = 0;
    int64_t floors = 0;
    for (auto _ : state) {
        if (drawnByWriter) {
            f.store.save(f.id, QStringLiteral("Note"), f.picture, f.layers, drawn, {});
        } else {
            f.store.save(f.id, QStringLiteral("Note"), f.picture, f.layers,
                MainWindowController::recentThumbnailOf(
                    f.picture, f.layers, {}, MarginColor::white),
                {});
        }
        state.PauseTiming();
        drain();
        QElapsedTimer timer;
        timer.start();
        std::memcpy(copy.data(), f.picture.image.constBits(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        floorSeconds += double(timer.nsecsElapsed()) / 1e9;
        ++floors;
        state.ResumeTiming();
    }
    state.counters["floor_ms"] = floors ? floorSeconds / double(floors) * 1000 : 0;
}
BENCHMARK(BM_AutosaveWindowThreadShare)
    ->ArgsProduct({ { 1920 }, { 1080 }, { 10, 100, 1000 }, { 0, 1 } })
    ->Args({ 3840, 2160, 100, 0 })
    ->Args({ 3840, 2160, 100, 1 })
    ->Args({ 1920, 20000, 10, 0 })
    ->Args({ 1920, 20000, 10, 1 })
    ->Args({ 1920, 20000, 1000, 1 })
    // The writer's part, waited for outside the timing, is far larger than what is timed.
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// An autosave after an edit of the layers only: the picture on disk is linked, not encoded.
void BM_SessionSaveUnchangedPicture(benchmark::State &state)
{
    Fixture f;
    f.store.saveSync(f.id, QStringLiteral("Note"), f.picture, f.layers, f.thumbnail, {});
    for (auto _ : state)
        f.store.saveSync(f.id, QStringLiteral("Note"), f.picture, f.layers, f.thumbnail, {});
}
BENCHMARK(BM_SessionSaveUnchangedPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SessionLoad(benchmark::State &state)
{
    Fixture f;
    f.store.saveSync(f.id, QStringLiteral("Note"), f.picture, f.layers, f.thumbnail, {});
    for (auto _ : state) {
        auto loaded = f.store.loadSession(f.id);
        benchmark::DoNotOptimize(loaded);
        // A failed load could return early and pass for a fast one, so it is reported as an error.
        if (!loaded)
            state.SkipWithError("the note did not load");
    }
}
BENCHMARK(BM_SessionLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

// Thirty notes with 400 × 250 thumbnails, as the tray shows them at most.
struct RecentsFixture
{
    QTemporaryDir dir;
    SessionStore store { dir.path() };

    RecentsFixture()
    {
        const ScreenshotImage picture = desktopPicture(800, 500, 2);
        const QImage thumbnail
            = picture.image.scaled(400, 250, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        for (int i = 0; i < SessionStore::maxRecents; ++i)
            store.saveSync(
                QUuid::createUuid(), QStringLiteral("Note %1").arg(i), picture, {}, thumbnail, {});
    }
};

// The window thread's part of showing the tray's thirty notes: reading every thumbnail there
// (arg 0 = 0, as before) or handing the reads to the store (arg 0 = 1), whose reader delivers
// them once and keeps them; the reads themselves are waited for outside the timing.
void BM_RecentsTrayRefreshOnTheWindowThread(benchmark::State &state)
{
    RecentsFixture f;
    RecentsTrayView tray;
    const bool handedToStore = state.range(0) == 1;
    int delivered = 0;
    if (handedToStore) {
        tray.thumbnailLoader = [&](const QUuid &id, RecentsTrayView::ThumbnailDelivery deliver) {
            f.store.thumbnailAsync(id, [&delivered, deliver](std::optional<QImage> image) {
                ++delivered;
                deliver(std::move(image));
            });
        };
    } else {
        tray.thumbnailLoader = [&](const QUuid &id, RecentsTrayView::ThumbnailDelivery deliver) {
            ++delivered;
            deliver(f.store.thumbnail(id));
        };
    }
    const QList<RecentEntry> entries = f.store.recents();
    for (auto _ : state) {
        delivered = 0;
        tray.setEntries(entries);
        state.PauseTiming();
        while (delivered < entries.size())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecentsTrayRefreshOnTheWindowThread)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
