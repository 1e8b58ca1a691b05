#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"

#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr QSize kPicture(5120, 2880);
// The part of the window the scroll area shows the canvas in.
constexpr QSize kViewport(1600, 1000);

// A 5K picture with some structure, at one pixel per point.
ScreenshotImage picture()
{
    QImage image(kPicture, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 238, 242));
    QPainter painter(&image);
    for (int y = 0; y < kPicture.height(); y += 40) {
        painter.fillRect(QRect(0, y, kPicture.width(), 18), QColor(40 + y % 200, 90, 160));
    }
    painter.end();
    image.setDevicePixelRatio(1);
    return ScreenshotImage { image, 1, std::nullopt };
}

std::vector<QPointF> stroke(QRandomGenerator &random, QPointF from, int points)
{
    std::vector<QPointF> path { from };
    for (int i = 1; i < points; ++i)
        path.push_back(path.back() + QPointF(random.bounded(-6, 14), random.bounded(-6, 8)));
    return path;
}

// One hundred layers of every kind but the spotlight, spread over the picture, blur and pixelate
// among them.
LayerList mixedLayers()
{
    QRandomGenerator random(7);
    LayerList layers;
    for (int i = 0; i < 100; ++i) {
        const QPointF p(random.bounded(100, kPicture.width() - 400),
            random.bounded(100, kPicture.height() - 300));
        const QPointF q = p + QPointF(random.bounded(60, 300), random.bounded(40, 200));
        switch (i % 12) {
        case 0:
            layers.push_back(std::make_shared<ArrowLayer>(p, q));
            break;
        case 1:
            layers.push_back(std::make_shared<RectLayer>(p, q));
            break;
        case 2:
            layers.push_back(std::make_shared<EllipseLayer>(p, q));
            break;
        case 3:
            layers.push_back(std::make_shared<LineLayer>(p, q));
            break;
        case 4:
            layers.push_back(std::make_shared<PenLayer>(stroke(random, p, 60)));
            break;
        case 5:
            layers.push_back(std::make_shared<HighlighterLayer>(stroke(random, p, 40)));
            break;
        case 6:
            layers.push_back(std::make_shared<TextLayer>(p, QStringLiteral("Look at this value")));
            break;
        case 7:
            layers.push_back(std::make_shared<StampLayer>(p, StampGlyph::check));
            break;
        case 8:
            layers.push_back(std::make_shared<NumberedStampLayer>(p, i));
            break;
        case 9:
            layers.push_back(std::make_shared<RedactLayer>(p, q));
            break;
        case 10:
            layers.push_back(std::make_shared<BlurLayer>(stroke(random, p, 30)));
            break;
        case 11:
            layers.push_back(std::make_shared<PixelateLayer>(stroke(random, p, 30)));
            break;
        }
    }
    return layers;
}

// The zoom at which the picture and its 40-point margin on each side fill the viewport.
double fitZoom()
{
    return std::min(double(kViewport.width()) / (kPicture.width() + 80),
        double(kViewport.height()) / (kPicture.height() + 80));
}

struct Fixture
{
    CanvasView canvas { picture() };
    QImage target;

    explicit Fixture(double zoom, QSize targetSize)
        : target(targetSize, QImage::Format_ARGB32_Premultiplied)
    {
        canvas.replaceLayers(mixedLayers());
        // One selected layer, so handles are drawn too.
        const auto selected = canvas.layers()[50];
        canvas.removeLayer(selected);
        canvas.addLayer(selected);
        canvas.setCanvasPadding(CanvasPadding(40, 40, 40, 40));
        canvas.setZoom(zoom);
    }
    void repaint(const QRect &region)
    {
        canvas.render(&target, QPoint(), QRegion(region), QWidget::RenderFlags());
    }
};

} // namespace

