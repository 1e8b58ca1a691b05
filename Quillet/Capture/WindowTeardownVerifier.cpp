/*
 * Tells callers, through futures, whether given windows have left the screen, so that the screen
 * can be read without them. On X11 one polling loop on a pool thread asks a lister function which
 * windows are still shown and compares the answer with the wanted numbers; the different waits
 * differ in the lister they pass in. Waiting until windows are off screen adds a second stage,
 * which must come after the first: a transparent probe window shows when the compositing manager
 * has drawn a new frame. On Wayland the application's own windows are watched on the GUI thread
 * instead, and a round trip to the compositor confirms the result.
 */
#include "Quillet/Capture/WindowTeardownVerifier.h"

#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/WaylandConnection.h"
#include "Quillet/Platform/X11Windows.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace {

constexpr int kPollIntervalMs = 20;
// Upper limit for the wait on the compositing manager's frame, applied on top of whatever is left
// of the caller's timeout.
constexpr qint64 kCompositorFrameMs = 250;

// xcb hands out replies allocated with malloc, so they must go back through free, not delete.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The viewable ones among the windows, asked all at once so one poll costs one round trip.
void appendViewable(
    xcb_connection_t *c, const xcb_window_t *windows, int count, std::vector<quint32> &into)
{
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c, windows[i]));
    // Every cookie is redeemed in the order it was sent. A window destroyed in the meantime gives
    // a null reply and is left out. Viewable is stricter than mapped: all ancestors must be mapped
    // too.
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, cookies[size_t(i)], nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            into.push_back(windows[i]);
    }
}

// Creates the atom when the server does not know it yet, so XCB_ATOM_NONE comes back only when the
// request itself fails.
xcb_atom_t internAtom(xcb_connection_t *c, const QByteArray &name)
{
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, false, uint16_t(name.size()), name.constData()), nullptr));
    return atom ? atom->atom : XCB_ATOM_NONE;
}

// A depth-32 true-colour visual, the kind a compositing manager blends.
std::optional<xcb_visualid_t> argbVisual(const xcb_screen_t *screen)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        if (depths.data->depth != 32)
            continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                return visuals.data->visual_id;
        }
    }
    return std::nullopt;
}

// The compositor's next frame, seen on a connection of our own so that Qt never takes the damage
// reports: the root's damage over the probe, reported after the server had mapped it.
bool compositorFrameAfterNow(const QDeadlineTimer &deadline)
{
    xcb_connection_t *c = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
    // Closes the connection on every return path, including the early ones; xcb wants even a
    // connection that failed to open to be disconnected.
    struct Disconnect
    {
        xcb_connection_t *c;
        ~Disconnect() { xcb_disconnect(c); }
    } disconnect { c };
    if (!c || xcb_connection_has_error(c))
        return true;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return true;
    // _NET_WM_CM_S0 for the first screen: held while a compositing manager runs.
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, internAtom(c, "_NET_WM_CM_S0")), nullptr));
    // With no compositing manager there is no frame to wait for, so the answer is true. The checks
    // below answer true as well when the frame cannot be observed, which lets the caller go on
    // without a wait.
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return true;
    // This data belongs to the connection's own cache and must not be freed, hence the plain
    // pointer.
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(c, &xcb_damage_id);
    const std::optional<xcb_visualid_t> visual = argbVisual(screen);
    if (!damage || !damage->present || !visual)
        return true;
    // The Damage extension requires its version to be negotiated before any other of its requests.
    Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(c,
        xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
    if (!version)
        return true;

    // The watch exists before the probe is mapped, so the frame that draws the probe cannot slip
    // by unreported. Raw rectangles are reported each time, without the damage having to be
    // subtracted first.
    const xcb_damage_damage_t watch = xcb_generate_id(c);
    xcb_damage_create(c, watch, screen->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, *visual);
    const xcb_window_t probe = xcb_generate_id(c);
    // Fully transparent: the frame that draws it looks as it would without it.
    const uint32_t values[] = { 0, 0, 1, colormap };
    // The values follow the order of the mask bits: background 0, border 0, override-redirect 1,
    // then the colormap. Border and colormap must be given because the probe's depth and visual
    // can differ from the root's, and the server would otherwise refuse the window.
    // Override-redirect keeps the window manager from framing or placing it.
    xcb_create_window(c, 32, probe, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        *visual,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
        values);
    // Events carry only the low 16 bits of the sequence number, so the map request's number is cut
    // to the same width for the comparison below. The flush is needed because polling for events
    // does not send the queued requests.
    const uint16_t mapped = uint16_t(xcb_map_window_checked(c, probe).sequence);
    xcb_flush(c);

    bool drawn = false;
    const int fd = xcb_get_file_descriptor(c);
    // Events already queued are handled before the deadline is looked at, so a report that has
    // arrived counts even when time is up. With an empty queue the thread sleeps for the remaining
    // time or 50 ms, whichever is shorter.
    while (!drawn && !xcb_connection_has_error(c)) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (deadline.hasExpired())
                break;
            pollfd readable { fd, POLLIN, 0 };
            ::poll(&readable, 1, int(std::min<qint64>(deadline.remainingTime(), 50)));
            continue;
        }
        // The mask drops the bit that marks events sent by another client. The signed 16-bit
        // difference survives wrap-around: with the map at 65534, an event at 3 gives 5 and counts
        // as after, while one at 65530 gives -4 and does not.
        if ((event->response_type & 0x7f) == damage->first_event + XCB_DAMAGE_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
            // Reported after the map was handled (16-bit sequence numbers), over the probe.
            const bool after = int16_t(uint16_t(notify->sequence - mapped)) >= 0;
            // The area must cover pixel (0, 0), where the probe lies: x = 0 with width 1920 does,
            // x = -5 with width 5 ends just short of it.
            drawn = after && notify->area.x <= 0 && notify->area.y <= 0
                && notify->area.x + notify->area.width > 0
                && notify->area.y + notify->area.height > 0;
        }
        std::free(event);
    }
    xcb_destroy_window(c, probe);
    xcb_free_colormap(c, colormap);
    xcb_damage_destroy(c, watch);
    xcb_flush(c);
    return drawn;
}

} // namespace

