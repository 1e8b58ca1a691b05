#pragma once

#include <QImage>
#include <QRect>

namespace PixelView {

// A picture over the same pixels as `rect` of `image` (by default all of it), read-only and
// copying nothing: no text, ratio or colour space comes along. `image` must outlive it, and a
// rectangle that does not start at the left edge needs a whole number of bytes per pixel.
inline QImage of(const QImage &image, const QRect &rect)
{
    const uchar *first = image.constBits() + qsizetype(rect.y()) * image.bytesPerLine()
        + qsizetype(rect.x()) * (image.depth() / 8);
    return QImage(first, rect.width(), rect.height(), image.bytesPerLine(), image.format());
}

inline QImage of(const QImage &image)
{
    return of(image, image.rect());
}

} // namespace PixelView