// What the scroll area repaints at 100 %: the visible part of a 5K picture with its layers.
static void BM_CanvasRepaintActualSize(benchmark::State &state)
{
    Fixture fixture(1, kViewport);
    const QRect visible(QPoint(1800, 900), kViewport);
    fixture.repaint(visible);
    for (auto _ : state) {
        fixture.repaint(visible);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasRepaintActualSize)->Unit(benchmark::kMillisecond);

// The whole canvas zoomed to fit the same area.
static void BM_CanvasRepaintFit(benchmark::State &state)
{
    const double zoom = fitZoom();
    Fixture fixture(zoom, kViewport);
    const QRect whole = fixture.canvas.rect();
    fixture.repaint(whole);
    for (auto _ : state) {
        fixture.repaint(whole);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasRepaintFit)->Unit(benchmark::kMillisecond);

// A repaint after an edit: one layer moved, so the cached content is drawn again from scratch.
static void BM_CanvasRepaintAfterEditFit(benchmark::State &state)
{
    const double zoom = fitZoom();
    Fixture fixture(zoom, kViewport);
    const QRect whole = fixture.canvas.rect();
    const auto moved = fixture.canvas.layers()[10];
    // The filtered pictures are made once per picture, outside the measured passes.
    fixture.repaint(fixture.canvas.rect());
    double step = 1;
    for (auto _ : state) {
        moved->move(LayerHandle::body, QPointF(step, 0));
        step = -step;
        fixture.repaint(whole);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasRepaintAfterEditFit)->Unit(benchmark::kMillisecond);

static void BM_CanvasRepaintAfterEditActualSize(benchmark::State &state)
{
    Fixture fixture(1, kViewport);
    const QRect visible(QPoint(1800, 900), kViewport);
    const auto moved = fixture.canvas.layers()[10];
    // The filtered pictures are made once per picture, outside the measured passes.
    fixture.repaint(fixture.canvas.rect());
    double step = 1;
    for (auto _ : state) {
        moved->move(LayerHandle::body, QPointF(step, 0));
        step = -step;
        fixture.repaint(visible);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasRepaintAfterEditActualSize)->Unit(benchmark::kMillisecond);

// A repaint with nothing cached but the resampled picture: the margin changes every time, so the
// margin, the picture and all hundred layers are drawn again.
static void BM_CanvasRepaintUncachedFit(benchmark::State &state)
{
    const double zoom = fitZoom();
    Fixture fixture(zoom, kViewport);
    fixture.repaint(fixture.canvas.rect());
    int64_t side = 40;
    for (auto _ : state) {
        side = side == 40 ? 41 : 40;
        fixture.canvas.setCanvasPadding(CanvasPadding(side, side, side, side));
        fixture.repaint(fixture.canvas.rect());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasRepaintUncachedFit)->Unit(benchmark::kMillisecond);

static void BM_CanvasRepaintUncachedActualSize(benchmark::State &state)
{
    Fixture fixture(1, kViewport);
    const QRect visible(QPoint(1800, 900), kViewport);
    fixture.repaint(visible);
    int64_t side = 40;
    for (auto _ : state) {
        side = side == 40 ? 41 : 40;
        fixture.canvas.setCanvasPadding(CanvasPadding(side, side, side, side));
        fixture.repaint(visible);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CanvasRepaintUncachedActualSize)->Unit(benchmark::kMillisecond);

// Zoomed in on the 5K picture, each pass just after a zoom step: the first repaint at a new
// magnification, which resamples only the part in view. The process's peak resident memory is
// beside it; one resampled copy of the whole at 400 % would take 900 MB.
static void BM_CanvasRepaintMagnified(benchmark::State &state)
{
    const double zoom = double(state.range(0));
    Fixture fixture(zoom, kViewport);
    const QRect visible(
        QPoint(int(kPicture.width() * zoom / 2), int(kPicture.height() * zoom / 2)), kViewport);
    fixture.repaint(visible);
    bool stepped = false;
    for (auto _ : state) {
        stepped = !stepped;
        fixture.canvas.setZoom(stepped ? zoom * 1.01 : zoom);
        fixture.repaint(visible);
        benchmark::ClobberMemory();
    }
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRssMB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_CanvasRepaintMagnified)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
