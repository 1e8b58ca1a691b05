#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Editor/FreehandGeometry.h"
#include "Quillet/Platform/RgbaF.h"

#include <QPainterPath>

#include <vector>

// A broad translucent marker stroke in a fixed yellow, drawn through the same midpoint smoothing
// as the pen. It cannot be rotated or resized; it moves as a whole.
class HighlighterLayer final : public AnnotationLayer
{
public:
    explicit HighlighterLayer(std::vector<QPointF> points);

    // Canvas points, y up. Successive points added by appendPoint are at least 1 point apart.
    std::vector<QPointF> points;
    // Fixed: the user's colour never reaches a highlighter, and it is not saved.
    const RgbaF strokeColor { 1.0, 0.92, 0.25, 1.0 };
    double lineWidth = 14;
    // Replaces the colour's own alpha when stroking.
    double alpha = 0.38;

    void appendPoint(QPointF point);

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override;
    // Within width / 2 + 2 of the raw polyline.
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override { return {}; }
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;

private:
    // How far appending has taken the stroke.
    FreehandGeometry::StrokeExtent m_extent;
    double effectiveLineWidth() const;
};
