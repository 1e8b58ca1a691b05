/*
 * Measures how long single annotation shapes take to draw on a large canvas. Each benchmark builds
 * one layer and hands it to a shared helper, which prepares the image, painter and geometry once
 * and then times only the draw calls. Canvas and painter settings are therefore the same for every
 * shape, and the figures can be compared.
 */
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"

#include <QPainter>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {
// One draw of `layer` onto a 1440 × 900-point canvas at backing scale 2, as a repaint of the
// canvas or an export does it for every layer.
void drawRepeatedly(benchmark::State &state, const AnnotationLayer &layer)
{
    const double scale = 2;
    QImage target(int(1440 * scale), int(900 * scale), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Turns the y axis upwards, with the origin at the bottom left. The shift is in pixels, so it
    // precedes the scaling: point (100, 100) lands on pixel (200, 1600) of the 2880 x 1800 image.
    painter.translate(0, target.height());
    painter.scale(scale, -scale);
    const LayerDrawContext geometry
        = LayerDrawContext::padded(QSizeF(1440, 900), CanvasPadding(), std::nullopt);
    // Each draw lands on top of the earlier ones; clearing the canvas in between would add the
    // cost of the fill to the figure.
    for (auto _ : state)
        layer.draw(painter, geometry);
}
} // namespace

static void BM_DrawArrow(benchmark::State &state)
{
    ArrowLayer arrow(QPointF(100, 100), QPointF(700, 500));
    arrow.headAtStart = true;
    drawRepeatedly(state, arrow);
}
BENCHMARK(BM_DrawArrow)->Unit(benchmark::kMicrosecond);

static void BM_DrawRoundedRect(benchmark::State &state)
{
    RectLayer rect(QPointF(100, 100), QPointF(700, 500));
    rect.cornerRadius = 12;
    drawRepeatedly(state, rect);
}
BENCHMARK(BM_DrawRoundedRect)->Unit(benchmark::kMicrosecond);

static void BM_DrawSpotlight(benchmark::State &state)
{
    // The temporary layer lives until the call returns, so the reference stays valid for the whole
    // loop.
    drawRepeatedly(state, SpotlightLayer(QPointF(300, 200), QPointF(900, 600)));
}
BENCHMARK(BM_DrawSpotlight)->Unit(benchmark::kMicrosecond);

static void BM_DrawClassicStamp(benchmark::State &state)
{
    drawRepeatedly(state, StampLayer(QPointF(500, 400), StampGlyph::check));
}
BENCHMARK(BM_DrawClassicStamp)->Unit(benchmark::kMicrosecond);

static void BM_DrawEmojiStamp(benchmark::State &state)
{
    // Same position as the classic stamp, so the two benchmarks differ only in glyph and rotation.
    StampLayer stamp(QPointF(500, 400), StampGlyph::party);
    stamp.rotation = 0.4;
    drawRepeatedly(state, stamp);
}
BENCHMARK(BM_DrawEmojiStamp)->Unit(benchmark::kMicrosecond);

// The disc's drop shadow is blurred on every draw.
static void BM_DrawNumberedStamp(benchmark::State &state)
{
    drawRepeatedly(state, NumberedStampLayer(QPointF(500, 400), 12));
}
BENCHMARK(BM_DrawNumberedStamp)->Unit(benchmark::kMicrosecond);
// A long diagonal stroke: Qt's anti-aliased rasteriser makes this the slowest plain shape.
static void BM_DrawLine(benchmark::State &state)
{
    // The end points are those of the arrow benchmark, so the two figures can be set side by side.
    drawRepeatedly(state, LineLayer(QPointF(100, 100), QPointF(700, 500)));
}
BENCHMARK(BM_DrawLine)->Unit(benchmark::kMicrosecond);
