#include "App/CaptureCoordinatorTesting.h"

#include "Quillet/App/MainWindowController.h"
#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Capture/RegionOverlayView.h"
#include "Quillet/Capture/RegionSelectorWindow.h"

#include "Capture/CaptureTesting.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XServerTesting.h"
#include "Support/XdotoolDriver.h"

#include <QMainWindow>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

// The region capture as a user meets it: the editor open over another program's window under
// openbox, with and without xcompmgr; the shortcut, the real overlay and the real editor window,
// xdotool's drag. The overlay's frozen picture must not show the editor, and the note must be
// those frozen pixels, not a later grab.

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// A connection of the test's own, as another program has.
class Client
{
public:
    Client()
        : m_c(xcb_connect(nullptr, nullptr))
    { }
    ~Client() { xcb_disconnect(m_c); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool ok() const { return m_c && !xcb_connection_has_error(m_c); }
    xcb_connection_t *c() const { return m_c; }
    const xcb_screen_t *screen() const { return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data; }
    // A round trip: everything sent before has been handled by the server.
    void sync() const
    {
        Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    xcb_atom_t atom(const char *name) const
    {
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, false, uint16_t(strlen(name)), name), nullptr));
        return atom ? atom->atom : XCB_ATOM_NONE;
    }
    bool selectionOwned(const char *name) const
    {
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, atom(name)), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

private:
    xcb_connection_t *m_c;
};

// Another program's window under everything, covering the screen with a picture the server
// itself repaints (its background), so what shows there never waits for a client.
class PatternWindow
{
public:
    explicit PatternWindow(QSize size)
        : m_size(size)
    {
        if (!m_client.ok())
            return;
        xcb_connection_t *c = m_client.c();
        m_window = xcb_generate_id(c);
        const uint32_t values[] = { m_client.screen()->black_pixel };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_client.screen()->root, 0, 0,
            uint16_t(size.width()), uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            m_client.screen()->root_visual, XCB_CW_BACK_PIXEL, values);
        // A desktop window: the window manager keeps it below every other, undecorated.
        const xcb_atom_t type = m_client.atom("_NET_WM_WINDOW_TYPE");
        const xcb_atom_t desktop = m_client.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, m_window, type, XCB_ATOM_ATOM, 32, 1, &desktop);
        m_client.sync();
    }
    // Mapped before the window manager starts, which then takes it in as it starts.
    bool map()
    {
        xcb_map_window(m_client.c(), m_window);
        m_client.sync();
        return viewable();
    }
    // True once the window manager has taken the window in and shows it.
    bool managed()
    {
        return waitUntil([this] { return viewable() && listedByWindowManager(); }, 10000);
    }
    ~PatternWindow()
    {
        if (!m_client.ok())
            return;
        xcb_destroy_window(m_client.c(), m_window);
        if (m_pixmap)
            xcb_free_pixmap(m_client.c(), m_pixmap);
        m_client.sync();
    }

    bool ok() const { return m_client.ok() && m_window; }

private:
    bool viewable() const
    {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_client.c(), xcb_get_window_attributes(m_client.c(), m_window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    bool listedByWindowManager() const
    {
        xcb_connection_t *c = m_client.c();
        Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(c,
            xcb_get_property(c, false, m_client.screen()->root, m_client.atom("_NET_CLIENT_LIST"),
                XCB_ATOM_WINDOW, 0, 1024),
            nullptr));
        if (!list || list->format != 32)
            return false;
        const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
        const int count = xcb_get_property_value_length(list.get()) / 4;
        return std::find(windows, windows + count, m_window) != windows + count;
    }

public:
    // Shows the picture and returns once the server has painted it.
    void show(const QImage &picture)
    {
        xcb_connection_t *c = m_client.c();
        const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, m_client.screen()->root_depth, pixmap, m_window,
            uint16_t(m_size.width()), uint16_t(m_size.height()));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        // In bands that stay under the request size limit.
        constexpr int kRows = 32;
        for (int y = 0; y < pixels.height(); y += kRows) {
            const int rows = std::min(kRows, pixels.height() - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(pixels.width()),
                uint16_t(rows), 0, int16_t(y), 0, m_client.screen()->root_depth,
                uint32_t(pixels.bytesPerLine() * rows), pixels.constScanLine(y));
        }
        xcb_free_gc(c, gc);
        const uint32_t values[] = { pixmap };
        xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXMAP, values);
        xcb_clear_area(c, 0, m_window, 0, 0, 0, 0);
        if (m_pixmap)
            xcb_free_pixmap(c, m_pixmap);
        m_pixmap = pixmap;
        m_client.sync();
    }

private:
    Client m_client;
    QSize m_size;
    xcb_window_t m_window = 0;
    xcb_pixmap_t m_pixmap = 0;
};

QImage noise(QSize size, quint32 seed)
{
    QImage picture(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return picture;
}

// The window that holds it: the window manager's frame.
uint32_t parentOf(uint32_t window)
{
    Client client;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(client.c(), xcb_query_tree(client.c(), window), nullptr));
    return tree ? tree->parent : 0;
}

