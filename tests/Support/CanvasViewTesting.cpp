/*
 * Makes filled pictures for a canvas, draws the canvas into an image and hands out the scaled
 * picture in its render cache.
 */
#include "Support/CanvasViewTesting.h"

#include "Quillet/Editor/CanvasViewRenderCache.h"

#include <QPainter>

#include <cmath>

ScreenshotImage canvasPicture(QSizeF points, double scale, QColor fill)
{
    // Rounds to whole pixels: 100.5 points at scale 1.5 are 150.75, so 151.
    QImage image(int(std::lround(points.width() * scale)),
        int(std::lround(points.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    image.setDevicePixelRatio(scale);
    return ScreenshotImage { image, scale, std::nullopt };
}

QImage renderCanvas(CanvasView &canvas)
{
    QImage image = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return image;
}

QImage CanvasViewTesting::keptScaledPicture(const CanvasView &canvas)
{
    return canvas.m_renderCache->scaledImage;
}
