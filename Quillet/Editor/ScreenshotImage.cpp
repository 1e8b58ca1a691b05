#include "Quillet/Editor/ScreenshotImage.h"

#include <QColorSpace>

#include <utility>

namespace {

// QImage keeps a file's text (author, comments, software) and writes it into every PNG made from
// it, including the session's base image, and cannot drop it. A new image over the same pixels
// leaves it behind without a second copy of a picture that may take a gigabyte.
QImage withoutText(QImage image)
{
    if (image.textKeys().isEmpty())
        return image;
    auto *owner = new QImage(std::move(image));
    uchar *pixels = owner->bits(); // copies only when someone else shares the pixels
    QImage clean(
        pixels, owner->width(), owner->height(), owner->bytesPerLine(), owner->format(),
        [](void *info) { delete static_cast<QImage *>(info); }, owner);
    clean.setColorSpace(owner->colorSpace());
    clean.setDevicePixelRatio(owner->devicePixelRatio());
    return clean;
}

} // namespace

QSizeF ScreenshotImage::pointSize() const
{
    if (sourceRect)
        return sourceRect->size();
    return image.deviceIndependentSize();
}

QImage ScreenshotImage::canvasPixels(QImage image)
{
    if (image.isNull())
        return image;
    // Indexed, 1-bit, grey, 16-bit and float pictures are converted here, once: Qt's resampling
    // and painting of some of them at a device pixel ratio other than 1 reads past what they hold.
    const QImage::Format format
        = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format)
        image.convertTo(format); // in place where the depth stays the same
    return withoutText(std::move(image));
}