namespace WindowTeardownVerifier {

// Joins two sources: the root's viewable children and the window manager's client list. A framed
// window is no child of the root, only its frame is, so the client list is what names it. A window
// may appear twice. Nothing is returned when the connection, the screen or the tree is unusable,
// which differs from an empty list.
std::optional<std::vector<quint32>> onScreenWindows(xcb_connection_t *c)
{
    if (!c || xcb_connection_has_error(c))
        return std::nullopt;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return std::nullopt;
    const xcb_window_t root = screen->root;
    static const char stackingName[] = "_NET_CLIENT_LIST_STACKING";
    // Both requests go out before either reply is read. The atom is only looked up, not created:
    // if no one has ever used it there is no client list, and the root's children alone are the
    // answer.
    const auto treeCookie = xcb_query_tree(c, root);
    const auto atomCookie = xcb_intern_atom(c, true, uint16_t(strlen(stackingName)), stackingName);

    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, atomCookie, nullptr));
    if (!tree)
        return std::nullopt;
    std::vector<quint32> windows;
    appendViewable(c, xcb_query_tree_children(tree.get()),
        xcb_query_tree_children_length(tree.get()), windows);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(c,
            xcb_get_property(c, false, root, atom->atom, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr));
        // The property is written by another client, so its type and format are checked before it
        // is read as window numbers. Its length is in bytes, four to a window.
        if (list && list->format == 32 && list->type == XCB_ATOM_WINDOW) {
            appendViewable(c, static_cast<const xcb_window_t *>(xcb_get_property_value(list.get())),
                xcb_get_property_value_length(list.get()) / 4, windows);
        }
    }
    return windows;
}

QFuture<bool> waitUntilGone(const std::vector<quint32> &windowNumbers, double timeout)
{
    if (SessionCapabilities::current().kind == SessionKind::wayland)
        return waitUntilGoneOnWayland(windowNumbers, timeout);
    xcb_connection_t *connection = X11Windows::qtConnection();
    return waitUntilGone(windowNumbers, timeout,
        [connection] { return connection ? onScreenWindows(connection) : std::vector<quint32>(); });
}

// The lister runs on a pool thread, so it must not touch anything bound to the GUI thread.
QFuture<bool> waitUntilGone(
    const std::vector<quint32> &windowNumbers, double timeout, WindowLister lister)
{
    const std::set<quint32> wanted(windowNumbers.begin(), windowNumbers.end());
    // Counted from the call, so time spent queueing for a pool thread is part of the timeout. A
    // timeout of 1.0 gives 1000 ms; a negative one gives 0.
    const QDeadlineTimer deadline(qint64(std::max(0.0, timeout) * 1000));
    const bool noTime = !(timeout > 0);
    return QtConcurrent::run([wanted, deadline, noTime, lister = std::move(lister)] {
        // The order decides the edge cases: no windows is true even with a timeout of 0, while any
        // window with a timeout of 0 is false without the lister being asked.
        if (wanted.empty())
            return true;
        if (noTime)
            return false;
        for (;;) {
            if (deadline.hasExpired())
                return false;
            // A missing or unusable answer counts as an empty list.
            const std::vector<quint32> onScreen = lister().value_or(std::vector<quint32>());
            const bool listed = std::any_of(onScreen.begin(), onScreen.end(),
                [&](quint32 window) { return wanted.count(window); });
            if (!listed)
                return true;
            QThread::msleep(kPollIntervalMs);
        }
    });
}

std::vector<quint32> shownOwnWindows()
{
    std::vector<quint32> shown;
    for (QWindow *window : QGuiApplication::allWindows()) {
        // Asking a window without a native one for its number would make one.
        if (window->isVisible() && window->handle())
            shown.push_back(quint32(window->winId()));
    }
    return shown;
}

// Hiding a window keeps its native one, so its number stays valid while the server may still show
// it. Windows hidden long ago are listed too; shownTopLevels sorts out those that are still
// visible.
std::vector<quint32> hiddenOwnWindows()
{
    std::vector<quint32> hidden;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() && window->handle())
            hidden.push_back(quint32(window->winId()));
    }
    return hidden;
}

