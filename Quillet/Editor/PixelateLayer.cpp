/*
 * Hands the stroke's points and radius to BrushEffect for growing, drawing, bounds and hit
 * testing, and adds only the mosaic filter itself. A hit anywhere on the stroke yields the body
 * handle, the one handle that move() accepts.
 */
#include "Quillet/Editor/PixelateLayer.h"

#include "Quillet/Editor/BrushEffect.h"
#include "Quillet/Editor/DrawLimits.h"
#include "Quillet/Export/ImageFilters.h"
#include "Quillet/Recents/LayerCodec.h"

PixelateLayer::PixelateLayer(std::vector<QPointF> brushPath)
    : AnnotationLayer(LayerKind::pixelate)
    , brushPath(std::move(brushPath))
{ }

void PixelateLayer::appendBrushPoint(QPointF point)
{
    BrushEffect::appendBrushPoint(brushPath, point, brushRadius, m_extent);
}

void PixelateLayer::draw(QPainter &painter, const LayerDrawContext &geometry) const
{
    const double scale = pixelScale;
    // The callback turns the base picture it is given into the mosaic. The cell size is limited
    // here, at drawing time, so the field keeps its stored value.
    BrushEffect::draw(painter, geometry, brushPath, brushRadius, [scale](const QImage &base) {
        return ImageFilters::cachedPixellate(
            base, DrawLimits::clamped(scale, 16, 1, ImageFilters::kMaximumCellSize));
    });
}

QRectF PixelateLayer::bounds() const
{
    return BrushEffect::bounds(brushPath, brushRadius);
}

bool PixelateLayer::hitTest(QPointF point) const
{
    return BrushEffect::hitTest(brushPath, point, brushRadius);
}

// The tolerance is ignored: there are no separate handles to reach for.
std::optional<LayerHandle> PixelateLayer::handleHit(QPointF at, double) const
{
    if (hitTest(at))
        return LayerHandle::body;
    return std::nullopt;
}

void PixelateLayer::move(LayerHandle handle, QPointF by)
{
    if (handle != LayerHandle::body)
        return;
    for (QPointF &p : brushPath)
        p += by;
}

QJsonObject PixelateLayer::serialize() const
{
    QJsonObject dictionary = serializedIdentity();
    dictionary.insert(QStringLiteral("brushPath"), LayerCodec::pointsValue(brushPath));
    dictionary.insert(QStringLiteral("brushRadius"), brushRadius);
    // Written as stored, without the limits draw() applies.
    dictionary.insert(QStringLiteral("pixelScale"), pixelScale);
    return dictionary;
}
