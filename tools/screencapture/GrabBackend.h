#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include "Quillet/Capture/CaptureDisplays.h"

#include <memory>
#include <optional>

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

    // The displays, primary first. Qt's own screens unless the backend knows better.
    virtual QList<CaptureDisplay> displays();

    // The rectangle (Qt global coordinates) at the primary display's scale. By default composed
    // from grab() through the displays' device pixels.
    virtual QImage grabPoints(const QRectF &qtRect, const QList<CaptureDisplay> &displays,
        bool leaveOutMarked, QString *problem);

    // A backend whose desktop brings its own selector runs it here; the others leave the
    // selection to ours (notOffered).
    enum class SelectionOutcome { notOffered, chosen, cancelled, failed };
    struct Selection
    {
        SelectionOutcome outcome = SelectionOutcome::notOffered;
        QImage picture;
    };
    virtual Selection selectInteractively(bool startInWindowMode, QString *problem);

    // The X11 backend for the display Qt runs on; null with problem set when there is none.
    static std::unique_ptr<GrabBackend> create(QString *problem);
};
