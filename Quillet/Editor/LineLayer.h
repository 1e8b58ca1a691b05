#pragma once

#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/RgbaF.h"

// A plain straight stroke from `start` to `end` with round caps. Its geometry is the arrow's.
class LineLayer final : public TransformableLayer
{
public:
    LineLayer(QPointF start, QPointF end);

    // The two end points, in local space.
    QPointF start;
    QPointF end;
    RgbaF strokeColor = ShapeSupport::defaultAnnotationColor;
    // Stroke width in points.
    double lineWidth = 3;

    static constexpr double kDefaultLineWidth = 3;

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override;
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override;
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;

    QPointF transformCenter() const override;
    QRectF localBounds() const override;
};
