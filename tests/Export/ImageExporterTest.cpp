/*
 * Exercises ImageExporter through its results: the format it picks, then the encoded bytes, which
 * are scanned for chunk types, segment markers and telltale strings and decoded again to compare
 * pixels, size or colour space. JPEG quality is judged by the quantisation table found in the
 * bytes, set against one rebuilt here with libjpeg's scaling rule. The last test takes the longer
 * path, writing files with planted metadata, loading them through FileLoader and exporting the
 * result. Texts planted in this file contain "Secret", so one search finds them.
 */
#include "Quillet/Export/ImageExporter.h"

#include "Quillet/Capture/FileLoader.h"
#include "Support/ImageFixtures.h"

#include <QColorSpace>
#include <QImage>
#include <QMimeType>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ImageFixtures;
using ImageExporter::Format;

namespace {

// Leaves the lower right quarter transparent but for a patch of alpha 100, so a comparison of
// pixels also covers alpha. That patch is black, so converting between premultiplied and plain
// ARGB loses nothing to rounding.
QImage picture()
{
    QImage image(64, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 40, QColor(200, 40, 60));
    painter.fillRect(32, 0, 32, 20, QColor(30, 90, 210));
    painter.fillRect(40, 24, 16, 12, QColor(0, 0, 0, 100));
    painter.end();
    // Set only after painting: a painter opened on an image of ratio 2 would scale the rectangles
    // above, which are in pixels.
    image.setDevicePixelRatio(2);
    return image;
}

// libjpeg's luminance table at `quality`, in the zig-zag order the DQT segment stores it.
QList<int> expectedLuminanceTable(int quality)
{
    static const int luminance[64] = {
        16,
        11,
        10,
        16,
        24,
        40,
        51,
        61,
        12,
        12,
        14,
        19,
        26,
        58,
        60,
        55,
        14,
        13,
        16,
        24,
        40,
        57,
        69,
        56,
        14,
        17,
        22,
        29,
        51,
        87,
        80,
        62,
        18,
        22,
        37,
        56,
        68,
        109,
        103,
        77,
        24,
        35,
        55,
        64,
        81,
        104,
        113,
        92,
        49,
        64,
        78,
        87,
        103,
        121,
        120,
        101,
        72,
        92,
        95,
        98,
        112,
        100,
        103,
        99,
    };
    // Maps a place in the zig-zag order to an index in the row-by-row table above. Place 2 holds
    // 8, so the third value stored is luminance[8] = 12, the start of the second row.
    static const int naturalOrder[64] = {
        0,
        1,
        8,
        16,
        9,
        2,
        3,
        10,
        17,
        24,
        32,
        25,
        18,
        11,
        4,
        5,
        12,
        19,
        26,
        33,
        40,
        48,
        41,
        34,
        27,
        20,
        13,
        6,
        7,
        14,
        21,
        28,
        35,
        42,
        49,
        56,
        57,
        50,
        43,
        36,
        29,
        22,
        15,
        23,
        30,
        37,
        44,
        51,
        58,
        59,
        52,
        45,
        38,
        31,
        39,
        46,
        53,
        60,
        61,
        54,
        47,
        55,
        62,
        63,
    };
    // The lower bound keeps a quality of 0 from dividing by zero below.
    quality = std::clamp(quality, 1, 100);
    // Quality 85 gives scale 30, so the first entry becomes (16 * 30 + 50) / 100 = 5; quality 20
    // gives 250 and 40. At 100 the scale is 0 and each entry would be 0, which the clamp lifts to
    // 1. At 20 the entry 121 would reach 303 and is held at 255, the most an 8-bit table can
    // store.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    QList<int> table;
    for (int k = 0; k < 64; ++k)
        table.append(std::clamp((luminance[naturalOrder[k]] * scale + 50) / 100, 1, 255));
    return table;
}

// Looks for a DQT segment (0xdb) whose first byte is 0, meaning 8-bit entries for table 0, and
// reads the 64 values after it. Without such a segment the list is empty, and a cut-off one gives
// a short list; neither can equal the 64 expected entries, so the caller's comparison fails.
QList<int> luminanceTable(const QByteArray &jpeg)
{
    for (const JpegSegment &segment : jpegSegments(jpeg)) {
        if (segment.marker == 0xdb && !segment.payload.isEmpty() && segment.payload.at(0) == 0) {
            QList<int> table;
            // The cast to uint8_t matters where char is signed: a stored 255 would otherwise be
            // read as -1.
            for (int k = 1; k <= 64 && k < segment.payload.size(); ++k)
                table.append(uint8_t(segment.payload.at(k)));
            return table;
        }
    }
    return {};
}

} // namespace

