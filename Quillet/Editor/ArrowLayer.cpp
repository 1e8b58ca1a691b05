/*
 * Draws, measures and saves an arrow defined by two end points in local space. Drawing derives the
 * angle, head size and shortened shaft from the public fields each time, inside the transform the
 * base class applies. Hit testing, handles and moving are passed to the segment helpers, which
 * receive this layer along with its end points. Style limits apply when drawing, while saving
 * writes the fields as they are.
 */
#include "Quillet/Editor/ArrowLayer.h"

#include "Quillet/Editor/TransformableShape.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {
double drawnLineWidth(double lineWidth)
{
    return ShapeSupport::clampedStyle(
        lineWidth, 0, ShapeSupport::kMaximumLineWidth, ArrowLayer::kDefaultLineWidth);
}

// A triangle whose two sides of `length` meet at the tip at 72°, 36° either side of `angle`.
void fillHead(QPainter &painter, QPointF tip, double angle, double length, const QColor &color)
{
    constexpr double spread = std::numbers::pi / 5;
    QPainterPath head;
    head.setFillRule(Qt::WindingFill);
    head.moveTo(tip);
    // The corners lie behind the tip, against the pointing direction. With the tip at (100, 0),
    // angle 0 and length 22 they are about (82.2, 12.9) and (82.2, -12.9).
    head.lineTo(tip - length * QPointF(std::cos(angle - spread), std::sin(angle - spread)));
    head.lineTo(tip - length * QPointF(std::cos(angle + spread), std::sin(angle + spread)));
    head.closeSubpath();
    painter.fillPath(head, color);
}
} // namespace

ArrowLayer::ArrowLayer(QPointF start, QPointF end)
    : TransformableLayer(LayerKind::arrow)
    , start(start)
    , end(end)
{ }

double ArrowLayer::headLength() const
{
    const double scale
        = ShapeSupport::clampedStyle(headScale, 0, ShapeSupport::kMaximumHeadScale, 1);
    // The default width 4 at scale 1 gives 4 × 1.5 + 16 = 22.
    return (drawnLineWidth(lineWidth) * 1.5 + 16) * scale;
}

void ArrowLayer::draw(QPainter &painter, const LayerDrawContext &) const
{
    drawTransformed(painter, [this](QPainter &p) {
        p.save();
        const QColor color = strokeColor.toQColor();
        p.setPen(QPen(color, drawnLineWidth(lineWidth), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);

        // When both ends coincide atan2 gives 0, so the head points along positive x.
        const double angle = std::atan2(end.y() - start.y(), end.x() - start.x());
        const QPointF direction(std::cos(angle), std::sin(angle));
        const double length = headLength();
        // The shaft stops inside each head so its round cap never shows past the tip.
        const QPointF shaftStart = headAtStart ? start + direction * 0.6 * length : start;
        // With length 22 the shaft ends 13.2 before the tip and its cap of radius 2 reaches to
        // 11.2, while the head's base lies about 17.8 back, so the two overlap without a gap.
        const QPointF shaftEnd = end - direction * 0.6 * length;
        p.drawLine(QLineF(shaftStart, shaftEnd));

        fillHead(p, end, angle, length, color);
        // Half a turn makes this head point away from the shaft.
        if (headAtStart)
            fillHead(p, start, angle + std::numbers::pi, length, color);
        p.restore();
    });
}

QRectF ArrowLayer::localBounds() const
{
    return TransformableShape::segmentBounds(start, end);
}

QRectF ArrowLayer::bounds() const
{
    return localBounds();
}

QPointF ArrowLayer::transformCenter() const
{
    return (start + end) / 2;
}

bool ArrowLayer::hitTest(QPointF point) const
{
    return TransformableShape::segmentHit(*this, start, end, lineWidth, point);
}

QList<HandlePosition> ArrowLayer::handlePositions() const
{
    return TransformableShape::segmentHandles(*this, start, end);
}

std::optional<LayerHandle> ArrowLayer::handleHit(QPointF at, double tolerance) const
{
    return TransformableShape::segmentHandleHit(*this, start, end, lineWidth, at, tolerance);
}

void ArrowLayer::move(LayerHandle handle, QPointF by)
{
    TransformableShape::moveSegment(*this, handle, by, start, end);
}

QJsonObject ArrowLayer::serialize() const
{
    QJsonObject saved = serializedIdentity();
    saved.insert(QStringLiteral("start"), ShapeSupport::pointValue(start));
    saved.insert(QStringLiteral("end"), ShapeSupport::pointValue(end));
    saved.insert(QStringLiteral("lineWidth"), lineWidth);
    saved.insert(QStringLiteral("strokeColor"), ShapeSupport::colorValue(strokeColor));
    // Written only when it differs from the default, as is headAtStart below, so a plain arrow
    // carries neither key.
    if (headScale != 1.0)
        saved.insert(QStringLiteral("headScale"), headScale);
    if (headAtStart)
        saved.insert(QStringLiteral("headAtStart"), true);
    encodeTransform(saved);
    return saved;
}
