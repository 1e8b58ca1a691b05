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
// less is over at once; neither asks the window server.
QFuture<bool> waitUntilGone(const std::vector<quint32> &windowNumbers, double timeout);
// The same against another source of the on-screen list (tests).
QFuture<bool> waitUntilGone(
    const std::vector<quint32> &windowNumbers, double timeout, WindowLister lister);

// On X11: the root's viewable children (override-redirect windows are only there) and the viewable
// windows of the window manager's stacking list. None when the server does not answer.
std::optional<std::vector<quint32>> onScreenWindows(xcb_connection_t *connection);

} // namespace WindowTeardownVerifier
