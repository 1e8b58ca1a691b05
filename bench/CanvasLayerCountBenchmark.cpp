// A repaint after an edit as the note gathers layers: one layer moved on a 1080p picture zoomed to
// fit, at 10, 100 and 1000 layers, beside the floor of the same repaint with no layers at all.
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"

#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

constexpr QSize kPicture(1920, 1080);
constexpr QSize kViewport(1600, 1000);

ScreenshotImage picture()
{
    QImage image(kPicture, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 238, 242));
    QPainter painter(&image);
    for (int y = 0; y < kPicture.height(); y += 30)
        painter.fillRect(QRect(0, y, kPicture.width(), 12), QColor(40 + y % 200, 90, 160));
    painter.end();
    return ScreenshotImage { image, 1, std::nullopt };
}

std::vector<QPointF> stroke(QRandomGenerator &random, QPointF from, int points)
{
    std::vector<QPointF> path { from };
    for (int i = 1; i < points; ++i)
        path.push_back(path.back() + QPointF(random.bounded(-6, 14), random.bounded(-6, 8)));
    return path;
}

// Shapes, strokes, texts and stamps spread over the picture; the filters are left out, as a note
// of a thousand layers is made of marks rather than of blurred areas.
LayerList layers(int count)
{
    QRandomGenerator random(11);
    LayerList list;
    for (int i = 0; i < count; ++i) {
        const QPointF p(random.bounded(40, kPicture.width() - 260),
            random.bounded(40, kPicture.height() - 160));
        const QPointF q = p + QPointF(random.bounded(30, 200), random.bounded(20, 120));
        switch (i % 9) {
        case 0:
            list.push_back(std::make_shared<ArrowLayer>(p, q));
            break;
        case 1:
            list.push_back(std::make_shared<RectLayer>(p, q));
            break;
        case 2:
            list.push_back(std::make_shared<EllipseLayer>(p, q));
            break;
        case 3:
            list.push_back(std::make_shared<LineLayer>(p, q));
            break;
        case 4:
            list.push_back(std::make_shared<PenLayer>(stroke(random, p, 40)));
            break;
        case 5:
            list.push_back(std::make_shared<HighlighterLayer>(stroke(random, p, 30)));
            break;
        case 6:
            list.push_back(std::make_shared<TextLayer>(p, QStringLiteral("Look here")));
            break;
        case 7:
            list.push_back(std::make_shared<StampLayer>(p, StampGlyph::check));
            break;
        case 8:
            list.push_back(std::make_shared<NumberedStampLayer>(p, i));
            break;
        }
    }
    return list;
}

// The whole canvas with a 40-point margin fitted into the viewport, drawn once so that only the
// edit's own cost is measured; the moved layer is the middle one, with layers above and below it.
static void BM_CanvasRepaintAfterEditByLayers(benchmark::State &state)
{
    const int count = int(state.range(0));
    CanvasView canvas(picture());
    const LayerList list = layers(count);
    canvas.replaceLayers(list);
    canvas.setCanvasPadding(CanvasPadding(40, 40, 40, 40));
    canvas.setZoom(std::min(double(kViewport.width()) / (kPicture.width() + 80),
        double(kViewport.height()) / (kPicture.height() + 80)));
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    const auto render = [&] { canvas.render(&target, QPoint(), QRegion(canvas.rect())); };
    render();
    const std::shared_ptr<AnnotationLayer> moved = count ? list[size_t(count / 2)] : nullptr;
    double step = 1;
    for (auto _ : state) {
        if (moved)
            moved->move(LayerHandle::body, QPointF(step, 0));
        step = -step;
        render();
        benchmark::ClobberMemory();
    }
    state.SetLabel(count ? "after moving one layer" : "floor: no layers");
}
BENCHMARK(BM_CanvasRepaintAfterEditByLayers)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

} // namespace
