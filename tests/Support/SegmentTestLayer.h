#pragma once

#include "Quillet/Editor/TransformableLayer.h"

#include <QColor>

#include <memory>

// A stand-in for the arrow in tests of the shared layer arithmetic and the flattener: two end
// points in local space, centred on their midpoint, its box the span grown by 12 on every side.
// It draws that box filled with `fill`, through the transform.
class SegmentTestLayer final : public TransformableLayer
{
public:
    SegmentTestLayer(QPointF start, QPointF end, QColor fill = Qt::green);

    QPointF start;
    QPointF end;
    QColor fill;

    static constexpr double margin = 12;

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override { return localBounds(); }
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override;
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;
    static std::shared_ptr<SegmentTestLayer> deserialize(const QJsonObject &dictionary);

    QPointF transformCenter() const override { return (start + end) / 2; }
    QRectF localBounds() const override;
};
