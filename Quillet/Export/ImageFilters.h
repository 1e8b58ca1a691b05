#pragma once

#include <QImage>

#include <optional>

// Our own Gaussian blur and mosaic for the blur and pixelate layers. Both extend the picture's
// edges outward, so a filtered picture is as opaque as the original right up to its border and
// nothing sharp from below can show through there. Results are Format_ARGB32_Premultiplied with
// the input's devicePixelRatio; parameters are in pixels of the bitmap.
namespace ImageFilters {

// Gaussian with standard deviation `sigma` pixels, as three box passes in each direction. A sigma
// that is not a number or below 0.5 leaves the picture as it is; very large ones are capped.
QImage gaussianBlur(const QImage &image, double sigma);

// Square cells of `cellSize` pixels, each the mean of its pixels, the grid anchored at the
// picture's lower-left corner (cells along the top and right edges may be cut short). A cell size
// that is not a number or below 1 leaves the picture as it is; very large ones are capped.
QImage pixellate(const QImage &image, double cellSize);

// The same results through a small cache keyed by the picture's cacheKey and the parameter, so a
// repaint does not filter again. The cache holds a few pictures and a bounded number of bytes.
QImage cachedGaussianBlur(const QImage &image, double sigma);
QImage cachedPixellate(const QImage &image, double cellSize);

struct CacheStatistics
{
    int hits = 0;
    int misses = 0;
    int entries = 0;
};
CacheStatistics cacheStatistics();
void clearCache();
// Keeps only the filtered copies of the picture with this cacheKey (the note on the canvas): those
// of any other are still made when asked, but not kept, and those kept go now, so a replaced
// note's copies do not stay behind. nullopt (the start) keeps every picture's.
void keepOnlyPicture(std::optional<qint64> pictureKey);

// The caps of the parameters: beyond these the picture is one flat colour anyway.
constexpr double kMaximumSigma = 2000;
constexpr double kMaximumCellSize = 20000;

} // namespace ImageFilters
