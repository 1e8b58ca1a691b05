/*
 * Lists the visible windows of an X screen, bottom first, and marks our own windows with a
 * property that keeps them out of grabs. stackedWindows() describes the clients in the window
 * manager's stacking list and falls back to walking the root's children when that list is empty;
 * rootChildren() always takes the walk. Queries wait for their replies one by one, and since
 * windows can vanish in between, a missing reply means skipping the window or doing without that
 * detail, not an error.
 */
#include "Quillet/Platform/X11Windows.h"

#include <QGuiApplication>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they need free() and not
// delete.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// With onlyIfExists, a name no client has interned gives XCB_ATOM_NONE and creates nothing. The
// queries use that; setting the mark needs the atom and lets it be created.
xcb_atom_t internAtom(xcb_connection_t *c, const char *name, bool onlyIfExists)
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads a property of 32-bit values, window ids as well as cardinals. The result is empty when the
// property is absent, of another type or format, or the request fails.
std::vector<uint32_t> cardinalList(
    xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    std::vector<uint32_t> values;
    if (property == XCB_ATOM_NONE)
        return values;
    // The length is counted in 4-byte units, so up to 1,048,576 values are read.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, false, window, property, type, 0, 1u << 20), nullptr));
    if (!reply || reply->format != 32 || reply->type != type)
        return values;
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // The reply gives its length in bytes: 16 bytes are 4 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    values.assign(data, data + count);
    return values;
}

bool propertyPresent(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return false;
    // Asks for zero bytes of the value, as the reply's type alone tells: it is none when the
    // window lacks the property.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, false, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

// The child of the root that contains the window.
xcb_window_t topLevelOf(xcb_connection_t *c, xcb_window_t window, xcb_window_t root)
{
    // For a client inside a manager's frame, the first pass climbs to the frame and the second
    // finds the root as its parent and returns the frame. The limit bounds the number of round
    // trips.
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return window;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return window;
}

std::vector<X11Windows::WindowInfo> fromStackingList(xcb_connection_t *c, xcb_window_t root,
    const std::vector<uint32_t> &clients, xcb_atom_t noCapture)
{
    const xcb_atom_t frameExtents = internAtom(c, "_NET_FRAME_EXTENTS", true);
    std::vector<X11Windows::WindowInfo> windows;
    for (uint32_t client : clients) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, client), nullptr));
        // Viewable means mapped along with all its ancestors, so minimized windows that are
        // unmapped drop out here.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
        // The geometry reply places a window relative to its parent, which may be a frame, so the
        // origin is translated to root coordinates and only the size is taken from the geometry.
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, client, root, 0, 0), nullptr));
        if (!geometry || !origin)
            continue;
        QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        const auto extents = cardinalList(c, client, frameExtents, XCB_ATOM_CARDINAL);
        // A client at (110, 140) of 800 x 600 with extents 10, 10, 40, 10 becomes (100, 100) of
        // 820 x 650. Without the property the client's own rectangle stands.
        if (extents.size() == 4) // left, right, top, bottom
            rect.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        windows.push_back(
            { client, rect, propertyPresent(c, client, noCapture), topLevelOf(c, client, root) });
    }
    return windows;
}

std::vector<X11Windows::WindowInfo> fromQueryTree(
    xcb_connection_t *c, xcb_window_t root, xcb_atom_t noCapture)
{
    std::vector<X11Windows::WindowInfo> windows;
    // The server returns children in stacking order, bottom first, and the loop keeps that order.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t child = children[i];
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child), nullptr));
        // Input-only windows have no pixels, so they are left out even when mapped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, child), nullptr));
        if (!geometry)
            continue;
        // X measures the position to the border's outer corner but the size without the border: a
        // width of 100 with a border of 2 covers 104 pixels.
        const int border = geometry->border_width;
        QRect rect(
            geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
        // Without a stacking list a manager's frame may still hold the marked client one level
        // down.
        bool excluded = propertyPresent(c, child, noCapture);
        // Skipped when the atom does not exist, since no window can then be marked; the inner loop
        // stops at the first marked child.
        if (!excluded && noCapture != XCB_ATOM_NONE) {
            Reply<xcb_query_tree_reply_t> inner(
                xcb_query_tree_reply(c, xcb_query_tree(c, child), nullptr));
            if (inner) {
                const xcb_window_t *grandchildren = xcb_query_tree_children(inner.get());
                const int n = xcb_query_tree_children_length(inner.get());
                for (int j = 0; j < n && !excluded; ++j)
                    excluded = propertyPresent(c, grandchildren[j], noCapture);
            }
        }
        // A direct child of the root is its own top level.
        windows.push_back({ child, rect, excluded, child });
    }
    return windows;
}

} // namespace

namespace X11Windows {

xcb_connection_t *qtConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool setExcludedFromCapture(QWindow *window, bool excluded)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !window)
        return false;
    const auto id = xcb_window_t(window->winId());
    // Created if need be, since this may be the first use of the name on the server.
    const xcb_atom_t property = internAtom(c, kNoCaptureProperty, false);
    if (property == XCB_ATOM_NONE)
        return false;
    if (excluded) {
        const uint32_t one = 1;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_CARDINAL, 32, 1, &one);
    } else {
        // The queries test only for the property's presence, not its value, so unmarking has to
        // delete it; writing 0 would still exclude the window.
        xcb_delete_property(c, id, property);
    }
    // xcb buffers requests; without the flush the change could wait in the buffer while a grab is
    // taken.
    xcb_flush(c);
    return true;
}

std::vector<WindowInfo> stackedWindows(xcb_connection_t *connection, uint32_t root)
{
    if (!connection)
        return {};
    const xcb_atom_t noCapture = internAtom(connection, kNoCaptureProperty, true);
    const xcb_atom_t stacking = internAtom(connection, "_NET_CLIENT_LIST_STACKING", true);
    const auto clients = cardinalList(connection, root, stacking, XCB_ATOM_WINDOW);
    // An empty list covers a missing property, a failed request and a manager that lists no
    // clients; all of them lead to the walk.
    if (!clients.empty())
        return fromStackingList(connection, root, clients, noCapture);
    return fromQueryTree(connection, root, noCapture);
}

std::vector<WindowInfo> rootChildren(xcb_connection_t *connection, uint32_t root)
{
    if (!connection)
        return {};
    return fromQueryTree(connection, root, internAtom(connection, kNoCaptureProperty, true));
}

bool hasProperty(xcb_connection_t *connection, uint32_t window, const char *name)
{
    if (!connection)
        return false;
    // A name that was never interned gives no atom, and the answer is then false without asking
    // about the window.
    return propertyPresent(connection, window, internAtom(connection, name, true));
}

} // namespace X11Windows
