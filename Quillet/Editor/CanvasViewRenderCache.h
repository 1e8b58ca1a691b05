#pragma once

#include "Quillet/Editor/CanvasView.h"

#include <QImage>

#include <cstdint>

// What a drawing pass keeps for the next one. None of it changes a pixel: each entry is rebuilt
// whenever what it was made from differs.
struct CanvasView::RenderCache
{
    // The picture resampled to the pass's device scale, when that differs from its own.
    int64_t scaledImageKey = 0;
    QSize scaledImageSize;
    QImage scaledImage;

    // A handle's blurred shadow disc at the pass's device scale.
    double shadowScale = 0;
    QImage handleShadow;
};
