/*
 * Paints a numbered disc in layers, shadow first, then fill, ring and digits, all inside one
 * drawTransformed call so that they turn and flip together. Disc and font size both derive from
 * the clamped diameter, while the box and hit test use the stored one. The only knob is the
 * rotation handle; any other hit on the disc drags the body.
 */
#include "Quillet/Editor/NumberedStampLayer.h"

#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Platform/DropShadow.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/UprightDrawing.h"

#include <QFontMetricsF>

#include <QPainter>
#include <QPainterPath>

namespace {
double drawnDiameter(double diameter)
{
    return ShapeSupport::clampedStyle(
        diameter, 0, ShapeSupport::kMaximumDiameter, NumberedStampLayer::kDefaultDiameter);
}
} // namespace

NumberedStampLayer::NumberedStampLayer(QPointF center, qint64 number)
    : TransformableLayer(LayerKind::numberedStamp)
    , center(center)
    , number(number)
{ }

double NumberedStampLayer::fontPoints() const
{
    // Longer numbers get a smaller font to fit the disc: at a diameter of 32, 9 is drawn at 17.6
    // points and 10 at 14.4.
    return drawnDiameter(diameter) * (number <= 9 ? 0.55 : 0.45);
}

QFont NumberedStampLayer::numberFont(const QPaintDevice *device) const
{
    return PointFont::make(StampLayer::classicFamily(), fontPoints(), device, QFont::Bold);
}

void NumberedStampLayer::draw(QPainter &painter, const LayerDrawContext &) const
{
    const double d = drawnDiameter(diameter);
    // Written as a negation so that a NaN size is turned away along with zero.
    if (!(d > 0))
        return;
    drawTransformed(painter, [this, d](QPainter &p) {
        const QRectF disc(center.x() - d / 2, center.y() - d / 2, d, d);
        QPainterPath discPath;
        discPath.addEllipse(disc);
        const QColor fill = fillColor.toQColor();
        p.save();
        // The shadow falls from the fill as drawn, so a translucent fill casts a fainter one.
        DropShadow::paint(
            p, discPath, QPointF(0, -1), 4, QColor::fromRgbF(0, 0, 0, float(0.45 * fill.alphaF())));
        p.fillPath(discPath, fill);
        // The ring is centred on the disc's edge, so its 2 point pen reaches 1 point beyond it.
        // hitTest allows that same point, and kBoundsOutset covers it.
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc);
        p.restore();
        // As a path, like the classic stamp glyphs, so flips mirror it exactly.
        const QString text = QString::number(number);
        // Font and metrics are both made for the null device; mixing devices could measure the
        // text at another size than it is drawn.
        const QFont font = numberFont(nullptr);
        const QFontMetricsF metrics = PointFont::metrics(font, nullptr);
        // The digits are laid out from (0, 0), so it is this frame, built from the centred text
        // box, that puts them on the disc.
        const Upright::Frame frame(p, ShapeSupport::centeredTextBox(center, metrics, text));
        QPainterPath digits;
        // addText places text by its baseline, so moving down by the ascent puts the top of the
        // line at zero.
        digits.addText(QPointF(0, metrics.ascent()), font, text);
        p.fillPath(digits, Qt::white);
    });
}

QRectF NumberedStampLayer::localBounds() const
{
    // A diameter of 32 gives 16 + 2 = 18, a box 36 on each side.
    const double half = diameter / 2 + kBoundsOutset;
    return QRectF(center.x() - half, center.y() - half, 2 * half, 2 * half);
}

QRectF NumberedStampLayer::bounds() const
{
    return localBounds();
}

bool NumberedStampLayer::hitTest(QPointF point) const
{
    // The disc is compared in local space, so the point is taken back through the transform first,
    // if there is one.
    const QPointF q = hasTransform() ? inversePoint(point) : point;
    return ShapeSupport::distance(q, center) <= diameter / 2 + 1;
}

QList<HandlePosition> NumberedStampLayer::handlePositions() const
{
    return { { LayerHandle::rotation, rotationHandleWorldPosition() } };
}

std::optional<LayerHandle> NumberedStampLayer::handleHit(QPointF at, double tolerance) const
{
    // The knob is tested before the disc, so it wins wherever the two overlap. Its position is in
    // canvas space, so the point is compared as it comes.
    if (ShapeSupport::distance(at, rotationHandleWorldPosition()) <= tolerance)
        return LayerHandle::rotation;
    if (hitTest(at))
        return LayerHandle::body;
    return std::nullopt;
}

void NumberedStampLayer::move(LayerHandle handle, QPointF by)
{
    // Dragging the rotation handle changes nothing here.
    if (handle == LayerHandle::body)
        center += by;
}

QJsonObject NumberedStampLayer::serialize() const
{
    QJsonObject saved = serializedIdentity();
    saved.insert(QStringLiteral("center"), ShapeSupport::pointValue(center));
    saved.insert(QStringLiteral("number"), number);
    saved.insert(QStringLiteral("diameter"), diameter);
    saved.insert(QStringLiteral("fillColor"), ShapeSupport::colorValue(fillColor));
    encodeTransform(saved);
    return saved;
}
