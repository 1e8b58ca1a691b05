#include "Quillet/Editor/FreehandGeometry.h"

#include <algorithm>
#include <cmath>

namespace FreehandGeometry {

double distanceFromSegment(QPointF point, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double lengthSquared = d.x() * d.x() + d.y() * d.y();
    if (!(lengthSquared > 0))
        return std::hypot(point.x() - a.x(), point.y() - a.y());
    double t = QPointF::dotProduct(point - a, d) / lengthSquared;
    t = t < 0 ? 0 : (t >= 1 ? 1 : t);
    const QPointF closest = a + t * d;
    return std::hypot(point.x() - closest.x(), point.y() - closest.y());
}

QPainterPath midpointSmoothedPath(const std::vector<QPointF> &points)
{
    QPainterPath path;
    if (points.size() < 2)
        return path;
    path.moveTo(points.front());
    for (size_t i = 1; i + 1 < points.size(); ++i)
        path.quadTo(points[i], (points[i] + points[i + 1]) * 0.5);
    path.lineTo(points.back());
    return path;
}

QRectF grownBounds(const std::vector<QPointF> &points, double margin)
{
    if (points.empty())
        return QRectF(0, 0, 0, 0);
    double minX = points.front().x(), maxX = minX;
    double minY = points.front().y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(
        minX - margin, minY - margin, (maxX - minX) + 2 * margin, (maxY - minY) + 2 * margin);
}

} // namespace FreehandGeometry
