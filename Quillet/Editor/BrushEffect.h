#pragma once

#include "Quillet/Editor/FreehandGeometry.h"

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <vector>

class QPainter;
struct LayerDrawContext;

// What the blur and pixelate layers share: a brush path whose discs make up the painted area, and
// the drawing of a filtered copy of the picture inside it.
namespace BrushEffect {

// The brush radius as drawing, measuring and hit testing use it.
double effectiveRadius(double brushRadius);

// Appends `point`, first filling a gap wider than a third of the radius with evenly spaced
// points, so that the discs overlap into a continuous stroke.
// Stops where the stroke is full (FreehandGeometry::admits).
void appendBrushPoint(std::vector<QPointF> &brushPath, QPointF point, double brushRadius,
    FreehandGeometry::StrokeExtent &extent);

// The box around the brush points grown by the radius; the zero rectangle without points.
QRectF bounds(const std::vector<QPointF> &brushPath, double brushRadius);
// Whether some brush point lies within the radius of `point` (inclusive).
bool hitTest(const std::vector<QPointF> &brushPath, QPointF point, double brushRadius);

// The union of the discs, one per brush point.
QPainterPath discs(const std::vector<QPointF> &brushPath, double brushRadius);

// Paints `filter` of the context's base image, laid over the picture, inside the discs; without a
// base image the discs are dark grey instead. A filter that gives no image paints nothing.
void draw(QPainter &painter, const LayerDrawContext &geometry,
    const std::vector<QPointF> &brushPath, double brushRadius,
    const std::function<QImage(const QImage &)> &filter);

} // namespace BrushEffect
