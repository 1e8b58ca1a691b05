/*
 * Fills the box between two stored corners with solid black and leaves hit testing, handles and
 * moving to BoxLayerGeometry. Nothing derived is cached, so drawing and bounds follow the corners
 * as soon as they change.
 */
#include "Quillet/Editor/RedactLayer.h"

#include "Quillet/Editor/BoxLayerGeometry.h"
#include "Quillet/Editor/ShapeSupport.h"

#include <QPainter>

RedactLayer::RedactLayer(QPointF p1, QPointF p2)
    : AnnotationLayer(LayerKind::redact)
    , p1(p1)
    , p2(p2)
{ }

QRectF RedactLayer::normalizedRect() const
{
    return ShapeSupport::normalizedRect(p1, p2);
}

void RedactLayer::draw(QPainter &painter, const LayerDrawContext &) const
{
    const QRectF box = normalizedRect();
    // A box with either side at zero draws nothing, whereas a stroked rectangle would still show
    // as a line.
    if (!(box.width() > 0) || !(box.height() > 0))
        return;
    painter.save();
    painter.fillRect(box, Qt::black);
    painter.restore();
}

QRectF RedactLayer::bounds() const
{
    // The fill has no stroke reaching past its edges, so no padding is added.
    return normalizedRect();
}

bool RedactLayer::hitTest(QPointF point) const
{
    return BoxLayerGeometry::hit(p1, p2, point);
}

QList<HandlePosition> RedactLayer::handlePositions() const
{
    return BoxLayerGeometry::handles(p1, p2);
}

std::optional<LayerHandle> RedactLayer::handleHit(QPointF at, double tolerance) const
{
    return BoxLayerGeometry::handleHit(p1, p2, at, tolerance);
}

void RedactLayer::move(LayerHandle handle, QPointF by)
{
    BoxLayerGeometry::move(handle, by, p1, p2);
}

QJsonObject RedactLayer::serialize() const
{
    QJsonObject saved = serializedIdentity();
    saved.insert(QStringLiteral("p1"), ShapeSupport::pointValue(p1));
    saved.insert(QStringLiteral("p2"), ShapeSupport::pointValue(p2));
    return saved;
}
