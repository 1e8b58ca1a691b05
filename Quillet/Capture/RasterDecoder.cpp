#include "Quillet/Capture/RasterDecoder.h"

#include "Quillet/Export/PngEncoder.h"

#include <QBuffer>
#include <QImageReader>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Byte ranges of a file presented as one device, so that a decoder reads the file with some of
// its parts left out and nothing copied.
class SpanDevice final : public QIODevice
{
public:
    struct Span
    {
        qsizetype offset;
        qsizetype length;
    };

    SpanDevice(const uchar *data, std::vector<Span> spans)
        : m_data(data)
        , m_spans(std::move(spans))
    {
        qsizetype total = 0;
        for (const Span &span : m_spans) {
            m_starts.push_back(total);
            total += span.length;
        }
        m_size = total;
        open(QIODevice::ReadOnly);
    }

    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *out, qint64 maxSize) override
    {
        qint64 at = pos();
        qint64 copied = 0;
        auto it = std::upper_bound(m_starts.begin(), m_starts.end(), at);
        size_t index = size_t(it - m_starts.begin()) - 1;
        while (copied < maxSize && at < m_size && index < m_spans.size()) {
            const Span &span = m_spans[index];
            const qint64 within = at - m_starts[index];
            const qint64 count = std::min<qint64>(maxSize - copied, span.length - within);
            std::memcpy(out + copied, m_data + span.offset + within, size_t(count));
            copied += count;
            at += count;
            ++index;
        }
        return copied;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const uchar *m_data;
    std::vector<Span> m_spans;
    std::vector<qsizetype> m_starts;
    qint64 m_size = 0;
};

uint32_t bigEndian32(const uchar *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

struct PngHeader
{
    int64_t width = 0;
    int64_t height = 0;
    int bitDepth = 0;
    int channels = 0;
    bool interlaced = false;
};

// The bytes of filtered rows the header calls for: what the pixel data inflates to.
int64_t pngRawBytes(const PngHeader &header)
{
    const auto rows = [&](int64_t width, int64_t height) {
        if (width == 0 || height == 0)
            return int64_t(0);
        // Both sides are below 2^31, so only the last product can overflow; it saturates.
        int64_t bytes = 0;
        if (__builtin_mul_overflow(
                height, 1 + (width * header.channels * header.bitDepth + 7) / 8, &bytes))
            return std::numeric_limits<int64_t>::max();
        return bytes;
    };
    if (!header.interlaced)
        return rows(header.width, header.height);
    // Adam7: the seven passes' starting column and row and their steps.
    static constexpr int passes[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 },
        { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    int64_t total = 0;
    for (const auto &[x0, y0, dx, dy] : passes) {
        const int64_t width = header.width > x0 ? (header.width - x0 + dx - 1) / dx : 0;
        const int64_t height = header.height > y0 ? (header.height - y0 + dy - 1) / dy : 0;
        if (__builtin_add_overflow(total, rows(width, height), &total))
            return std::numeric_limits<int64_t>::max();
    }
    return total;
}

// Inflates the pixel data into a scratch buffer, stopping as soon as it yields more than the
// picture needs: libpng would otherwise inflate all of a stream that follows a tiny picture (a
// megabyte of it becomes a gigabyte) before it finds that the data is too long.
bool pngDataWithinSize(
    const uchar *data, const std::vector<SpanDevice::Span> &pieces, int64_t rawBytes)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    std::vector<unsigned char> scratch(64 * 1024);
    bool ended = false;
    bool within = true;
    for (const SpanDevice::Span &piece : pieces) {
        stream.next_in = const_cast<uchar *>(data + piece.offset);
        stream.avail_in = uInt(piece.length);
        while (stream.avail_in > 0 && !ended && within) {
            stream.next_out = scratch.data();
            stream.avail_out = uInt(scratch.size());
            const int status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END)
                ended = true;
            else if (status != Z_OK)
                break; // broken data: the decoder refuses it itself
            within = int64_t(stream.total_out) <= rawBytes;
        }
        if (ended || !within)
            break;
    }
    inflateEnd(&stream);
    return within;
}

bool isPng(QByteArrayView bytes)
{
    return bytes.startsWith(PngEncoder::kSignature);
}

// The header as the file's first chunk states it, read before anything else of the file.
std::optional<PngHeader> pngHeader(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    if (!isPng(bytes) || bytes.size() < 8 + 8 + 13 || bigEndian32(data + 8) != 13
        || QByteArrayView(data + 12, 4) != "IHDR")
        return std::nullopt;
    const uchar *fields = data + 16;
    static constexpr int channelsOfType[7] = { 1, 0, 3, 1, 2, 0, 4 };
    PngHeader header;
    header.width = bigEndian32(fields);
    header.height = bigEndian32(fields + 4);
    header.bitDepth = fields[8];
    header.channels = fields[9] < 7 ? channelsOfType[fields[9]] : 0;
    header.interlaced = fields[12] == 1;
    if (header.channels == 0 || header.bitDepth < 1 || header.bitDepth > 16)
        return std::nullopt;
    return header;
}

