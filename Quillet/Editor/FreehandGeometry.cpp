#include "Quillet/Editor/FreehandGeometry.h"

#include <algorithm>
#include <cmath>

namespace FreehandGeometry {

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

void appendPoint(std::vector<QPointF> &points, QPointF point)
{
    if (!points.empty()) {
        const QPointF last = points.back();
        if (std::hypot(point.x() - last.x(), point.y() - last.y()) < 1.0)
            return;
    }
    points.push_back(point);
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
