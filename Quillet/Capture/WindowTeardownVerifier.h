#pragma once

#include <QFuture>

#include <functional>
#include <optional>
#include <vector>

struct xcb_connection_t;

// Waiting until windows have left the screen, so that a grab that follows cannot catch them.
namespace WindowTeardownVerifier {

// The window numbers the window server lists as on screen, or none when it gave no usable answer.
using WindowLister = std::function<std::optional<std::vector<quint32>>()>;

// True as soon as none of the windows is on screen, false when the timeout (seconds) passes first.
// Polls every 20 ms off the calling thread. An empty list is gone at once; a timeout of zero or
// less is over at once; neither asks the window server. On Wayland, where a client sees no
// window but its own, the windows must be this application's (see waitUntilGoneOnWayland).
QFuture<bool> waitUntilGone(const std::vector<quint32> &windowNumbers, double timeout);
// The same against another source of the on-screen list (tests).
QFuture<bool> waitUntilGone(
    const std::vector<quint32> &windowNumbers, double timeout, WindowLister lister);

// On Wayland: true once none of our own windows with these numbers is shown and the compositor
// has then answered a round trip, so it has handled their unmapping. Without a compositor
// connection (an offscreen test) hidden is gone. Empty lists and no time answer as above.
QFuture<bool> waitUntilGoneOnWayland(const std::vector<quint32> &windowNumbers, double timeout);

// The numbers of this application's windows that are shown (GUI thread).
std::vector<quint32> shownOwnWindows();
// The numbers of this application's top-level windows that are hidden but have a native window,
// which may still be on screen (GUI thread).
std::vector<quint32> hiddenOwnWindows();

// On X11: those of the windows that still show on screen, themselves or through the frame the
// window manager keeps them in (an unmapped window stays visible until the window manager takes
// its frame down). None when the server does not answer.
std::optional<std::vector<quint32>> shownTopLevels(
    xcb_connection_t *connection, const std::vector<quint32> &windows);
// On X11: true once none of the windows shows by shownTopLevels, false after the timeout; polls
// as waitUntilGone does. True at once without an X connection.
QFuture<bool> waitUntilWithdrawn(const std::vector<quint32> &windowNumbers, double timeout);
// On X11: true once the windows are withdrawn (as waitUntilWithdrawn) and then, when a
// compositing manager runs, it has painted a frame, so its picture no longer shows them; false
// after the timeout (of which the frame gets a quarter of a second at most). The frame is told by
// the root's damage over a transparent 1 × 1 window it must draw; without the damage extension, or
// without a compositing manager, withdrawn is enough.
QFuture<bool> waitUntilOffScreen(const std::vector<quint32> &windowNumbers, double timeout);
// True while a compositing manager holds the first screen's _NET_WM_CM_S0 selection.
bool compositorRunning(xcb_connection_t *connection);

// On X11: the root's viewable children (override-redirect windows are only there) and the viewable
// windows of the window manager's stacking list. None when the server does not answer.
std::optional<std::vector<quint32>> onScreenWindows(xcb_connection_t *connection);

} // namespace WindowTeardownVerifier
