#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Editor/FreehandGeometry.h"
#include "Quillet/Platform/RgbaF.h"

#include <QPainterPath>

#include <vector>

// An opaque freehand stroke: the raw pointer positions, drawn through midpoint smoothing. It cannot
// be rotated or resized; it moves as a whole.
class PenLayer final : public AnnotationLayer
{
public:
    explicit PenLayer(std::vector<QPointF> points);

    // Canvas points, y up. Successive points added by appendPoint are at least 1 point apart.
    std::vector<QPointF> points;
    RgbaF strokeColor { 0.945, 0.262, 0.478, 1.0 };
    double lineWidth = 3.5;

    // Drops a point closer than 1 point to the last one, so a click without movement stays a dot.
    void appendPoint(QPointF point);

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override;
    // Within max(2 x width, 8) of the raw polyline.
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override { return {}; }
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;

private:
    // How far appending has taken the stroke.
    FreehandGeometry::StrokeExtent m_extent;
    double effectiveLineWidth() const;
    // The smoothed stroke, or for a single point a disc of radius max(width / 2, 1).
    QPainterPath smoothedPath() const;
};
