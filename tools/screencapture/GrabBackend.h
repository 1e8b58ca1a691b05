#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <memory>

// The one place that knows how pixels and windows come from the window server. X11 today; a
// Wayland backend slots in here without changing the arguments, the selector or the output.
class GrabBackend
{
public:
    virtual ~GrabBackend() = default;

    // The desktop's device pixels in that rectangle (within the root), RGB32. With
    // leaveOutMarked, windows carrying the no-capture mark are not in the picture. Null on
    // failure, with problem set.
    virtual QImage grab(const QRect &devicePixels, bool leaveOutMarked, QString *problem) = 0;

    // Rectangles (device pixels) of the viewable top-level windows, topmost last.
    virtual QList<QRect> windowRects() = 0;

    // The backend for the platform Qt runs on; null with problem set when there is none.
    static std::unique_ptr<GrabBackend> create(QString *problem);
};