TEST(ImageExporter, FormatFollowsTheExtensionUnlessGiven)
{
    struct Case
    {
        std::optional<Format> explicitFormat;
        std::optional<QString> extension;
        Format expected;
    };
    // A given format wins over the extension. Without one, only jpg and jpeg in either case select
    // JPEG; unknown, empty and absent extensions fall back to PNG, "jpe" among them.
    const Case cases[] = {
        { std::nullopt, QStringLiteral("jpg"), Format::jpg },
        { std::nullopt, QStringLiteral("JPG"), Format::jpg },
        { std::nullopt, QStringLiteral("Jpeg"), Format::jpg },
        { std::nullopt, QStringLiteral("jpeg"), Format::jpg },
        { std::nullopt, QStringLiteral("png"), Format::png },
        { std::nullopt, QStringLiteral("tiff"), Format::png },
        { std::nullopt, QStringLiteral("jpe"), Format::png },
        { std::nullopt, QString(), Format::png },
        { std::nullopt, std::nullopt, Format::png },
        { Format::png, QStringLiteral("jpg"), Format::png },
        { Format::jpg, QStringLiteral("png"), Format::jpg },
    };
    for (const Case &c : cases) {
        // The view owns no characters. It points into the QString held by `cases`, which outlives
        // the call.
        const std::optional<QStringView> extension
            = c.extension ? std::optional<QStringView>(*c.extension) : std::nullopt;
        EXPECT_EQ(ImageExporter::resolve(c.explicitFormat, extension), c.expected)
            << c.extension.value_or(QStringLiteral("<none>")).toStdString();
    }
    EXPECT_EQ(ImageExporter::utType(Format::png).name(), QStringLiteral("image/png"));
    EXPECT_EQ(ImageExporter::utType(Format::jpg).name(), QStringLiteral("image/jpeg"));
}

TEST(ImageExporter, PngHoldsThePixelsAndNoTextKeys)
{
    QImage image = picture();
    // Qt's PNG writer stores image texts as text chunks, so without these keys the checks below
    // would pass even if nothing were stripped.
    image.setText(QStringLiteral("Comment"), QStringLiteral("SecretText"));
    image.setText(QStringLiteral("Description"), QStringLiteral("SecretDescription"));

    const auto bytes = ImageExporter::dataFailOpen(image, Format::png, 0.85);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("\x89PNG"));
    EXPECT_FALSE(bytes->contains("Secret"));
    for (const QByteArray &type : pngChunkTypes(*bytes))
        EXPECT_TRUE(type != "tEXt" && type != "zTXt" && type != "iTXt") << type.constData();
    const QImage decoded = QImage::fromData(*bytes);
    EXPECT_EQ(decoded.size(), image.size());
    // Both sides are brought to one format first, because QImage's comparison also fails on
    // differing formats and the decoder chooses its own.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32),
        image.convertToFormat(QImage::Format_ARGB32));
}

