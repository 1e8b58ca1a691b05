#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Editor/LayerDrawContext.h"

#include <QColor>

#include <optional>

// A plain box for canvas tests: its world bounds are exactly `box`, it fills the box with `fill`,
// offers its four corners as handles and remembers the geometry of the last pass that drew it.
class BoxTestLayer final : public AnnotationLayer
{
public:
    explicit BoxTestLayer(QRectF box, QColor fill = Qt::green, LayerKind kind = LayerKind::redact);

    QRectF box;
    QColor fill;
    mutable std::optional<LayerDrawContext> lastGeometry;
    mutable int drawCount = 0;

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override { return box; }
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override;
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;
};
