/*
 * Holds an opaque stroke as raw points, painting a lone point as a filled disc and longer strokes
 * as a smoothed line. Growth goes through the shared freehand code with m_extent as its running
 * state. Hit testing and moving work on the raw points, and handleHit() offers only the body, the
 * one handle move() accepts.
 */
#include "Quillet/Editor/PenLayer.h"

#include "Quillet/Editor/DrawLimits.h"
#include "Quillet/Editor/FreehandGeometry.h"
#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Recents/LayerCodec.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

PenLayer::PenLayer(std::vector<QPointF> points)
    : AnnotationLayer(LayerKind::pen)
    , points(std::move(points))
{ }

void PenLayer::appendPoint(QPointF point)
{
    FreehandGeometry::appendPoint(points, point, m_extent);
}

double PenLayer::effectiveLineWidth() const
{
    return DrawLimits::clamped(lineWidth, 3.5, 0.1, DrawLimits::kMaximumLength);
}

QPainterPath PenLayer::smoothedPath() const
{
    if (points.size() == 1) {
        // The default width of 3.5 gives a radius of 1.75; widths below 2 still give a dot 2
        // points across.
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
    // Smoothing needs two points and would give an empty path here, so the dot is filled instead
    // of stroked.
    if (points.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(smoothedPath());
    } else {
        FreehandGeometry::drawSmoothedStroke(painter, points,
            QPen(color, effectiveLineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter.restore();
}

QRectF PenLayer::bounds() const
{
    return FreehandGeometry::grownBounds(points, effectiveLineWidth() + 2.0);
}

bool PenLayer::hitTest(QPointF point) const
{
    // At the default width 2 × 3.5 = 7, so the floor of 8 applies; a width of 10 gives 20.
    const double tolerance = std::max(2 * effectiveLineWidth(), 8.0);
    for (size_t i = 0; i < points.size(); ++i) {
        // The last point is paired with itself, which lets a single dot be hit; without points the
        // loop never runs.
        const QPointF next = i + 1 < points.size() ? points[i + 1] : points[i];
        if (ShapeSupport::distanceFromSegment(point, points[i], next) <= tolerance)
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
    // Shifting every point equally keeps the step lengths, so m_extent needs no update.
    for (QPointF &p : points)
        p += by;
}

QJsonObject PenLayer::serialize() const
{
    QJsonObject dictionary = serializedIdentity();
    dictionary.insert(QStringLiteral("points"), LayerCodec::pointsValue(points));
    dictionary.insert(QStringLiteral("lineWidth"), lineWidth);
    dictionary.insert(QStringLiteral("strokeColor"), LayerCodec::colorArray(strokeColor));
    return dictionary;
}