TEST(ImageExporter, JpegCarriesTheGivenQualityAndNoMetadata)
{
    QImage image = picture();
    image.setText(QStringLiteral("Description"), QStringLiteral("SecretDescription"));
    for (double quality : { 0.85, 0.5, 0.2, 1.0 }) {
        SCOPED_TRACE(quality);
        const auto bytes = ImageExporter::dataFailOpen(image, Format::jpg, quality);
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(bytes->startsWith("\xff\xd8"));
        // Rounded rather than truncated, since a product such as 0.29 * 100 falls just short of 29
        // in binary floating point.
        EXPECT_EQ(luminanceTable(*bytes), expectedLuminanceTable(int(std::lround(quality * 100))));
        EXPECT_FALSE(bytes->contains("Secret"));
        // 0xfe marks a comment and 0xe1 the APP1 segment that carries EXIF or XMP.
        for (const JpegSegment &segment : jpegSegments(*bytes))
            EXPECT_TRUE(segment.marker != 0xfe && segment.marker != 0xe1) << int(segment.marker);
        const QImage decoded = QImage::fromData(*bytes);
        EXPECT_EQ(decoded.size(), image.size());
    }
    const auto high = ImageExporter::dataFailOpen(image, Format::jpg, 0.95);
    const auto low = ImageExporter::dataFailOpen(image, Format::jpg, 0.1);
    ASSERT_TRUE(high && low);
    EXPECT_GT(high->size(), low->size());
}

TEST(ImageExporter, NoPictureGivesNoBytes)
{
    // A null image must give nullopt; an empty byte array would count as a value and fail here.
    EXPECT_EQ(ImageExporter::dataFailOpen(QImage(), Format::png, 0.85), std::nullopt);
    EXPECT_EQ(ImageExporter::dataFailOpen(QImage(), Format::jpg, 0.85), std::nullopt);
}

// What an imported file carried (EXIF with GPS, XMP, IPTC, text chunks, comments) never reaches an
// export, while its colour profile does.
TEST(ImageExporter, ExportsOfTaggedImportsCarryNoMetadata)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    QImage source = picture();
    source.setDevicePixelRatio(1);

    // The lengths are explicit because the literals hold zero bytes that would end a C string.
    // "Comment", its terminator and "SecretText" make 7 + 1 + 10 = 18. The iTXt header is a
    // 17-letter keyword and five zeros: its terminator, the compression flag and method, and the
    // ends of an empty language tag and translated keyword.
    const QByteArray png = insertPngChunks(encode(source, "png"),
        pngChunk("iCCP", QByteArray("P3\0\0", 4) + zlib(p3))
            + pngChunk("tEXt", QByteArray("Comment\0SecretText", 18))
            + pngChunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmpPacket())
            + pngChunk("eXIf", exifTiff(1)));
    // The ICC header is 11 letters, a zero and two bytes saying part 1 of 1, 14 in all, so the
    // whole profile has to fit in a single segment.
    const QByteArray jpeg = insertJpegSegments(encode(source, "jpeg", 95),
        jpegSegment(0xe1, exifApp1(1)) + jpegSegment(0xe1, xmpApp1())
            + jpegSegment(0xed, iptcApp13()) + jpegSegment(0xfe, "SecretComment")
            + jpegSegment(0xe2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + p3));

    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    for (const Case &c : { Case { "tagged.png", png }, Case { "tagged.jpg", jpeg } }) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(path, c.bytes));
        const auto loaded = FileLoader::loadImage(path, 2);
        ASSERT_TRUE(loaded) << c.name;
        for (Format format : { Format::png, Format::jpg }) {
            SCOPED_TRACE(std::string(c.name) + (format == Format::png ? " as png" : " as jpg"));
            const auto bytes = ImageExporter::dataFailOpen(loaded.value().image, format, 0.85);
            ASSERT_TRUE(bytes);
            EXPECT_FALSE(bytes->contains("Secret"));
            // These words belong to the metadata containers themselves, so a container is noticed
            // even if its planted text is gone. The search is case-sensitive.
            EXPECT_FALSE(bytes->contains("Exif"));
            EXPECT_FALSE(bytes->contains("adobe"));
            EXPECT_FALSE(bytes->contains("Photoshop"));
            // The profile has to survive, so an exporter that simply dropped all colour
            // information with the metadata would fail here.
            EXPECT_EQ(QImage::fromData(*bytes).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        }
    }
}
