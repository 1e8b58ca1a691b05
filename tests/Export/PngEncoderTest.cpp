/*
 * Checks the PNG bytes that the encoder returns at two levels: the raw file and the picture Qt
 * reads back from it. Painted fixtures go through PngEncoder::encode, then small parsers read the
 * header fields and unpack the image data without help from Qt's decoder. That way a malformed
 * stream or a wasteful colour type is caught even if QImage would still load the file. The tests
 * cover colour type, chunk list, sixteen-bit depth and the null picture.
 */
#include "Quillet/Export/PngEncoder.h"

#include "Support/ImageFixtures.h"

#include <QColorSpace>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

using ImageFixtures::pngChunkTypes;
using PngEncoder::Effort;

// The zlib stream of the IDAT chunks inflated strictly, with its checksum: a stream joined from
// bands must still be one valid stream.
QByteArray inflatedImageData(const QByteArray &png)
{
    QByteArray stream;
    // Chunks start after the 8-byte signature. Each has 12 bytes besides its data: length, type
    // and checksum, so fewer than 12 bytes left cannot be a chunk.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto length = qsizetype(qFromBigEndian<quint32>(png.constData() + at));
        if (png.mid(at + 4, 4) == "IDAT")
            stream += png.mid(at + 8, length);
        at += 12 + length;
    }
    z_stream z {};
    inflateInit(&z);
    // The output must fit in one go, because inflate is called once with Z_FINISH. The largest
    // picture here needs about 4.4 MB (1100 × 1000 × 4).
    QByteArray out(64 << 20, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    // Z_STREAM_END is reached only after zlib has matched the checksum, and no input left over
    // means nothing trails the stream. Any failure returns an empty array, which then fails the
    // caller's size check.
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? out : QByteArray();
}

// Colour type from the IHDR chunk: 2 is RGB, 6 RGBA; and the bit depth before it.
int colourType(const QByteArray &png)
{
    // The signature (8), chunk length (4), type (4), width (4) and height (4) put the depth at
    // byte 24 and the colour type at 25.
    return uchar(png.at(25));
}
int bitDepth(const QByteArray &png)
{
    return uchar(png.at(24));
}

// A picture with every kind of content a screenshot has: a gradient, flat panels, thin lines and
// anti-aliased text.
QImage screenLike(QImage::Format format, bool translucentCorner, QSize size = QSize(301, 157))
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 301, 157);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(230, 200, 160));
    // The opaque gradient covers the whole image, so the transparent fill below it leaves no trace
    // and alpha is 255 throughout unless the corner is painted.
    p.fillRect(image.rect(), gradient);
    for (int y = 0; y + 40 < size.height(); y += 97)
        p.fillRect(QRect(7 * y % 200, y, 250, 40), QColor(40 + y % 200, 40, 48));
    p.fillRect(20, 20, 120, 90, QColor(250, 250, 250));
    p.setPen(QColor(20, 20, 20));
    p.drawText(QRectF(24, 24, 110, 80), QStringLiteral("Quillet 1234 text"));
    p.drawLine(150, 10, 290, 140);
    if (translucentCorner) {
        // Source mode replaces the pixels, alpha included; the default blending over an opaque
        // ground would leave them opaque.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Swatches 3 pixels wide, twenty to a row, step alpha from 0 to 255. Alpha 63, for
        // example, lands at x 3, y 128.
        for (int a = 0; a < 256; a += 3)
            p.fillRect(a % 60, 120 + a / 60 * 8, 3, 8, QColor(200, 40, 90, a));
    }
    p.end();
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace

