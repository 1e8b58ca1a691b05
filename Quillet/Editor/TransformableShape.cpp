/*
 * Shared geometry for layers stored as two points, either the ends of a segment or two opposite
 * corners of a box. Segment hits map the canvas point into local space, while handles are mapped
 * out and compared on the canvas. Drags arrive in canvas space and are written back through the
 * references to the two points.
 */
#include "Quillet/Editor/TransformableShape.h"

#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Editor/TransformableLayer.h"

#include <algorithm>
#include <cmath>

namespace TransformableShape {

using ShapeSupport::distance;

QPointF toLocal(const TransformableLayer &layer, QPointF canvasPoint)
{
    return layer.hasTransform() ? layer.inversePoint(canvasPoint) : canvasPoint;
}

QRectF segmentBounds(QPointF start, QPointF end)
{
    return QRectF(std::min(start.x(), end.x()) - kSegmentMargin,
        std::min(start.y(), end.y()) - kSegmentMargin,
        std::abs(end.x() - start.x()) + 2 * kSegmentMargin,
        std::abs(end.y() - start.y()) + 2 * kSegmentMargin);
}

bool segmentHit(
    const TransformableLayer &layer, QPointF start, QPointF end, double lineWidth, QPointF point)
{
    // Rotation and flips keep distances, so a tolerance in local space means the same on the
    // canvas. A line width of 3 gives max(6, 8) = 8, a width of 6 gives 12.
    const double tolerance = std::max(2 * lineWidth, 8.0);
    return ShapeSupport::distanceFromSegment(toLocal(layer, point), start, end) <= tolerance;
}

QList<HandlePosition> segmentHandles(const TransformableLayer &layer, QPointF start, QPointF end)
{
    return {
        { LayerHandle::arrowStart, layer.forwardPoint(start) },
        { LayerHandle::arrowEnd, layer.forwardPoint(end) },
        { LayerHandle::rotation, layer.rotationHandleWorldPosition() },
    };
}

std::optional<LayerHandle> segmentHandleHit(const TransformableLayer &layer, QPointF start,
    QPointF end, double lineWidth, QPointF at, double tolerance)
{
    // The ends lie on the segment itself, so the body has to be tried last or it would hide them.
    // On a segment so short that both ends are in reach, the start wins.
    if (distance(at, layer.rotationHandleWorldPosition()) <= tolerance)
        return LayerHandle::rotation;
    if (distance(at, layer.forwardPoint(start)) <= tolerance)
        return LayerHandle::arrowStart;
    if (distance(at, layer.forwardPoint(end)) <= tolerance)
        return LayerHandle::arrowEnd;
    if (segmentHit(layer, start, end, lineWidth, at))
        return LayerHandle::body;
    return std::nullopt;
}

void moveSegment(
    const TransformableLayer &layer, LayerHandle handle, QPointF by, QPointF &start, QPointF &end)
{
    if (handle == LayerHandle::body) {
        // The centre moves with both points, so this is a move by `by` on screen as well.
        start += by;
        end += by;
        return;
    }
    if (handle != LayerHandle::arrowStart && handle != LayerHandle::arrowEnd)
        return;
    QPointF &grabbed = handle == LayerHandle::arrowStart ? start : end;
    QPointF &opposite = handle == LayerHandle::arrowStart ? end : start;
    if (!layer.hasTransform()) {
        grabbed += by;
        return;
    }
    // Both points are written even though one is dragged: the resize takes their new midpoint as
    // the pivot, so the opposite end needs a new local position to stay where it is on the canvas.
    // The arguments are copies, and both results exist before either point is overwritten.
    const auto moved = layer.worldAnchoredResize(grabbed, opposite, by);
    grabbed = moved.grabbed;
    opposite = moved.opposite;
}

QList<HandlePosition> boxHandles(const TransformableLayer &layer, QPointF p1, QPointF p2)
{
    QList<HandlePosition> handles
        = ShapeSupport::cornerHandles(ShapeSupport::normalizedRect(p1, p2));
    // Just the position is mapped; the handle keeps naming the corner of the local box, which is
    // the one moveBox() looks up.
    for (HandlePosition &corner : handles)
        corner.position = layer.forwardPoint(corner.position);
    handles.append({ LayerHandle::rotation, layer.rotationHandleWorldPosition() });
    return handles;
}

std::optional<LayerHandle> boxHandleHit(
    const TransformableLayer &layer, QPointF p1, QPointF p2, QPointF at, double tolerance)
{
    if (distance(at, layer.rotationHandleWorldPosition()) <= tolerance)
        return LayerHandle::rotation;
    for (const HandlePosition &corner :
        ShapeSupport::cornerHandles(ShapeSupport::normalizedRect(p1, p2))) {
        if (distance(at, layer.forwardPoint(corner.position)) <= tolerance)
            return corner.handle;
    }
    if (layer.moveBodyContains(at))
        return LayerHandle::body;
    return std::nullopt;
}

void moveBox(
    const TransformableLayer &layer, LayerHandle handle, QPointF by, QPointF &p1, QPointF &p2)
{
    if (handle == LayerHandle::body) {
        p1 += by;
        p2 += by;
        return;
    }
    if (!ShapeSupport::isCorner(handle))
        return;
    if (!layer.hasTransform()) {
        ShapeSupport::moveCorner(handle, by, p1, p2);
        return;
    }
    const auto corners
        = ShapeSupport::grabbedAndOpposite(handle, ShapeSupport::normalizedRect(p1, p2));
    const auto moved = layer.worldAnchoredResize(corners->grabbed, corners->opposite, by);
    // p1 becomes the grabbed corner whichever corner it was before. The functions here read the
    // box through normalizedRect(), so what matters is the diagonal the two points span.
    p1 = moved.grabbed;
    p2 = moved.opposite;
}

} // namespace TransformableShape