// The 1 × 1 transparent window at the screen's corner by which a compositing manager's next frame
// is told.
bool probeShown()
{
    Client client;
    xcb_connection_t *c = client.c();
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, client.screen()->root), nullptr));
    if (!tree)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
        if (!geometry || geometry->depth != 32 || geometry->width != 1 || geometry->height != 1
            || geometry->x != 0 || geometry->y != 0)
            continue;
        if (XServerTesting::isViewable(children[i])
            && XServerTesting::isOverrideRedirect(children[i]))
            return true;
    }
    return false;
}

// How many pixels differ, with the first of them: enough to tell a stray window from a shift.
QString difference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("sizes differ");
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if ((a.pixel(x, y) & 0xffffff) != (e.pixel(x, y) & 0xffffff)) {
                if (!count)
                    first = QPoint(x, y);
                ++count;
            }
        }
    }
    return count ? QStringLiteral("%1 pixels differ, the first at %2,%3")
                       .arg(count)
                       .arg(first.x())
                       .arg(first.y())
                 : QString();
}

// A program on the test's display that lives as long as this, once the selection its readiness
// is known by has an owner.
class Helper
{
public:
    Helper(const QString &program, const QStringList &arguments, const char *readySelection)
        : m_readySelection(readySelection)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Helper()
    {
        resume();
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        // Gone once it no longer holds its selection.
        waitUntil([this] { return !m_client.selectionOwned(m_readySelection); }, 5000);
    }
    // Stops and resumes the program, as a window manager that is slow to answer.
    void pause() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_process.processId()), SIGCONT); }
    bool ready()
    {
        return m_process.waitForStarted(5000)
            && waitUntil([this] { return m_client.selectionOwned(m_readySelection); }, 10000);
    }

private:
    QProcess m_process;
    const char *m_readySelection;
    Client m_client;
};

// The real window controller, watched: each landing is kept, and the fade-in notes whether an
// overlay was still on the screen.
class WatchedEditor : public CaptureReceiver
{
public:
    WatchedEditor(MainWindowController &controller, CaptureCoordinator &coordinator)
        : m_controller(controller)
        , m_coordinator(coordinator)
    { }
    int issueLoadToken() override { return m_controller.issueLoadToken(); }
    bool isLoadTokenCurrent(int token) const override
    {
        return m_controller.isLoadTokenCurrent(token);
    }
    void prepareForCaptureLanding() override { m_controller.prepareForCaptureLanding(); }
    void hideForCapture() override { m_controller.hideForCapture(); }
    void showAfterCapture() override { m_controller.showAfterCapture(); }
    void fadeOutForCapture(std::function<void()> completion) override
    {
        m_controller.fadeOutForCapture(std::move(completion));
    }
    void fadeInAfterCapture() override
    {
        for (const quint32 overlay : m_coordinator.selection().overlayWindowNumbers())
            overlayShownAtFadeIn = overlayShownAtFadeIn || XServerTesting::isViewable(overlay);
        ++fadeIns;
        m_controller.fadeInAfterCapture();
    }
    void loadScreenshot(
        const ScreenshotImage &screenshot, std::optional<int> token, bool isCapture) override
    {
        landings.push_back(screenshot);
        m_controller.loadScreenshot(screenshot, token, isCapture);
    }

    std::vector<ScreenshotImage> landings;
    int fadeIns = 0;
    bool overlayShownAtFadeIn = false;

private:
    MainWindowController &m_controller;
    CaptureCoordinator &m_coordinator;
};

class FrozenRegionCapture : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(pattern.ok());
        CaptureService::setToolPath(CaptureTesting::toolPath());
        ASSERT_TRUE(pattern.map());
        windowManager = std::make_unique<Helper>(
            QStringLiteral("openbox"), QStringList { QStringLiteral("--sm-disable") }, "WM_S0");
        ASSERT_TRUE(windowManager->ready()) << "openbox did not take over the screen";
        ASSERT_TRUE(pattern.managed()) << "openbox did not take the other window in";
        if (GetParam()) {
            compositor = std::make_unique<Helper>(
                QStringLiteral("xcompmgr"), QStringList(), "_NET_WM_CM_S0");
            ASSERT_TRUE(compositor->ready()) << "xcompmgr did not start compositing";
        }
    }

    void TearDown() override
    {
        xdotool({ "keyup", "ctrl", "shift", "s" });
        coordinator.reset();
        compositor.reset();
        windowManager.reset();
        CaptureService::setToolPath(QString());
    }

    // The root's pixels, as another program reads them.
    static QImage screen(const QRect &rect) { return XServerTesting::grabRoot(rect); }

    TemporaryDefaults defaults;
    CaptureTesting::ScopedRuntimeDir runtime;
    QTemporaryDir sessions;
    CoordinatorLog log;
    const QSize screenSize = QGuiApplication::primaryScreen()->size();
    const QImage before = noise(screenSize, 7);
    const QImage after = noise(screenSize, 8);
    PatternWindow pattern { screenSize };
    std::unique_ptr<Helper> windowManager;
    std::unique_ptr<Helper> compositor;
    std::unique_ptr<CaptureCoordinator> coordinator;
};

} // namespace

