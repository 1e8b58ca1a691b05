/*
 * Cuts each side to its axis limit first, then shrinks all four together, asking ExportGeometry
 * after each round whether the padded bitmap fits.
 */
#include "Quillet/Export/PaddingValidator.h"

#include "Quillet/Export/ExportGeometry.h"
#include "Quillet/Platform/Geometry.h"

#include <algorithm>

namespace PaddingValidator {

namespace {
// A layout or pixel count that cannot be computed counts as over budget, so clamp keeps shrinking.
bool withinBudget(const CanvasPadding &padding, QSizeF size, double scale)
{
    const auto layout = ExportGeometry::pixelLayout(size, scale, padding);
    if (!layout)
        return false;
    const auto count = layout->pixelCount();
    return count && *count <= ExportGeometry::kPixelBudget;
}
} // namespace

CanvasPadding clamp(const CanvasPadding &padding, QSizeF imagePointSize, double backingScale)
{
    const auto maxX = cg::truncateToInt64(2 * imagePointSize.width());
    const auto maxY = cg::truncateToInt64(2 * imagePointSize.height());
    if (!maxX || !maxY)
        return CanvasPadding::zero();

    // The outer max also covers a negative limit, giving 0. For a picture 100 wide, 500 becomes
    // 200 and -5 becomes 0.
    auto limit = [](int64_t side, int64_t max) { return std::max<int64_t>(0, std::min(side, max)); };
    CanvasPadding result(limit(padding.left, *maxX), limit(padding.bottom, *maxY),
                         limit(padding.right, *maxX), limit(padding.top, *maxY));

    // Ends because truncation lowers every positive side: 2 becomes 1, then 0. Zero padding is
    // returned even if still over budget.
    while (!withinBudget(result, imagePointSize, backingScale)) {
        if (result.isZero())
            return result;
        // Divide first where × 3 would overflow; both truncate the same way for the sides seen here.
        auto shrink = [](int64_t side) { return side > INT64_MAX / 3 ? side / 4 * 3 : side * 3 / 4; };
        result = CanvasPadding(shrink(result.left), shrink(result.bottom), shrink(result.right),
                               shrink(result.top));
    }
    return result;
}

} // namespace PaddingValidator
