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

// A premultiplied picture of the source's size, colour space and pixel density for a filter to
// fill; null when it cannot be allocated.
QImage resultFor(const QImage &source, const QImage &image)
{
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return result;
    result.setColorSpace(source.colorSpace());
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

// Widths of three boxes whose succession approximates a Gaussian of `sigma` (as in P. Kovesi, "Fast
// almost-Gaussian filtering"): the two odd widths around the ideal one, mixed so that the
// variances add up as closely as whole widths allow to sigma squared. Returned as radii.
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
// The division by the box width is a multiplication by floor(2^Shift / width). Every sum starts
// at the box radius, a rounding offset that the running additions and removals keep, so a result
// is the mean rounded to the nearest level and a flat area keeps its exact value: with r the
// radius, r / (2r + 1) outweighs what the truncated multiplier loses on any sum of up to 255 per
// element while 255 * width stays below 2^(Shift - 1). Boxes up to 127 wide keep their sums in 16
// bits (a 16-bit high multiply, twice the lanes per vector); wider ones use 32 bits.
constexpr int kNarrowRadiusLimit = 63;

// Where a pass reads and writes, in line indices of the picture: the input holds lines
// inFirst...inLast (`inStride` bytes apart, reads beyond them repeat the end lines), the output
// receives lines outFirst... (outCount of them). Each line is `lanes` bytes, every lane an
// independent signal.
struct Lines
{
    const uint8_t *in;
    qsizetype inStride;
    int inFirst;
    int inLast;
    uint8_t *out;
    qsizetype outStride;
    int outFirst;
    int outCount;
    int lanes;

    const uint8_t *input(int i) const
    {
        return in + qsizetype(std::clamp(i, inFirst, inLast) - inFirst) * inStride;
    }
};

template <typename Sum, typename Wide, int Shift>
void boxPassWith(const Lines &at, int radius, Sum *__restrict sums)
{
    const int width = 2 * radius + 1;
    const Wide multiplier = Wide((Wide(1) << Shift) / Wide(width));
    const int lanes = at.lanes;
    for (int l = 0; l < lanes; ++l)
        sums[l] = Sum(radius);
    for (int i = at.outFirst - radius; i <= at.outFirst + radius; ++i) {
        const uint8_t *row = at.input(i);
        for (int l = 0; l < lanes; ++l)
            sums[l] = Sum(sums[l] + row[l]);
    }
    for (int j = 0; j < at.outCount; ++j) {
        const int i = at.outFirst + j;
        uint8_t *__restrict target = at.out + qsizetype(j) * at.outStride;
        const uint8_t *__restrict entering = at.input(i + radius + 1);
        const uint8_t *__restrict leaving = at.input(i - radius);
        for (int l = 0; l < lanes; ++l) {
            target[l] = uint8_t((Wide(sums[l]) * multiplier) >> Shift);
            sums[l] = Sum(sums[l] + entering[l] - leaving[l]);
        }
    }
}

#if defined(__SSE2__)
// The 16-bit pass by hand: the compiler does not find the high multiply on its own.
void boxPassSse2(const Lines &at, int radius, uint16_t *sums)
{
    const int width = 2 * radius + 1;
    const uint16_t multiplier = uint16_t(65536 / width);
    const int lanes = at.lanes;
    for (int l = 0; l < lanes; ++l)
        sums[l] = uint16_t(radius);
    for (int i = at.outFirst - radius; i <= at.outFirst + radius; ++i) {
        const uint8_t *row = at.input(i);
        for (int l = 0; l < lanes; ++l)
            sums[l] = uint16_t(sums[l] + row[l]);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i m = _mm_set1_epi16(short(multiplier));
    const int vectorLanes = lanes & ~15;
    for (int j = 0; j < at.outCount; ++j) {
        const int i = at.outFirst + j;
        uint8_t *target = at.out + qsizetype(j) * at.outStride;
        const uint8_t *entering = at.input(i + radius + 1);
        const uint8_t *leaving = at.input(i - radius);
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

void boxPass(
    const Lines &at, int radius, std::vector<uint16_t> &narrow, std::vector<uint32_t> &wide)
{
    if (radius <= kNarrowRadiusLimit) {
        narrow.resize(size_t(at.lanes));
#if defined(__SSE2__)
        boxPassSse2(at, radius, narrow.data());
#else
        boxPassWith<uint16_t, uint32_t, 16>(at, radius, narrow.data());
#endif
    } else {
        wide.resize(size_t(at.lanes));
        boxPassWith<uint32_t, uint64_t, 23>(at, radius, wide.data());
    }
}

// The three passes over `lines` lines of `lanes` bytes, from `in` to `out`. The picture's edge is
// extended once, before the first pass: the first two passes also produce the lines beyond the
// ends that the later ones reach, so the cascade equals one filter of the extended picture (the
// later passes never repeat a blurred end line).
class BoxCascade
{
public:
    // `lanes` is the most any run uses.
    BoxCascade(const std::array<int, 3> &radii, int lines, int lanes)
        : m_radii(radii)
        , m_lines(lines)
        , m_first(size_t(lines + 2 * (radii[1] + radii[2])) * lanes)
        , m_second(size_t(lines + 2 * radii[2]) * lanes)
    { }

    void run(const uint8_t *in, qsizetype inStride, uint8_t *out, qsizetype outStride, int lanes)
    {
        const int reachOfLater = m_radii[1] + m_radii[2];
        const qsizetype packed = lanes;
        const int last = m_lines - 1;
        boxPass({ in, inStride, 0, last, m_first.data(), packed, -reachOfLater,
                    m_lines + 2 * reachOfLater, lanes },
            m_radii[0], m_narrow, m_wide);
        boxPass({ m_first.data(), packed, -reachOfLater, last + reachOfLater, m_second.data(),
                    packed, -m_radii[2], m_lines + 2 * m_radii[2], lanes },
            m_radii[1], m_narrow, m_wide);
        boxPass({ m_second.data(), packed, -m_radii[2], last + m_radii[2], out, outStride, 0,
                    m_lines, lanes },
            m_radii[2], m_narrow, m_wide);
    }

private:
    std::array<int, 3> m_radii;
    int m_lines;
    std::vector<uint8_t> m_first;
    std::vector<uint8_t> m_second;
    std::vector<uint16_t> m_narrow;
    std::vector<uint32_t> m_wide;
};

// Rounding each channel on its own can leave a colour one level above its alpha, which is not a
// valid premultiplied pixel: every channel is capped at the pixel's alpha.
void makeValidPremultiplied(uint32_t *pixels, int count)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + i));
        __m128i alpha = _mm_srli_epi32(p, 24);
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + i), _mm_min_epu8(p, alpha));
    }
