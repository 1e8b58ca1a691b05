/*
 * Builds a PNG in memory: the signature, then the IHDR, IDAT and IEND chunks in that order. Rows
 * are turned from 32-bit pixels into RGB bytes one at a time and fed to a single zlib stream, so
 * no second full-size copy of the raw picture is needed.
 */
#include "PngEncoder.h"

#include <zlib.h>

#include <vector>

namespace {

// PNG stores its integers high byte first: 640 becomes 00 00 02 80.
void appendBigEndian(QByteArray &bytes, uint32_t value)
{
    const char raw[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    bytes.append(raw, 4);
}

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    appendBigEndian(png, uint32_t(data.size()));
    // Taken after the length, because the checksum covers the type and the data but not the
    // length, which itself counts only the data.
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data);
    const auto *checked = reinterpret_cast<const Bytef *>(png.constData() + start);
    appendBigEndian(png, uint32_t(crc32(0, checked, uInt(png.size() - start))));
}

} // namespace

namespace PngEncoder {

std::optional<QByteArray> encodeRgb(const QImage &source)
{
    if (source.isNull())
        return std::nullopt;
    const QImage image = source.format() == QImage::Format_RGB32
        ? source
        : source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    // One filter byte leads each row, so a row of 2 pixels takes 7 bytes.
    const size_t rowBytes = size_t(width) * 3 + 1;

    z_stream stream {};
    if (deflateInit(&stream, 1) != Z_OK)
        return std::nullopt;
    QByteArray compressed;
    // deflateBound gives the worst-case size, so the output never fills up and one deflate call
    // takes in a whole row. That is what lets the row buffer be reused.
    compressed.resize(qsizetype(deflateBound(&stream, uLong(rowBytes * size_t(height)))));
    stream.next_out = reinterpret_cast<Bytef *>(compressed.data());
    stream.avail_out = uInt(compressed.size());

    std::vector<unsigned char> row(rowBytes);
    row[0] = 0; // filter type None
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        unsigned char *out = row.data() + 1;
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = uchar(qRed(pixels[x]));
            out[1] = uchar(qGreen(pixels[x]));
            out[2] = uchar(qBlue(pixels[x]));
        }
        stream.next_in = row.data();
        stream.avail_in = uInt(rowBytes);
        const int result = deflate(&stream, y == height - 1 ? Z_FINISH : Z_NO_FLUSH);
        // The last row must also finish the stream; anything but Z_STREAM_END there means the data
        // is incomplete.
        ok = y == height - 1 ? result == Z_STREAM_END : result == Z_OK;
    }
    // total_out is the length really used, and is read before deflateEnd releases the stream.
    compressed.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (!ok)
        return std::nullopt;

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, uint32_t(width));
    appendBigEndian(header, uint32_t(height));
    header.append(char(8)); // bits per sample
    header.append(char(2)); // truecolour
    header.append(3, char(0)); // deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace PngEncoder
