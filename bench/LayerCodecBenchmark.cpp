/*
 * Times two operations on annotation layers: turning them into JSON text and back, and cropping a
 * capture that carries them. Both take their layers from the same generator, with the count as the
 * benchmark argument. Pictures and layers are built before the timed loop, and each result goes to
 * DoNotOptimize so that the compiler keeps the work.
 */
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Headless/Cropper.h"
#include "Quillet/Recents/LayerCodec.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {
// A busy note: arrows, boxes, text and pen strokes of 200 points each, in equal numbers.
LayerList busyNote(int count)
{
    LayerList layers;
    for (int i = 0; i < count; ++i) {
        // Fifty layers to a row, 20 apart, with rows 30 apart: layer 73 is in column 23 of row 1,
        // at (470, 40).
        const QPointF at(10 + i % 50 * 20, 10 + i / 50 * 30);
        switch (i % 4) {
        case 0:
            layers.push_back(std::make_shared<ArrowLayer>(at, at + QPointF(40, 25)));
            break;
        case 1:
            layers.push_back(std::make_shared<RectLayer>(at, at + QPointF(60, 30)));
            break;
        case 2:
            layers.push_back(std::make_shared<TextLayer>(at, QStringLiteral("Note %1").arg(i)));
            break;
        default: {
            std::vector<QPointF> points;
            for (int p = 0; p < 200; ++p)
                points.push_back(at + QPointF(p, (p % 7) * 1.5));
            layers.push_back(std::make_shared<PenLayer>(std::move(points)));
        }
        }
    }
    return layers;
}
} // namespace

// What a session save and restore does with the layers: dictionaries to JSON text and back.
static void BM_LayerCodecRoundTripThroughText(benchmark::State &state)
{
    const LayerList layers = busyNote(int(state.range(0)));
    for (auto _ : state) {
        QJsonArray saved;
        for (const auto &layer : layers)
            saved.append(layer->serialize());
        const QByteArray text = QJsonDocument(saved).toJson(QJsonDocument::Compact);
        LayerList read;
        for (const QJsonValue &value : QJsonDocument::fromJson(text).array()) {
            // An object that yields no layer is left out, so the list read may be shorter than the
            // one saved.
            if (auto layer = LayerCodec::deserialize(value.toObject()))
                read.push_back(std::move(layer));
        }
        benchmark::DoNotOptimize(read);
    }
}
// 20 layers hold 5 pen strokes, or 1000 points; 200 layers hold 50 strokes, or 10000 points.
BENCHMARK(BM_LayerCodecRoundTripThroughText)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

// The crop command on a full-screen capture of a 1440 × 900-point display at scale 2.
static void BM_CropCaptureWithLayers(benchmark::State &state)
{
    QImage image(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 120, 200));
    image.setDevicePixelRatio(2);
    const ScreenshotImage picture { image, 2, std::nullopt };
    const LayerList layers = busyNote(int(state.range(0)));
    for (auto _ : state) {
        auto result = Cropper::apply(picture, layers, QRectF(100.25, 80.5, 1000, 700), true);
        benchmark::DoNotOptimize(result);
    }
}
// With 0 layers the figure is the cost of the picture alone; the difference to 200 is the layers'
// share.
BENCHMARK(BM_CropCaptureWithLayers)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond);
