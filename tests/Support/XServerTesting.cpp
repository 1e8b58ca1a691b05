/*
 * Inspects the X server through short-lived xcb connections that are independent of Qt's. Each
 * query opens a Connection, sends its request, waits for the reply and closes again, with failures
 * turned into a null image or false. ForeignKeyboardGrab instead holds its connection open for its
 * whole life, because the server ties the grab to that client.
 */
#include "Support/XServerTesting.h"

#include <QProcess>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace XServerTesting {

namespace {

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

struct Connection
{
    Connection()
        : c(xcb_connect(nullptr, nullptr))
    { }
    // A connection in an error state must still be disconnected to release its memory.
    ~Connection() { xcb_disconnect(c); }
    bool ok() const { return c && !xcb_connection_has_error(c); }
    xcb_screen_t *screen() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }
    xcb_connection_t *c;
};

// Null when the connection fails or the window does not exist, so both predicates below answer
// false for a window that is gone.
Reply<xcb_get_window_attributes_reply_t> attributes(uint32_t window)
{
    Connection connection;
    if (!connection.ok())
        return nullptr;
    return Reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes_reply(
        connection.c, xcb_get_window_attributes(connection.c, window), nullptr));
}

} // namespace

QImage grabRoot(const QRect &rect)
{
    Connection connection;
    if (!connection.ok())
        return {};
    // This is the server's first screen, whatever screen number DISPLAY names.
    const xcb_screen_t *screen = connection.screen();
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return {};
    // The protocol carries 16-bit coordinates and sizes, so rect must fit them. A rectangle
    // reaching outside the root is refused by the server and comes back as a null reply.
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(connection.c,
        xcb_get_image(connection.c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(rect.x()),
            int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        nullptr));
    if (!image)
        return {};
    const int length = xcb_get_image_data_length(image.get());
    // The copy below reads four bytes per pixel, so 10 × 10 needs at least 400 bytes; a shorter
    // reply would be read past its end.
    if (length < rect.width() * rect.height() * 4)
        return {};
    // 24-bit depth is stored in 32 bits per pixel, blue first: QImage's RGB32 on little-endian.
    QImage result(rect.size(), QImage::Format_RGB32);
    const uint8_t *data = xcb_get_image_data(image.get());
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(result.scanLine(y), data + y * rect.width() * 4, size_t(rect.width()) * 4);
    return result;
}

bool isOverrideRedirect(uint32_t window)
{
    const auto reply = attributes(window);
    return reply && reply->override_redirect;
}

bool isViewable(uint32_t window)
{
    const auto reply = attributes(window);
    // Viewable means that the window and all its ancestors are mapped; a mapped child of an
    // unmapped parent does not count.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool setRootColor(const QString &color)
{
    QProcess process;
    process.start(QStringLiteral("xsetroot"), { QStringLiteral("-solid"), color });
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

ForeignKeyboardGrab::ForeignKeyboardGrab()
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (!m_connection || xcb_connection_has_error(m_connection))
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    // Keeps a window manager from intercepting the map request. The server then maps the window at
    // once, and since it handles requests in order, the window is viewable when the grab arrives,
    // as a grab requires.
    const uint32_t values[] = { 1 }; // override-redirect
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_connection, m_window);
    Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(m_connection,
        xcb_grab_keyboard(m_connection, false, m_window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
            XCB_GRAB_MODE_ASYNC),
        nullptr));
    // Stays false when another client already holds the keyboard.
    m_held = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

ForeignKeyboardGrab::~ForeignKeyboardGrab()
{
    // After a failed connect m_window is 0 and m_held is false, so only the connection itself is
    // released.
    if (!m_connection)
        return;
    if (m_held)
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    if (m_window)
        xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    xcb_disconnect(m_connection);
}

} // namespace XServerTesting
