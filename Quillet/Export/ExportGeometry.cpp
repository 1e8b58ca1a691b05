/*
 * Turns a picture's point size, scale and margins into whole-pixel sizes. Overflow travels as an
 * empty optional through the sums, so pixelLayout() can chain them and test once before it fills
 * the layout.
 */
#include "Quillet/Export/ExportGeometry.h"

#include "Quillet/Platform/Geometry.h"

#include <cmath>

namespace ExportGeometry {

namespace {
std::optional<int64_t> add(std::optional<int64_t> a, std::optional<int64_t> b)
{
    int64_t sum = 0;
    // The empty tests must come first, since the overflow check dereferences both operands.
    if (!a || !b || __builtin_add_overflow(*a, *b, &sum))
        return std::nullopt;
    return sum;
}

std::optional<int64_t> multiply(int64_t a, int64_t b)
{
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

std::optional<int64_t> pixels(double points, double scale)
{
    return cg::roundToInt64(points * scale);
}
} // namespace

std::optional<int64_t> PixelLayout::pixelCount() const
{
    return multiply(pixelWidth, pixelHeight);
}

std::optional<int64_t> PixelLayout::bufferBytes() const
{
    const auto count = pixelCount();
    // A count that fits may still have no byte size: 2^61 pixels times 4 is 2^63, one past the
    // largest int64.
    return count ? multiply(*count, 4) : std::nullopt;
}

std::optional<PixelLayout> pixelLayout(QSizeF imagePointSize, double backingScale,
                                       const CanvasPadding &padding)
{
    const double w = imagePointSize.width();
    const double h = imagePointSize.height();
    const double s = backingScale;
    // NaN passes every ordering test here as false, so finiteness needs its own check. A zero size
    // is accepted and leaves only the margins.
    if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(s) || w < 0 || h < 0 || s <= 0)
        return std::nullopt;

    const auto left = pixels(double(padding.left), s);
    const auto bottom = pixels(double(padding.bottom), s);
    // Rounds each part before adding. At scale 1.25, a width of 101 with margins of 1 gives 1 +
    // 126 + 1 = 128 pixels, whereas rounding the total of 128.75 would give 129.
    const auto width = add(add(left, pixels(w, s)), pixels(double(padding.right), s));
    const auto height = add(add(bottom, pixels(h, s)), pixels(double(padding.top), s));
    // At a scale below 1 the pixel sums fit where the sides' own sums may not.
    const auto horizontal = add(padding.left, padding.right);
    const auto vertical = add(padding.bottom, padding.top);
    if (!width || !height || !horizontal || !vertical)
        return std::nullopt;

    PixelLayout layout;
    layout.pixelWidth = *width;
    layout.pixelHeight = *height;
    layout.imagePixelOriginX = *left;
    // Counted up from the lower edge; Flattener subtracts it from the pixel height because image
    // rows run downwards.
    layout.imagePixelOriginY = *bottom;
    layout.paddedPointSize = QSizeF(w + double(*horizontal), h + double(*vertical));
    return layout;
}

} // namespace ExportGeometry