#endif
    for (; i < count; ++i) {
        const uint32_t p = pixels[i];
        const uint32_t a = p >> 24;
        pixels[i] = (a << 24) | (std::min((p >> 16) & 0xFF, a) << 16)
            | (std::min((p >> 8) & 0xFF, a) << 8) | std::min(p & 0xFF, a);
    }
}

// Copies `rows` rows of `width` pixels (`stride` bytes apart) into a column-major strip, where
// pixel x of row r lands at x * rows + r; `back` copies the other way.
void transposeStrip(uint32_t *strip, uchar *bits, qsizetype stride, int rows, int width, bool back)
{
    auto pixel = [&](int r, int x) { return reinterpret_cast<uint32_t *>(bits + r * stride) + x; };
    int r = 0;
#if defined(__SSE2__)
    // Four rows by four columns at a time; a 4 x 4 transpose is its own inverse.
    for (; r + 4 <= rows; r += 4) {
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            __m128i v[4];
            for (int k = 0; k < 4; ++k) {
                const void *from = back
                    ? static_cast<const void *>(strip + size_t(x + k) * rows + r)
                    : static_cast<const void *>(pixel(r + k, x));
                v[k] = _mm_loadu_si128(static_cast<const __m128i *>(from));
            }
            const __m128i t0 = _mm_unpacklo_epi32(v[0], v[1]);
            const __m128i t1 = _mm_unpacklo_epi32(v[2], v[3]);
            const __m128i t2 = _mm_unpackhi_epi32(v[0], v[1]);
            const __m128i t3 = _mm_unpackhi_epi32(v[2], v[3]);
            const __m128i c[4] = { _mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3) };
            for (int k = 0; k < 4; ++k) {
                void *to = back ? static_cast<void *>(pixel(r + k, x))
                                : static_cast<void *>(strip + size_t(x + k) * rows + r);
                _mm_storeu_si128(static_cast<__m128i *>(to), c[k]);
            }
        }
        for (; x < width; ++x) {
            for (int k = 0; k < 4; ++k) {
                if (back)
                    *pixel(r + k, x) = strip[size_t(x) * rows + r + k];
                else
                    strip[size_t(x) * rows + r + k] = *pixel(r + k, x);
            }
        }
    }
