/*
 * Default behaviour that a backend inherits unless it overrides it.
 */
#include "GrabBackend.h"

#include "Quillet/Capture/ScreenGrabLayout.h"

QList<CaptureDisplay> GrabBackend::displays()
{
    return CaptureDisplays::displays();
}

QImage GrabBackend::grabPoints(const QRectF &qtRect, const QList<CaptureDisplay> &displays,
    bool leaveOutMarked, QString *problem)
{
    // Each piece the layout asks for goes to the subclass's grab(), which also reports problems.
    return ScreenGrabLayout::forRect(qtRect, displays).compose([&](const QRect &device) {
        return grab(device, leaveOutMarked, problem);
    });
}

GrabBackend::Selection GrabBackend::selectInteractively(bool, QString *)
{
    return {};
}
