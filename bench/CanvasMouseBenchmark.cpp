#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A 2000 x 1200 point picture holding `count` outlined rectangles in a grid, and one black-out
// box on top to drag.
std::unique_ptr<CanvasView> busyCanvas(int count)
{
    QImage picture(2000, 1200, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    auto canvas = std::make_unique<CanvasView>(ScreenshotImage { picture, 1, std::nullopt });
    LayerList layers;
    for (int i = 0; i < count; ++i) {
        const QPointF at(10 + i % 40 * 48, 10 + i / 40 * 30 % 1150);
        layers.push_back(std::make_shared<RectLayer>(at, at + QPointF(37, 19)));
    }
    layers.push_back(std::make_shared<RedactLayer>(QPointF(900, 500), QPointF(1000, 560)));
    canvas->replaceLayers(layers);
    return canvas;
}

void send(CanvasView &canvas, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, canvas.widgetPoint(at), canvas.widgetPoint(at), Qt::LeftButton, buttons,
        Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas, &event);
}

// One drag event of a grabbed body: the snap candidates come from every other layer each time.
void BM_CanvasBodyDragEvent(benchmark::State &state)
{
    auto canvas = busyCanvas(int(state.range(0)));
    send(*canvas, QEvent::MouseButtonPress, QPointF(950, 530), Qt::LeftButton);
    bool out = false;
    for (auto _ : state) {
        out = !out;
        send(*canvas, QEvent::MouseMove, QPointF(out ? 957 : 950, out ? 523 : 530), Qt::LeftButton);
    }
    send(*canvas, QEvent::MouseButtonRelease, QPointF(950, 530), Qt::NoButton);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasBodyDragEvent)->Arg(100)->Arg(1000);

// A press and release on empty space with the select tool: every layer is asked for a handle.
void BM_CanvasPressOnEmptySpace(benchmark::State &state)
{
    auto canvas = busyCanvas(int(state.range(0)));
    for (auto _ : state) {
        send(*canvas, QEvent::MouseButtonPress, QPointF(1990, 1190), Qt::LeftButton);
        send(*canvas, QEvent::MouseButtonRelease, QPointF(1990, 1190), Qt::NoButton);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasPressOnEmptySpace)->Arg(100)->Arg(1000);

} // namespace
