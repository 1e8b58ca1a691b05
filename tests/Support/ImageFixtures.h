#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

// Image and PDF files built byte by byte, so tests can show exactly which chunk, segment or
// object a behaviour depends on.
namespace ImageFixtures {

QByteArray encode(const QImage &image, const char *format, int quality = -1);
bool writeFile(const QString &path, const QByteArray &bytes);

// PNG
uint32_t crc32(const QByteArray &bytes);
QByteArray pngChunk(const char *type, const QByteArray &data);
// Signature, an 8-bit RGBA header of that size and the end chunk: a small file declaring any size.
QByteArray pngHeaderOnly(uint32_t width, uint32_t height);
// Chunks inserted right after IHDR.
QByteArray insertPngChunks(const QByteArray &png, const QByteArray &chunks);
struct PngChunk
{
    QByteArray type;
    QByteArray data;
};
QList<PngChunk> pngChunks(const QByteArray &png);
QList<QByteArray> pngChunkTypes(const QByteArray &png);
// A zlib stream as PNG's compressed chunks hold it.
QByteArray zlib(const QByteArray &data);

// JPEG
QByteArray jpegSegment(uint8_t marker, const QByteArray &payload);
// Segments inserted right after SOI and, when present, the JFIF segment.
QByteArray insertJpegSegments(const QByteArray &jpeg, const QByteArray &segments);
struct JpegSegment
{
    uint8_t marker;
    QByteArray payload;
};
// Every marker segment in file order (scan data skipped), SOI and EOI included.
QList<JpegSegment> jpegSegments(const QByteArray &jpeg);

// An EXIF block in TIFF form (big-endian) with a camera make "SecretCam", the orientation and a
// GPS block at 48°51'24.1" N.
QByteArray exifTiff(uint16_t orientation);
// The same block as a JPEG APP1 payload ("Exif\0\0" first).
QByteArray exifApp1(uint16_t orientation);
QByteArray xmpPacket(); // mentions "SecretXmp"
QByteArray xmpApp1();
QByteArray iptcApp13(); // a caption "SecretIptc"

// GIF with a four-colour palette; `indices` holds width × height palette indices, row by row.
QByteArray gif(int width, int height, const QList<QRgb> &palette, const QList<uint8_t> &indices);

// PDF: numbered objects (the first is the catalog), offsets and cross-reference table computed.
QByteArray pdf(const QList<QByteArray> &objects, const QByteArray &trailerExtra = {});
QByteArray pdfStream(const QByteArray &dictionaryEntries, const QByteArray &content);

// A two-page letter PDF as Qt writes it: a red band at the top of the first page, an inch from
// its left edge, and a blue second page that must not be the one loaded. Returns the path.
QString writeLetterPdf(const QString &path);

// The PDF that Debian's shared-mime-info package installs with its documentation, as another
// program wrote it; empty when the package is not installed.
QString documentationPdf();

} // namespace ImageFixtures
