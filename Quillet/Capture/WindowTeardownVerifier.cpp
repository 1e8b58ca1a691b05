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

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace {

constexpr int kPollIntervalMs = 20;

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
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, cookies[size_t(i)], nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            into.push_back(windows[i]);
    }
}

} // namespace

namespace WindowTeardownVerifier {

std::optional<std::vector<quint32>> onScreenWindows(xcb_connection_t *c)
{
    if (!c || xcb_connection_has_error(c))
        return std::nullopt;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return std::nullopt;
    const xcb_window_t root = screen->root;
    static const char stackingName[] = "_NET_CLIENT_LIST_STACKING";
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

QFuture<bool> waitUntilGone(
    const std::vector<quint32> &windowNumbers, double timeout, WindowLister lister)
{
    const std::set<quint32> wanted(windowNumbers.begin(), windowNumbers.end());
    const QDeadlineTimer deadline(qint64(std::max(0.0, timeout) * 1000));
    const bool noTime = !(timeout > 0);
    return QtConcurrent::run([wanted, deadline, noTime, lister = std::move(lister)] {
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
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            shown.push_back(window);
    }
    return shown;
}

QFuture<bool> waitUntilWithdrawn(const std::vector<quint32> &windowNumbers, double timeout)
{
    xcb_connection_t *connection = X11Windows::qtConnection();
    if (!connection)
        return QtFuture::makeReadyFuture(true);
    return waitUntilGone(windowNumbers, timeout,
        [connection, windowNumbers] { return shownTopLevels(connection, windowNumbers); });
}

QFuture<bool> waitUntilGoneOnWayland(const std::vector<quint32> &windowNumbers, double timeout)
{
    const std::set<quint32> wanted(windowNumbers.begin(), windowNumbers.end());
    if (wanted.empty())
        return QtFuture::makeReadyFuture(true);
    if (!(timeout > 0))
        return QtFuture::makeReadyFuture(false);
    const QDeadlineTimer deadline(qint64(timeout * 1000));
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
                    answer(WaylandConnection::roundTrip(display, deadline));
                });
            };
            QObject::connect(timer, &QTimer::timeout, timer, check);
            timer->start(kPollIntervalMs);
            check();
        },
        Qt::AutoConnection);
    return future;
}

} // namespace WindowTeardownVerifier
