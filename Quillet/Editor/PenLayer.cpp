#include "Quillet/Editor/PenLayer.h"

#include "Quillet/Editor/DrawLimits.h"
#include "Quillet/Editor/FreehandGeometry.h"
#include "Quillet/Editor/SavedLayerValues.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

PenLayer::PenLayer(std::vector<QPointF> points)
    : AnnotationLayer(LayerKind::pen)
    , points(std::move(points))
{ }

void PenLayer::appendPoint(QPointF point)
{
    if (!points.empty()) {
        const QPointF last = points.back();
        if (std::hypot(point.x() - last.x(), point.y() - last.y()) < 1.0)
            return;
    }
    points.push_back(point);
}

double PenLayer::effectiveLineWidth() const
{
    return DrawLimits::clamped(lineWidth, 3.5, 0.1, DrawLimits::kMaximumLength);
}

QPainterPath PenLayer::smoothedPath() const
{
    if (points.size() == 1) {
        const double r = std::max(effectiveLineWidth() * 0.5, 1.0);
        QPainterPath dot;
        dot.addEllipse(points.front(), r, r);
        return dot;
    }
    return FreehandGeometry::midpointSmoothedPath(points);
}

void PenLayer::draw(QPainter &painter, const LayerDrawContext &) const
{
    if (points.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = strokeColor.toQColor();
    if (points.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(smoothedPath());
    } else {
        painter.setPen(
            QPen(color, effectiveLineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(smoothedPath());
    }
    painter.restore();
}

QRectF PenLayer::bounds() const
{
    return FreehandGeometry::grownBounds(points, effectiveLineWidth() + 2.0);
}

bool PenLayer::hitTest(QPointF point) const
{
    const double tolerance = std::max(2 * effectiveLineWidth(), 8.0);
    for (size_t i = 0; i < points.size(); ++i) {
        const QPointF next = i + 1 < points.size() ? points[i + 1] : points[i];
        if (FreehandGeometry::distanceFromSegment(point, points[i], next) <= tolerance)
            return true;
    }
    return false;
}

std::optional<LayerHandle> PenLayer::handleHit(QPointF at, double) const
{
    if (hitTest(at))
        return LayerHandle::body;
    return std::nullopt;
}

void PenLayer::move(LayerHandle handle, QPointF by)
{
    if (handle != LayerHandle::body)
        return;
    for (QPointF &p : points)
        p += by;
}

QJsonObject PenLayer::serialize() const
{
    QJsonObject dictionary = serializedIdentity();
    dictionary.insert(QStringLiteral("points"), SavedLayerValues::points(points));
    dictionary.insert(QStringLiteral("lineWidth"), lineWidth);
    dictionary.insert(QStringLiteral("strokeColor"), SavedLayerValues::color(strokeColor));
    return dictionary;
}
