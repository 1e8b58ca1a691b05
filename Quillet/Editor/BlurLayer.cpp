/*
 * Builds a blurred stroke from brush points: painting, measuring and hit testing all hand the same
 * path and radius to BrushEffect, so the area that reacts to a press is the area that is painted.
 * Without a base image grey discs stand in for the blur.
 */
#include "Quillet/Editor/BlurLayer.h"

#include "Quillet/Editor/BrushEffect.h"
#include "Quillet/Editor/DrawLimits.h"
#include "Quillet/Export/ImageFilters.h"
#include "Quillet/Recents/LayerCodec.h"

BlurLayer::BlurLayer(std::vector<QPointF> brushPath)
    : AnnotationLayer(LayerKind::blur)
    , brushPath(std::move(brushPath))
{ }

void BlurLayer::appendBrushPoint(QPointF point)
{
    // Also fills gaps: at radius 30 the spacing is 10, so a point 22 away adds three.
    BrushEffect::appendBrushPoint(brushPath, point, brushRadius, m_extent);
}

void BlurLayer::draw(QPainter &painter, const LayerDrawContext &geometry) const
{
    const double radius = blurRadius;
    BrushEffect::draw(painter, geometry, brushPath, brushRadius, [radius](const QImage &base) {
        return ImageFilters::cachedGaussianBlur(
            base, DrawLimits::clamped(radius, 16, 1, ImageFilters::kMaximumSigma));
    });
}

QRectF BlurLayer::bounds() const
{
    return BrushEffect::bounds(brushPath, brushRadius);
}

bool BlurLayer::hitTest(QPointF point) const
{
    return BrushEffect::hitTest(brushPath, point, brushRadius);
}

std::optional<LayerHandle> BlurLayer::handleHit(QPointF at, double) const
{
    if (hitTest(at))
        return LayerHandle::body;
    return std::nullopt;
}

void BlurLayer::move(LayerHandle handle, QPointF by)
{
    if (handle != LayerHandle::body)
        return;
    for (QPointF &p : brushPath)
        p += by;
}

QJsonObject BlurLayer::serialize() const
{
    QJsonObject dictionary = serializedIdentity();
    dictionary.insert(QStringLiteral("brushPath"), LayerCodec::pointsValue(brushPath));
    // Both radii are saved as set, since the limits are applied only where the values are used.
    dictionary.insert(QStringLiteral("brushRadius"), brushRadius);
    dictionary.insert(QStringLiteral("blurRadius"), blurRadius);
    return dictionary;
}