// The PNG's chunks checked before any decoder sees them: each must fit in the bytes left (libpng
// allocates what a text chunk declares before it finds the file short), the pixel data may not
// inflate past the picture's size, and the text chunks (dropped from the import anyway, and
// each a compressed stream of its own) are left out of the ranges handed to the decoder.
std::optional<std::vector<SpanDevice::Span>> checkedPngSpans(
    const uchar *data, qsizetype size, const PngHeader &header)
{
    std::vector<SpanDevice::Span> spans { { 0, 8 } };
    std::vector<SpanDevice::Span> pixelData;
    qsizetype at = 8;
    while (true) {
        if (size - at < 12)
            return std::nullopt;
        const uint32_t length = bigEndian32(data + at);
        if (length > 0x7fffffffu || qsizetype(length) > size - at - 12)
            return std::nullopt;
        const QByteArrayView type(data + at + 4, 4);
        const qsizetype chunkSize = 12 + qsizetype(length);
        const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
        if (!text) {
            if (spans.back().offset + spans.back().length == at)
                spans.back().length += chunkSize;
            else
                spans.push_back({ at, chunkSize });
        }
        if (type == "IDAT")
            pixelData.push_back({ at + 8, qsizetype(length) });
        at += chunkSize;
        if (type == "IEND")
            break;
    }
    if (!pngDataWithinSize(data, pixelData, pngRawBytes(header)))
        return std::nullopt;
    return spans;
}

// Vector formats draw from instructions that may name other files (an SVG's <image href>, a
// PostScript program), so they are never decoded, whatever the bytes were called.
bool isRasterFormat(QByteArrayView format)
{
    for (const char *vector : { "svg", "svgz", "eps", "epsf", "epsi", "ps", "pdf" }) {
        if (format == vector)
            return false;
    }
    return true;
}

// The bytes as the decoder reads them: in place, a PNG without its text chunks.
struct Prepared
{
    QBuffer buffer;
    std::unique_ptr<SpanDevice> pngSpans;
    QImageReader reader;
};

std::optional<RasterDecoder::Refusal> prepare(QByteArrayView bytes, Prepared &prepared)
{
    using RasterDecoder::Refusal;
    if (bytes.isEmpty())
        return Refusal::unreadable;
    // A PNG's size is read from its header before libpng sees the file: a header over the budget
    // is refused whatever follows it.
    std::optional<PngHeader> header;
    if (isPng(bytes)) {
        header = pngHeader(bytes);
        if (!header)
            return Refusal::unreadable;
        if (!RasterDecoder::sizeWithinBudget(header->width, header->height))
            return Refusal::tooLarge;
    }

    QImageReader &reader = prepared.reader;
    reader.setAutoTransform(true);
    if (header) {
        // Named, and Qt's own reader taken without asking the plugins: otherwise Qt loads every
        // image plugin (TIFF, WebP, MNG and the rest, with their libraries) to ask each first.
        const auto *data = reinterpret_cast<const uchar *>(bytes.data());
        std::optional<std::vector<SpanDevice::Span>> spans
            = checkedPngSpans(data, bytes.size(), *header);
        if (!spans)
            return Refusal::unreadable;
        prepared.pngSpans = std::make_unique<SpanDevice>(data, std::move(*spans));
        reader.setAutoDetectImageFormat(false);
        reader.setFormat("png");
        reader.setDevice(prepared.pngSpans.get());
        if (!reader.canRead())
            return Refusal::unreadable;
    } else {
        prepared.buffer.setData(QByteArray::fromRawData(bytes.data(), bytes.size()));
        prepared.buffer.open(QIODevice::ReadOnly);
        reader.setDecideFormatFromContent(true);
        reader.setDevice(&prepared.buffer);
        if (!reader.canRead() || !isRasterFormat(reader.format()))
            return Refusal::unreadable;
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1)
        return Refusal::unreadable;
    if (!RasterDecoder::sizeWithinBudget(size.width(), size.height()))
        return Refusal::tooLarge;
    return std::nullopt;
}

} // namespace

namespace RasterDecoder {

bool sizeWithinBudget(int64_t pixelsWide, int64_t pixelsHigh)
{
    int64_t pixels = 0;
    if (pixelsWide < 0 || pixelsHigh < 0 || __builtin_mul_overflow(pixelsWide, pixelsHigh, &pixels))
        return false;
    return pixels <= kLargestPicturePixels;
}

std::optional<Refusal> check(QByteArrayView bytes)
{
    Prepared prepared;
    return prepare(bytes, prepared);
}

std::variant<QImage, Refusal> decode(QByteArrayView bytes)
{
    Prepared prepared;
    if (const std::optional<Refusal> refusal = prepare(bytes, prepared))
        return *refusal;
    QImage image;
    {
        const RaisedAllocationLimit raised;
        image = prepared.reader.read();
    }
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return Refusal::unreadable;
    return image;
}

RaisedAllocationLimit::RaisedAllocationLimit()
{
    std::lock_guard lock(s_mutex);
    if (s_holders++ == 0) {
        s_previous = QImageReader::allocationLimit();
        constexpr int64_t budgetMiB = kLargestPicturePixels * 8 / (1024 * 1024);
        if (s_previous > 0 && s_previous < budgetMiB)
            QImageReader::setAllocationLimit(int(budgetMiB));
    }
}

RaisedAllocationLimit::~RaisedAllocationLimit()
{
    std::lock_guard lock(s_mutex);
    if (--s_holders == 0)
        QImageReader::setAllocationLimit(s_previous);
}

} // namespace RasterDecoder
