#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The picture being edited. `image` carries the backing scale as its devicePixelRatio, so its size
// in points is image.deviceIndependentSize(); it is never resampled to reach a point size.
struct ScreenshotImage
{
    QImage image;
    double backingScale = 2;
    // The screen rectangle of a rectangle capture; its size, when present, is the canvas size.
    std::optional<QRectF> sourceRect;

    // Every consumer of the picture's size in points uses this, never the image's own size.
    QSizeF pointSize() const;

    // The pixels as the canvas, the painter and the flattener take them: 8-bit premultiplied ARGB,
    // or RGB32 when the picture is opaque, without the text of the file it came from. Every door
    // that brings a picture in passes it through here once; a picture already in that form is
    // returned as it is, without a copy.
    static QImage canvasPixels(QImage image);
};