std::optional<std::vector<quint32>> shownTopLevels(
    xcb_connection_t *c, const std::vector<quint32> &windows)
{
    if (!c || xcb_connection_has_error(c))
        return std::nullopt;
    std::vector<quint32> shown;
    for (const quint32 window : windows) {
        // Up to the child of the root that holds it: the window itself, or its frame.
        xcb_window_t top = window;
        bool known = false;
        // A client inside a frame takes two steps, client to frame and frame to root. The cap ends
        // the climb if no child of the root is found within 16 steps; such a window is left out
        // like a destroyed one.
        for (int depth = 0; depth < 16; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
            // A destroyed window is gone.
            if (!tree)
                break;
            if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
                known = true;
                break;
            }
            top = tree->parent;
        }
        if (!known)
            continue;
        // The topmost ancestor is tested, since a frame can stay on screen after its client was
        // unmapped. The number reported is still the client's, because waitUntilGone compares
        // against that.
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            shown.push_back(window);
    }
    return shown;
}

// The lister returns just those of the wanted windows that are still shown, so the polling loop
// ends as soon as its list is empty.
QFuture<bool> waitUntilWithdrawn(const std::vector<quint32> &windowNumbers, double timeout)
{
    xcb_connection_t *connection = X11Windows::qtConnection();
    if (!connection)
        return QtFuture::makeReadyFuture(true);
    return waitUntilGone(windowNumbers, timeout,
        [connection, windowNumbers] { return shownTopLevels(connection, windowNumbers); });
}

bool compositorRunning(xcb_connection_t *c)
{
    if (!c || xcb_connection_has_error(c))
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, internAtom(c, "_NET_WM_CM_S0")), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

QFuture<bool> waitUntilOffScreen(const std::vector<quint32> &windowNumbers, double timeout)
{
    if (!X11Windows::qtConnection())
        return QtFuture::makeReadyFuture(true);
    // One deadline spans both stages. With a timeout of 1.0, a withdrawal after 900 ms leaves the
    // frame at most 100 ms, and one after 100 ms leaves it the full 250. An empty window list
    // passes the first stage at once and still waits for the frame.
    const QDeadlineTimer deadline(qint64(std::max(0.0, timeout) * 1000));
    // Never on the caller's thread, which may be the GUI's.
    return waitUntilWithdrawn(windowNumbers, timeout)
        .then(QtFuture::Launch::Async, [deadline](bool withdrawn) {
            // A compositing manager that never draws the probe costs this much, no more.
            const QDeadlineTimer frame(
                std::min<qint64>(deadline.remainingTime(), kCompositorFrameMs));
            return compositorFrameAfterNow(frame) && withdrawn;
        });
}

QFuture<bool> waitUntilGoneOnWayland(const std::vector<quint32> &windowNumbers, double timeout)
{
    const std::set<quint32> wanted(windowNumbers.begin(), windowNumbers.end());
    if (wanted.empty())
        return QtFuture::makeReadyFuture(true);
    if (!(timeout > 0))
        return QtFuture::makeReadyFuture(false);
    const QDeadlineTimer deadline(qint64(timeout * 1000));
    // The promise can only be moved, but the answer function is copied into several closures, so
    // they share it through a pointer.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    auto answer = [promise](bool gone) {
        promise->addResult(gone);
        promise->finish();
    };

    // Our windows are known on the GUI thread only: watch them there, every 20 ms.
    QMetaObject::invokeMethod(
        qApp,
        [wanted, deadline, answer] {
            auto *timer = new QTimer(qApp);
            auto check = [timer, wanted, deadline, answer] {
                // A stopped timer means the answer was given or is on its way; a further call must
                // not finish the promise twice.
                if (!timer->isActive())
                    return;
                if (deadline.hasExpired()) {
                    timer->stop();
                    timer->deleteLater();
                    answer(false);
                    return;
                }
                const std::vector<quint32> shown = shownOwnWindows();
                if (std::any_of(shown.begin(), shown.end(),
                        [&](quint32 window) { return wanted.count(window); }))
                    return;
                timer->stop();
                timer->deleteLater();
                wl_display *display = WaylandConnection::qtDisplay();
                if (!display) {
                    answer(true);
                    return;
                }
                // The unmaps were sent before this sync, so its answer comes after the
                // compositor has handled them.
                (void)QtConcurrent::run([display, deadline, answer] {
                    // The round trip can block, so it runs on a pool thread and keeps the GUI
                    // free, under the same deadline as the polling.
                    answer(WaylandConnection::roundTrip(display, deadline));
                });
            };
            QObject::connect(timer, &QTimer::timeout, timer, check);
            // The timer has to be running before the direct check, which returns at once for an
            // inactive one. The direct check spares windows that are already gone the first 20 ms.
            timer->start(kPollIntervalMs);
            check();
        },
        Qt::AutoConnection);
    return future;
}

} // namespace WindowTeardownVerifier
