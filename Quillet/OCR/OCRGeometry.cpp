/*
 * Converts rectangles between canvas points, pixels and normalised boxes from nothing but the
 * sizes passed in; only the way to pixels turns the y axis over.
 */
#include "Quillet/OCR/OCRGeometry.h"

#include "Quillet/Platform/Geometry.h"

#include <cmath>

namespace OCRGeometry {

std::optional<QRectF> pixelCropRect(
    const QRectF &canvasRegion, const QSizeF &pointSize, const QSizeF &pixelSize)
{
    const bool finite = std::isfinite(canvasRegion.x()) && std::isfinite(canvasRegion.y())
        && std::isfinite(canvasRegion.width()) && std::isfinite(canvasRegion.height());
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones.
    if (!finite || !(pointSize.width() > 0) || !(pointSize.height() > 0))
        return std::nullopt;
    const QRectF region = cg::standardized(canvasRegion);
    if (!(region.width() >= 1) || !(region.height() >= 1))
        return std::nullopt;
    const double sx = pixelSize.width() / pointSize.width();
    const double sy = pixelSize.height() / pointSize.height();
    // The region's top edge becomes the pixel y: with 200x100 points on 400x200 pixels, (10, 20,
    // 30, 40) has its top at 60 and gives (20, 80, 60, 80).
    const QRectF pixels(sx * region.x(), sy * (pointSize.height() - cg::maxY(region)),
        sx * region.width(), sy * region.height());
    const QRectF clipped
        = cg::intersection(pixels, QRectF(0, 0, pixelSize.width(), pixelSize.height()));
    if (cg::isNull(clipped) || !std::isfinite(clipped.width()) || !std::isfinite(clipped.height())
        || !(clipped.width() >= 1) || !(clipped.height() >= 1))
        return std::nullopt;
    return cg::integral(clipped);
}

QRectF canvasRect(const QRectF &normalized, const QSizeF &pointSize)
{
    const QRectF box = cg::standardized(normalized);
    return QRectF(box.x() * pointSize.width(), box.y() * pointSize.height(),
        box.width() * pointSize.width(), box.height() * pointSize.height());
}

} // namespace OCRGeometry
