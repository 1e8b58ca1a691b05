#include "Quillet/Capture/ScrollStitcher.h"

#include "Quillet/Capture/ScrollMatch.h"

#include <QtGlobal>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The stitched image's rows: address space for every row up to the cap is reserved at the first
// frame and pages are only taken as rows are written, so the image grows in place and costs no
// more memory than the rows it holds. Rows already written never change, which lets views of the
// rows so far be handed out while later frames append below them.
class StitchedRows
{
public:
    static std::shared_ptr<StitchedRows> reserve(int width, int capacityRows)
    {
        if (width < 1 || capacityRows < 1)
            return nullptr;
        const qsizetype bytesPerLine = qsizetype(width) * 4;
        if (qsizetype(capacityRows) > std::numeric_limits<qsizetype>::max() / bytesPerLine)
            return nullptr;
        const size_t length = size_t(bytesPerLine) * size_t(capacityRows);
        void *data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (data == MAP_FAILED)
            return nullptr;
        return std::shared_ptr<StitchedRows>(
            new StitchedRows(static_cast<uchar *>(data), length, width, capacityRows));
    }

    ~StitchedRows() { ::munmap(m_data, m_length); }

    int width() const { return m_width; }
    int rows() const { return m_rows; }
    int capacity() const { return m_capacity; }

    // Copies `count` rows of the frame, from row `from` on, below the rows held. Rows whose pixels
    // cannot be converted stay transparent.
    void append(const QImage &frame, int from, int count)
    {
        count = std::min(count, m_capacity - m_rows);
        if (count < 1)
            return;
        const qsizetype bytesPerLine = qsizetype(m_width) * 4;
        uchar *target = m_data + qsizetype(m_rows) * bytesPerLine;
        switch (frame.format()) {
        case QImage::Format_ARGB32_Premultiplied:
            for (int r = 0; r < count; ++r)
                std::memcpy(target + r * bytesPerLine, frame.constScanLine(from + r), bytesPerLine);
            break;
        case QImage::Format_RGB32:
            // The unused byte of RGB32 is not promised to be 0xff; as alpha it has to be.
            for (int r = 0; r < count; ++r) {
                const auto *source
                    = reinterpret_cast<const quint32 *>(frame.constScanLine(from + r));
                auto *row = reinterpret_cast<quint32 *>(target + r * bytesPerLine);
                for (int x = 0; x < m_width; ++x)
                    row[x] = source[x] | 0xff000000u;
            }
            break;
        default: {
            const QImage strip = frame.copy(0, from, m_width, count)
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (strip.width() == m_width && strip.height() == count)
                for (int r = 0; r < count; ++r)
                    std::memcpy(target + r * bytesPerLine, strip.constScanLine(r), bytesPerLine);
            break;
        }
        }
        m_rows += count;
    }

    // The rows so far as an image that keeps them alive and cannot write into them.
    static QImage view(const std::shared_ptr<StitchedRows> &rows)
    {
        auto *keepAlive = new std::shared_ptr<StitchedRows>(rows);
        return QImage(
            rows->m_data, rows->m_width, rows->m_rows, qsizetype(rows->m_width) * 4,
            QImage::Format_ARGB32_Premultiplied,
            [](void *info) { delete static_cast<std::shared_ptr<StitchedRows> *>(info); },
            keepAlive);
    }

private:
    StitchedRows(uchar *data, size_t length, int width, int capacity)
        : m_data(data)
        , m_length(length)
        , m_width(width)
        , m_capacity(capacity)
    { }

    uchar *m_data;
    size_t m_length;
    int m_width;
    int m_capacity;
    int m_rows = 0;
};

