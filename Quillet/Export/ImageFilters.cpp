#include "Quillet/Export/ImageFilters.h"

#include <QColorSpace>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ImageFilters {

namespace {

QImage premultiplied(const QImage &image)
{
    return image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Widths of three boxes whose succession approximates a Gaussian of `sigma` (W. M. Wells,
// "Efficient synthesis of Gaussian filters by cascaded uniform filters"): the two odd widths around
// the ideal one, mixed so that the variances add up to sigma squared. Returned as radii.
std::array<int, 3> boxRadii(double sigma)
{
    constexpr int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double mIdeal = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n)
        / (-4.0 * lower - 4.0);
    const int m = int(std::lround(std::clamp(mIdeal, 0.0, double(n))));
    std::array<int, 3> radii {};
    for (int i = 0; i < n; ++i)
        radii[i] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

// One box pass along the lines of a strip: `lines` rows of `lanes` bytes each, every lane an
// independent signal. Indices beyond the ends repeat the first or last line (the edge extended).
// The lanes run innermost so the compiler can vectorise them.
//
// Boxes up to 257 wide keep their sums in 16 bits and divide with a 16-bit high multiply, twice
// the lanes per vector; wider ones use 32 bits. Either way a flat area keeps its exact value.
template <typename Sum, typename Wide, int Shift>
void boxPassWith(const uint8_t *__restrict in, uint8_t *__restrict out, int lines, int lanes,
    int radius, Sum *__restrict sums)
{
    const int width = 2 * radius + 1;
    // Rounded up, so that width * v * multiplier >> Shift is v for every level v.
    const Wide multiplier = Wide(((Wide(1) << Shift) + Wide(width) - 1) / Wide(width));
    const int last = lines - 1;
    for (int l = 0; l < lanes; ++l)
        sums[l] = Sum((radius + 1) * in[l]);
    for (int i = 1; i <= radius; ++i) {
        const uint8_t *row = in + size_t(std::min(i, last)) * lanes;
        for (int l = 0; l < lanes; ++l)
            sums[l] = Sum(sums[l] + row[l]);
    }
    for (int i = 0; i < lines; ++i) {
        uint8_t *__restrict target = out + size_t(i) * lanes;
        const uint8_t *__restrict entering = in + size_t(std::min(i + radius + 1, last)) * lanes;
        const uint8_t *__restrict leaving = in + size_t(std::max(i - radius, 0)) * lanes;
        for (int l = 0; l < lanes; ++l) {
            target[l] = uint8_t((Wide(sums[l]) * multiplier) >> Shift);
            sums[l] = Sum(sums[l] + entering[l] - leaving[l]);
        }
    }
}

#if defined(__SSE2__)
// The 16-bit pass by hand: the compiler does not see the high multiply through the strided rows.
void boxPassSse2(const uint8_t *in, uint8_t *out, int lines, int lanes, int radius, uint16_t *sums)
{
    const int width = 2 * radius + 1;
    const uint16_t multiplier = uint16_t((65536 + width - 1) / width);
    const int last = lines - 1;
    for (int l = 0; l < lanes; ++l)
        sums[l] = uint16_t((radius + 1) * in[l]);
    for (int i = 1; i <= radius; ++i) {
        const uint8_t *row = in + size_t(std::min(i, last)) * lanes;
        for (int l = 0; l < lanes; ++l)
            sums[l] = uint16_t(sums[l] + row[l]);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i m = _mm_set1_epi16(short(multiplier));
    const int vectorLanes = lanes & ~15;
    for (int i = 0; i < lines; ++i) {
        uint8_t *target = out + size_t(i) * lanes;
        const uint8_t *entering = in + size_t(std::min(i + radius + 1, last)) * lanes;
        const uint8_t *leaving = in + size_t(std::max(i - radius, 0)) * lanes;
        for (int l = 0; l < vectorLanes; l += 16) {
            __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + l));
            __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + l + 8));
            const __m128i result
                = _mm_packus_epi16(_mm_mulhi_epu16(low, m), _mm_mulhi_epu16(high, m));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(target + l), result);
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(entering + l));
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(leaving + l));
            low = _mm_sub_epi16(
                _mm_add_epi16(low, _mm_unpacklo_epi8(e, zero)), _mm_unpacklo_epi8(v, zero));
            high = _mm_sub_epi16(
                _mm_add_epi16(high, _mm_unpackhi_epi8(e, zero)), _mm_unpackhi_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + l), low);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + l + 8), high);
        }
        for (int l = vectorLanes; l < lanes; ++l) {
            target[l] = uint8_t((uint32_t(sums[l]) * multiplier) >> 16);
            sums[l] = uint16_t(sums[l] + entering[l] - leaving[l]);
        }
    }
}
#endif

struct PassBuffers
{
    std::vector<uint16_t> narrow;
    std::vector<uint32_t> wide;
};

