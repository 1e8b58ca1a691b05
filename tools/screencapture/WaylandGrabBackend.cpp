/*
 * Reads the screen on Wayland through the compositor's screen-copy protocol, or through the
 * desktop portal when that is not offered or not wanted. connect gathers the globals and output
 * geometry by round trips over one connection and settles the path once; displays then reports the
 * layout, and grabPoints builds a picture from the outputs its rectangle meets. Pixels come from
 * grabOutput, which copies a whole output into shared memory, or from the single portal picture
 * that grab crops. Both sources are kept after a success, so later grabs show the same moment.
 * Interactive selection asks the portal afresh.
 */
#include "WaylandGrabBackend.h"

#include "WaylandPortalScreenshot.h"

#include "wayland-screencopy-client-protocol.h"
#include "wayland-xdg-output-client-protocol.h"

#include <QPainter>

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct Output
{
    wl_output *output = nullptr;
    zxdg_output_v1 *xdgOutput = nullptr;
    QPoint position; // wl_output's idea, used when there is no xdg-output
    QSize modeSize; // pixels
    int scale = 1;
    // Position and size come in separate events. Until a size has come the rectangle is invalid,
    // which sends qtGeometry to the wl_output values.
    QRect logical; // from xdg-output
    bool transformed = false;
};

QRect roundedRect(double x, double y, double w, double h)
{
    const int left = int(std::lround(x)), top = int(std::lround(y));
    return QRect(left, top, int(std::lround(x + w)) - left, int(std::lround(y + h)) - top);
}

} // namespace

// Owns the connection and the objects bound on it. The registry listener holds a raw pointer to
// it, so it must keep its address when ownership passes from connect to the backend; the
// unique_ptr sees to that.
struct WaylandGrabBackend::State
{
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_shm *shm = nullptr;
    zwlr_screencopy_manager_v1 *screencopy = nullptr;
    uint32_t screencopyVersion = 0;
    zxdg_output_manager_v1 *xdgOutputManager = nullptr;
    std::vector<Output> outputs;
    Path path = Path::screencopy;
    QImage portalPicture;

    // Proxies go before the connection they belong to. Members may be null, as connect can give up
    // early and drop a half-filled state.
    ~State()
    {
        for (Output &o : outputs) {
            if (o.xdgOutput)
                zxdg_output_v1_destroy(o.xdgOutput);
            if (o.output)
                wl_output_destroy(o.output);
        }
        if (xdgOutputManager)
            zxdg_output_manager_v1_destroy(xdgOutputManager);
        if (screencopy)
            zwlr_screencopy_manager_v1_destroy(screencopy);
        if (shm)
            wl_shm_destroy(shm);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    // The displays as capture sees them, in the order outputs were announced.
    QRect qtGeometry(const Output &o) const
    {
        if (o.logical.isValid())
            return o.logical;
        // Without xdg-output the logical size follows from the mode and the integer scale.
        const QSize size = o.transformed ? o.modeSize.transposed() : o.modeSize;
        // A 3840x2160 mode at scale 2 gives 1920x1080, or 1080x1920 when turned. The lower bound
        // of 1 avoids dividing by zero.
        return QRect(o.position, size / std::max(1, o.scale));
    }
};

namespace {

// --- wl_output ---
void outputGeometry(void *data, wl_output *, int32_t x, int32_t y, int32_t, int32_t, int32_t,
    const char *, const char *, int32_t transform)
{
    auto *o = static_cast<Output *>(data);
    o->position = QPoint(x, y);
    // Odd values are the 90 and 270 degree turns, mirrored or not, which swap width and height.
    o->transformed = transform % 2 == 1;
}
void outputMode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    if (flags & WL_OUTPUT_MODE_CURRENT)
        static_cast<Output *>(data)->modeSize = QSize(width, height);
}
void outputDone(void *, wl_output *) { }
void outputScale(void *data, wl_output *, int32_t factor)
{
    static_cast<Output *>(data)->scale = factor;
}
void outputName(void *, wl_output *, const char *) { }
void outputDescription(void *, wl_output *, const char *) { }
const wl_output_listener outputListener
    = { outputGeometry, outputMode, outputDone, outputScale, outputName, outputDescription };

// --- xdg-output ---
void xdgPosition(void *data, zxdg_output_v1 *, int32_t x, int32_t y)
{
    static_cast<Output *>(data)->logical.moveTopLeft(QPoint(x, y));
}
void xdgSize(void *data, zxdg_output_v1 *, int32_t width, int32_t height)
{
    static_cast<Output *>(data)->logical.setSize(QSize(width, height));
}
void xdgDone(void *, zxdg_output_v1 *) { }
void xdgName(void *, zxdg_output_v1 *, const char *) { }
void xdgDescription(void *, zxdg_output_v1 *, const char *) { }
const zxdg_output_v1_listener xdgOutputListener
    = { xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription };

// --- registry ---
void registryGlobal(
    void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *state = static_cast<WaylandGrabBackend::State *>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        state->shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // No listener yet: push_back may move the outputs, and a listener would keep a pointer to
        // the old place. connect adds the listeners after these announcements have been handled.
        Output o;
        o.output = static_cast<wl_output *>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
        state->outputs.push_back(o);
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        // Kept because grabOutput must know whether to wait for buffer_done.
        state->screencopyVersion = std::min(version, 3u);
        state->screencopy = static_cast<zwlr_screencopy_manager_v1 *>(wl_registry_bind(
            registry, name, &zwlr_screencopy_manager_v1_interface, state->screencopyVersion));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        state->xdgOutputManager = static_cast<zxdg_output_manager_v1 *>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
    }
}
void registryRemove(void *, wl_registry *, uint32_t) { }
const wl_registry_listener registryListener = { registryGlobal, registryRemove };

