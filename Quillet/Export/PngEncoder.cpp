#include "Quillet/Export/PngEncoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentMap>

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Measured on screen-sized pictures (bench/ImageExportBenchmark.cpp): the "up" filter alone keeps
// text and flat panels as small as libpng's per-row choice does, and photos and gradients close
// to it, for a fraction of the filtering time.
constexpr uchar kUpFilter = 2;

int compressionLevel(PngEncoder::Effort effort)
{
    return effort == PngEncoder::Effort::fast ? 1 : 6;
}

bool isOpaque(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return true;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return false;
        }
    }
    return true;
}

std::optional<QByteArray> encodeWithQt(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    buffer.close();
    return bytes;
}

void appendBigEndian(QByteArray &out, uint32_t value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    out.append(bytes, 4);
}

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    appendBigEndian(png, uint32_t(data.size()));
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data);
    const auto *typed = reinterpret_cast<const Bytef *>(png.constData() + start);
    appendBigEndian(png, uint32_t(crc32(0, typed, uInt(png.size() - start))));
}

int coresAvailable()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The picture's rows as PNG stores them: RGB (opaque) or straight RGBA bytes, each row after a
// filter byte, filtered against the row above.
class FilteredRows
{
public:
    FilteredRows(const QImage &image, bool opaque)
        : m_image(image)
        , m_opaque(opaque)
        , m_channels(opaque ? 3 : 4)
        , m_rowBytes(1 + size_t(image.width()) * size_t(m_channels))
    { }

    size_t rowBytes() const { return m_rowBytes; }

    // Rows [first, last) into `out`, which holds rowBytes() for each.
    void filter(int first, int last, uchar *out) const
    {
        std::vector<uchar> previous(m_rowBytes - 1), current(m_rowBytes - 1);
        if (first > 0)
            pixels(first - 1, previous.data());
        for (int y = first; y < last; ++y, out += m_rowBytes) {
            pixels(y, current.data());
            out[0] = kUpFilter;
            for (size_t i = 0; i < current.size(); ++i)
                out[1 + i] = uchar(current[i] - previous[i]);
            std::swap(previous, current);
        }
    }

private:
    void pixels(int y, uchar *out) const
    {
        if (!m_opaque) {
            // Already straight RGBA8888: Qt's own unpremultiplying, whose rounding its reader and
            // writer share.
            std::memcpy(out, m_image.constScanLine(y), m_rowBytes - 1);
            return;
        }
        const auto *row = reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
        for (int x = 0; x < m_image.width(); ++x) {
            *out++ = uchar(qRed(row[x]));
            *out++ = uchar(qGreen(row[x]));
            *out++ = uchar(qBlue(row[x]));
        }
    }

    const QImage &m_image;
    const bool m_opaque;
    const int m_channels;
    const size_t m_rowBytes;
};

// One band of rows, deflated on its own so that bands compress at once on every core, and joined
// into one zlib stream as a parallel gzip does: each band but the last ends on a sync flush and
// each starts from the 32 KB before it as its dictionary, so the stream decodes as one.
struct Band
{
    int firstRow = 0;
    int lastRow = 0;
    size_t offset = 0; // into the filtered rows
    size_t length = 0;
    QByteArray deflated;
    uLong adler = 1;
    bool ok = false;
};

bool deflateBand(Band &band, const uchar *filtered, int level, bool last)
{
    z_stream stream {};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    constexpr size_t kWindow = size_t(1) << MAX_WBITS;
    const size_t dictionary = std::min(band.offset, kWindow);
    bool ok = dictionary == 0
        || deflateSetDictionary(&stream, filtered + band.offset - dictionary, uInt(dictionary))
            == Z_OK;
    band.deflated.resize(qsizetype(deflateBound(&stream, uLong(band.length)) + 16));
    stream.next_in = const_cast<Bytef *>(filtered + band.offset);
    stream.avail_in = uInt(band.length);
    stream.next_out = reinterpret_cast<Bytef *>(band.deflated.data());
    stream.avail_out = uInt(band.deflated.size());
    const int status = ::deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = ok && (last ? status == Z_STREAM_END : status == Z_OK) && stream.avail_in == 0;
    band.deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    band.adler = adler32(1, filtered + band.offset, uInt(band.length));
    return ok;
}

