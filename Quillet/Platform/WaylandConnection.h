#pragma once

#include <QDeadlineTimer>

struct wl_display;

// Qt's own connection to the Wayland compositor, for what Qt does not offer.
namespace WaylandConnection {

// Qt's display when the application runs on Wayland, else null.
wl_display *qtDisplay();

// Sends a sync request on a queue of its own and waits for the compositor's answer, which comes
// only after it has handled every request sent on the connection before. Safe off the GUI thread;
// false when the connection fails or the deadline passes first.
bool roundTrip(wl_display *display, QDeadlineTimer deadline);

} // namespace WaylandConnection
