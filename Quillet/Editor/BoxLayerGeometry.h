#pragma once

#include "Quillet/Editor/LayerHandle.h"

#include <QList>
#include <QPointF>

#include <optional>

// The geometry the black-out box and the spotlight share: an axis-aligned box between two
// unordered corners in canvas space, with its four corner handles and no rotation knob.
namespace BoxLayerGeometry {

// Inside the box: minimum edges in, maximum edges out.
bool hit(QPointF p1, QPointF p2, QPointF point);
QList<HandlePosition> handles(QPointF p1, QPointF p2);
// The first corner within reach in handle order, else the body when the box holds the point.
std::optional<LayerHandle> handleHit(QPointF p1, QPointF p2, QPointF at, double tolerance);
void move(LayerHandle handle, QPointF by, QPointF &p1, QPointF &p2);

} // namespace BoxLayerGeometry
