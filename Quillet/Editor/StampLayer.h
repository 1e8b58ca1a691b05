#pragma once

#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Editor/StampGlyph.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/RgbaF.h"

#include <QFont>

// One glyph dropped with a click: a classic mark (check, cross, question) in the stroke colour with
// a white outline, or an emoji in its own colours. It has no disc of its own, can be rotated and
// flipped about its centre, and cannot be resized.
class StampLayer final : public TransformableLayer
{
public:
    StampLayer(QPointF center, StampGlyph glyph);

    // The centre of the mark, in local space.
    QPointF center;
    StampGlyph glyph;
    // The colour of a classic glyph; emoji ignore it.
    RgbaF strokeColor = ShapeSupport::defaultAnnotationColor;
    // The mark's size in points. The editor never changes it; a saved layer may bring another.
    double diameter = 44;

    static constexpr double kDefaultDiameter = 44;
    // The families glyphs are drawn in. Emoji name theirs explicitly: the fallback Qt picks on its
    // own ignores the emoji presentation selector of the heart and the warning sign.
    static QString classicFamily();
    static QString emojiFamily();
    // The font the glyph is drawn with, sized for `device` (the screen when null).
    QFont glyphFont(const QPaintDevice *device = nullptr) const;

    void draw(QPainter &painter, const LayerDrawContext &geometry) const override;
    QRectF bounds() const override;
    // Within diameter / 2 of the centre, in local space; the corners of the box do not count.
    bool hitTest(QPointF point) const override;
    QList<HandlePosition> handlePositions() const override;
    std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const override;
    void move(LayerHandle handle, QPointF by) override;
    QJsonObject serialize() const override;

    QPointF transformCenter() const override { return center; }
    QRectF localBounds() const override;

private:
    void drawEmoji(QPainter &painter, const QString &text) const;
};