TEST_P(FrozenRegionCapture, TheOverlayFreezesTheScreenWithoutTheEditorAndTheNoteIsThosePixels)
{
    pattern.show(before);
    coordinator = std::make_unique<CaptureCoordinator>();
    MainWindowController controller(coordinator.get(), sessions.path());
    WatchedEditor editor(controller, *coordinator);
    coordinator->attachMainWindow(&editor);
    QMainWindow *window = controller.window();
    window->setGeometry(400, 250, 900, 600);
    controller.showWindow();
    controller.loadScreenshot(FileLoader::blankCanvas(QSizeF(800, 500)), std::nullopt, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The editor is on the screen, framed by openbox, over the other program's window.
    const QRect editorFrame = window->frameGeometry();
    ASSERT_TRUE(waitUntil(
        [&] { return !difference(screen(editorFrame), before.copy(editorFrame)).isEmpty(); },
        10000));
    ASSERT_TRUE(waitUntil([&] {
        return difference(screen(QRect(0, 0, 200, 200)), before.copy(0, 0, 200, 200)).isEmpty();
    }));

    // The shortcut, pressed as the user does. The editor fades out and is hidden while the window
    // manager and the compositing manager are too busy to answer: the screens freeze only once
    // the frame is down and the compositing manager has drawn the screen without it.
    const uint32_t frame = parentOf(uint32_t(window->winId()));
    ASSERT_TRUE(XServerTesting::isViewable(frame));
    windowManager->pause();
    if (compositor)
        compositor->pause();
    ASSERT_TRUE(xdotool({ "key", "ctrl+shift+s" }));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 10000));
    EXPECT_TRUE(coordinator->selection().windows().isEmpty());
    windowManager->resume();
    if (compositor) {
        // The frame is down, but the stopped compositing manager still shows the editor: the
        // coordinator asks it for a frame (the transparent 1 × 1 probe it must draw) and waits.
        ASSERT_TRUE(waitUntil([&] { return !XServerTesting::isViewable(frame); }));
        ASSERT_TRUE(waitUntil(probeShown, 5000));
        EXPECT_TRUE(coordinator->selection().windows().isEmpty());
        compositor->resume();
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<RegionSelectorWindow *> overlays = coordinator->selection().windows();
            return !overlays.isEmpty() && overlays.first()->isVisible();
        },
        10000));
    EXPECT_FALSE(log.contains(
        QStringLiteral("selection: a hidden window is still on screen — freezing anyway")));
    auto *overlay = qobject_cast<RegionOverlayView *>(
        coordinator->selection().windows().first()->contentView());
    ASSERT_NE(overlay, nullptr);
    const QImage frozen = overlay->frozenScreen().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frozen.size(), screenSize);
    // Where the editor was, the frozen picture shows the program behind it; and so everywhere.
    EXPECT_EQ(difference(frozen.copy(editorFrame), before.copy(editorFrame)), QString());
    EXPECT_EQ(difference(frozen, before), QString());

    // The program behind draws something else while the user drags.
    pattern.show(after);
    const QRect dragged(editorFrame.center() - QPoint(350, 200), QSize(600, 400));
    ASSERT_TRUE(xdotool({ "mousemove", QString::number(dragged.left()),
        QString::number(dragged.top()), "mousedown", "1", "mousemove",
        QString::number(dragged.center().x()), QString::number(dragged.center().y()), "mousemove",
        QString::number(dragged.left() + dragged.width()),
        QString::number(dragged.top() + dragged.height()), "mouseup", "1" }));
    ASSERT_TRUE(waitUntil([&] { return !log.endLines().isEmpty(); }, 15000));
    EXPECT_EQ(log.endLines(), QStringList({ "1 region ok" }));

    // The note is the frozen rectangle, pixel for pixel: no later grab saw the new content.
    ASSERT_EQ(editor.landings.size(), 1u);
    const ScreenshotImage &note = editor.landings.back();
    EXPECT_EQ(note.backingScale, 1);
    ASSERT_TRUE(note.sourceRect);
    EXPECT_EQ(note.sourceRect->size(), QSizeF(dragged.size()));
    EXPECT_EQ(difference(note.image, frozen.copy(dragged)), QString());
    EXPECT_FALSE(difference(note.image, after.copy(dragged)).isEmpty());

    // The editor came back once, after the overlays had left the screen; the screen shows the
    // new content.
    EXPECT_EQ(editor.fadeIns, 1);
    EXPECT_FALSE(editor.overlayShownAtFadeIn);
    EXPECT_TRUE(waitUntil([&] { return window->isVisible() && window->windowOpacity() == 1.0; }));
    EXPECT_TRUE(waitUntil([&] {
        return difference(screen(QRect(0, 0, 200, 200)), after.copy(0, 0, 200, 200)).isEmpty();
    }));
    EXPECT_FALSE(coordinator->isCaptureInFlight());
}

INSTANTIATE_TEST_SUITE_P(Compositing, FrozenRegionCapture, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool> &info) {
        return info.param ? std::string("WithXcompmgr") : std::string("WithoutCompositor");
    });
