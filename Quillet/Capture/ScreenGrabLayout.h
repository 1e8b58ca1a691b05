#pragma once

#include "Quillet/Capture/CaptureDisplays.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <functional>

// Where the pixels of a rectangle in points come from when it spans displays of different scales.
// A display's device pixels start at its Qt geometry's top-left and run at its own scale (Qt's
// convention for scaled screens on X11); the output runs at the primary display's scale.
struct GrabPiece
{
    QRect source; // device pixels of the whole desktop
    QRect target; // pixels of the output image
};

struct ScreenGrabLayout
{
    QSize outputSize;
    double outputScale = 1;
    QList<GrabPiece> pieces;

    // rect is in Qt's global coordinates. Parts outside every display stay out of the pieces.
    static ScreenGrabLayout forRect(const QRectF &rect, const QList<CaptureDisplay> &displays);

    // The output image: each piece from grabDevicePixels, resized when its display's scale
    // differs; uncovered parts black. A null image when a grab fails.
    QImage compose(const std::function<QImage(const QRect &devicePixels)> &grabDevicePixels) const;
};