void boxPass(const uint8_t *in, uint8_t *out, int lines, int lanes, int radius, PassBuffers &sums)
{
    if (radius == 0) {
        std::memcpy(out, in, size_t(lines) * lanes);
    } else if (radius <= 128) {
        sums.narrow.resize(size_t(lanes));
#if defined(__SSE2__)
        boxPassSse2(in, out, lines, lanes, radius, sums.narrow.data());
#else
        boxPassWith<uint16_t, uint32_t, 16>(in, out, lines, lanes, radius, sums.narrow.data());
#endif
    } else {
        // 255 * width * multiplier stays below 2^32 with a shift of 23.
        sums.wide.resize(size_t(lanes));
        boxPassWith<uint32_t, uint64_t, 23>(in, out, lines, lanes, radius, sums.wide.data());
    }
}

// Three passes over a strip held in `a`; the result ends in `b`.
void boxPasses(std::vector<uint8_t> &a, std::vector<uint8_t> &b, int lines, int lanes,
    const std::array<int, 3> &radii, PassBuffers &sums)
{
    boxPass(a.data(), b.data(), lines, lanes, radii[0], sums);
    boxPass(b.data(), a.data(), lines, lanes, radii[1], sums);
    boxPass(a.data(), b.data(), lines, lanes, radii[2], sums);
}

// Rounding each channel on its own can leave a colour one level above its alpha, which is not a
// valid premultiplied pixel.
inline uint32_t validPremultiplied(uint32_t p)
{
    const uint32_t a = p >> 24;
    const uint32_t r = std::min((p >> 16) & 0xFF, a);
    const uint32_t g = std::min((p >> 8) & 0xFF, a);
    const uint32_t b = std::min(p & 0xFF, a);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

} // namespace

QImage gaussianBlur(const QImage &image, double sigma)
{
    if (image.isNull() || !std::isfinite(sigma) || sigma < 0.5)
        return image;
    sigma = std::min(sigma, kMaximumSigma);
    const QImage source = premultiplied(image);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return QImage();
    result.setColorSpace(source.colorSpace());
    result.setDevicePixelRatio(image.devicePixelRatio());

    const int width = source.width();
    const int height = source.height();
    const std::array<int, 3> radii = boxRadii(sigma);
    const uchar *sourceBits = source.constBits();
    const qsizetype sourceStride = source.bytesPerLine();
    uchar *resultBits = result.bits();
    const qsizetype resultStride = result.bytesPerLine();

    // Rows first: a strip of rows is gathered column by column, so that each column of the strip
    // is one line of the pass and the strip's rows are its lanes. The strips fit in the cache.
    constexpr int kRowsPerStrip = 32;
    {
        std::vector<uint8_t> a(size_t(width) * kRowsPerStrip * 4);
        std::vector<uint8_t> b(a.size());
        PassBuffers sums;
        for (int y0 = 0; y0 < height; y0 += kRowsPerStrip) {
            const int rows = std::min(kRowsPerStrip, height - y0);
            auto *gathered = reinterpret_cast<uint32_t *>(a.data());
            for (int r = 0; r < rows; ++r) {
                const auto *line
                    = reinterpret_cast<const uint32_t *>(sourceBits + (y0 + r) * sourceStride);
                for (int x = 0; x < width; ++x)
                    gathered[size_t(x) * rows + r] = line[x];
            }
            boxPasses(a, b, width, rows * 4, radii, sums);
            const auto *filtered = reinterpret_cast<const uint32_t *>(b.data());
            for (int r = 0; r < rows; ++r) {
                auto *line = reinterpret_cast<uint32_t *>(resultBits + (y0 + r) * resultStride);
                for (int x = 0; x < width; ++x)
                    line[x] = filtered[size_t(x) * rows + r];
            }
        }
    }
    // Then columns: a strip of columns, row by row, each row one line of the pass.
    constexpr int kColumnsPerStrip = 64;
    {
        std::vector<uint8_t> a(size_t(height) * kColumnsPerStrip * 4);
        std::vector<uint8_t> b(a.size());
        PassBuffers sums;
        for (int x0 = 0; x0 < width; x0 += kColumnsPerStrip) {
            const int columns = std::min(kColumnsPerStrip, width - x0);
            for (int y = 0; y < height; ++y)
                std::memcpy(a.data() + size_t(y) * columns * 4,
                    resultBits + y * resultStride + x0 * 4, size_t(columns) * 4);
            boxPasses(a, b, height, columns * 4, radii, sums);
            const auto *filtered = reinterpret_cast<const uint32_t *>(b.data());
            for (int y = 0; y < height; ++y) {
                auto *line = reinterpret_cast<uint32_t *>(resultBits + y * resultStride) + x0;
                for (int x = 0; x < columns; ++x)
                    line[x] = validPremultiplied(filtered[size_t(y) * columns + x]);
            }
        }
    }
    return result;
}

