/*
 * Turns a rotation and two flips into one affine map about the layer's centre and applies it to
 * points, boxes and painters. linearForward() is the single source of the map; localToWorld() adds
 * the translation that keeps transformCenter() fixed, and the other conversions build on these
 * two. Nothing is cached, so changing a field or moving the centre takes effect on the next call.
 */
#include "Quillet/Editor/TransformableLayer.h"

#include "Quillet/Platform/Geometry.h"
#include "Quillet/Recents/LayerCodec.h"

#include <QJsonValue>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
const QString kRotationKey = QStringLiteral("rotation");
const QString kFlipHKey = QStringLiteral("flipH");
const QString kFlipVKey = QStringLiteral("flipV");
} // namespace

bool TransformableLayer::hasTransform() const
{
    return rotation != 0 || flipH || flipV;
}

QTransform TransformableLayer::linearForward() const
{
    // The fields of rotate(θ) · scale(sx, sy) written out, so a quarter turn has no detour through
    // degrees.
    const double sx = flipH ? -1 : 1;
    const double sy = flipV ? -1 : 1;
    const double cosine = std::cos(rotation);
    const double sine = std::sin(rotation);
    // QTransform maps x to m11·x + m21·y and y to m12·x + m22·y, so the flips act before the
    // rotation. With flipH and a quarter turn, (1, 0) first becomes (-1, 0) and then (0, -1).
    return QTransform(sx * cosine, sx * sine, -sy * sine, sy * cosine, 0, 0);
}

QTransform TransformableLayer::linearInverse() const
{
    return linearForward().inverted();
}

QTransform TransformableLayer::localToWorld() const
{
    const QTransform linear = linearForward();
    const QPointF c = transformCenter();
    // p ↦ c + L·(p − c)
    const double tx = c.x() - linear.m11() * c.x() - linear.m21() * c.y();
    const double ty = c.y() - linear.m12() * c.x() - linear.m22() * c.y();
    return QTransform(linear.m11(), linear.m12(), linear.m21(), linear.m22(), tx, ty);
}

QTransform TransformableLayer::worldToLocal() const
{
    return localToWorld().inverted();
}

QPointF TransformableLayer::forwardPoint(QPointF local) const
{
    return localToWorld().map(local);
}

QPointF TransformableLayer::inversePoint(QPointF world) const
{
    return worldToLocal().map(world);
}

QRectF TransformableLayer::rotatedAABB() const
{
    const QRectF box = localBounds();
    const QTransform forward = localToWorld();
    const QPointF corners[] = {
        forward.map(QPointF(cg::minX(box), cg::minY(box))),
        forward.map(QPointF(cg::maxX(box), cg::minY(box))),
        forward.map(QPointF(cg::minX(box), cg::maxY(box))),
        forward.map(QPointF(cg::maxX(box), cg::maxY(box))),
    };
    double minX = corners[0].x(), maxX = corners[0].x();
    double minY = corners[0].y(), maxY = corners[0].y();
    for (const QPointF &corner : corners) {
        minX = std::min(minX, corner.x());
        maxX = std::max(maxX, corner.x());
        minY = std::min(minY, corner.y());
        maxY = std::max(maxY, corner.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QPointF TransformableLayer::rotationHandleWorldPosition() const
{
    const QRectF box = localBounds();
    // The offset is added in local space, so the handle turns with the layer, and flipV carries it
    // to the opposite side.
    return forwardPoint(QPointF(cg::midX(box), cg::maxY(box) + rotationHandleOffset));
}

void TransformableLayer::drawTransformed(
    QPainter &painter, const std::function<void(QPainter &)> &body) const
{
    if (!hasTransform()) {
        // There is no save and restore on this path, so a body must itself put back any painter
        // state it changes.
        body(painter);
        return;
    }
    painter.save();
    // Combined with the painter's current transform instead of replacing it, so the mapping the
    // caller set up still applies.
    painter.setTransform(localToWorld(), true);
    body(painter);
    painter.restore();
}

TransformableLayer::AnchoredPoints TransformableLayer::worldAnchoredResize(
    QPointF grabbed, QPointF opposite, QPointF delta) const
{
    const QTransform forward = localToWorld();
    const QPointF grabbedWorld = forward.map(grabbed) + delta;
    const QPointF oppositeWorld = forward.map(opposite);
    const QPointF middle = (grabbedWorld + oppositeWorld) / 2;
    // With the midpoint as the new centre, mapping the results forward gives exactly the two
    // world points again.
    const QTransform inverse = linearInverse();
    // Both local points change although one is dragged. With a quarter turn about their midpoint,
    // grabbed (10, 0), opposite (0, 0) and a delta of (0, 10), the results are (15, 5) and (-5,
    // 5), which map to (5, 15) and the unmoved (5, -5).
    return { middle + inverse.map(grabbedWorld - middle),
        middle + inverse.map(oppositeWorld - middle) };
}

void TransformableLayer::encodeTransform(QJsonObject &into) const
{
    if (rotation != 0)
        into.insert(kRotationKey, rotation);
    if (flipH)
        into.insert(kFlipHKey, true);
    if (flipV)
        into.insert(kFlipVKey, true);
}

void applyTransformFields(const QJsonObject &dictionary, TransformableLayer &to)
{
    if (const std::optional<double> rotation = LayerCodec::cgFloat(dictionary.value(kRotationKey)))
        to.rotation = *rotation;
    const QJsonValue flipH = dictionary.value(kFlipHKey);
    // toBool() returns false for a value of another type, so without this check such a value would
    // clear the flag.
    if (flipH.isBool())
        to.flipH = flipH.toBool();
    const QJsonValue flipV = dictionary.value(kFlipVKey);
    if (flipV.isBool())
        to.flipV = flipV.toBool();
}
