#pragma once

#include "Quillet/Editor/LayerHandle.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

class AnnotationLayer;
class TransformableLayer;

// The geometry that the two-point kinds share, in terms of the layer's transform: the arrow and
// the line (a segment from start to end), and the rectangle and ellipse (a box between two
// unordered corners).
namespace TransformableShape {

// Segment kinds: the span of the end points grown by 12 on every side, whatever the line width.
inline constexpr double kSegmentMargin = 12;
QRectF segmentBounds(QPointF start, QPointF end);
// Within max(2 × lineWidth, 8) of the segment, measured in local space.
bool segmentHit(
    const TransformableLayer &layer, QPointF start, QPointF end, double lineWidth, QPointF point);
// Start, end, rotation knob.
QList<HandlePosition> segmentHandles(const TransformableLayer &layer, QPointF start, QPointF end);
// The rotation knob beats the end points and the start beats the end; then the body.
std::optional<LayerHandle> segmentHandleHit(const TransformableLayer &layer, QPointF start,
    QPointF end, double lineWidth, QPointF at, double tolerance);
void moveSegment(
    const TransformableLayer &layer, LayerHandle handle, QPointF by, QPointF &start, QPointF &end);

// Box kinds: the four corners of the box mapped onto the canvas, then the rotation knob.
QList<HandlePosition> boxHandles(const TransformableLayer &layer, QPointF p1, QPointF p2);
// The rotation knob first, then the corners in order (the first within reach, not the nearest),
// then the body as the layer's moveBodyContains() says.
std::optional<LayerHandle> boxHandleHit(
    const TransformableLayer &layer, QPointF p1, QPointF p2, QPointF at, double tolerance);
// Body moves both corners; a corner follows the unordered-corner rule without a transform and the
// world-anchored resize with one.
void moveBox(
    const TransformableLayer &layer, LayerHandle handle, QPointF by, QPointF &p1, QPointF &p2);

// The canvas point in local space: unchanged without a transform.
QPointF toLocal(const TransformableLayer &layer, QPointF canvasPoint);

} // namespace TransformableShape
