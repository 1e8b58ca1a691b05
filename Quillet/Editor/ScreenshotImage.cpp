/*
 * Gives the canvas size, preferring the captured rectangle over the bitmap.
 */
#include "Quillet/Editor/ScreenshotImage.h"

QSizeF ScreenshotImage::pointSize() const
{
    if (sourceRect)
        return sourceRect->size();
    return image.deviceIndependentSize();
}
