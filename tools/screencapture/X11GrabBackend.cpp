/*
 * Reads rectangles of the X root window into images and, on request, empties the shapes of marked
 * windows around the read so that what lies beneath shows. The factory at the end checks the
 * display and builds the backend on Qt's own connection, so the application object has to exist
 * first. A grab without marked windows is a single read; otherwise it hides, waits for the screen
 * to settle, reads and restores, in that order. The root's size and the presence of the shape
 * extension are looked up once, at construction.
 */
#include "X11GrabBackend.h"

#include "AtomicOutput.h"

#include "Quillet/Platform/X11Windows.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
// xcb hands out replies allocated with malloc and leaves them to the caller, so they need free
// rather than delete.
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// A marked window's bounding shape, taken away for a grab and put back afterwards.
struct HiddenWindow
{
    xcb_window_t window = 0;
    bool wasShaped = false;
    std::vector<xcb_rectangle_t> rectangles;
    int16_t x = 0, y = 0;
};

// The old shape must be read before it is replaced, since the server keeps no copy for restore to
// fetch.
HiddenWindow hide(xcb_connection_t *c, xcb_window_t window)
{
    HiddenWindow hidden { window, false, {}, 0, 0 };
    Reply<xcb_shape_query_extents_reply_t> extents(
        xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr));
    if (extents && extents->bounding_shaped) {
        hidden.wasShaped = true;
        Reply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(
            c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr));
        if (shape) {
            const xcb_rectangle_t *r = xcb_shape_get_rectangles_rectangles(shape.get());
            hidden.rectangles.assign(
                r, r + xcb_shape_get_rectangles_rectangles_length(shape.get()));
        }
    }
    // Setting zero rectangles makes the bounding region empty: the window stays mapped but covers
    // no pixel.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
        window, 0, 0, 0, nullptr);
    return hidden;
}

void restore(xcb_connection_t *c, const HiddenWindow &hidden)
{
    if (hidden.wasShaped)
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
            hidden.window, 0, 0, uint32_t(hidden.rectangles.size()), hidden.rectangles.data());
    else
        xcb_shape_mask(
            c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, hidden.window, 0, 0, XCB_PIXMAP_NONE);
}

// The focus itself is of no interest. The server handles a connection's requests in order, so once
// this reply arrives every earlier request has been carried out.
void sync(xcb_connection_t *c)
{
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

X11GrabBackend::X11GrabBackend(xcb_connection_t *connection, uint32_t root)
    : m_connection(connection)
    , m_root(root)
{
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr));
    if (geometry)
        m_rootRect = QRect(0, 0, geometry->width, geometry->height);
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
    m_shapeAvailable = shape && shape->present;
}

QImage X11GrabBackend::grabRoot(const QRect &devicePixels, QString *problem)
{
    // Parts outside the root cannot be read (the request would fail) and stay black.
    const QRect readable = devicePixels.intersected(m_rootRect);
    QImage result(devicePixels.size(), QImage::Format_RGB32);
    // The image starts uninitialised, so it is filled unless the copy below overwrites every
    // pixel.
    if (readable != devicePixels)
        result.fill(Qt::black);
    if (readable.isEmpty())
        return result;

    xcb_generic_error_t *error = nullptr;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(readable.x()),
            int16_t(readable.y()), uint16_t(readable.width()), uint16_t(readable.height()), ~0u),
        &error));
    if (!image) {
        *problem = QStringLiteral("the X server refused the grab (error %1)")
                       .arg(error ? error->error_code : 0);
        std::free(error);
        return {};
    }
    const int bytes = xcb_get_image_data_length(image.get());
    // Four bytes per pixel: a 100 by 50 area needs a stride of 400 and at least 20000 bytes.
    const int stride = readable.width() * 4;
    if (image->depth < 24 || bytes < stride * readable.height()) {
        *problem = QStringLiteral("unsupported screen format (depth %1)").arg(image->depth);
        return {};
    }
    // 24- and 32-bit TrueColor roots hold 32-bit pixels, blue in the lowest byte, as RGB32 does.
    const uchar *data = xcb_get_image_data(image.get());
    if (readable == devicePixels && result.bytesPerLine() == stride) {
        std::memcpy(result.bits(), data, size_t(stride) * size_t(readable.height()));
    } else {
        // With a request at x = -10, 100 wide, the readable part starts at 0: the offset is 10, so
        // each row's 360 bytes land 40 bytes into the scan line.
        const QPoint offset = readable.topLeft() - devicePixels.topLeft();
        for (int row = 0; row < readable.height(); ++row)
            std::memcpy(result.scanLine(offset.y() + row) + offset.x() * 4, data + row * stride,
                size_t(stride));
    }
    return result;
}

