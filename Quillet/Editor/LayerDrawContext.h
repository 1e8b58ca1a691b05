#pragma once

#include "Quillet/Export/CanvasPadding.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>

// What every layer is told when it draws; one context serves a whole drawing pass.
struct LayerDrawContext
{
    // The picture in canvas points: origin (0, 0), the picture's point size.
    QRectF imageRect;
    // The picture with its margin: (-left, -bottom, width + left + right, height + bottom + top).
    QRectF canvasRect;
    // The picture itself, for layers that sample it (blur, pixelate). Its devicePixelRatio is the
    // backing scale.
    std::optional<QImage> baseImage;
    // Set only by the canvas for its own view. Editing aids (a text layer's caret and placeholder)
    // draw only then, so a flattened picture that is saved or copied never shows them.
    bool onScreen = false;

    static LayerDrawContext padded(
        QSizeF pointSize, const CanvasPadding &padding, std::optional<QImage> baseImage);
};
