#include "Quillet/Editor/SpotlightLayer.h"

#include "Quillet/Editor/BoxLayerGeometry.h"
#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Editor/ShapeSupport.h"
#include "Quillet/Platform/Geometry.h"

#include <QPainter>
#include <QPainterPath>

SpotlightLayer::SpotlightLayer(QPointF p1, QPointF p2)
    : AnnotationLayer(LayerKind::spotlight)
    , p1(p1)
    , p2(p2)
{ }

QRectF SpotlightLayer::normalizedRect() const
{
    return ShapeSupport::normalizedRect(p1, p2);
}

void SpotlightLayer::draw(QPainter &painter, const LayerDrawContext &geometry) const
{
    const QRectF box = normalizedRect();
    // Without area there is nothing to stand out, so nothing is dimmed.
    if (!(box.width() > 0) || !(box.height() > 0))
        return;
    // Even-odd over the canvas and the box: the canvas outside the box is covered, the box stays
    // clear, and any part of the box beyond the canvas is covered instead.
    // Only the part of the box near the canvas can show; keeping to it keeps far-off corners (from
    // a file) out of the rasteriser.
    const QRectF canvas = geometry.canvasRect;
    const double reach = canvas.width() + canvas.height() + 1;
    const QRectF shownBox = cg::intersection(box, cg::insetBy(canvas, -reach, -reach));
    QPainterPath cover;
    cover.setFillRule(Qt::OddEvenFill);
    cover.addRect(canvas);
    if (!cg::isNull(shownBox))
        cover.addRect(shownBox);
    painter.save();
    painter.fillPath(cover,
        QColor::fromRgbF(0, 0, 0, float(ShapeSupport::clampedStyle(dim, 0, 1, kDefaultDim))));
    painter.restore();
}

QRectF SpotlightLayer::bounds() const
{
    return normalizedRect();
}

bool SpotlightLayer::hitTest(QPointF point) const
{
    return BoxLayerGeometry::hit(p1, p2, point);
}

QList<HandlePosition> SpotlightLayer::handlePositions() const
{
    return BoxLayerGeometry::handles(p1, p2);
}

std::optional<LayerHandle> SpotlightLayer::handleHit(QPointF at, double tolerance) const
{
    return BoxLayerGeometry::handleHit(p1, p2, at, tolerance);
}

void SpotlightLayer::move(LayerHandle handle, QPointF by)
{
    BoxLayerGeometry::move(handle, by, p1, p2);
}

QJsonObject SpotlightLayer::serialize() const
{
    QJsonObject saved = serializedIdentity();
    saved.insert(QStringLiteral("p1"), ShapeSupport::pointValue(p1));
    saved.insert(QStringLiteral("p2"), ShapeSupport::pointValue(p2));
    saved.insert(QStringLiteral("dim"), dim);
    return saved;
}
