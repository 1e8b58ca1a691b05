#pragma once

#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/RgbaF.h"

// A stroked ellipse inscribed in the box between two opposite corners, kept as given in either
// order. Its box, handles and resizing are the rectangle's; hit and body tests follow the curve.
class EllipseLayer final : public TransformableLayer
{
public:
    EllipseLayer(QPointF p1, QPointF p2);

    // Opposite corners in local space, unordered.
    QPointF p1;
    QPointF p2;
    RgbaF strokeColor = ShapeSupport::defaultAnnotationColor;
    // Outline width in points; the stroke is centred on the curve.
    double lineWidth = 3;

    static constexpr double kDefaultLineWidth = 3;

    QRectF normalizedRect() const;

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override;
    // A band lineWidth to either side of the curve; an ellipse at most 2 × lineWidth across is
    // hit all over, one of zero width or height never.
    bool hitTest(QPointF point) const override;
    bool moveBodyContains(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override;
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;

    QPointF transformCenter() const override;
    QRectF localBounds() const override;
};