QImage pixellate(const QImage &image, double cellSize)
{
    if (image.isNull() || !std::isfinite(cellSize) || cellSize < 1)
        return image;
    cellSize = std::min(cellSize, kMaximumCellSize);
    const QImage source = premultiplied(image);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return QImage();
    result.setColorSpace(source.colorSpace());
    result.setDevicePixelRatio(image.devicePixelRatio());

    const int width = source.width();
    const int height = source.height();
    // A pixel belongs to the cell its centre falls in; rows count from the bottom edge.
    auto cellOf = [cellSize](int index) { return int(std::floor((index + 0.5) / cellSize)); };
    std::vector<int> columnCell(width);
    for (int x = 0; x < width; ++x)
        columnCell[x] = cellOf(x);
    const int cellColumns = columnCell[width - 1] + 1;

    std::vector<uint64_t> sums(size_t(cellColumns) * 4);
    std::vector<uint64_t> counts(cellColumns);
    std::vector<uint32_t> colours(cellColumns);
    // Walk the rows from the bottom up, one band of rows with the same cell row at a time.
    int row = height - 1;
    while (row >= 0) {
        const int band = cellOf(height - 1 - row);
        int top = row;
        while (top - 1 >= 0 && cellOf(height - 1 - (top - 1)) == band)
            --top;
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        for (int y = top; y <= row; ++y) {
            const auto *line = reinterpret_cast<const uint32_t *>(source.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const uint32_t p = line[x];
                uint64_t *cell = &sums[size_t(columnCell[x]) * 4];
                cell[0] += p >> 24;
                cell[1] += (p >> 16) & 0xFF;
                cell[2] += (p >> 8) & 0xFF;
                cell[3] += p & 0xFF;
                ++counts[columnCell[x]];
            }
        }
        for (int c = 0; c < cellColumns; ++c) {
            const uint64_t n = counts[c];
            auto mean = [n](uint64_t sum) { return uint32_t((sum + n / 2) / n); };
            const uint64_t *cell = &sums[size_t(c) * 4];
            colours[c] = (mean(cell[0]) << 24) | (mean(cell[1]) << 16) | (mean(cell[2]) << 8)
                | mean(cell[3]);
        }
        for (int y = top; y <= row; ++y) {
            auto *line = reinterpret_cast<uint32_t *>(result.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = colours[columnCell[x]];
        }
        row = top - 1;
    }
    return result;
}

namespace {

enum class Filter { blur, pixellate };

struct CacheEntry
{
    qint64 imageKey;
    Filter filter;
    double parameter;
    QImage result;
};

// A few pictures are enough for one note (a blur and a pixelate size or two); the byte bound keeps
// very large pictures from piling up. The newest entry always stays.
constexpr size_t kMaximumEntries = 6;
constexpr qint64 kMaximumBytes = qint64(768) * 1024 * 1024;

struct Cache
{
    QMutex mutex;
    std::list<CacheEntry> entries; // most recently used first
    CacheStatistics statistics;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

QImage cached(
    const QImage &image, Filter filter, double parameter, QImage (*compute)(const QImage &, double))
{
    if (image.isNull())
        return image;
    Cache &c = cache();
    const qint64 key = image.cacheKey();
    {
        QMutexLocker lock(&c.mutex);
        for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
            if (it->imageKey == key && it->filter == filter && it->parameter == parameter) {
                c.entries.splice(c.entries.begin(), c.entries, it);
                ++c.statistics.hits;
                QImage result = c.entries.front().result;
                result.setDevicePixelRatio(image.devicePixelRatio());
                return result;
            }
        }
    }
    QImage result = compute(image, parameter);
    QMutexLocker lock(&c.mutex);
    ++c.statistics.misses;
    c.entries.push_front(CacheEntry { key, filter, parameter, result });
    qint64 bytes = 0;
    size_t kept = 0;
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        bytes += it->result.sizeInBytes();
        if (kept > 0 && (kept >= kMaximumEntries || bytes > kMaximumBytes)) {
            bytes -= it->result.sizeInBytes();
            it = c.entries.erase(it);
        } else {
            ++kept;
            ++it;
        }
    }
    c.statistics.entries = int(c.entries.size());
    return result;
}

} // namespace

QImage cachedGaussianBlur(const QImage &image, double sigma)
{
    return cached(image, Filter::blur, sigma, &gaussianBlur);
}

QImage cachedPixellate(const QImage &image, double cellSize)
{
    return cached(image, Filter::pixellate, cellSize, &pixellate);
}

CacheStatistics cacheStatistics()
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    return c.statistics;
}

void clearCache()
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.entries.clear();
    c.statistics = CacheStatistics();
}

} // namespace ImageFilters
