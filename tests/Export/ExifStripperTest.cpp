/*
 * Feeds hand-built PNG and JPEG files to the metadata stripper and checks what is left. The main
 * tests encode a small pattern, splice in extra chunks or segments, strip the result and compare
 * the list of parts, the decoded pixels and the colour space. Much of the planted text contains
 * "Secret", so one search shows whether a readable piece got through. Input that cannot be parsed
 * follows the opposite rule: it must come back byte for byte, metadata included.
 */
#include "Quillet/Export/ExifStripper.h"

#include "Support/ImageFixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace ImageFixtures;

namespace {

QMimeType mime(const char *name)
{
    return QMimeDatabase().mimeTypeForName(QString::fromLatin1(name));
}

// Has opaque, half-transparent and clear areas, so the PNG comparison would notice lost alpha as
// well as changed colours.
QImage pattern()
{
    QImage image(48, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, 24, 32, QColor(220, 30, 40));
    painter.fillRect(24, 0, 24, 16, QColor(20, 60, 230, 128));
    painter.fillRect(30, 20, 10, 10, QColor(250, 250, 20));
    return image;
}

QImage decode(const QByteArray &bytes)
{
    QImage image = QImage::fromData(bytes);
    // Brings both sides of a comparison to one format, because QImage's == finds images of
    // different formats unequal.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray metadataChunks()
{
    // Lengths are passed because the data holds zero bytes, at which a C string would end:
    // "Comment", a zero and "SecretText" make 18. The zTXt text is compressed and tIME holds no
    // text, so a search for "Secret" cannot be relied on for them; the list of chunk types catches
    // both.
    return pngChunk("tEXt", QByteArray("Comment\0SecretText", 18))
        + pngChunk("zTXt", QByteArray("Author\0\0", 8) + zlib("SecretZip"))
        + pngChunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmpPacket())
        + pngChunk("eXIf", exifTiff(1))
        + pngChunk("tIME", QByteArray("\x07\xea\x0c\x13\x01\x02\x03", 7))
        + pngChunk("prVt", "SecretPrivate");
}

QList<uint8_t> markers(const QByteArray &jpeg)
{
    QList<uint8_t> list;
    for (const JpegSegment &segment : jpegSegments(jpeg))
        list.append(segment.marker);
    return list;
}

} // namespace

TEST(ExifStripper, PngLosesMetadataChunksAndKeepsColourChunks)
{
    // An iCCP chunk is a name ended by a zero, a zero for the compression method, then the
    // compressed profile.
    const QByteArray iccp = pngChunk(
        "iCCP", QByteArray("P3\0\0", 4) + zlib(QColorSpace(QColorSpace::DisplayP3).iccProfile()));
    const QByteArray srgb = pngChunk("sRGB", QByteArray("\0", 1))
        + pngChunk("gAMA", QByteArray("\x00\x00\xb1\x8f", 4))
        + pngChunk("cHRM", QByteArray(32, '\x01'));
    struct Case
    {
        const char *name;
        QByteArray colourChunks;
        QList<QByteArray> colourTypes;
    };
    const Case cases[] = {
        { "icc profile", iccp, { "iCCP" } },
        { "srgb, gamma, chromaticity", srgb, { "sRGB", "gAMA", "cHRM" } },
    };
    const QByteArray plain = encode(pattern(), "png");
    ASSERT_FALSE(plain.isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The trailer lies behind IEND and belongs to no chunk; the endsWith check below shows
        // that it was cut off.
        const QByteArray tagged
            = insertPngChunks(plain, c.colourChunks + metadataChunks()) + "SecretTrailer";
        const QByteArray stripped = ExifStripper::strip(tagged, mime("image/png"));

        // Chunks of the plain file must stay, and the colour chunks are expected right behind
        // IHDR, from index 1 on. In the second case that puts sRGB at 1, gAMA at 2 and cHRM at 3.
        QList<QByteArray> expected = pngChunkTypes(plain);
        for (qsizetype i = 0; i < c.colourTypes.size(); ++i)
            expected.insert(1 + i, c.colourTypes[i]);
        EXPECT_EQ(pngChunkTypes(stripped), expected);
        EXPECT_FALSE(stripped.contains("Secret"));
        EXPECT_TRUE(stripped.endsWith(pngChunk("IEND", {})));
        EXPECT_EQ(decode(stripped), decode(tagged));
        EXPECT_EQ(QImage::fromData(stripped).colorSpace(), QImage::fromData(tagged).colorSpace());
    }
}

