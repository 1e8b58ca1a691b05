#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

// The arithmetic the freehand and brush layers share.
namespace FreehandGeometry {

// The distance from `point` to the closest point of the segment a-b; a segment of zero length
// measures the distance to a.
double distanceFromSegment(QPointF point, QPointF a, QPointF b);

// For two or more points: a move to the first, a quadratic curve through each interior point as
// control to the midpoint of it and the next, and a line to the last. The curve passes through
// the segments' midpoints and ends on the last point. Empty for fewer than two points.
QPainterPath midpointSmoothedPath(const std::vector<QPointF> &points);

// The box around the points grown by `margin` on every side; the zero rectangle without points.
QRectF grownBounds(const std::vector<QPointF> &points, double margin);

} // namespace FreehandGeometry
