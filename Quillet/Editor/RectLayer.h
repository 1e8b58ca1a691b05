#pragma once

#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/RgbaF.h"

// A stroked rectangle between two opposite corners, optionally with rounded corners. The corners
// are kept as given, in either order; everything derived starts from normalizedRect().
class RectLayer final : public TransformableLayer
{
public:
    RectLayer(QPointF p1, QPointF p2);

    // Opposite corners in local space, unordered.
    QPointF p1;
    QPointF p2;
    RgbaF strokeColor = ShapeSupport::defaultAnnotationColor;
    // Outline width in points; the stroke is centred on the outline.
    double lineWidth = 3;
    // The requested radius; 0 means square corners. It never exceeds half the shorter side.
    double cornerRadius = 0;

    static constexpr double kDefaultLineWidth = 3;

    QRectF normalizedRect() const;
    // The radius the corners are drawn with: 0 for square ones.
    double drawnCornerRadius() const;

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override;
    // A band from lineWidth outside the outline to 2 × lineWidth inside it; a box with a side of
    // at most 4 × lineWidth is hit all over.
    bool hitTest(QPointF point) const override;
    bool moveBodyContains(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override;
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;

    QPointF transformCenter() const override;
    QRectF localBounds() const override;
};