// --- one screen-copy frame ---
struct Frame
{
    uint32_t format = 0, width = 0, height = 0, stride = 0;
    bool haveShmBuffer = false;
    bool bufferDone = false;
    bool yInverted = false;
    bool ready = false;
    bool failed = false;
};

void frameBuffer(void *data, zwlr_screencopy_frame_v1 *, uint32_t format, uint32_t width,
    uint32_t height, uint32_t stride)
{
    // Replaces the whole record, so every flag except haveShmBuffer starts false again.
    auto *f = static_cast<Frame *>(data);
    *f = Frame { format, width, height, stride, true, false, false, false, false };
}
void frameFlags(void *data, zwlr_screencopy_frame_v1 *, uint32_t flags)
{
    static_cast<Frame *>(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void frameReady(void *data, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t)
{
    static_cast<Frame *>(data)->ready = true;
}
void frameFailed(void *data, zwlr_screencopy_frame_v1 *)
{
    static_cast<Frame *>(data)->failed = true;
}
// Damage is reported only for copies that ask for it, and dma-buf offers are passed over since
// grabOutput supplies shared memory.
void frameDamage(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t, uint32_t) { }
void frameDmabuf(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t) { }
void frameBufferDone(void *data, zwlr_screencopy_frame_v1 *)
{
    static_cast<Frame *>(data)->bufferDone = true;
}
const zwlr_screencopy_frame_v1_listener frameListener = { frameBuffer, frameFlags, frameReady,
    frameFailed, frameDamage, frameDmabuf, frameBufferDone };

std::optional<QImage::Format> imageFormat(uint32_t shmFormat)
{
    // Wayland names formats by the bytes of a little-endian 32-bit word, as QImage's RGB32 does.
    switch (shmFormat) {
    // The alpha variants share the opaque format, so whatever the fourth byte holds is ignored.
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
        return QImage::Format_RGB32;
    // In memory this word is the bytes R, G, B, X, the order RGBX8888 uses on any machine.
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        return QImage::Format_RGBX8888;
    default:
        return std::nullopt;
    }
}

} // namespace

bool isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

WaylandGrabBackend::WaylandGrabBackend(std::unique_ptr<State> state)
    : m_state(std::move(state))
{ }

WaylandGrabBackend::~WaylandGrabBackend() = default;

std::unique_ptr<WaylandGrabBackend> WaylandGrabBackend::connect(QString *problem)
{
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(nullptr);
    if (!state->display) {
        *problem = QStringLiteral("cannot connect to the Wayland compositor %1")
                       .arg(qEnvironmentVariable("WAYLAND_DISPLAY"));
        return nullptr;
    }
    state->registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(state->registry, &registryListener, state.get());
    // Returns after the compositor has announced its current globals, so state->outputs is filled
    // before the listeners below take addresses in it.
    if (wl_display_roundtrip(state->display) < 0) {
        *problem = QStringLiteral("the Wayland compositor closed the connection");
        return nullptr;
    }
    for (Output &o : state->outputs) {
        wl_output_add_listener(o.output, &outputListener, &o);
        if (state->xdgOutputManager) {
            o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(state->xdgOutputManager, o.output);
            zxdg_output_v1_add_listener(o.xdgOutput, &xdgOutputListener, &o);
        }
    }
    // The geometry, mode, scale and xdg-output events are handled during these round trips;
    // displays and grabPoints read the values without waiting again.
    if (wl_display_roundtrip(state->display) < 0 || wl_display_roundtrip(state->display) < 0) {
        *problem = QStringLiteral("the Wayland compositor closed the connection");
        return nullptr;
    }
    if (state->outputs.empty()) {
        *problem = QStringLiteral("no display attached");
        return nullptr;
    }

    const bool portalOnly
        = qEnvironmentVariable("QUILLET_SCREENCAPTURE_WAYLAND_PATH") == QLatin1String("portal");
    // Screen copy needs wl_shm as well, since the pixels are handed over in a shared buffer. The
    // portal is only probed when this path is ruled out.
    if (state->screencopy && state->shm && !portalOnly) {
        state->path = Path::screencopy;
    } else if (WaylandPortalScreenshot::available()) {
        state->path = Path::portal;
    } else {
        *problem = QStringLiteral("this Wayland desktop offers neither screen copy nor the "
                                  "Screenshot portal");
        return nullptr;
    }
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<WaylandGrabBackend>(new WaylandGrabBackend(std::move(state)));
}

WaylandGrabBackend::Path WaylandGrabBackend::path() const
{
    return m_state->path;
}

QList<CaptureDisplay> WaylandGrabBackend::displays()
{
    // Wayland has no primary output; the one at the layout's origin plays that part, else the
    // top-left-most one.
    QList<QRect> geometries;
    QList<double> scales;
    for (const Output &o : m_state->outputs) {
        const QRect g = m_state->qtGeometry(o);
        const QSize pixels = o.transformed ? o.modeSize.transposed() : o.modeSize;
        geometries.append(g);
        // The measured ratio can be fractional, which the integer scale cannot: a 3840-pixel
        // output shown 2560 wide gives 1.5. The integer is used only when a width is missing.
        scales.append(g.width() > 0 && pixels.width() > 0 ? double(pixels.width()) / g.width()
                                                          : double(o.scale));
    }
    int primary = 0;
    for (int i = 1; i < geometries.size(); ++i) {
        const QPoint a = geometries[i].topLeft(), b = geometries[primary].topLeft();
        // Pairs compare y first: an output at (500, 0) wins over one at (0, 100).
        if (std::make_pair(a.y(), a.x()) < std::make_pair(b.y(), b.x()))
            primary = i;
    }
    for (int i = 0; i < geometries.size(); ++i) {
        if (geometries[i].topLeft() == QPoint(0, 0)) {
            primary = i;
            break;
        }
    }
    QList<CaptureDisplay> result;
    const QRect primaryGeometry = geometries[primary];
    for (int k = 0; k < geometries.size(); ++k) {
        // Moves the primary to the front and keeps the others in order: with primary 2 of four, k
        // 0, 1, 2, 3 picks 2, 0, 1, 3. The result's indices can therefore differ from those of
        // m_state->outputs, which grabOutput takes.
        const int i = k == 0 ? primary : (k <= primary ? k - 1 : k);
        CaptureDisplay d;
        d.geometry = geometries[i];
        d.backingScale = scales[i];
        d.frame = CaptureDisplays::globalFromQt(QRectF(d.geometry), primaryGeometry);
        result.append(d);
    }
    return result;
}

QList<QRect> WaylandGrabBackend::windowRects()
{
    return {};
}

QImage WaylandGrabBackend::grabOutput(int index, QString *problem)
{
    // A kept picture makes several rectangles on one output show the same moment and costs only
    // one copy.
    if (const auto cached = m_outputPictures.constFind(index); cached != m_outputPictures.cend())
        return *cached;
    State &s = *m_state;
    Frame frame;
    // The 0 leaves the pointer out of the picture. The listener writes to the local frame, so the
    // handle is destroyed on every way out.
    zwlr_screencopy_frame_v1 *handle
        = zwlr_screencopy_manager_v1_capture_output(s.screencopy, 0, s.outputs[index].output);
    zwlr_screencopy_frame_v1_add_listener(handle, &frameListener, &frame);
    // Version 3 lists every buffer type before buffer_done; earlier ones send only shm.
    while (
        !frame.failed && !(frame.haveShmBuffer && (s.screencopyVersion < 3 || frame.bufferDone))) {
        // Blocks until events come and runs the callbacks above; a negative result means the
        // connection is gone, and no further event would end the loop.
        if (wl_display_dispatch(s.display) < 0) {
            frame.failed = true;
            break;
        }
    }
    const auto format = imageFormat(frame.format);
    // The accepted formats use four bytes a pixel, so a shorter row could not hold the width and
    // QImage would read beyond it.
    if (frame.failed || !format || frame.width == 0 || frame.height == 0
        || frame.stride < frame.width * 4) {
        zwlr_screencopy_frame_v1_destroy(handle);
        *problem = frame.failed ? QStringLiteral("the compositor refused to copy the screen")
                                : QStringLiteral("the compositor offers an unknown pixel format");
        return {};
    }

    const size_t size = size_t(frame.stride) * frame.height;
    const int fd = ::memfd_create("quillet-screencopy", MFD_CLOEXEC);
    void *memory = MAP_FAILED;
    if (fd >= 0 && ::ftruncate(fd, off_t(size)) == 0)
        memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // memory keeps this value when any of the three calls fails, so one check covers them all.
    if (memory == MAP_FAILED) {
        if (fd >= 0)
            ::close(fd);
        zwlr_screencopy_frame_v1_destroy(handle);
        *problem = QStringLiteral("cannot make a buffer for the screen copy");
        return {};
    }
    wl_shm_pool *pool = wl_shm_create_pool(s.shm, fd, int32_t(size));
    wl_buffer *buffer = wl_shm_pool_create_buffer(
        pool, 0, int32_t(frame.width), int32_t(frame.height), int32_t(frame.stride), frame.format);
    // The buffer keeps the pool's memory alive on the compositor's side, so the pool and the
    // descriptor can go at once; the mapping stays, as the pixels are read through it.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    zwlr_screencopy_frame_v1_copy(handle, buffer);
    // The pixels are complete only once ready has come, so nothing is read from memory before
    // that.
    while (!frame.ready && !frame.failed) {
        if (wl_display_dispatch(s.display) < 0)
            frame.failed = true;
    }
    QImage picture;
    if (frame.ready) {
        // A deep copy: the buffer is unmapped below, and converting to the same format shares.
        const QImage view(static_cast<const uchar *>(memory), int(frame.width), int(frame.height),
            int(frame.stride), *format);
        picture = *format == QImage::Format_RGB32 ? view.copy()
                                                  : view.convertToFormat(QImage::Format_RGB32);
        // Rows came bottom first; flip them so that row 0 is the top.
        if (frame.yInverted)
            picture = picture.mirrored(false, true);
    } else {
        *problem = QStringLiteral("the compositor failed to copy the screen");
    }
    wl_buffer_destroy(buffer);
    zwlr_screencopy_frame_v1_destroy(handle);
    ::munmap(memory, size);
    // Only a success is kept, so a failed output is asked again on the next call.
    if (!picture.isNull())
        m_outputPictures.insert(index, picture);
    return picture;
}

bool WaylandGrabBackend::takePortalPicture(QString *problem)
{
    // The portal's picture of the whole desktop, asked for once per run.
    if (m_state->portalPicture.isNull()) {
        WaylandPortalScreenshot::Answer answer = WaylandPortalScreenshot::take(false);
        if (answer.outcome != WaylandPortalScreenshot::Outcome::taken) {
            *problem = answer.problem.isEmpty()
                ? QStringLiteral("the Screenshot portal gave no picture")
                : answer.problem;
            return false;
        }
        m_state->portalPicture = answer.picture.convertToFormat(QImage::Format_RGB32);
    }
    return true;
}

QImage WaylandGrabBackend::grab(const QRect &devicePixels, bool, QString *problem)
{
    if (!takePortalPicture(problem))
        return {};
    const QRect inside = devicePixels.intersected(m_state->portalPicture.rect());
    // QImage::copy would quietly fill the part outside the picture, so a rectangle that sticks out
    // is refused instead.
    if (inside != devicePixels) {
        *problem = QStringLiteral("the portal's picture does not cover the outputs");
        return {};
    }
    return m_state->portalPicture.copy(devicePixels);
}

QImage WaylandGrabBackend::grabPoints(
    const QRectF &qtRect, const QList<CaptureDisplay> &displays, bool, QString *problem)
{
    // Written as negated comparisons so that a NaN size is refused too.
    if (displays.isEmpty() || !(qtRect.width() > 0) || !(qtRect.height() > 0))
        return {};
    // The finest scale among the outputs the rectangle meets, so that a rectangle on a HiDPI
    // output keeps all of its pixels whatever the primary output's scale.
    double scale = 0;
    for (const CaptureDisplay &d : displays) {
        if (qtRect.intersects(QRectF(d.geometry)))
            scale = std::max(scale, d.backingScale);
    }
    // The rectangle meets none of the displays; the first one's scale still gives the picture a
    // size.
    if (!(scale > 0))
        scale = displays.first().backingScale;
    // A rectangle 100 points wide across outputs of scale 1 and 2 becomes 200 pixels wide.
    const QSize outputSize(
        int(std::lround(qtRect.width() * scale)), int(std::lround(qtRect.height() * scale)));

    // Each output's pixels start at its own origin. With the portal, one picture holds the
    // whole layout at one scale, its origin at the layout's top-left.
    QRect layout;
    for (const CaptureDisplay &d : displays)
        layout |= d.geometry;

    QImage output(outputSize, QImage::Format_RGB32);
    // Gaps between outputs inside the rectangle are not painted and stay black.
    output.fill(Qt::black);
    QPainter painter(&output);
    bool any = false;
    for (int i = 0; i < int(m_state->outputs.size()); ++i) {
        const QRect screen = m_state->qtGeometry(m_state->outputs[i]);
        const QRectF overlap = qtRect.intersected(QRectF(screen));
        if (overlap.width() <= 0 || overlap.height() <= 0)
            continue;
        const QRect target = roundedRect((overlap.x() - qtRect.x()) * scale,
            (overlap.y() - qtRect.y()) * scale, overlap.width() * scale, overlap.height() * scale);
        QImage pixels;
        if (m_state->path == Path::screencopy) {
            const QImage whole = grabOutput(i, problem);
            if (whole.isNull())
                return {};
            // Measured from the copied picture: 3840 pixels over 2560 points gives 1.5, so an
            // overlap starting 100 points in is read from pixel 150.
            const double s = double(whole.width()) / screen.width();
            pixels = whole.copy(roundedRect((overlap.x() - screen.x()) * s,
                (overlap.y() - screen.y()) * s, overlap.width() * s, overlap.height() * s));
        } else {
            if (!takePortalPicture(problem))
                return {};
            // One factor serves the whole layout: a 5760-pixel picture over 3840 points gives 1.5
            // on each output, whatever its own scale.
            const double s = double(m_state->portalPicture.width()) / layout.width();
            pixels
                = grab(roundedRect((overlap.x() - layout.x()) * s, (overlap.y() - layout.y()) * s,
                           overlap.width() * s, overlap.height() * s),
                    false, problem);
            if (pixels.isNull())
                return {};
        }
        // Outputs coarser than the chosen scale are enlarged: 50 points at scale 1 arrive as 50
        // pixels and are drawn as 100 when the scale is 2. Rounding may also leave a size one
        // pixel off.
        if (pixels.size() != target.size())
            pixels = pixels.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(target.topLeft(), pixels);
        any = true;
    }
    painter.end();
    if (!any) {
        *problem = QStringLiteral("the rectangle lies on no display");
        return {};
    }
    return output;
}

GrabBackend::Selection WaylandGrabBackend::selectInteractively(bool, QString *problem)
{
    // The desktop's own selector; it decides between a region and a window itself.
    WaylandPortalScreenshot::Answer answer = WaylandPortalScreenshot::take(true);
    // A cancel leaves problem untouched, so only a failure carries a text. The picture is passed
    // on as it came and is not stored for grab.
    Selection selection;
    switch (answer.outcome) {
    case WaylandPortalScreenshot::Outcome::taken:
        selection.outcome = SelectionOutcome::chosen;
        selection.picture = answer.picture;
        break;
    case WaylandPortalScreenshot::Outcome::cancelled:
        selection.outcome = SelectionOutcome::cancelled;
        break;
    case WaylandPortalScreenshot::Outcome::failed:
        selection.outcome = SelectionOutcome::failed;
        *problem = answer.problem;
        break;
    }
    return selection;
}
