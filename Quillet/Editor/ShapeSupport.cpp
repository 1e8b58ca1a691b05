/*
 * Holds the stateless helpers for box corners, distances, saved values and style limits. The
 * handle functions agree on y pointing up, so the top of a box is its larger y. Layers keep their
 * corners unordered and call normalizedRect() for a box, while moveCorner() edits the stored
 * corners directly.
 */
#include "Quillet/Editor/ShapeSupport.h"

#include "Quillet/Platform/Geometry.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace ShapeSupport {

QRectF normalizedRect(QPointF p1, QPointF p2)
{
    // Corners (30, 5) and (10, 25) give origin (10, 5) and size 20 by 20.
    return QRectF(p2.x() < p1.x() ? p2.x() : p1.x(), p2.y() < p1.y() ? p2.y() : p1.y(),
        std::abs(p2.x() - p1.x()), std::abs(p2.y() - p1.y()));
}

QList<HandlePosition> cornerHandles(const QRectF &box)
{
    return {
        { LayerHandle::rectTopLeft, QPointF(cg::minX(box), cg::maxY(box)) },
        { LayerHandle::rectTopRight, QPointF(cg::maxX(box), cg::maxY(box)) },
        { LayerHandle::rectBottomLeft, QPointF(cg::minX(box), cg::minY(box)) },
        { LayerHandle::rectBottomRight, QPointF(cg::maxX(box), cg::minY(box)) },
    };
}

bool isCorner(LayerHandle handle)
{
    return handle == LayerHandle::rectTopLeft || handle == LayerHandle::rectTopRight
        || handle == LayerHandle::rectBottomLeft || handle == LayerHandle::rectBottomRight;
}

void moveCorner(LayerHandle handle, QPointF by, QPointF &p1, QPointF &p2)
{
    if (!isCorner(handle))
        return;
    // Each handle names one side per axis, and whichever stored corner lies on that side now is
    // moved. With x values 10 and 30, dragging left by 25 gives 35 and 30, so the next left drag
    // moves the other corner.
    const bool left = handle == LayerHandle::rectTopLeft || handle == LayerHandle::rectBottomLeft;
    const bool top = handle == LayerHandle::rectTopLeft || handle == LayerHandle::rectTopRight;
    // p1 wins every tie.
    if (left)
        (p1.x() <= p2.x() ? p1 : p2).rx() += by.x();
    else
        (p2.x() <= p1.x() ? p1 : p2).rx() += by.x();
    if (top)
        (p1.y() < p2.y() ? p2 : p1).ry() += by.y();
    else
        (p2.y() < p1.y() ? p2 : p1).ry() += by.y();
}

std::optional<CornerPair> grabbedAndOpposite(LayerHandle handle, const QRectF &box)
{
    const QPointF topLeft(cg::minX(box), cg::maxY(box));
    const QPointF topRight(cg::maxX(box), cg::maxY(box));
    const QPointF bottomLeft(cg::minX(box), cg::minY(box));
    const QPointF bottomRight(cg::maxX(box), cg::minY(box));
    switch (handle) {
    case LayerHandle::rectTopLeft:
        return CornerPair { topLeft, bottomRight };
    case LayerHandle::rectTopRight:
        return CornerPair { topRight, bottomLeft };
    case LayerHandle::rectBottomLeft:
        return CornerPair { bottomLeft, topRight };
    case LayerHandle::rectBottomRight:
        return CornerPair { bottomRight, topLeft };
    // Handles that name no corner, such as body and rotation, have no opposite.
    default:
        return std::nullopt;
    }
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double distanceFromSegment(QPointF point, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double lengthSquared = d.x() * d.x() + d.y() * d.y();
    // Guards the division below against a segment of no length.
    if (!(lengthSquared > 0))
        return distance(point, a);
    // The projection of the point along the segment, 0 at a and 1 at b. For a (0, 0), b (10, 0)
    // and point (13, 4) it is 1.3, held to 1, and the distance to b is 5.
    double t = QPointF::dotProduct(point - a, d) / lengthSquared;
    if (t < 0)
        t = 0;
    else if (t >= 1)
        t = 1;
    return distance(point, a + t * d);
}

QJsonObject pointValue(QPointF point)
{
    return QJsonObject { { QStringLiteral("x"), point.x() }, { QStringLiteral("y"), point.y() } };
}

QJsonArray colorValue(const RgbaF &color)
{
    return QJsonArray { color.red, color.green, color.blue, color.alpha };
}

double clampedStyle(double value, double lowest, double highest, double fallback)
{
    // Must come first, because std::clamp compares and would hand NaN straight back. Infinity
    // needs no such case: it ends at the highest value.
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, lowest, highest);
}

QRectF centeredTextBox(QPointF center, const QFontMetricsF &metrics, const QString &text)
{
    const double width = metrics.horizontalAdvance(text);
    const double height = metrics.height();
    return QRectF(center.x() - width / 2, center.y() - height / 2, width, height);
}

} // namespace ShapeSupport