QImage X11GrabBackend::grab(const QRect &devicePixels, bool leaveOutMarked, QString *problem)
{
    if (!leaveOutMarked || !m_shapeAvailable)
        return grabRoot(devicePixels, problem);

    std::vector<xcb_window_t> marked;
    QRect markedArea;
    // A window manager's stacking list leaves out the override-redirect windows (the countdown,
    // the scrolling frame's ring); the root's own children hold every window on screen.
    for (const auto &window : X11Windows::rootChildren(m_connection, m_root)) {
        if (window.excludedFromCapture && window.geometry.intersects(devicePixels)) {
            marked.push_back(window.topLevel);
            // Only this union is polled below, which keeps the repeated reads smaller than the
            // full grab where possible.
            markedArea |= window.geometry.intersected(devicePixels);
        }
    }
    if (marked.empty())
        return grabRoot(devicePixels, problem);

    // A termination signal waits until the windows are back.
    AtomicOutput::SignalBlock block;
    std::vector<HiddenWindow> hidden;
    for (xcb_window_t window : marked)
        hidden.push_back(hide(m_connection, window));
    xcb_flush(m_connection);
    sync(m_connection);

    // The windows beneath repaint on their own time: wait until the uncovered area settles.
    QElapsedTimer clock;
    clock.start();
    QImage previous;
    QString ignored;
    // Two successive equal reads end the wait, but not before 60 ms, so a window that has not
    // begun to repaint is not taken for settled. With reads near 25, 50 and 75 ms, the third is
    // the first that can stop it. An area that keeps changing, such as a video, is grabbed after
    // about 600 ms.
    while (clock.elapsed() < 600) {
        QThread::msleep(25);
        QImage area = grabRoot(markedArea, &ignored);
        if (clock.elapsed() >= 60 && !area.isNull() && area == previous)
            break;
        previous = std::move(area);
    }
    // A failed read must not return early here, because the windows still have to be restored.
    QImage result = grabRoot(devicePixels, problem);

    for (const HiddenWindow &window : hidden)
        restore(m_connection, window);
    xcb_flush(m_connection);
    // Waits for the server to apply the shapes while signals are still blocked.
    sync(m_connection);
    return result;
}

QList<QRect> X11GrabBackend::windowRects()
{
    QList<QRect> rects;
    for (const auto &window : X11Windows::stackedWindows(m_connection, m_root))
        rects.append(window.geometry);
    return rects;
}

std::unique_ptr<GrabBackend> GrabBackend::create(QString *problem)
{
    xcb_connection_t *connection = X11Windows::qtConnection();
    if (!connection) {
        *problem
            = QStringLiteral("no X11 display (platform %1)").arg(QGuiApplication::platformName());
        return nullptr;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) {
        *problem = QStringLiteral("the X server reports no screen");
        return nullptr;
    }
    // grabRoot copies pixel bytes without swapping them, so another byte order would mix up the
    // channels.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        *problem = QStringLiteral("unsupported X image byte order");
        return nullptr;
    }
    return std::make_unique<X11GrabBackend>(connection, screen->root);
}
