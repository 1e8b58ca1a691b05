/*
 * Draws, hits and saves an outlined box whose shape comes from two stored corners. Drawing, hit
 * testing and the transform centre start from the ordered box, while resizing passes the raw
 * corners on. Pointer positions are first taken into the layer's local space, so the tests can
 * compare against an upright box.
 */
#include "Quillet/Editor/RectLayer.h"

#include "Quillet/Editor/TransformableShape.h"
#include "Quillet/Platform/Geometry.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

RectLayer::RectLayer(QPointF p1, QPointF p2)
    : TransformableLayer(LayerKind::rect)
    , p1(p1)
    , p2(p2)
{ }

QRectF RectLayer::normalizedRect() const
{
    return ShapeSupport::normalizedRect(p1, p2);
}

double RectLayer::drawnCornerRadius() const
{
    // Written as a negation so that NaN counts as square corners too, along with zero and negative
    // values.
    if (!(cornerRadius > 0))
        return 0;
    const QRectF box = normalizedRect();
    // A 100 by 40 box with a requested radius of 30 gets 20. A box with a side of zero gets 0, so
    // draw() takes the plain rectangle branch.
    return std::min(std::min(box.width(), box.height()) * 0.5, cornerRadius);
}

void RectLayer::draw(QPainter &painter, const LayerDrawContext &) const
{
    const QRectF box = normalizedRect();
    // A box with one side of zero still draws, as a line.
    if (!(box.width() > 0) && !(box.height() > 0))
        return;
    drawTransformed(painter, [this, box](QPainter &p) {
        p.save();
        const double width = ShapeSupport::clampedStyle(
            lineWidth, 0, ShapeSupport::kMaximumLineWidth, kDefaultLineWidth);
        // The miter join keeps the corners of a square box sharp.
        p.setPen(QPen(strokeColor.toQColor(), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        if (const double radius = drawnCornerRadius(); radius > 0) {
            QPainterPath outline;
            outline.addRoundedRect(box, radius, radius);
            p.drawPath(outline);
        } else {
            p.drawRect(box);
        }
        p.restore();
    });
}

QRectF RectLayer::localBounds() const
{
    // With the default width of 3 this adds 6 on every side, beyond the 1.5 that the centred
    // stroke covers.
    return cg::insetBy(normalizedRect(), -2 * lineWidth, -2 * lineWidth);
}

QRectF RectLayer::bounds() const
{
    return localBounds();
}

QPointF RectLayer::transformCenter() const
{
    return cg::mid(normalizedRect());
}

bool RectLayer::hitTest(QPointF point) const
{
    const QPointF q = TransformableShape::toLocal(*this, point);
    const QRectF box = normalizedRect();
    // For a 100 by 50 box at width 3, a point 2 outside or 5 inside an edge hits, and one 10
    // inside misses.
    const QRectF outer = cg::insetBy(box, -lineWidth, -lineWidth);
    // Null or empty when a side is at most 4w, so it then contains nothing.
    const QRectF inner = cg::insetBy(box, 2 * lineWidth, 2 * lineWidth);
    return cg::contains(outer, q) && !cg::contains(inner, q);
}

bool RectLayer::moveBodyContains(QPointF point) const
{
    // Unlike hitTest() this leaves no hole, so the empty middle counts as well.
    return cg::contains(cg::insetBy(normalizedRect(), -lineWidth, -lineWidth),
        TransformableShape::toLocal(*this, point));
}

QList<HandlePosition> RectLayer::handlePositions() const
{
    return TransformableShape::boxHandles(*this, p1, p2);
}

std::optional<LayerHandle> RectLayer::handleHit(QPointF at, double tolerance) const
{
    return TransformableShape::boxHandleHit(*this, p1, p2, at, tolerance);
}

void RectLayer::move(LayerHandle handle, QPointF by)
{
    TransformableShape::moveBox(*this, handle, by, p1, p2);
}

QJsonObject RectLayer::serialize() const
{
    QJsonObject saved = serializedIdentity();
    saved.insert(QStringLiteral("p1"), ShapeSupport::pointValue(p1));
    saved.insert(QStringLiteral("p2"), ShapeSupport::pointValue(p2));
    saved.insert(QStringLiteral("lineWidth"), lineWidth);
    saved.insert(QStringLiteral("strokeColor"), ShapeSupport::colorValue(strokeColor));
    // The key is left out for square corners, so a reader has to take its absence as 0.
    if (cornerRadius > 0)
        saved.insert(QStringLiteral("cornerRadius"), cornerRadius);
    encodeTransform(saved);
    return saved;
}
