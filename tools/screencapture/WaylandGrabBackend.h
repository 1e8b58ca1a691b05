#pragma once

#include "GrabBackend.h"

#include <QHash>

#include <memory>

struct wl_display;

// Grabs on a Wayland session: through the compositor's screen-copy interface where it is
// offered (wlroots desktops), else through the desktop portal's Screenshot request, cropped.
// Wayland has no global window list and no marked windows; the outputs' layout comes from
// the compositor itself, since the tool's own Qt runs without a display there.
class WaylandGrabBackend final : public GrabBackend
{
public:
    enum class Path { screencopy, portal };

    ~WaylandGrabBackend() override;

    // Null with problem set when the compositor cannot be reached or offers no way to grab.
    // QUILLET_SCREENCAPTURE_WAYLAND_PATH=portal skips screen-copy, so both paths can be checked
    // on one compositor.
    static std::unique_ptr<WaylandGrabBackend> connect(QString *problem);

    Path path() const;

    // Device pixels here are those of the desktop picture the portal returns; screen-copy
    // grabs go through grabPoints instead.
    QImage grab(const QRect &devicePixels, bool leaveOutMarked, QString *problem) override;
    QList<QRect> windowRects() override;
    QList<CaptureDisplay> displays() override;
    QImage grabPoints(const QRectF &qtRect, const QList<CaptureDisplay> &displays,
        bool leaveOutMarked, QString *problem) override;
    Selection selectInteractively(bool startInWindowMode, QString *problem) override;

    struct State;

private:
    explicit WaylandGrabBackend(std::unique_ptr<State> state);
    QImage grabOutput(int index, QString *problem);
    bool takePortalPicture(QString *problem);

    std::unique_ptr<State> m_state;
    QHash<int, QImage> m_outputPictures;
};

// True when this process runs in a Wayland session (WAYLAND_DISPLAY names a compositor).
bool isWaylandSession();
