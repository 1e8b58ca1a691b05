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
};