// Every picture decodes to exactly its pixels, opaque ones as RGB, others as straight RGBA.
TEST(PngEncoder, DecodesToTheSamePixelsInTheSmallestColourType)
{
    struct Case
    {
        const char *name;
        QImage image;
        int colourType;
    };
    QImage grey(40, 30, QImage::Format_Grayscale8);
    // The last row is 29 × 8 = 232, so the values stay within a byte.
    for (int y = 0; y < grey.height(); ++y)
        memset(grey.scanLine(y), y * 8, size_t(grey.width()));
    const Case cases[] = {
        { "opaque premultiplied", screenLike(QImage::Format_ARGB32_Premultiplied, false), 2 },
        { "translucent premultiplied", screenLike(QImage::Format_ARGB32_Premultiplied, true), 6 },
        { "translucent straight", screenLike(QImage::Format_ARGB32, true), 6 },
        { "rgb32", screenLike(QImage::Format_RGB32, false), 2 },
        { "rgb888", screenLike(QImage::Format_RGB888, false), 2 },
        { "greyscale", grey, 2 },
        // Big enough to be deflated in bands on several cores.
        { "opaque, in bands", screenLike(QImage::Format_ARGB32_Premultiplied, false, { 1500, 900 }),
            2 },
        { "translucent, in bands",
            screenLike(QImage::Format_ARGB32_Premultiplied, true, { 1100, 1000 }), 6 },
    };
    for (const Case &c : cases) {
        for (Effort effort : { Effort::fast, Effort::compact }) {
            SCOPED_TRACE(std::string(c.name) + (effort == Effort::fast ? " fast" : " compact"));
            const auto png = PngEncoder::encode(c.image, effort);
            ASSERT_TRUE(png);
            EXPECT_EQ(colourType(*png), c.colourType);
            EXPECT_EQ(bitDepth(*png), 8);
            const int channels = c.colourType == 2 ? 3 : 4;
            // Each row carries one filter byte before its pixels: 301 pixels of RGB make 904
            // bytes, and 157 rows make 141928.
            EXPECT_EQ(inflatedImageData(*png).size(),
                qsizetype(c.image.height()) * (1 + c.image.width() * channels));
            const QImage decoded = QImage::fromData(*png);
            ASSERT_EQ(decoded.size(), c.image.size());
            EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32),
                c.image.convertToFormat(QImage::Format_ARGB32));
        }
    }
}

// The file holds the picture, its colour profile and its density: nothing a stripper would drop.
TEST(PngEncoder, WritesOnlyTheChunksThePictureNeeds)
{
    QImage image = screenLike(QImage::Format_ARGB32_Premultiplied, true);
    image.setText(QStringLiteral("Comment"), QStringLiteral("SecretText"));
    image.setDotsPerMeterX(5669);
    image.setDotsPerMeterY(5669);
    const auto png = PngEncoder::encode(image, Effort::compact);
    ASSERT_TRUE(png);
    // This finds only text stored uncompressed; the chunk list below also rules out a compressed
    // text chunk.
    EXPECT_FALSE(png->contains("Secret"));
    QList<QByteArray> types = pngChunkTypes(*png);
    // The number of IDAT chunks may vary with how the data is split, so they are left out of the
    // comparison.
    types.removeAll("IDAT");
    EXPECT_EQ(types, (QList<QByteArray> { "IHDR", "iCCP", "pHYs", "IEND" }));
    const QImage decoded = QImage::fromData(*png);
    EXPECT_EQ(decoded.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(decoded.dotsPerMeterX(), 5669);

    image.setColorSpace(QColorSpace());
    types = pngChunkTypes(*PngEncoder::encode(image, Effort::fast));
    types.removeAll("IDAT");
    EXPECT_EQ(types, (QList<QByteArray> { "IHDR", "pHYs", "IEND" }));
}

// Sixteen bits a channel are kept, not cut to eight.
TEST(PngEncoder, DeepPicturesKeepTheirDepth)
{
    QImage deep(20, 10, QImage::Format_RGBA64);
    for (int y = 0; y < deep.height(); ++y) {
        // The values fit 16 bits (at most 19 × 3001 = 57019) and would not survive a cut to eight,
        // which can only give back multiples of 257.
        for (int x = 0; x < deep.width(); ++x)
            deep.setPixelColor(x, y, QColor::fromRgba64(x * 3001, y * 6007, 12345, 65535));
    }
    const auto png = PngEncoder::encode(deep, Effort::fast);
    ASSERT_TRUE(png);
    EXPECT_EQ(bitDepth(*png), 16);
    EXPECT_EQ(QImage::fromData(*png).convertToFormat(QImage::Format_RGBA64), deep);
}

TEST(PngEncoder, NoPictureGivesNoBytes)
{
    EXPECT_EQ(PngEncoder::encode(QImage(), Effort::fast), std::nullopt);
}
