#include "Quillet/Editor/SavedLayerValues.h"

#include "Quillet/Editor/AnnotationLayer.h"

namespace SavedLayerValues {

QJsonObject header(const AnnotationLayer &layer)
{
    return QJsonObject { { QStringLiteral("kind"), rawValue(layer.kind()) },
        { QStringLiteral("id"), layer.id().toString(QUuid::WithoutBraces).toUpper() } };
}

QJsonObject point(QPointF point)
{
    return QJsonObject { { QStringLiteral("x"), point.x() }, { QStringLiteral("y"), point.y() } };
}

QJsonArray points(const std::vector<QPointF> &points)
{
    QJsonArray array;
    for (const QPointF &p : points)
        array.append(point(p));
    return array;
}

QJsonArray color(const RgbaF &color)
{
    return QJsonArray { color.red, color.green, color.blue, color.alpha };
}

} // namespace SavedLayerValues
