#include "Quillet/Headless/Cropper.h"

#include "Quillet/Platform/Geometry.h"
#include "Quillet/Recents/LayerCodec.h"

#include <QRect>

#include <algorithm>
#include <cmath>

namespace Cropper {

namespace {

constexpr double kMinimumSide = 10;

bool rectIsFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
        && std::isfinite(r.height());
}

bool hasNaN(const QRectF &r)
{
    return std::isnan(r.x()) || std::isnan(r.y()) || std::isnan(r.width())
        || std::isnan(r.height());
}

// A pixel edge that is whole but for rounding noise (10.3 × 2 − 0.6) stays where it is, so that
// widening outwards never adds a stray row or column.
double withoutNoise(double edge)
{
    const double whole = std::round(edge);
    return std::abs(edge - whole) < 1e-6 ? whole : edge;
}

// The image's pixels under `rect` (image points, y up), widened outwards to whole pixels and cut
// to the image; rows run from the top. None when nothing is left.
std::optional<QRect> pixelRect(const QImage &image, const QRectF &rect)
{
    if (image.isNull() || !rectIsFinite(rect))
        return std::nullopt;
    const QRectF r = cg::standardized(rect);
    // The bitmap's own density: its point size is its pixel size over the ratio.
    const double scale = image.devicePixelRatio();
    const double width = image.width();
    const double height = image.height();
    const double left = std::clamp(std::floor(withoutNoise(scale * cg::minX(r))), 0.0, width);
    const double right = std::clamp(std::ceil(withoutNoise(scale * cg::maxX(r))), 0.0, width);
    const double top
        = std::clamp(std::floor(withoutNoise(height - scale * cg::maxY(r))), 0.0, height);
    const double bottom
        = std::clamp(std::ceil(withoutNoise(height - scale * cg::minY(r))), 0.0, height);
    if (right <= left || bottom <= top)
        return std::nullopt;
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

std::optional<QImage> cut(const QImage &image, const QRect &pixels)
{
    QImage piece = image.copy(pixels);
    if (piece.isNull())
        return std::nullopt;
    piece.setDevicePixelRatio(image.devicePixelRatio());
    return piece;
}

} // namespace

QString name(CropError error)
{
    switch (error) {
    case CropError::tooSmall:
        return QStringLiteral("tooSmall");
    case CropError::outOfBounds:
        return QStringLiteral("outOfBounds");
    case CropError::cropFailed:
        return QStringLiteral("cropFailed");
    }
    return {};
}

QString description(CropError error)
{
    switch (error) {
    case CropError::tooSmall:
        return QStringLiteral("crop rect smaller than 10x10 points");
    case CropError::outOfBounds:
        return QStringLiteral("crop rect is non-finite or outside the canvas");
    case CropError::cropFailed:
        return QStringLiteral("could not rasterize the cropped region");
    }
    return {};
}

std::optional<QImage> crop(const QImage &image, const QRectF &rect)
{
    const std::optional<QRect> pixels = pixelRect(image, rect);
    return pixels ? cut(image, *pixels) : std::nullopt;
}

Result<Cropped, CropError> apply(
    const ScreenshotImage &screenshot, const LayerList &layers, const QRectF &cropRect, bool clamp)
{
    // A NaN survives the intersection with the canvas and would reach the pixel arithmetic, so it
    // is refused whether or not the rectangle is clamped.
    if (hasNaN(cropRect))
        return Failure(CropError::outOfBounds);
    const QSizeF size = screenshot.pointSize();
    const QRectF canvas(0, 0, size.width(), size.height());
    QRectF r = cropRect;
    if (clamp) {
        r = cg::intersection(cropRect, canvas);
    } else if (!rectIsFinite(r) || !cg::contains(canvas, r)) {
        return Failure(CropError::outOfBounds);
    }
    if (cg::isNull(r))
        return Failure(CropError::tooSmall);
    r = cg::standardized(r);
    if (r.width() < kMinimumSide || r.height() < kMinimumSide)
        return Failure(CropError::tooSmall);

    const QImage &image = screenshot.image;
    const std::optional<QRect> pixels = pixelRect(image, r);
    const std::optional<QImage> picture = pixels ? cut(image, *pixels) : std::nullopt;
    if (!picture)
        return Failure(CropError::cropFailed);

    // The layers move with the cut picture's own lower-left corner, which lies on whole pixels:
    // moving them by the requested corner instead would leave them up to a pixel off the content
    // they were drawn over whenever the rectangle does not start on a pixel boundary.
    const double scale = image.devicePixelRatio();
    const QPointF origin(
        pixels->x() / scale, (image.height() - pixels->y() - pixels->height()) / scale);

    Cropped result { ScreenshotImage { *picture, screenshot.backingScale, std::nullopt }, {} };
    result.layers.reserve(layers.size());
    for (const std::shared_ptr<AnnotationLayer> &layer : layers) {
        std::shared_ptr<AnnotationLayer> copy = LayerCodec::deserialize(layer->serialize());
        if (!copy)
            continue;
        copy->move(LayerHandle::body, -origin);
        result.layers.push_back(std::move(copy));
    }
    return result;
}

} // namespace Cropper
