#pragma once

#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>

#include <vector>

class QPainter;

// The arithmetic the freehand and brush layers share.
namespace FreehandGeometry {

// For two or more points: a move to the first, a quadratic curve through each interior point as
// control to the midpoint of it and the next, and a line to the last. The curve passes through
// the segments' midpoints and ends on the last point. Empty for fewer than two points.
QPainterPath midpointSmoothedPath(const std::vector<QPointF> &points);

// Strokes midpointSmoothedPath(points) with `pen`: the same pixels as drawing the path, in time
// linear in the points. Qt's rasterizer slows quadratically on long self-crossing wide strokes, so
// a long stroke on a picture is drawn band by band of its rows, each band holding only the pieces
// that reach it.
void drawSmoothedStroke(QPainter &painter, const std::vector<QPointF> &points, const QPen &pen);

// How far a stroke has come while it is drawn. A stroke stops taking points where the layer codec
// would stop reading them (its count and length bounds), so that a saved stroke reads back whole.
struct StrokeExtent
{
    double length = 0;
    bool full = false;
};
// Whether `point` may join the stroke; counts its step when it may. The first refusal is logged.
bool admits(const std::vector<QPointF> &points, QPointF point, StrokeExtent &extent);

// Appends `point` unless it lies closer than 1 point to the last one, so a click without movement
// stays a single point, or the stroke is full.
void appendPoint(std::vector<QPointF> &points, QPointF point, StrokeExtent &extent);

// The box around the points grown by `margin` on every side; the zero rectangle without points.
QRectF grownBounds(const std::vector<QPointF> &points, double margin);

} // namespace FreehandGeometry