namespace {

// The frame in one of the two 32-bit layouts whose pixels compare directly, without copying when it
// is already.
QImage comparable(const QImage &frame)
{
    const QImage::Format format = frame.format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied)
        return frame;
    return frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

ScrollStitcher::ScrollStitcher(int maxHeightPixels)
    : m_maxHeightPixels(maxHeightPixels)
{ }

ScrollStitcher::~ScrollStitcher() = default;

bool ScrollStitcher::hasStitched() const
{
    return m_rows || m_firstFrameOnly;
}

std::optional<QImage> ScrollStitcher::stitched() const
{
    if (m_firstFrameOnly)
        return m_firstFrameOnly;
    if (!m_rows)
        return std::nullopt;
    // A new view each time, so that its holder is its only owner and can set its metadata (the
    // device pixel ratio) without Qt copying the pixels.
    return StitchedRows::view(m_rows);
}

int ScrollStitcher::addFrame(const QImage &frame)
{
    if (m_reachedCap)
        return 0;
    std::vector<double> signature = rowSignature(frame, kSampleColumns);

    if (!hasStitched() || !m_lastSignature) {
        m_rows = StitchedRows::reserve(frame.width(), std::max(m_maxHeightPixels, frame.height()));
        if (m_rows)
            m_rows->append(frame, 0, frame.height());
        else
            m_firstFrameOnly = frame;
        m_lastSignature = std::move(signature);
        m_lastFrame = comparable(frame);
        m_width = frame.width();
        m_frameCount = 1;
        return frame.height();
    }

    // Another size: ignored, and the next frame is still compared with the last one.
    if (frame.width() != m_width || signature.size() != m_lastSignature->size())
        return 0;

    const int s = staticBandRows(*m_lastSignature, signature, kStaticBandTolerance);
    const int n = int(signature.size());
    const QImage pixels = comparable(frame);
    if (n < 3) {
        m_lastSignature = std::move(signature);
        m_lastFrame = pixels;
        return 0;
    }

    // A frame that did not change (scrolling paused, or the end of the content) would otherwise
    // match itself at any shift that repeats its content and append that repetition again. It
    // adds nothing and the last frame stays the reference, so a slow drift still adds up.
    if (rowsAgree(m_lastFrame, pixels, 0, 0))
        return 0;

    // The first shift the pixels confirm. None confirmed (the frame was grabbed half repainted,
    // something passed over the content, or it moved further than a frame): nothing is appended
    // and the reference stays, so no rows are skipped or repeated when the frames agree again.
    const std::vector<int> shifts = ScrollMatch::candidateShifts(
        *m_lastSignature, signature, kMinimumShift, n - 1, kMatchTolerance, s);
    const auto confirmed = std::find_if(shifts.begin(), shifts.end(),
        [&](int shift) { return rowsAgree(m_lastFrame, pixels, shift, s); });
    if (confirmed == shifts.end())
        return 0;
    const int added = appendBottomRows(frame, *confirmed);
    m_lastSignature = std::move(signature);
    m_lastFrame = pixels;
    m_frameCount += 1;
    return added;
}

int ScrollStitcher::appendBottomRows(const QImage &frame, int count)
{
    const int height = m_rows ? m_rows->rows() : m_firstFrameOnly ? m_firstFrameOnly->height() : 0;
    const qint64 wanted = qint64(height) + count;
    const int target = int(std::min<qint64>(wanted, m_maxHeightPixels));
    const int grow = target - height;
    if (grow < 1) {
        m_reachedCap = true;
        return 0;
    }
    if (!m_rows)
        return 0;
    // Cut short by the cap, the rows that continue the image are the first of the new ones, not
    // the frame's last: those would leave a gap in the content.
    m_rows->append(frame, frame.height() - count, grow);
    if (wanted >= m_maxHeightPixels)
        m_reachedCap = true;
    return grow;
}

std::vector<double> ScrollStitcher::rowSignature(const QImage &image, int sampleColumns)
{
    const int h = image.height();
    const int columns = std::min(image.width(), sampleColumns);
    if (h < 1 || columns < 1)
        return {};
    QImage source = image;
    const QImage::Format format = image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied
        && format != QImage::Format_ARGB32)
        source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.isNull())
        return {};

    // Squeezing a row into equal columns by area and averaging the columns gives the row's own
    // mean, so the mean is taken over the whole row at once; no resampling is needed.
    const int w = source.width();
    const bool premultiply = source.format() == QImage::Format_ARGB32;
    std::vector<double> signature(size_t(h), 0.0);
    for (int r = 0; r < h; ++r) {
        const auto *row = reinterpret_cast<const QRgb *>(source.constScanLine(r));
        quint64 red = 0, green = 0, blue = 0;
        for (int x = 0; x < w; ++x) {
            const QRgb pixel = premultiply ? qPremultiply(row[x]) : row[x];
            red += (pixel >> 16) & 0xff;
            green += (pixel >> 8) & 0xff;
            blue += pixel & 0xff;
        }
        signature[size_t(r)]
            = (0.299 * double(red) + 0.587 * double(green) + 0.114 * double(blue)) / double(w);
    }
    return signature;
}

bool ScrollStitcher::rowsAgree(
    const QImage &previous, const QImage &current, int shift, int staticTop)
{
    if (previous.size() != current.size() || shift < 0)
        return false;
    const QImage a = comparable(previous);
    const QImage b = comparable(current);
    if (a.isNull() || b.isNull())
        return false;
    const int w = a.width();
    const int n = a.height();
    // RGB32 leaves its top byte undefined; only the colour counts there.
    const quint32 mask = a.format() == QImage::Format_RGB32 || b.format() == QImage::Format_RGB32
        ? 0x00ffffffu
        : 0xffffffffu;
    for (int k = std::max(0, staticTop); k + shift < n; ++k) {
        const auto *was = reinterpret_cast<const quint32 *>(a.constScanLine(k + shift));
        const auto *now = reinterpret_cast<const quint32 *>(b.constScanLine(k));
        if (std::memcmp(was, now, size_t(w) * 4) == 0)
            continue;
        for (int x = 0; x < w; ++x) {
            const quint32 p = was[x] & mask, q = now[x] & mask;
            if (p == q)
                continue;
            for (int bits = 0; bits < 32; bits += 8) {
                const int difference = int((p >> bits) & 0xff) - int((q >> bits) & 0xff);
                if (std::abs(difference) > kPixelTolerance)
                    return false;
            }
        }
    }
    return true;
}

int ScrollStitcher::staticBandRows(
    const std::vector<double> &a, const std::vector<double> &b, double tolerance)
{
    const int n = int(std::min(a.size(), b.size()));
    if (n < 3)
        return 0;
    const int limit = n / 3;
    int count = 0;
    while (count < limit && std::abs(a[size_t(count)] - b[size_t(count)]) <= tolerance)
        ++count;
    return count;
}
