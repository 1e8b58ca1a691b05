/*
 * Turns points and colours into the JSON shapes that layers store when they serialize.
 */
#include "Quillet/Editor/SavedLayerValues.h"

namespace SavedLayerValues {

QJsonObject point(QPointF point)
{
    return QJsonObject { { QStringLiteral("x"), point.x() }, { QStringLiteral("y"), point.y() } };
}

QJsonArray points(const std::vector<QPointF> &points)
{
    QJsonArray array;
    // Order is kept, and no points give an empty array.
    for (const QPointF &p : points)
        array.append(point(p));
    return array;
}

QJsonArray color(const RgbaF &color)
{
    return QJsonArray { color.red, color.green, color.blue, color.alpha };
}

} // namespace SavedLayerValues
