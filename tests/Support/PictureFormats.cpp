/*
 * Produces one two-colour picture, red on the left and blue or another tone on the right, in many
 * encodings, and checks what a decoder made of it. everyFormat pairs the encoded bytes with the
 * colours expected on each side and a tolerance. PNG files are put together from raw samples, the
 * CMYK JPEG goes through libjpeg, the GIF through ImageFixtures and the rest through QImageWriter.
 * Once such bytes are decoded, expectLanded checks the picture itself and expectShownAndFlattened
 * checks it drawn by the canvas and the flattener. All of it shares kPictureSize and a split at
 * half its width.
 */
#include "Support/PictureFormats.h"

#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Export/Flattener.h"

#include "Support/CanvasViewTesting.h"
#include "Support/ImageFixtures.h"
#include "Support/PixelAssertions.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <jpeglib.h>

namespace PictureFormats {

namespace {

// Red and blue lie far apart in both colours, by 170 here and 180 in kRight, so swapped channels
// miss by much more than the widest tolerance, 24.
const QColor kLeft(200, 40, 30);
const QColor kRight(30, 60, 210);
// The same colour as kRight at about half opacity; the channels are not premultiplied.
const QColor kRightTranslucent(30, 60, 210, 128);

bool inLeft(int x)
{
    // The column at exactly half the width belongs to the right side, matching where halves starts
    // its second rectangle.
    return x < kPictureSize.width() / 2;
}

QByteArray bigEndian32(uint32_t value)
{
    QByteArray bytes;
    // The highest byte goes first, as PNG requires: 258 becomes 0, 0, 1, 2.
    for (int shift : { 24, 16, 8, 0 })
        bytes.append(char((value >> shift) & 0xff));
    return bytes;
}

// Packs one row of samples as PNG stores them, without the filter byte. Each value must fit in
// bitDepth bits, because below 8 bits nothing masks it and a larger one would spill into its
// neighbours.
QByteArray packedRow(int bitDepth, const QList<uint16_t> &values)
{
    QByteArray row;
    if (bitDepth == 16) {
        // High byte first: 51400, which is 0xC8C8, gives two bytes of 200.
        for (uint16_t value : values)
            row.append(char(value >> 8)).append(char(value & 0xff));
        return row;
    }
    if (bitDepth == 8) {
        for (uint16_t value : values)
            row.append(char(value));
        return row;
    }
    int bits = 0;
    uint8_t current = 0;
    for (uint16_t value : values) {
        // The first sample takes the highest bits. At depth 4, the values 5 and 12 go in as 0x50
        // and then 0x0C, giving the byte 0x5C.
        current = uint8_t(current | (value << (8 - bitDepth - bits)));
        bits += bitDepth;
        if (bits == 8) {
            row.append(char(current));
            current = 0;
            bits = 0;
        }
    }
    // Each row starts on a byte boundary, so a part-filled byte is written out with its low bits
    // left at zero.
    if (bits > 0)
        row.append(char(current));
    return row;
}

// Three bytes per colour; alpha is dropped, since PNG keeps palette transparency in a separate
// chunk.
QByteArray rgbPalette(const QList<QColor> &colours)
{
    QByteArray palette;
    for (const QColor &colour : colours)
        palette.append(char(colour.red())).append(char(colour.green())).append(char(colour.blue()));
    return palette;
}

// A palette of 2^depth entries with the two colours at those indices, the rest a grey ramp.
QByteArray paletteWith(int entries, int leftIndex, int rightIndex)
{
    QList<QColor> colours;
    for (int i = 0; i < entries; ++i) {
        // With 4 entries the ramp is 0, 85, 170, 255. A decoder that picks a wrong index then
        // mostly lands on a grey and not on an expected colour. The test on entries avoids
        // dividing by zero.
        const int grey = entries > 1 ? i * 255 / (entries - 1) : 0;
        colours.append(QColor(grey, grey, grey));
    }
    // Both indices must be below entries, as the list is not extended here.
    colours[leftIndex] = kLeft;
    colours[rightIndex] = kRight;
    return rgbPalette(colours);
}

// Paints the picture for the formats that Qt writes. The two rectangles are each half the width
// rounded down, so they cover the picture fully when the width is even.
QImage halves(QImage::Format format, QColor right)
{
    QImage image(kPictureSize, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Source mode stores the right colour with its alpha as given, instead of blending it over
    // what is there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, kPictureSize.width() / 2, kPictureSize.height(), kLeft);
    painter.fillRect(
        kPictureSize.width() / 2, 0, kPictureSize.width() / 2, kPictureSize.height(), right);
    return image;
}

// Encodes through Qt's image plugins. A quality of -1 leaves the choice to the plugin, and a
// failed write, for example with no plugin for the format, gives an empty array.
QByteArray written(const QImage &image, const char *format, int quality, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        return {};
    return bytes;
}

QPointF canvasPointOf(QPoint pixel, double scale)
{
    // Canvas points rise from the picture's lower-left corner.
    return QPointF((pixel.x() + 0.5) / scale, (kPictureSize.height() - pixel.y() - 0.5) / scale);
}

} // namespace

// Assembles a PNG by hand so that depth, colour type and interlacing are exactly as asked. samples
// returns the channel values of one pixel, one for grey or palette and up to four for RGBA. When
// filteredRows is not empty it becomes the image data unchanged and samples is not called, so the
// caller must supply the filter bytes and any interlace order too.
QByteArray png(int width, int height, int bitDepth, int colourType, bool interlaced,
    const std::function<QList<uint16_t>(int x, int y)> &samples, const QByteArray &palette,
    const QByteArray &transparency, const QByteArray &filteredRows)
{
    QByteArray raw = filteredRows;
    const auto appendRows = [&](int x0, int y0, int dx, int dy) {
        for (int y = y0; y < height; y += dy) {
            QList<uint16_t> values;
            for (int x = x0; x < width; x += dx)
                values.append(samples(x, y));
            // A pass that has no pixels in a row stores nothing for it, not even the filter byte.
            // With a width of 4, the second interlace pass starts at column 4 and so adds no rows.
            if (values.isEmpty())
                continue;
            raw.append(char(0)); // filter: none
            raw.append(packedRow(bitDepth, values));
        }
    };
    if (!raw.isEmpty()) {
        // as given
    } else if (!interlaced) {
        appendRows(0, 0, 1, 1);
    } else {
        // The seven Adam7 passes as first column, first row, column step and row step. Together
        // they visit each pixel once, and decoders expect them in this order.
        static constexpr int passes[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 },
            { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
        for (const auto &[x0, y0, dx, dy] : passes)
            appendRows(x0, y0, dx, dy);
    }
    QByteArray header = bigEndian32(uint32_t(width)) + bigEndian32(uint32_t(height));
    // After the two sizes come depth, colour type, compression, filter method and interlace flag,
    // which makes the 13 bytes an IHDR must have.
    header.append(char(bitDepth)).append(char(colourType)).append(char(0)).append(char(0));
    header.append(char(interlaced ? 1 : 0));
    QByteArray file = QByteArray("\x89PNG\r\n\x1a\n", 8) + ImageFixtures::pngChunk("IHDR", header);
    // PNG requires the palette before the transparency chunk, and both before the image data.
    if (!palette.isEmpty())
        file += ImageFixtures::pngChunk("PLTE", palette);
    if (!transparency.isEmpty())
        file += ImageFixtures::pngChunk("tRNS", transparency);
    return file + ImageFixtures::pngChunk("IDAT", ImageFixtures::zlib(raw))
        + ImageFixtures::pngChunk("IEND", {});
}

// Uses libjpeg directly to get a four-channel JPEG. The colours returned by the callback are
// treated as opaque; their alpha is not read.
QByteArray cmykJpeg(int width, int height, const std::function<QColor(int x, int y)> &colour)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The standard handler ends the process on a fatal libjpeg error, so the calls below need no
    // result checks.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output itself and fills in out and size when compression finishes, so
    // neither may be read before then.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on the input colour space, so that has to be set first; the quality
    // comes after, or the defaults would replace it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE); // writes the Adobe marker for CMYK
    std::vector<JSAMPLE> row(size_t(width) * 4);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            // Adobe's inverted CMYK: 255 is no ink. Black stays 0 ink, so the channels carry it.
            const QColor c = colour(x, y);
            // With inverted inks and no black, red, green and blue are stored directly as cyan,
            // magenta and yellow: kLeft becomes 200, 40, 30, 255, and a decoder multiplying by 255
            // / 255 gets the same red back.
            row[size_t(x) * 4 + 0] = JSAMPLE(c.red());
            row[size_t(x) * 4 + 1] = JSAMPLE(c.green());
            row[size_t(x) * 4 + 2] = JSAMPLE(c.blue());
            row[size_t(x) * 4 + 3] = 255;
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    // Destroying the compressor does not release the memory destination's buffer, so it is freed
    // here, after the bytes have been copied.
    std::free(out);
    return bytes;
}

// Each entry holds a name, the file's bytes, the left and right colours and the tolerance per
// check. Opaque lossless entries allow 0, while the JPEG ones allow 24 for lossy compression.
QList<Sample> everyFormat()
{
    const int w = kPictureSize.width();
    const int h = kPictureSize.height();
    const auto index = [](uint16_t left, uint16_t right) {
        return [=](int x, int) { return QList<uint16_t> { inLeft(x) ? left : right }; };
    };
    const auto grey = [](uint16_t left, uint16_t right) {
        return [=](int x, int) { return QList<uint16_t> { inLeft(x) ? left : right }; };
    };
    const auto rgb = [](int scale, int rightAlpha) {
        // scale widens 8-bit values to the sample depth: 257 maps 255 to 65535, the 16-bit
        // maximum. A negative rightAlpha means no alpha sample at all, as RGB needs; otherwise the
        // left half is opaque.
        return [=](int x, int) {
            const QColor c = inLeft(x) ? kLeft : kRight;
            QList<uint16_t> values { uint16_t(c.red() * scale), uint16_t(c.green() * scale),
                uint16_t(c.blue() * scale) };
            if (rightAlpha >= 0)
                values.append(uint16_t((inLeft(x) ? 255 : rightAlpha) * scale));
            return values;
        };
    };
    // One alpha byte per palette entry up to index 200, the right colour's. PNG treats the entries
    // beyond the end of this list as opaque, so 201 bytes do for a palette of 256.
    QByteArray translucentEntry(201, char(255));
    translucentEntry[200] = char(128);
    const QColor light(200, 200, 200);
    const QColor dark(50, 50, 50);
    const QColor darkTranslucent(50, 50, 50, 128);

    // Low-depth greys are stretched to 0 to 255: at 2 bits a 1 means 255 / 3 = 85, and at 4 bits a
    // 12 means 12 * 17 = 204. Translucent entries allow 2 because premultiplying rounds: 200 at
    // alpha 128 is stored as 100 and comes back as 199.
    QList<Sample> samples = {
        { "PNG palette 1-bit", png(w, h, 1, 3, false, index(0, 1), paletteWith(2, 0, 1)), kLeft,
            kRight, 0 },
        { "PNG palette 2-bit", png(w, h, 2, 3, false, index(1, 3), paletteWith(4, 1, 3)), kLeft,
            kRight, 0 },
        { "PNG palette 4-bit", png(w, h, 4, 3, false, index(5, 12), paletteWith(16, 5, 12)), kLeft,
            kRight, 0 },
        { "PNG palette 8-bit", png(w, h, 8, 3, false, index(77, 200), paletteWith(256, 77, 200)),
            kLeft, kRight, 0 },
        { "PNG palette 8-bit, translucent entry",
            png(w, h, 8, 3, false, index(77, 200), paletteWith(256, 77, 200), translucentEntry),
            kLeft, kRightTranslucent, 2 },
        { "PNG grey 1-bit", png(w, h, 1, 0, false, grey(1, 0)), Qt::white, Qt::black, 0 },
        { "PNG grey 2-bit", png(w, h, 2, 0, false, grey(3, 1)), Qt::white, QColor(85, 85, 85), 0 },
        { "PNG grey 4-bit", png(w, h, 4, 0, false, grey(12, 3)), QColor(204, 204, 204),
            QColor(51, 51, 51), 0 },
        { "PNG grey 8-bit", png(w, h, 8, 0, false, grey(200, 50)), light, dark, 0 },
        { "PNG grey 16-bit", png(w, h, 16, 0, false, grey(200 * 257, 50 * 257)), light, dark, 0 },
        { "PNG grey+alpha 8-bit",
            png(w, h, 8, 4, false,
                [](int x, int) {
                    return inLeft(x) ? QList<uint16_t> { 200, 255 } : QList<uint16_t> { 50, 128 };
                }),
            light, darkTranslucent, 2 },
        { "PNG grey+alpha 16-bit",
            png(w, h, 16, 4, false,
                [](int x, int) {
                    return inLeft(x) ? QList<uint16_t> { 200 * 257, 65535 }
                                     : QList<uint16_t> { 50 * 257, 128 * 257 };
                }),
            light, darkTranslucent, 2 },
        { "PNG RGB 8-bit", png(w, h, 8, 2, false, rgb(1, -1)), kLeft, kRight, 0 },
        { "PNG RGB 16-bit", png(w, h, 16, 2, false, rgb(257, -1)), kLeft, kRight, 0 },
        { "PNG RGBA 8-bit", png(w, h, 8, 6, false, rgb(1, 128)), kLeft, kRightTranslucent, 2 },
        { "PNG RGBA 16-bit", png(w, h, 16, 6, false, rgb(257, 128)), kLeft, kRightTranslucent, 2 },
        { "PNG RGB 8-bit, interlaced", png(w, h, 8, 2, true, rgb(1, -1)), kLeft, kRight, 0 },
        { "PNG palette 4-bit, interlaced",
            png(w, h, 4, 3, true, index(5, 12), paletteWith(16, 5, 12)), kLeft, kRight, 0 },
        { "PNG RGBA 16-bit, interlaced", png(w, h, 16, 6, true, rgb(257, 128)), kLeft,
            kRightTranslucent, 2 },
        { "JPEG baseline", written(halves(QImage::Format_RGB32, kRight), "jpeg", 95, false), kLeft,
            kRight, 24 },
        { "JPEG progressive", written(halves(QImage::Format_RGB32, kRight), "jpeg", 95, true),
            kLeft, kRight, 24 },
        { "JPEG CMYK", cmykJpeg(w, h, [](int x, int) { return inLeft(x) ? kLeft : kRight; }), kLeft,
            kRight, 24 },
        { "GIF",
            ImageFixtures::gif(w, h,
                { qRgb(0, 0, 0), kLeft.rgb(), kRight.rgb(), qRgb(255, 255, 255) },
                [&] {
                    // GIF indices run row by row over the four-colour palette above, where 1 is
                    // the left colour and 2 the right; black and white go unused.
                    QList<uint8_t> indices;
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < w; ++x)
                            indices.append(inLeft(x) ? 1 : 2);
                    }
                    return indices;
                }()),
            kLeft, kRight, 0 },
        { "TIFF", written(halves(QImage::Format_RGB32, kRight), "tiff", -1, false), kLeft, kRight,
            0 },
        { "TIFF with alpha",
            written(halves(QImage::Format_ARGB32, kRightTranslucent), "tiff", -1, false), kLeft,
            kRightTranslucent, 2 },
        { "WebP", written(halves(QImage::Format_RGB32, kRight), "webp", 100, false), kLeft, kRight,
            8 },
        { "BMP", written(halves(QImage::Format_RGB32, kRight), "bmp", -1, false), kLeft, kRight,
            0 },
    };
    return samples;
}

