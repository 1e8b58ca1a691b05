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
    // The same area with only the layers beneath `beneathIndex`, so that an edit repeated on one
    // layer draws that layer and those above it, not the whole stack again. Made on the second
    // pass in a row that finds that layer alone changed; dropped when anything beneath it does.
    QImage beneath;
    size_t beneathIndex = 0;
    const AnnotationLayer *lastEdited = nullptr;

    // A handle's blurred shadow disc at the pass's device scale.
    double shadowScale = 0;
    QImage handleShadow;
};
