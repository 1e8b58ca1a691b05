#pragma once

#include "Quillet/Export/CanvasPadding.h"

#include <QSizeF>

#include <cstdint>
#include <optional>

namespace ExportGeometry {

// One budget limits both a decoded import and a padded export bitmap: width × height pixels.
constexpr int64_t kPixelBudget = 131'072'000;

// The pixel geometry of a padded export bitmap. Picture and margins are each rounded on their own
// (a margin of m points is round(m × s) pixels), so at fractional scales the margins line up with
// the picture drawn at scale s from its whole-pixel origin.
struct PixelLayout
{
    int64_t pixelWidth = 0;
    int64_t pixelHeight = 0;
    int64_t imagePixelOriginX = 0;
    int64_t imagePixelOriginY = 0;
    QSizeF paddedPointSize;

    // width × height, or no value when the product does not fit.
    std::optional<int64_t> pixelCount() const;
    // Four bytes a pixel, or no value when the product does not fit.
    std::optional<int64_t> bufferBytes() const;
};

// No layout when the size or scale is not finite, the scale is not positive, the size is negative,
// or a pixel count does not fit in 64 bits: outside data can never stop the program here.
std::optional<PixelLayout> pixelLayout(QSizeF imagePointSize, double backingScale,
                                       const CanvasPadding &padding);

} // namespace ExportGeometry
