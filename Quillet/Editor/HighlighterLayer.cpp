/*
 * Keeps a marker stroke as raw points and derives its painting, box and hit area from them on
 * demand. Appended points pass through the shared freehand code, which uses m_extent to decide
 * when the stroke is full. Width is read through effectiveLineWidth(), so painting, bounds and hit
 * testing agree even when the stored field is out of range.
 */
#include "Quillet/Editor/HighlighterLayer.h"

#include "Quillet/Editor/DrawLimits.h"
#include "Quillet/Editor/FreehandGeometry.h"
#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Recents/LayerCodec.h"

#include <QPainter>

#include <cmath>

HighlighterLayer::HighlighterLayer(std::vector<QPointF> points)
    : AnnotationLayer(LayerKind::highlighter)
    , points(std::move(points))
{ }

void HighlighterLayer::appendPoint(QPointF point)
{
    FreehandGeometry::appendPoint(points, point, m_extent);
}

double HighlighterLayer::effectiveLineWidth() const
{
    // Not a number gives 14, while zero or a negative width gives 0.1.
    return DrawLimits::clamped(lineWidth, 14, 0.1, DrawLimits::kMaximumLength);
}

void HighlighterLayer::draw(QPainter &painter, const LayerDrawContext &) const
{
    // A single point is a zero-length line, which paints nothing with flat caps.
    if (points.size() < 2)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = strokeColor.withAlpha(DrawLimits::clamped(alpha, 0.38, 0, 1)).toQColor();
    // The stroke is painted as one shape, so the translucent colour does not darken where it
    // crosses itself.
    FreehandGeometry::drawSmoothedStroke(painter, points,
        QPen(color, effectiveLineWidth(), Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.restore();
}

QRectF HighlighterLayer::bounds() const
{
    return FreehandGeometry::grownBounds(points, effectiveLineWidth() * 0.5 + 2.0);
}

bool HighlighterLayer::hitTest(QPointF point) const
{
    const double tolerance = effectiveLineWidth() * 0.5 + 2.0;
    // One point forms no segment for the loop below, so it is tested as a segment of zero length.
    if (points.size() == 1)
        return ShapeSupport::distanceFromSegment(point, points[0], points[0]) <= tolerance;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        if (ShapeSupport::distanceFromSegment(point, points[i], points[i + 1]) <= tolerance)
            return true;
    }
    return false;
}

std::optional<LayerHandle> HighlighterLayer::handleHit(QPointF at, double) const
{
    if (hitTest(at))
        return LayerHandle::body;
    return std::nullopt;
}

void HighlighterLayer::move(LayerHandle handle, QPointF by)
{
    if (handle != LayerHandle::body)
        return;
    for (QPointF &p : points)
        p += by;
}

QJsonObject HighlighterLayer::serialize() const
{
    QJsonObject dictionary = serializedIdentity();
    dictionary.insert(QStringLiteral("points"), LayerCodec::pointsValue(points));
    // The stored width is written, not the limited one.
    dictionary.insert(QStringLiteral("lineWidth"), lineWidth);
    if (std::abs(alpha - 0.38) > 0.0001)
        dictionary.insert(QStringLiteral("alpha"), alpha);
    return dictionary;
}
