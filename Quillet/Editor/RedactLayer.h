#pragma once

#include "Quillet/Editor/AnnotationLayer.h"

// The black-out box: opaque black over the box between two opposite corners, kept as given in
// either order. It cannot be rotated or flipped.
class RedactLayer final : public AnnotationLayer
{
public:
    RedactLayer(QPointF p1, QPointF p2);

    // Opposite corners in canvas space, unordered.
    QPointF p1;
    QPointF p2;

    QRectF normalizedRect() const;

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override;
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override;
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;
};
