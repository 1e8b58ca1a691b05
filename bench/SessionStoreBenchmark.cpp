/*
 * Times saving and loading a note through the session store, with a large picture, fifty layers
 * and a thumbnail. The save benchmarks separate three costs: queueing on the calling thread, a
 * full save after the picture changed, and a save with the picture unchanged. Each benchmark
 * builds its own fixture with a fresh temporary directory, so no note carries over from one to the
 * next. Where an existing note matters, a synchronous save before the loop puts it there.
 */
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Recents/SessionStore.h"

#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A Retina screenshot of a desktop: flat panels, lines of text and a photo-like gradient, so the
// PNG encoder does about the work it does on a real capture.
ScreenshotImage desktopPicture()
{
    QImage image(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgb(236, 236, 236));
    QPainter painter(&image);
    painter.fillRect(0, 0, 2880, 60, qRgb(50, 50, 60));
    // Baselines run from 100 to 1792 in steps of 36, which makes 48 lines.
    for (int y = 100; y < 1800; y += 36) {
        painter.setPen(qRgb(30, 30, 30));
        painter.drawText(QPointF(120, y),
            QStringLiteral("Line %1 of a document in a window, with "
                           "enough words to fill the width")
                .arg(y));
    }
    // The gradient's ends are opposite corners of the rectangle filled below, so the colours
    // change across its whole diagonal.
    QLinearGradient gradient(1800, 200, 2700, 1600);
    gradient.setColorAt(0, qRgb(20, 90, 160));
    gradient.setColorAt(1, qRgb(230, 140, 40));
    painter.fillRect(1800, 200, 900, 1400, gradient);
    painter.end();
    // Set only after painting: with a ratio of 2 in place earlier, the painter would take the
    // coordinates above as points and double them.
    image.setDevicePixelRatio(2);
    return ScreenshotImage { image, 2, std::nullopt };
}

LayerList fiftyLayers()
{
    LayerList layers;
    for (int i = 0; i < 50; ++i) {
        // Ten layers to a row: layer 23 is in column 3 of row 2, at (380, 340).
        const QPointF at(20 + i % 10 * 120, 40 + i / 10 * 150);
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
            // Of the fifty layers 12 are pen strokes, which makes 2400 points to serialize in each
            // save.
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

// Member order matters: the store needs the directory's path and is destroyed before the directory
// is removed, and the thumbnail is made from the picture above it.
struct Fixture
{
    QTemporaryDir dir;
    SessionStore store { dir.path() };
    ScreenshotImage picture = desktopPicture();
    LayerList layers = fiftyLayers();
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

// The whole save when the picture changed since the last one: PNG encoding dominates.
void BM_SessionSaveChangedPicture(benchmark::State &state)
{
    Fixture f;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The red value differs from the one before, also at the wrap from 255 to 0, so the
        // picture is never equal to the last one saved. If the pixels are still shared, setPixel
        // copies them first, and the pause keeps that copy out of the figure.
        f.picture.image.setPixel(0, 0, qRgb(n++ % 256, 0, 0));
        state.ResumeTiming();
        f.store.saveSync(f.id, QStringLiteral("Note"), f.picture, f.layers, f.thumbnail, {});
    }
}
// Real time includes any waiting of the calling thread, which its CPU time would leave out.
BENCHMARK(BM_SessionSaveChangedPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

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
