/*
 * Works on two opposite corners owned by the caller, normalizing them into a rectangle for each
 * query, so (10, 8) and (2, 3) give the box from (2, 3) to (10, 8).
 */
#include "Quillet/Editor/BoxLayerGeometry.h"

#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Platform/Geometry.h"

namespace BoxLayerGeometry {

bool hit(QPointF p1, QPointF p2, QPointF point)
{
    return cg::contains(ShapeSupport::normalizedRect(p1, p2), point);
}

QList<HandlePosition> handles(QPointF p1, QPointF p2)
{
    return ShapeSupport::cornerHandles(ShapeSupport::normalizedRect(p1, p2));
}

std::optional<LayerHandle> handleHit(QPointF p1, QPointF p2, QPointF at, double tolerance)
{
    // Corners come before the body, so a press just outside the box can still grab one.
    for (const HandlePosition &corner : handles(p1, p2)) {
        if (ShapeSupport::distance(at, corner.position) <= tolerance)
            return corner.handle;
    }
    if (hit(p1, p2, at))
        return LayerHandle::body;
    return std::nullopt;
}

void move(LayerHandle handle, QPointF by, QPointF &p1, QPointF &p2)
{
    if (handle == LayerHandle::body) {
        p1 += by;
        p2 += by;
        return;
    }
    ShapeSupport::moveCorner(handle, by, p1, p2);
}

} // namespace BoxLayerGeometry
