#pragma once

#include "Quillet/Editor/AnnotationLayer.h"

// Dims everything outside the box between two opposite corners, the margin included, so the box
// stands out. Corners are kept as given in either order; it cannot be rotated or flipped.
class SpotlightLayer final : public AnnotationLayer
{
public:
    SpotlightLayer(QPointF p1, QPointF p2);

    // Opposite corners in canvas space, unordered.
    QPointF p1;
    QPointF p2;

    // Opacity of the black over everything outside the box.
    double dim = 0.55;
    static constexpr double kDefaultDim = 0.55;

    QRectF normalizedRect() const;

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override;
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override;
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;
};
