#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

// The two coordinate conversions of text recognition.
namespace OCRGeometry {

// A region in canvas points (y up, origin at the picture's lower left) to the integral pixel
// rectangle it covers, origin at the top left of the pixel grid, clipped to the picture. Nothing
// when the region is under a point in either direction, the point size is not positive, or less
// than a pixel of it lies on the picture.
std::optional<QRectF> pixelCropRect(
    const QRectF &canvasRegion, const QSizeF &pointSize, const QSizeF &pixelSize);
// A normalised box (0...1, lower-left origin) to canvas points; both spaces have y up.
QRectF canvasRect(const QRectF &normalized, const QSizeF &pointSize);

} // namespace OCRGeometry
