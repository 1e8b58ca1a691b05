#pragma once

#include <QRect>

#include <cstdint>
#include <vector>

class QWindow;
struct xcb_connection_t;

// Window-server queries and marks over xcb that Qt does not offer.
namespace X11Windows {

// The property that asks the screenshot tool to leave a window out of its non-interactive grabs.
constexpr const char *kNoCaptureProperty = "_QUILLET_NO_CAPTURE";

// Marks (or unmarks) one of our own windows so grabs leave it out: the countdown panel, the
// scrolling-capture frame. Creates the native window when needed; false when not on X11.
bool setExcludedFromCapture(QWindow *window, bool excluded = true);

// Qt's own connection when the application runs on xcb, else null.
xcb_connection_t *qtConnection();

struct WindowInfo
{
    uint32_t id = 0;
    // In root coordinates, device pixels, including the window manager's frame when known.
    QRect geometry;
    bool excludedFromCapture = false;
    // The root's child that holds this window (the window itself, or its manager's frame).
    uint32_t topLevel = 0;
};

// The viewable top-level windows, bottom first: the window manager's stacking list when it keeps
// one, else the root's viewable children.
std::vector<WindowInfo> stackedWindows(xcb_connection_t *connection, uint32_t root);

// The root's viewable children, bottom first, whatever a window manager lists: the override-
// redirect windows too, and a manager's frame marked when the client in it is.
std::vector<WindowInfo> rootChildren(xcb_connection_t *connection, uint32_t root);

// True when the window carries the named property (of any type).
bool hasProperty(xcb_connection_t *connection, uint32_t window, const char *name);

} // namespace X11Windows
