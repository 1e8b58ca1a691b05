#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Editor/FreehandGeometry.h"

#include <vector>

// A mosaic copy of the picture inside the area the user painted: the union of discs of brushRadius
// around the brush points. The effect is made from the draw context's base image, never from the
// layers below, so it covers whatever they drew there. It cannot be rotated or resized; it moves as
// a whole.
class PixelateLayer final : public AnnotationLayer
{
public:
    explicit PixelateLayer(std::vector<QPointF> brushPath);

    // Canvas points, y up.
    std::vector<QPointF> brushPath;
    // Canvas points; the canvas sets its current brush radius right after creation.
    double brushRadius = 22;
    // The side of a mosaic cell, in pixels of the base picture's bitmap; the grid starts at the
    // picture's lower-left corner.
    double pixelScale = 16;

    // Adds the point, filling a gap wider than a third of the brush radius with evenly spaced
    // points.
    void appendBrushPoint(QPointF point);

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override;
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override { return {}; }
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;

private:
    // How far appending has taken the stroke.
    FreehandGeometry::StrokeExtent m_extent;
};
