/*
 * A minimal layer whose behaviour canvas tests can predict from one rectangle. Drawing records its
 * geometry and a count in mutable fields, since draw() is const, and hit testing tries the corners
 * before the body.
 */
#include "Support/BoxTestLayer.h"

#include "Quillet/Platform/Geometry.h"

#include <QJsonObject>
#include <QPainter>

#include <cmath>

BoxTestLayer::BoxTestLayer(QRectF box, QColor fill, LayerKind kind)
    : AnnotationLayer(kind)
    , box(box)
    , fill(fill)
{ }

void BoxTestLayer::draw(QPainter &painter, const LayerDrawContext &geometry) const
{
    lastGeometry = geometry;
    ++drawCount;
    painter.fillRect(box, fill);
}

bool BoxTestLayer::hitTest(QPointF point) const
{
    return cg::contains(box, point);
}

QList<HandlePosition> BoxTestLayer::handlePositions() const
{
    // The canvas's y axis points up, so QRectF's bottom(), the larger y, is the visual top. A box
    // at (10, 20) sized 30 x 40 has its top left handle at (10, 60).
    const QRectF r = cg::standardized(box);
    return { { LayerHandle::rectTopLeft, QPointF(r.left(), r.bottom()) },
        { LayerHandle::rectTopRight, QPointF(r.right(), r.bottom()) },
        { LayerHandle::rectBottomLeft, QPointF(r.left(), r.top()) },
        { LayerHandle::rectBottomRight, QPointF(r.right(), r.top()) } };
}

std::optional<LayerHandle> BoxTestLayer::handleHit(QPointF at, double tolerance) const
{
    for (const HandlePosition &knob : handlePositions()) {
        // The distance is inclusive: with tolerance 5, (13, 56) still hits a corner at (10, 60).
        // Where corners overlap, the first in the list wins.
        if (std::hypot(at.x() - knob.position.x(), at.y() - knob.position.y()) <= tolerance)
            return knob.handle;
    }
    if (hitTest(at))
        return LayerHandle::body;
    return std::nullopt;
}

void BoxTestLayer::move(LayerHandle handle, QPointF by)
{
    // Dragging a corner changes nothing; this layer moves but does not resize.
    if (handle == LayerHandle::body)
        box.translate(by);
}

QJsonObject BoxTestLayer::serialize() const
{
    QJsonObject dictionary = serializedIdentity();
    dictionary.insert(QStringLiteral("x"), box.x());
    dictionary.insert(QStringLiteral("y"), box.y());
    dictionary.insert(QStringLiteral("w"), box.width());
    dictionary.insert(QStringLiteral("h"), box.height());
    return dictionary;
}