// Checks the decoded picture before anything draws it. Its pixels stay at full size whatever the
// scale, while the point size shrinks: at scale 2 it is half the pixel size.
void expectLanded(const ScreenshotImage &landed, double scale, const Sample &sample)
{
    const QImage &image = landed.image;
    EXPECT_TRUE(image.format() == QImage::Format_ARGB32_Premultiplied
        || image.format() == QImage::Format_RGB32)
        << "format " << int(image.format());
    EXPECT_EQ(image.size(), kPictureSize);
    EXPECT_EQ(landed.backingScale, scale);
    EXPECT_EQ(image.devicePixelRatio(), scale);
    EXPECT_EQ(landed.pointSize(), QSizeF(kPictureSize) / scale);
    EXPECT_FALSE(landed.sourceRect);
    // No text entries may come along from the source file.
    EXPECT_TRUE(image.textKeys().isEmpty());
    EXPECT_TRUE(pixelNear(image, kLeftPoint, sample.left, sample.tolerance));
    EXPECT_TRUE(pixelNear(image, kRightPoint, sample.right, sample.tolerance));
}

// The canvas resamples the picture for any zoom but its own density; the flattener paints it at
// its backing scale.
void expectShownAndFlattened(const ScreenshotImage &landed, const Sample &sample)
{
    const double scale = landed.backingScale;
    for (double zoom : { 0.5, 1.5 }) {
        SCOPED_TRACE(zoom);
        CanvasView canvas(landed);
        canvas.setZoom(zoom);
        const QImage shown = renderCanvas(canvas);
        // The widget's size is the point size times the zoom, rounded: 40 pixels at scale 2 and
        // zoom 1.5 should show as 30.
        EXPECT_EQ(shown.size(),
            QSize(int(std::lround(kPictureSize.width() / scale * zoom)),
                int(std::lround(kPictureSize.height() / scale * zoom))));
        for (const auto &[pixel, colour] :
            { std::pair { kLeftPoint, sample.left }, std::pair { kRightPoint, sample.right } }) {
            if (colour.alpha() != 255)
                continue; // shown over whatever the window has behind the picture
            // The checked pixel's centre goes through canvas points to the widget, since its
            // position shifts with the zoom; truncating then picks the widget pixel that contains
            // it. Resampling gets 2 more levels of tolerance.
            const QPointF at = canvas.widgetPoint(canvasPointOf(pixel, scale));
            EXPECT_TRUE(
                pixelNear(shown, QPoint(int(at.x()), int(at.y())), colour, sample.tolerance + 2));
        }
    }
    // With no layers and zero padding the flattener should give back the picture at its own size,
    // with 1 extra level for painting.
    const std::optional<QImage> flat
        = Flattener::flatten(landed, {}, CanvasPadding::zero(), MarginColor::white);
    // ASSERT returns from the function on failure, so the empty optional is not dereferenced
    // below.
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->size(), kPictureSize);
    EXPECT_TRUE(pixelNear(*flat, kLeftPoint, sample.left, sample.tolerance + 1));
    EXPECT_TRUE(pixelNear(*flat, kRightPoint, sample.right, sample.tolerance + 1));
}

} // namespace PictureFormats
