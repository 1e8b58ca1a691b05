/*
 * Paints and stores a straight stroke between two local end points, leaving bounds, hits, handles
 * and dragging to the segment functions of TransformableShape. The end points are passed on in
 * their given order, and the transform is applied around drawing by drawTransformed and saved
 * beside the geometry.
 */
#include "Quillet/Editor/LineLayer.h"

#include "Quillet/Editor/TransformableShape.h"

#include <QPainter>

LineLayer::LineLayer(QPointF start, QPointF end)
    : TransformableLayer(LayerKind::line)
    , start(start)
    , end(end)
{ }

void LineLayer::draw(QPainter &painter, const LayerDrawContext &) const
{
    drawTransformed(painter, [this](QPainter &p) {
        p.save();
        // Only the painted width is clamped; hit tests, handle hits and serialize take lineWidth
        // as it is stored.
        const double width = ShapeSupport::clampedStyle(
            lineWidth, 0, ShapeSupport::kMaximumLineWidth, kDefaultLineWidth);
        p.setPen(QPen(strokeColor.toQColor(), width, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        if (start == end) {
            // Qt strokes nothing for a segment without length; its round caps make a dot.
            p.setPen(Qt::NoPen);
            p.setBrush(strokeColor.toQColor());
            // The radius is half the stroke width, so the dot is as wide as the line would be: a
            // width of 3 gives a radius of 1.5. The pen is off, as an outline would enlarge it.
            p.drawEllipse(start, width / 2, width / 2);
        } else {
            p.drawLine(QLineF(start, end));
        }
        p.restore();
    });
}

QRectF LineLayer::localBounds() const
{
    return TransformableShape::segmentBounds(start, end);
}

QRectF LineLayer::bounds() const
{
    return localBounds();
}

QPointF LineLayer::transformCenter() const
{
    // The midpoint does not depend on which end is the start: (10, 0) and (30, 40) give (20, 20)
    // either way.
    return (start + end) / 2;
}

bool LineLayer::hitTest(QPointF point) const
{
    return TransformableShape::segmentHit(*this, start, end, lineWidth, point);
}

QList<HandlePosition> LineLayer::handlePositions() const
{
    return TransformableShape::segmentHandles(*this, start, end);
}

std::optional<LayerHandle> LineLayer::handleHit(QPointF at, double tolerance) const
{
    return TransformableShape::segmentHandleHit(*this, start, end, lineWidth, at, tolerance);
}

void LineLayer::move(LayerHandle handle, QPointF by)
{
    // Both end points are handed over along with the layer, since the handle decides what the drag
    // changes.
    TransformableShape::moveSegment(*this, handle, by, start, end);
}

QJsonObject LineLayer::serialize() const
{
    // The identity comes first and the transform last, with the end points saved untransformed in
    // between.
    QJsonObject saved = serializedIdentity();
    saved.insert(QStringLiteral("start"), ShapeSupport::pointValue(start));
    saved.insert(QStringLiteral("end"), ShapeSupport::pointValue(end));
    saved.insert(QStringLiteral("lineWidth"), lineWidth);
    saved.insert(QStringLiteral("strokeColor"), ShapeSupport::colorValue(strokeColor));
    encodeTransform(saved);
    return saved;
}
