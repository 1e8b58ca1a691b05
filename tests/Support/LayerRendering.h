#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Editor/ScreenshotImage.h"

#include <QColor>
#include <QImage>
#include <QPoint>

#include <functional>

// A picture of `points` at `scale`, drawn by `paint` in its own top-down pixels (or one colour).
ScreenshotImage paintedScreenshot(
    QSizeF points, double scale, const std::function<void(QPainter &, QSize pixels)> &paint);
ScreenshotImage plainScreenshot(QSizeF points, double scale, QColor color);

// A drawing pass as the canvas makes one, without a margin: the picture, then the layers with a
// draw context marked as on screen; `withBaseImage` false leaves the context without a picture.
QImage renderOnScreen(
    const ScreenshotImage &screenshot, const LayerList &layers, bool withBaseImage = true);
// The saved or copied picture: the flattener without a margin.
QImage renderExport(const ScreenshotImage &screenshot, const LayerList &layers);

// The top-down pixel of such a rendering that holds the canvas point (y up).
QPoint pixelAt(const QImage &rendering, QPointF canvas);
