/*
 * Builds small PNG, JPEG, GIF and PDF files and takes PNG and JPEG files apart again. The append
 * helpers write big-endian numbers, as PNG, JPEG and the TIFF block here need, while gif() has its
 * own little-endian one. exifApp1(), xmpApp1() and iptcApp13() return bare payloads: jpegSegment()
 * wraps one in marker and length, and insertJpegSegments() puts the result into a file. pngChunk()
 * and insertPngChunks() pair up in the same way for PNG.
 */
#include "Support/ImageFixtures.h"

#include <QDir>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>

#include <array>

namespace ImageFixtures {

namespace {

void append16(QByteArray &out, uint16_t value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void append32(QByteArray &out, uint32_t value)
{
    append16(out, uint16_t(value >> 16));
    append16(out, uint16_t(value & 0xffff));
}

// The caller must make sure that four bytes exist at this offset.
uint32_t read32(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<uint32_t>(bytes.constData() + at);
}

// Writes the 12 bytes of one TIFF directory entry. The last field holds the value itself when it
// fits in four bytes, otherwise its offset from the start of the TIFF data.
void appendIfdEntry(QByteArray &out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    append16(out, tag);
    append16(out, type);
    append32(out, count);
    append32(out, value);
}

} // namespace

// Returns an empty array when the writer fails, for example on a format it does not know.
QByteArray encode(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// The CRC that PNG uses: reflected polynomial, all bits set at the start and inverted at the end.
// The table is built once, on the first call. The four letters IEND give 0xAE426082, the known
// ending of PNG files.
uint32_t crc32(const QByteArray &bytes)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (char byte : bytes)
        c = table[(c ^ uint8_t(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// The length counts the data alone, while the checksum covers type and data. A chunk is therefore
// 12 bytes longer than its data. The type must have four characters.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    append32(out, uint32_t(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    append32(out, crc32(typed));
    return out;
}

// The size is declared without pixels to match, so even a huge picture takes less than a hundred
// bytes.
QByteArray pngHeaderOnly(uint32_t width, uint32_t height)
{
    QByteArray header;
    append32(header, width);
    append32(header, height);
    header.append("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter, no interlace
    // A reader looks for the first pixel data before it reports the size; one empty row is enough.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", zlib(QByteArray(1, '\0'))) + pngChunk("IEND", {});
}

QByteArray insertPngChunks(const QByteArray &png, const QByteArray &chunks)
{
    // Signature 8, chunk framing 12 and the header's 13 data bytes give 33. IHDR must stay the
    // first chunk, so additions go right behind it.
    const qsizetype afterHeader = 8 + 12 + read32(png, 8);
    return png.left(afterHeader) + chunks + png.mid(afterHeader);
}

QList<PngChunk> pngChunks(const QByteArray &png)
{
    QList<PngChunk> chunks;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t length = read32(png, at);
        // A chunk that claims more bytes than are left ends the walk and is not listed. Checksums
        // are not verified.
        if (at + 12 + qsizetype(length) > png.size())
            break;
        chunks.append({ png.mid(at + 4, 4), png.mid(at + 8, length) });
        at += 12 + length;
    }
    return chunks;
}

QList<QByteArray> pngChunkTypes(const QByteArray &png)
{
    QList<QByteArray> types;
    for (const PngChunk &chunk : pngChunks(png))
        types.append(chunk.type);
    return types;
}

QByteArray zlib(const QByteArray &data)
{
    return qCompress(data).mid(4); // qCompress puts the length in front of the zlib stream
}

// The length field counts its own two bytes but not the marker: a 10-byte payload gives 12. As it
// has 16 bits, a payload can have at most 65533 bytes.
QByteArray jpegSegment(uint8_t marker, const QByteArray &payload)
{
    QByteArray out;
    out.append(char(0xff));
    out.append(char(marker));
    append16(out, uint16_t(payload.size() + 2));
    out.append(payload);
    return out;
}

// Inserts behind the start marker, and behind an APP0 segment if that comes first, since JFIF
// wants it there. With an APP0 length of 16 the position is 2 + 2 + 16 = 20.
QByteArray insertJpegSegments(const QByteArray &jpeg, const QByteArray &segments)
{
    qsizetype at = 2;
    if (uint8_t(jpeg.at(3)) == 0xe0)
        at += 2 + qFromBigEndian<uint16_t>(jpeg.constData() + 4);
    return jpeg.left(at) + segments + jpeg.mid(at);
}

QList<JpegSegment> jpegSegments(const QByteArray &jpeg)
{
    QList<JpegSegment> segments;
    qsizetype at = 0;
    const auto byte = [&jpeg](qsizetype i) { return uint8_t(jpeg.at(i)); };
    while (at + 1 < jpeg.size() && byte(at) == 0xff) {
        const uint8_t marker = byte(at + 1);
        // The start and end markers carry no length, so reading one here would take the following
        // bytes for it.
        if (marker == 0xd8 || marker == 0xd9) {
            segments.append(JpegSegment { marker, {} });
            at += 2;
            if (marker == 0xd9)
                break;
            continue;
        }
        if (at + 4 > jpeg.size())
            break;
        const uint16_t length = qFromBigEndian<uint16_t>(jpeg.constData() + at + 2);
        segments.append(JpegSegment { marker, jpeg.mid(at + 4, length - 2) });
        at += 2 + length;
        // Compressed data follows the scan header without a length of its own. The loop skips to
        // the next real marker: ff 00 is an escaped data byte and ff d0 to ff d7 are restart marks
        // inside the data. Further scans of a progressive file are thus listed as well.
        if (marker == 0xda) {
            while (at + 1 < jpeg.size()
                && !(byte(at) == 0xff && byte(at + 1) != 0
                    && (byte(at + 1) < 0xd0 || byte(at + 1) > 0xd7)))
                ++at;
        }
    }
    return segments;
}

// The offsets are written out by hand, so a changed entry count or text length shifts those that
// follow: 8 + 2 + 3 × 12 + 4 = 50, plus 10 for the make is 60, plus 2 + 2 × 12 + 4 is 90.
QByteArray exifTiff(uint16_t orientation)
{
    // IFD0 at 8 (three entries, 42 bytes), the make at 50, the GPS IFD at 60 (two entries,
    // 30 bytes), the latitude's three rationals at 90.
    QByteArray tiff("MM\x00\x2a", 4);
    append32(tiff, 8);
    append16(tiff, 3);
    appendIfdEntry(tiff, 0x010f, 2, 10, 50); // Make, ASCII
    append16(tiff, 0x0112); // Orientation, SHORT, value left-aligned
    append16(tiff, 3);
    append32(tiff, 1);
    // Orientation 6 becomes 00 06 00 00. appendIfdEntry() would write 00 00 00 06, which a
    // big-endian reader takes for 0.
    append16(tiff, orientation);
    append16(tiff, 0);
    appendIfdEntry(tiff, 0x8825, 4, 1, 60); // GPS IFD pointer
    append32(tiff, 0);
    tiff.append("SecretCam\0", 10);
    append16(tiff, 2);
    appendIfdEntry(tiff, 0x0001, 2, 2, 0x4e000000); // GPSLatitudeRef "N"
    appendIfdEntry(tiff, 0x0002, 5, 3, 90); // GPSLatitude, three RATIONALs
    append32(tiff, 0);
    // 48/1, 51/1 and 241/10 stand for 48 degrees, 51 minutes and 24.1 seconds.
    for (auto [numerator, denominator] : { std::pair { 48u, 1u }, { 51u, 1u }, { 241u, 10u } }) {
        append32(tiff, numerator);
        append32(tiff, denominator);
    }
    return tiff;
}

// The offsets inside the TIFF data count from behind this six-byte prefix.
QByteArray exifApp1(uint16_t orientation)
{
    return QByteArray("Exif\0\0", 6) + exifTiff(orientation);
}

// The latitude is the one in exifTiff(), given as degrees and decimal minutes.
QByteArray xmpPacket()
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:GPSLatitude=\"48,51.4N\" "
           "exif:UserComment=\"SecretXmp\"/></rdf:RDF></x:xmpmeta>";
}

QByteArray xmpApp1()
{
    // 28 characters and the closing zero byte, which the explicit length keeps.
    return QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + xmpPacket();
}

QByteArray iptcApp13()
{
    QByteArray iptc("\x1c\x02\x78", 3); // record 2, dataset 120: caption
    // Must match the ten letters that follow; the whole dataset is then 3 + 2 + 10 = 15 bytes.
    append16(iptc, 10);
    iptc.append("SecretIptc");
    QByteArray payload("Photoshop 3.0\0", 14);
    payload.append("8BIM");
    append16(payload, 0x0404);
    payload.append("\0\0", 2); // empty Pascal name, padded to even
    append32(payload, uint32_t(iptc.size()));
    payload.append(iptc);
    return payload;
}

// Indices must lie between 0 and 3 and number width times height. Palette entries that are not
// given become black.
QByteArray gif(int width, int height, const QList<QRgb> &palette, const QList<uint8_t> &indices)
{
    QByteArray out("GIF89a");
    const auto little16 = [&out](int value) {
        out.append(char(value & 0xff));
        out.append(char((value >> 8) & 0xff));
    };
    little16(width);
    little16(height);
    out.append(char(0xf1)); // global colour table of four entries
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < 4; ++i) {
        const QRgb colour = palette.value(i);
        out.append(char(qRed(colour)));
        out.append(char(qGreen(colour)));
        out.append(char(qBlue(colour)));
    }
    out.append(',');
    little16(0);
    little16(0);
    little16(width);
    little16(height);
    out.append('\0');
    out.append('\x02'); // LZW minimum code size

    // Three-bit codes stay three bits when a clear code precedes every pair of pixels.
    QByteArray data;
    uint32_t bits = 0;
    int bitCount = 0;
    // Packs codes from the lowest bit up. For the indices 1 and 2 the codes are 4, 1, 2, 5: the
    // first three fill 0x8c with one bit left over, and the end code leaves 0x0a for the final
    // flush.
    const auto put = [&](uint32_t code) {
        bits |= code << bitCount;
        bitCount += 3;
        while (bitCount >= 8) {
            data.append(char(bits & 0xff));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    for (qsizetype i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0)
            put(4);
        put(indices[i]);
    }
    put(5);
    if (bitCount > 0)
        data.append(char(bits & 0xff));
    // GIF data travels in blocks of at most 255 bytes, each behind its length byte; a length of
    // zero ends them.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
    out.append(';');
    return out;
}

// Objects are numbered from 1 in list order, and the trailer names number 1 as the root, so the
// document catalog has to come first.
QByteArray pdf(const QList<QByteArray> &objects, const QByteArray &trailerExtra)
{
    QByteArray out("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Noted before the object is written, because the table needs its first byte. The header
        // takes 15 bytes, so the first entry reads 0000000015.
        offsets.append(out.size());
        out.append(QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n");
    }
    const qsizetype xref = out.size();
    // The table starts with the free entry for object 0, hence the count of one more. Each entry
    // must be exactly 20 bytes, including the space before the newline.
    out.append("xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n");
    for (qsizetype offset : offsets)
        out.append(QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n");
    out.append("trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R "
        + trailerExtra + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    return out;
}

// The length leaves out the newline before endstream, which is not part of the content.
QByteArray pdfStream(const QByteArray &dictionaryEntries, const QByteArray &content)
{
    return "<< " + dictionaryEntries + " /Length " + QByteArray::number(content.size())
        + " >>\nstream\n" + content + "\nendstream";
}

QString writeLetterPdf(const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF());
    // At 72 dots per inch one unit is one point. With no margins the red bar lies one inch from
    // the left and top edges, and 612 × 792 on the second page covers all of it.
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRectF(72, 72, 288, 72), Qt::red);
    writer.newPage();
    painter.fillRect(QRectF(0, 0, 612, 792), Qt::blue);
    return path;
}

// The entries are sorted by name, so the choice is stable on one system. Without the folder or a
// PDF in it the result is an empty string, which callers must expect.
QString documentationPdf()
{
    const QDir folder(QStringLiteral("/usr/share/doc/shared-mime-info"));
    const QStringList pdfs = folder.entryList({ QStringLiteral("*.pdf") }, QDir::Files);
    return pdfs.isEmpty() ? QString() : folder.filePath(pdfs.first());
}

} // namespace ImageFixtures
