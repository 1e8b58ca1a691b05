#pragma once

#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/RgbaF.h"

#include <QFont>

// A filled disc with a white ring, a soft drop shadow and a white number, for numbering steps. It
// can be rotated and flipped about its centre and cannot be resized.
class NumberedStampLayer final : public TransformableLayer
{
public:
    NumberedStampLayer(QPointF center, qint64 number);

    // The centre of the disc, in local space.
    QPointF center;
    // Shown in decimal, with a minus sign when negative.
    qint64 number;
    RgbaF fillColor = ShapeSupport::defaultAnnotationColor;
    // The disc's size in points. The editor never changes it; a saved layer may bring another.
    double diameter = 32;

    static constexpr double kDefaultDiameter = 32;
    // The box reaches this far beyond the disc, which takes in the ring.
    static constexpr double kBoundsOutset = 2;
    // d × 0.55 up to 9, d × 0.45 from 10 on.
    double fontPoints() const;
    // The font the number is drawn with, sized for `device` (the screen when null).
    QFont numberFont(const QPaintDevice *device = nullptr) const;

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override;
    // Within diameter / 2 + 1 of the centre, in local space.
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override;
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;

    QPointF transformCenter() const override { return center; }
    QRectF localBounds() const override;
};