TEST(ExifStripper, JpegLosesMetadataSegmentsAndKeepsColourSegments)
{
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    // The profile and the MPF pictures below share marker 0xe2, so the stripper must tell them
    // apart by the identifier that opens the payload. This profile is piece 1 of 1.
    const QByteArray iccSegment = jpegSegment(0xe2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc);
    // Decoders learn from this segment which colour transform was used, so dropping it could
    // change the decoded colours.
    const QByteArray adobeSegment
        = jpegSegment(0xee, QByteArray("Adobe\x00\x64\x00\x00\x00\x00\x01", 12));
    const QByteArray metadata = jpegSegment(0xe1, exifApp1(1)) + jpegSegment(0xe1, xmpApp1())
        + jpegSegment(0xed, iptcApp13()) + jpegSegment(0xfe, "SecretComment")
        + jpegSegment(0xe2, QByteArray("MPF\0SecretPictures", 18));

    // A progressive file spreads the picture over several scans; if the copy stopped after the
    // first, the decoded pixels would differ.
    for (bool progressive : { false, true }) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        QByteArray plain;
        QBuffer buffer(&plain);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(progressive);
        ASSERT_TRUE(writer.write(pattern()));

        const QByteArray tagged
            = insertJpegSegments(plain, metadata + iccSegment + adobeSegment) + "SecretTrailer";
        const QByteArray stripped = ExifStripper::strip(tagged, mime("image/jpeg"));

        QList<uint8_t> expected = markers(plain);
        // Index 0 is the start-of-image marker and index 1 the JFIF segment, with the two kept
        // segments expected right behind. value(1) gives 0 for a list that is too short, where
        // indexing would read past its end.
        ASSERT_EQ(expected.value(1), 0xe0);
        expected.insert(2, 0xe2);
        expected.insert(3, 0xee);
        EXPECT_EQ(markers(stripped), expected);
        EXPECT_FALSE(stripped.contains("Secret"));
        EXPECT_TRUE(stripped.contains(icc));
        EXPECT_EQ(decode(stripped), decode(tagged));
        EXPECT_EQ(QImage::fromData(stripped).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    }
}

TEST(ExifStripper, JfifThumbnailIsDroppedAndDensityKept)
{
    const QByteArray plain = encode(pattern(), "jpeg", 90);
    ASSERT_EQ(uint8_t(plain.at(3)), 0xe0);
    // JFIF 1.02, dots per inch, 144 × 144, with a 1 × 1 thumbnail.
    const QByteArray jfif = jpegSegment(
        0xe0, QByteArray("JFIF\0\x01\x02\x01\x00\x90\x00\x90\x01\x01\xff\x00\x00", 17));
    // The length at offset 4 counts its own two bytes, so the old segment ends at 4 + length: byte
    // 20 for the usual length of 16.
    const qsizetype oldEnd = 4 + qFromBigEndian<uint16_t>(plain.constData() + 4);
    const QByteArray tagged = plain.left(2) + jfif + plain.mid(oldEnd);

    const QByteArray stripped = ExifStripper::strip(tagged, mime("image/jpeg"));
    const QList<JpegSegment> segments = jpegSegments(stripped);
    ASSERT_GE(segments.size(), 2);
    EXPECT_EQ(segments[1].marker, 0xe0);
    // The thumbnail size becomes 0 × 0 and its single RGB pixel goes, 17 bytes down to 14.
    // Version, unit and the densities, 0x0090 = 144, stay.
    EXPECT_EQ(segments[1].payload, QByteArray("JFIF\0\x01\x02\x01\x00\x90\x00\x90\x00\x00", 14));
    EXPECT_EQ(decode(stripped), decode(tagged));
}

TEST(ExifStripper, BytesItCannotParseComeBackUnchanged)
{
    const QByteArray png = insertPngChunks(encode(pattern(), "png"), metadataChunks());
    const QByteArray jpeg
        = insertJpegSegments(encode(pattern(), "jpeg", 90), jpegSegment(0xfe, "SecretComment"));
    // Where the scan begins; the two cut JPEGs are measured from here, one ending before it and
    // one after.
    const qsizetype jpegScan = jpeg.indexOf("\xff\xda");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *type;
    };
    // The first 33 bytes of a PNG are the 8-byte signature and the 25-byte IHDR chunk, the last 12
    // are IEND. An upper-case first letter marks a chunk as critical, so a reader that does not
    // know ZZZZ may not just skip it. The last two cases show that the type passed in decides, not
    // the bytes.
    const Case cases[] = {
        { "empty png", {}, "image/png" },
        { "empty jpeg", {}, "image/jpeg" },
        { "text as png", "SecretText, not a picture", "image/png" },
        { "text as jpeg", "SecretText, not a picture", "image/jpeg" },
        { "png cut in a chunk", png.left(png.size() / 2), "image/png" },
        { "png without its end", png.left(png.size() - 12), "image/png" },
        { "png chunk longer than the file",
            png.left(33)
                + QByteArray("\x7f\xff\xff\xff"
                             "tEXtSecret",
                    14),
            "image/png" },
        { "png with an unknown critical chunk", insertPngChunks(png, pngChunk("ZZZZ", "Secret")),
            "image/png" },
        { "jpeg cut in its header", jpeg.left(jpegScan - 10), "image/jpeg" },
        { "jpeg cut in its scan", jpeg.left(jpegScan + 200), "image/jpeg" },
        { "png under another type", png, "image/tiff" },
        { "jpeg under another type", jpeg, "image/gif" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExifStripper::strip(c.bytes, mime(c.type)), c.bytes) << c.name;
}
