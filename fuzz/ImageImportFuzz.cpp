// The image import from a file and from the clipboard: size check and decode, every raster format
// the readers know, then the picture drawn by the canvas at zooms that resample it.
#include "fuzz/FuzzSupport.h"

#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Capture/RasterDecoder.h"
#include "Quillet/Editor/CanvasView.h"

#include <QBuffer>
#include <QImage>

#include <variant>

std::vector<QByteArray> fuzzSeeds()
{
    QImage image(9, 7, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 220, 200));
    image.setText(QStringLiteral("Author"), QStringLiteral("someone"));
    std::vector<QByteArray> seeds;
    for (const char *format : { "png", "jpg", "gif", "bmp", "tiff", "webp", "ico" }) {
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, format))
            seeds.push_back(encoded);
    }
    // Palette, 1-bit, grey and 16-bit pictures, which the painter must never get as they are.
    for (QImage::Format format : { QImage::Format_Indexed8, QImage::Format_Mono,
             QImage::Format_Grayscale8, QImage::Format_Grayscale16, QImage::Format_RGBA64 }) {
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        if (image.convertToFormat(format).save(&buffer, "png"))
            seeds.push_back(encoded);
    }
    // A side that Qt's smooth scaler cannot shrink in one go at the canvas's zoom of 1.5.
    QImage tall(1, 698941, QImage::Format_RGB32);
    tall.fill(QColor(20, 120, 220));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (tall.save(&buffer, "png"))
        seeds.push_back(encoded);
    return seeds;
}

namespace {

bool isCanvasFormat(const QImage &image)
{
    return image.format() == QImage::Format_ARGB32_Premultiplied
        || image.format() == QImage::Format_RGB32;
}

void drawOnCanvas(const ScreenshotImage &screenshot)
{
    CanvasView canvas(screenshot);
    for (double zoom : { 0.5, 1.5 }) {
        canvas.setZoom(zoom);
        QImage shown(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.render(&shown);
    }
    // Magnified as far as it goes, where only the part in view is resampled: a corner and the
    // middle, as a scrolled view shows them.
    canvas.setZoom(32);
    QImage part(64, 64, QImage::Format_ARGB32_Premultiplied);
    const QSize size = canvas.size();
    for (QPoint at : { QPoint(size.width() - 64, size.height() - 64),
             QPoint(size.width() / 2, size.height() / 2) })
        canvas.render(&part, QPoint(), QRegion(QRect(at, part.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    // The name says PNG whatever the bytes are, as a renamed file would.
    const QString path = FuzzSupport::scratchFile(bytes, QStringLiteral("input.png"));
    FileLoader::validateImportSize(path);
    const auto loaded = FileLoader::loadImage(path, 2);
    if (loaded && (loaded.value().image.isNull() || !isCanvasFormat(loaded.value().image)))
        __builtin_trap();
    // The clipboard's bytes go through the same decoder, read in place.
    const bool decoded = std::holds_alternative<QImage>(RasterDecoder::decode(bytes));
    if (decoded != bool(loaded))
        __builtin_trap();
    if (loaded && loaded.value().image.width() * int64_t(loaded.value().image.height()) <= 1 << 20)
        drawOnCanvas(loaded.value());
    return 0;
}
