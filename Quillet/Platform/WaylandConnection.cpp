/*
 * Finds the wl_display that Qt already holds and runs a sync request on it that gives up at a
 * deadline. roundTrip() makes a private queue, sends the sync through a wrapper bound to that
 * queue, then repeats prepare, flush, poll, read and dispatch until syncDone() sets the flag or
 * the wait ends.
 */
#include "Quillet/Platform/WaylandConnection.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace {

// Runs inside roundTrip()'s own dispatch of the private queue, on the waiting thread, so the plain
// bool needs no lock. It destroys the callback, which is why roundTrip() does so only when no
// answer came.
void syncDone(void *data, wl_callback *callback, uint32_t)
{
    *static_cast<bool *>(data) = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener syncListener = { syncDone };

} // namespace

namespace WaylandConnection {

wl_display *qtDisplay()
{
    if (!qGuiApp || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return nullptr;
    return static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"));
}

bool roundTrip(wl_display *display, QDeadlineTimer deadline)
{
    if (!display)
        return false;
    // Qt reads the connection on its own threads; a private queue keeps the answer ours.
    wl_event_queue *queue = wl_display_create_queue(display);
    if (!queue)
        return false;
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    if (!wrapper) {
        wl_event_queue_destroy(queue);
        return false;
    }
    // Set before the sync is sent, so the callback is created on the private queue; moved there
    // later, it could miss an answer already queued elsewhere.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    wl_callback *callback = wl_display_sync(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    bool answered = false;
    wl_callback_add_listener(callback, &syncListener, &answered);

    // wl_display_roundtrip_queue with a deadline: a compositor that stops answering must not
    // hold this thread for ever.
    const int fd = wl_display_get_fd(display);
    bool failed = false;
    while (!answered && !failed) {
        // Non-zero means events already wait on the queue and must be dispatched first. After a
        // zero, the read has to end in a read or a cancel, or other threads reading this
        // connection stay blocked.
        if (wl_display_prepare_read_queue(display, queue) != 0) {
            failed = wl_display_dispatch_queue_pending(display, queue) < 0;
            continue;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            failed = true;
            break;
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            wl_display_cancel_read(display);
            break;
        }
        pollfd readable { fd, POLLIN, 0 };
        // Waits at most a second at a time: 2500 ms left gives waits of 1000, 1000 and 500. A
        // deadline that never expires reports -1 and polls without a limit.
        const int ready = ::poll(&readable, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1000)));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            failed = ready < 0 && errno != EINTR;
            continue;
        }
        if (wl_display_read_events(display) < 0) {
            failed = true;
            break;
        }
        failed = wl_display_dispatch_queue_pending(display, queue) < 0;
    }
    if (!answered)
        wl_callback_destroy(callback);
    wl_event_queue_destroy(queue);
    return answered;
}

} // namespace WaylandConnection