std::optional<QByteArray> imageData(const QImage &image, bool opaque, int level)
{
    const FilteredRows rows(image, opaque);
    const size_t total = rows.rowBytes() * size_t(image.height());
    if (total > size_t(std::numeric_limits<uInt>::max()))
        return std::nullopt;
    std::vector<uchar> filtered(total);

    // Bands of at least 256 KB: smaller ones gain no time and lose compression at their seams.
    constexpr size_t kMinimumBand = 256 * 1024;
    const int bandCount
        = int(std::clamp<size_t>(total / kMinimumBand, 1, size_t(std::min(coresAvailable(), 16))));
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    for (int b = 0; b < bandCount; ++b) {
        Band &band = bands[size_t(b)];
        band.firstRow = int(qint64(image.height()) * b / bandCount);
        band.lastRow = int(qint64(image.height()) * (b + 1) / bandCount);
        band.offset = rows.rowBytes() * size_t(band.firstRow);
        band.length = rows.rowBytes() * size_t(band.lastRow - band.firstRow);
    }
    // Every band's dictionary is the band before it, so filtering finishes before deflating.
    QtConcurrent::blockingMap(bands, [&](Band &band) {
        rows.filter(band.firstRow, band.lastRow, filtered.data() + band.offset);
    });
    QtConcurrent::blockingMap(bands, [&](Band &band) {
        band.ok = deflateBand(band, filtered.data(), level, &band == &bands.back());
    });

    // zlib's header for a 32 KB window, its level hint, and the check that makes it a multiple
    // of 31.
    const int levelHint = level <= 1 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const uint8_t cmf = 0x78;
    uint8_t flg = uint8_t(levelHint << 6);
    flg = uint8_t(flg + 31 - (cmf * 256 + flg) % 31);
    QByteArray stream;
    stream.append(char(cmf));
    stream.append(char(flg));
    uLong adler = 1;
    for (const Band &band : bands) {
        if (!band.ok)
            return std::nullopt;
        stream.append(band.deflated);
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    appendBigEndian(stream, uint32_t(adler));
    return stream;
}

QByteArray iccProfileChunk(const QColorSpace &space)
{
    const QByteArray profile = space.iccProfile();
    if (profile.isEmpty())
        return {};
    QByteArray name = space.description().toLatin1().left(79);
    if (name.isEmpty())
        name = "ICC profile";
    uLongf length = compressBound(uLong(profile.size()));
    QByteArray compressed(qsizetype(length), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(compressed.data()), &length,
            reinterpret_cast<const Bytef *>(profile.constData()), uLong(profile.size()), 9)
        != Z_OK)
        return {};
    compressed.resize(qsizetype(length));
    return name + QByteArray(2, '\0') + compressed;
}

} // namespace

namespace PngEncoder {

std::optional<QByteArray> encode(const QImage &source, Effort effort)
{
    if (source.isNull())
        return std::nullopt;
    if (source.depth() > 32 || source.pixelFormat().channelCount() > 4)
        return encodeWithQt(source);
    QImage image = source;
    if (image.format() != QImage::Format_ARGB32_Premultiplied
        && image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(
            image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    const bool opaque = isOpaque(image);
    if (!opaque)
        image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;

    const std::optional<QByteArray> data = imageData(image, opaque, compressionLevel(effort));
    if (!data)
        return std::nullopt;

    QByteArray png = kSignature.toByteArray();
    png.reserve(data->size() + 1024);
    QByteArray header;
    appendBigEndian(header, uint32_t(image.width()));
    appendBigEndian(header, uint32_t(image.height()));
    // Eight bits, RGB or RGBA, deflate, adaptive filtering, no interlacing.
    header.append(char(8));
    header.append(char(opaque ? 2 : 6));
    header.append(QByteArray(3, '\0'));
    appendChunk(png, "IHDR", header);
    // The colour profile and density Qt's writer would store, so a file reads back the same.
    if (image.colorSpace().isValid()) {
        const QByteArray iccp = iccProfileChunk(image.colorSpace());
        if (!iccp.isEmpty())
            appendChunk(png, "iCCP", iccp);
    }
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray phys;
        appendBigEndian(phys, uint32_t(image.dotsPerMeterX()));
        appendBigEndian(phys, uint32_t(image.dotsPerMeterY()));
        phys.append(char(1)); // per metre
        appendChunk(png, "pHYs", phys);
    }
    appendChunk(png, "IDAT", *data);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace PngEncoder
