#pragma once

#include "Quillet/Editor/CanvasView.h"

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <cstdint>

// What a drawing pass keeps for the next one. None of it changes a pixel: each entry is rebuilt
// whenever what it was made from differs.
struct CanvasView::RenderCache
{
    // The picture resampled to the pass's device scale, when that differs from its own.
    int64_t scaledImageKey = 0;
    QSize scaledImageSize;
    QImage scaledImage;

    // Margin, picture and settled layers of the last repainted area, in device pixels.
    QImage content;
    QRect contentRect;
    ContentSignature contentSignature;

    // A handle's blurred shadow disc at the pass's device scale.
    double shadowScale = 0;
    QImage handleShadow;
};
