/*
 * Paints, measures and stores an ellipse inscribed in the box of two corners. The corners stay in
 * local space and in the order given: code that needs a box asks normalizedRect, while handles and
 * resizing receive p1 and p2 themselves. Drawing goes through drawTransformed, and the hit tests
 * go the other way, bringing the tested point into local space before comparing it with the curve.
 */
#include "Quillet/Editor/EllipseLayer.h"

#include "Quillet/Editor/TransformableShape.h"
#include "Quillet/Platform/Geometry.h"

#include <QPainter>

#include <algorithm>

namespace {
// Where a local point sits against the ellipse grown by `grow` on both semi-axes: 1 on the curve.
double ellipseMeasure(QPointF q, const QRectF &box, double grow)
{
    const QPointF d = q - cg::mid(box);
    // A 20 × 10 box grown by 3 has semi-axes 13 and 8, so a point 13 to the right of the centre
    // measures 169 / 169 = 1. Neither semi-axis may come out as zero, since both are divisors.
    const double ax = box.width() / 2 + grow;
    const double ay = box.height() / 2 + grow;
    return d.x() * d.x() / (ax * ax) + d.y() * d.y() / (ay * ay);
}
} // namespace

EllipseLayer::EllipseLayer(QPointF p1, QPointF p2)
    : TransformableLayer(LayerKind::ellipse)
    , p1(p1)
    , p2(p2)
{ }

QRectF EllipseLayer::normalizedRect() const
{
    return ShapeSupport::normalizedRect(p1, p2);
}

void EllipseLayer::draw(QPainter &painter, const LayerDrawContext &) const
{
    const QRectF box = normalizedRect();
    // A box with one side of zero still draws, as a line.
    if (!(box.width() > 0) && !(box.height() > 0))
        return;
    drawTransformed(painter, [this, box](QPainter &p) {
        p.save();
        // The clamp applies to painting alone; localBounds, the hit tests and serialize use
        // lineWidth as stored.
        const double width = ShapeSupport::clampedStyle(
            lineWidth, 0, ShapeSupport::kMaximumLineWidth, kDefaultLineWidth);
        p.setPen(QPen(strokeColor.toQColor(), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
        p.restore();
    });
}

QRectF EllipseLayer::localBounds() const
{
    // A negative inset grows the box. With a lineWidth of 3 it gains 6 on each side, though the
    // centred stroke reaches only 1.5 beyond the curve.
    return cg::insetBy(normalizedRect(), -2 * lineWidth, -2 * lineWidth);
}

QRectF EllipseLayer::bounds() const
{
    return localBounds();
}

QPointF EllipseLayer::transformCenter() const
{
    return cg::mid(normalizedRect());
}

bool EllipseLayer::hitTest(QPointF point) const
{
    const QRectF box = normalizedRect();
    if (!(box.width() > 0) || !(box.height() > 0))
        return false;
    const QPointF q = TransformableShape::toLocal(*this, point);
    if (ellipseMeasure(q, box, lineWidth) > 1)
        return false;
    // These are the semi-axes of the hole inside the band. A 10 × 40 box with a lineWidth of 5
    // leaves innerX at 0, so there is no hole and the whole grown ellipse counts.
    const double innerX = std::max(box.width() / 2 - lineWidth, 0.0);
    const double innerY = std::max(box.height() / 2 - lineWidth, 0.0);
    if (innerX == 0 || innerY == 0)
        return true;
    // Both shrunken semi-axes are above zero here, so the negative grow cannot divide by zero. For
    // a 40 × 20 box and a lineWidth of 3, a point 18 right of the centre gives 324 / 289 and hits;
    // one 10 right gives 100 / 289 and falls in the hole.
    return ellipseMeasure(q, box, -lineWidth) > 1;
}

bool EllipseLayer::moveBodyContains(QPointF point) const
{
    const QRectF box = normalizedRect();
    if (!(box.width() > 0) || !(box.height() > 0))
        return false;
    // The outer limit is the one hitTest uses, but without the hole, so the interior counts as
    // well.
    return ellipseMeasure(TransformableShape::toLocal(*this, point), box, lineWidth) <= 1;
}

QList<HandlePosition> EllipseLayer::handlePositions() const
{
    return TransformableShape::boxHandles(*this, p1, p2);
}

std::optional<LayerHandle> EllipseLayer::handleHit(QPointF at, double tolerance) const
{
    return TransformableShape::boxHandleHit(*this, p1, p2, at, tolerance);
}

void EllipseLayer::move(LayerHandle handle, QPointF by)
{
    TransformableShape::moveBox(*this, handle, by, p1, p2);
}

QJsonObject EllipseLayer::serialize() const
{
    QJsonObject saved = serializedIdentity();
    saved.insert(QStringLiteral("p1"), ShapeSupport::pointValue(p1));
    saved.insert(QStringLiteral("p2"), ShapeSupport::pointValue(p2));
    saved.insert(QStringLiteral("lineWidth"), lineWidth);
    saved.insert(QStringLiteral("strokeColor"), ShapeSupport::colorValue(strokeColor));
    encodeTransform(saved);
    return saved;
}
