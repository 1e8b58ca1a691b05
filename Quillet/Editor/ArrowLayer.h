#pragma once

#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/RgbaF.h"

// A straight shaft from `start` to `end` with a filled triangular head at the end, and optionally
// a second one at the start. Its box is the span of the end points grown by 12 on every side.
class ArrowLayer final : public TransformableLayer
{
public:
    ArrowLayer(QPointF start, QPointF end);

    // The tail and the tip, in local space.
    QPointF start;
    QPointF end;
    // Shaft and heads.
    RgbaF strokeColor = ShapeSupport::defaultAnnotationColor;
    // Shaft width in points.
    double lineWidth = 4;
    // Factor on the head length (lineWidth × 1.5 + 16).
    double headScale = 1;
    // A second head at `start`: a double-headed arrow.
    bool headAtStart = false;

    static constexpr double kDefaultLineWidth = 4;
    // The head length this layer draws with, style fields held to their drawing ranges.
    double headLength() const;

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