#endif
    for (; r < rows; ++r) {
        uint32_t *line = pixel(r, 0);
        if (back) {
            for (int x = 0; x < width; ++x)
                line[x] = strip[size_t(x) * rows + r];
        } else {
            for (int x = 0; x < width; ++x)
                strip[size_t(x) * rows + r] = line[x];
        }
    }
}

} // namespace

QImage gaussianBlur(const QImage &image, double sigma)
{
    if (image.isNull() || std::isnan(sigma) || sigma < 0.5)
        return image;
    sigma = std::min(sigma, kMaximumSigma);
    const QImage source = premultiplied(image);
    QImage result = resultFor(source, image);
    if (result.isNull())
        return QImage();

    const int width = result.width();
    const int height = result.height();
    const std::array<int, 3> radii = boxRadii(sigma);
    // The gather only reads the source.
    auto *sourceBits = const_cast<uchar *>(source.constBits());
    const qsizetype sourceStride = source.bytesPerLine();
    uchar *bits = result.bits();
    const qsizetype stride = result.bytesPerLine();

    // Rows first: a strip of rows is turned column-major, so that each column of the strip is one
    // line of the passes and the strip's rows are its lanes. The strips fit in the cache.
    constexpr int kRowsPerStrip = 32;
    {
        std::vector<uint32_t> gathered(size_t(width) * kRowsPerStrip);
        std::vector<uint32_t> filtered(gathered.size());
        BoxCascade cascade(radii, width, kRowsPerStrip * 4);
        for (int y0 = 0; y0 < height; y0 += kRowsPerStrip) {
            const int rows = std::min(kRowsPerStrip, height - y0);
            transposeStrip(
                gathered.data(), sourceBits + y0 * sourceStride, sourceStride, rows, width, false);
            cascade.run(reinterpret_cast<const uint8_t *>(gathered.data()), rows * 4,
                reinterpret_cast<uint8_t *>(filtered.data()), rows * 4, rows * 4);
            transposeStrip(filtered.data(), bits + y0 * stride, stride, rows, width, true);
        }
    }
    // Then columns: the passes run down a strip of columns in place, each row one line.
    constexpr int kColumnsPerStrip = 64;
    {
        BoxCascade cascade(radii, height, kColumnsPerStrip * 4);
        for (int x0 = 0; x0 < width; x0 += kColumnsPerStrip) {
            const int columns = std::min(kColumnsPerStrip, width - x0);
            uchar *strip = bits + x0 * 4;
            cascade.run(strip, stride, strip, stride, columns * 4);
            for (int y = 0; y < height; ++y)
                makeValidPremultiplied(reinterpret_cast<uint32_t *>(strip + y * stride), columns);
        }
    }
    return result;
}

QImage pixellate(const QImage &image, double cellSize)
{
    if (image.isNull() || std::isnan(cellSize) || cellSize < 1)
        return image;
    cellSize = std::min(cellSize, kMaximumCellSize);
    const QImage source = premultiplied(image);
    QImage result = resultFor(source, image);
    if (result.isNull())
        return QImage();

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
    std::optional<qint64> keptPicture;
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
    if (c.keptPicture && *c.keptPicture != key)
        return result;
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

void keepOnlyPicture(std::optional<qint64> pictureKey)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.keptPicture = pictureKey;
    if (pictureKey)
        c.entries.remove_if([&](const CacheEntry &entry) { return entry.imageKey != *pictureKey; });
    c.statistics.entries = int(c.entries.size());
}

} // namespace ImageFilters
