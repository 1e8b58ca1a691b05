/*
 * Implements a test layer spanned by two end points, kept in local space, and run through the base
 * class's transform. Points arriving from outside are mapped back to local space before they are
 * measured, while knob positions are mapped forward. handleHit builds on handlePositions and
 * hitTest, and move takes a handle of the kind that handleHit names. The saved form holds the two
 * points and the transform fields.
 */
#include "Support/SegmentTestLayer.h"

#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
QJsonObject pointObject(QPointF p)
{
    return QJsonObject { { QStringLiteral("x"), p.x() }, { QStringLiteral("y"), p.y() } };
}

std::optional<QPointF> readPoint(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject() || !object.value(QStringLiteral("x")).isDouble()
        || !object.value(QStringLiteral("y")).isDouble())
        return std::nullopt;
    return QPointF(
        object.value(QStringLiteral("x")).toDouble(), object.value(QStringLiteral("y")).toDouble());
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}
} // namespace

SegmentTestLayer::SegmentTestLayer(QPointF start, QPointF end, QColor fill)
    : TransformableLayer(LayerKind::line)
    , start(start)
    , end(end)
    , fill(fill)
{ }

QRectF SegmentTestLayer::localBounds() const
{
    // The order of the ends does not matter: (10, 0) to (0, 0) gives x -12, y -12, width 34,
    // height 24. The margin gives even a zero-length segment an area.
    return QRectF(std::min(start.x(), end.x()) - margin, std::min(start.y(), end.y()) - margin,
        std::abs(end.x() - start.x()) + 2 * margin, std::abs(end.y() - start.y()) + 2 * margin);
}

void SegmentTestLayer::draw(QPainter &painter, const LayerDrawContext &) const
{
    drawTransformed(painter, [this](QPainter &p) { p.fillRect(localBounds(), fill); });
}

bool SegmentTestLayer::hitTest(QPointF point) const
{
    const QPointF q = hasTransform() ? inversePoint(point) : point;
    const QPointF d = end - start;
    const double lengthSquared = QPointF::dotProduct(d, d);
    // The projection of q on the segment, 0 at start and 1 at end. A zero-length segment takes 0,
    // which avoids the division and measures from start.
    double t = lengthSquared > 0 ? QPointF::dotProduct(q - start, d) / lengthSquared : 0;
    // Keeps the nearest point on the segment. From (0, 0) to (10, 0) with q at (15, 0), 1.5
    // becomes 1 and the distance is 5, within the 8 allowed.
    t = std::clamp(t, 0.0, 1.0);
    return distance(q, start + t * d) <= 8;
}

QList<HandlePosition> SegmentTestLayer::handlePositions() const
{
    // handleHit picks from this list by index, so the order must stay in step with it.
    return { { LayerHandle::arrowStart, forwardPoint(start) },
        { LayerHandle::arrowEnd, forwardPoint(end) },
        { LayerHandle::rotation, rotationHandleWorldPosition() } };
}

std::optional<LayerHandle> SegmentTestLayer::handleHit(QPointF at, double tolerance) const
{
    // Rotation is tried first, then start, then end, and the body last, so a knob wins over the
    // line beneath it.
    for (const HandlePosition &knob :
        { handlePositions()[2], handlePositions()[0], handlePositions()[1] }) {
        if (distance(at, knob.position) <= tolerance)
            return knob.handle;
    }
    if (hitTest(at))
        return LayerHandle::body;
    return std::nullopt;
}

void SegmentTestLayer::move(LayerHandle handle, QPointF by)
{
    switch (handle) {
    case LayerHandle::body:
        start += by;
        end += by;
        break;
    case LayerHandle::arrowStart:
    case LayerHandle::arrowEnd: {
        QPointF &grabbed = handle == LayerHandle::arrowStart ? start : end;
        QPointF &opposite = handle == LayerHandle::arrowStart ? end : start;
        if (!hasTransform()) {
            grabbed += by;
            break;
        }
        // Moving one end also shifts the midpoint that transformCenter returns, so both ends are
        // replaced and not just the grabbed one.
        const AnchoredPoints moved = worldAnchoredResize(grabbed, opposite, by);
        grabbed = moved.grabbed;
        opposite = moved.opposite;
        break;
    }
    default:
        break;
    }
}

QJsonObject SegmentTestLayer::serialize() const
{
    QJsonObject dictionary = serializedIdentity();
    dictionary.insert(QStringLiteral("start"), pointObject(start));
    dictionary.insert(QStringLiteral("end"), pointObject(end));
    encodeTransform(dictionary);
    return dictionary;
}

std::shared_ptr<SegmentTestLayer> SegmentTestLayer::deserialize(const QJsonObject &dictionary)
{
    const auto start = readPoint(dictionary.value(QStringLiteral("start")));
    const auto end = readPoint(dictionary.value(QStringLiteral("end")));
    // A layer needs both ends; with either one missing or malformed the result is null.
    if (!start || !end)
        return nullptr;
    auto layer = std::make_shared<SegmentTestLayer>(*start, *end);
    applyTransformFields(dictionary, *layer);
    return layer;
}
