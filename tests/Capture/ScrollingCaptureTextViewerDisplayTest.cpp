/*
 * Runs a scrolling capture against a separate viewer process and compares the stitched picture
 * with the page that viewer renders itself. The fixture brings up a window manager and, for half
 * the parameters, a compositor; a private xcb connection checks that the display is free and that
 * the manager has announced itself. The test then starts the viewer, drags a frame with xdotool,
 * scrolls in bursts and waits for the stitcher to catch up after each one. The viewer reports its
 * geometry and scroll position as text lines, and those numbers give the expected scroll value and
 * the crop of the rendered page.
 */
#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Capture/ScrollControllerPanel.h"
#include "Quillet/Capture/ScrollFrameRing.h"
#include "Quillet/Capture/ScrollFrameView.h"
#include "Quillet/Capture/ScrollOverlayWindow.h"
#include "Quillet/Capture/ScrollingCaptureCoordinator.h"

#include "Support/ScrollDocument.h"
#include "Support/X11Desktop.h"
#include "Support/XdotoolDriver.h"

#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// The scrolling capture of a real application's page under a real window manager, with and
// without a compositor: a text viewer of numbered lines that look alike, scrolled with the wheel
// through the frame, must come out as exactly the page's rows, with nothing of ours in them.

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they have to go back through
// free and not delete.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The X server as another client sees it.
class XView
{
public:
    // A null display name makes xcb read DISPLAY. A failed connection is not reported here, so
    // ok() has to be asked before any other method is used.
    XView()
        : m_c(xcb_connect(nullptr, nullptr))
    { }
    ~XView() { xcb_disconnect(m_c); }
    bool ok() const { return m_c && !xcb_connection_has_error(m_c); }

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root; }

    // The 0 asks the server to create the atom when the name is new, so a name nobody has used
    // still gives a valid atom; XCB_ATOM_NONE comes back only when the request fails.
    xcb_atom_t atom(const char *name) const
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // XCB_WINDOW_NONE stands both for a selection without an owner and for a failed request, which
    // is why SetUp checks the connection first.
    xcb_window_t selectionOwner(const char *selection) const
    {
        Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            m_c, xcb_get_selection_owner(m_c, atom(selection)), nullptr));
        return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    }

    // Reads a single 32-bit unit of type WINDOW. A property that is missing, empty or of another
    // type yields a value shorter than 4 bytes and so counts as no window.
    xcb_window_t windowProperty(xcb_window_t window, const char *name) const
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, atom(name), XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) < 4)
            return XCB_WINDOW_NONE;
        return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    }

    // A window manager that follows the EWMH: the root names its check window, which names
    // itself.
    bool windowManagerReady() const
    {
        // Asking the named window as well rules out a property left on the root by a manager that
        // has gone: its check window no longer exists, so the second read gives no window.
        const xcb_window_t check = windowProperty(root(), "_NET_SUPPORTING_WM_CHECK");
        return check != XCB_WINDOW_NONE
            && windowProperty(check, "_NET_SUPPORTING_WM_CHECK") == check;
    }

private:
    xcb_connection_t *m_c;
};

// The viewer of tests/Support/ScrollTextViewer, talking line by line.
class TextViewer
{
public:
    explicit TextViewer(const QRect &geometry)
    {
        // The viewer inherits this process's environment with two changes: leak detection is
        // turned off in it, and it chooses its Qt platform without the override that may be set
        // for the tests.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // One signal can bring several lines or only part of one. The loop takes the complete
        // lines, and a partial one stays buffered until its newline arrives.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        });
        m_process.start(QStringLiteral(QUILLET_BUILD_DIR "/tests/quillet_scroll_text_viewer"),
            { QString::number(geometry.x()), QString::number(geometry.y()),
                QString::number(geometry.width()), QString::number(geometry.height()) });
    }
    // Asks the viewer to quit and gives it five seconds before killing it, so a hung viewer cannot
    // block the run.
    ~TextViewer()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    // The last line starting with the word, without it; none before one came.
    std::optional<QString> last(const QString &word) const
    {
        // Searching from the end makes the newest report win. The space after the word keeps
        // longer words out: "scroll 120" answers "scroll" with "120", while "scrolled 120" would
        // not match.
        for (qsizetype i = m_lines.size() - 1; i >= 0; --i)
            if (m_lines[i].startsWith(word + QLatin1Char(' ')))
                return m_lines[i].mid(word.size() + 1);
        return std::nullopt;
    }

    struct Ready
    {
        QRect viewport; // on the X screen
        int notch; // pixels per wheel notch
        int maximum; // the largest scroll position
    };

    // Waits up to ten seconds for the line "ready x y width height notch maximum". A timeout and a
    // line without exactly six fields both give no value.
    std::optional<Ready> ready() const
    {
        if (!waitUntil([&] { return last(QStringLiteral("ready")).has_value(); }, 10000))
            return std::nullopt;
        const QStringList n = last(QStringLiteral("ready"))->split(QLatin1Char(' '));
        if (n.size() != 6)
            return std::nullopt;
        return Ready { QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()), n[4].toInt(),
            n[5].toInt() };
    }

    // The newest position reported, or 0 while the viewer has not reported any scrolling.
    int scrollValue() const
    {
        const auto value = last(QStringLiteral("scroll"));
        return value ? value->toInt() : 0;
    }

    // The whole page as the viewport paints it.
    QImage render(const QString &path)
    {
        // The answer repeats the path, and old lines stay in the list, so each call needs a path
        // of its own to wait for its own picture. A timeout gives a null image.
        m_process.write(("render " + path + "\n").toUtf8());
        const QString answer = QStringLiteral("rendered ") + path;
        if (!waitUntil([&] { return m_lines.contains(answer); }, 20000))
            return {};
        return QImage(path);
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

QString number(double value)
{
    return QString::number(qRound(value));
}

struct Desktop
{
    bool compositor;
    int notches; // wheel notches per burst, one grab after each
    int bursts;
};

// GoogleTest finds this by its name and uses it to describe the parameter in its messages.
void PrintTo(const Desktop &desktop, std::ostream *out)
{
    *out << (desktop.compositor ? "xcompmgr, " : "no compositor, ") << desktop.bursts << " x "
         << desktop.notches << " notches";
}

// Test names may hold only letters, digits and underscores and must differ within the suite.
// Desktop { true, 3, 20 } becomes "WithCompositor_3NotchesPerGrab"; the burst count is left out,
// so two entries may not differ in that alone.
std::string desktopName(const ::testing::TestParamInfo<Desktop> &info)
{
    return std::string(info.param.compositor ? "WithCompositor" : "WithoutCompositor") + "_"
        + std::to_string(info.param.notches) + "NotchesPerGrab";
}

class ScrollingCaptureOfATextViewer : public ::testing::TestWithParam<Desktop>
{
protected:
    void SetUp() override
    {
        CaptureService::setToolPath(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-screencapture"));
        ASSERT_TRUE(x.ok());
        // A window manager owns WM_S0 on the first screen. This has to be checked before the
        // fixture starts its own, which would then be the owner.
        ASSERT_EQ(x.selectionOwner("WM_S0"), XCB_WINDOW_NONE)
            << "another window manager runs on this display";
        windowManager = std::make_unique<X11Desktop::WindowManager>();
        ASSERT_TRUE(windowManager->ready()) << "openbox is in scripts/packages.txt";
        ASSERT_TRUE(waitUntil([&] { return x.windowManagerReady(); }, 10000));
        if (GetParam().compositor) {
            compositor = std::make_unique<X11Desktop::Compositor>();
            ASSERT_TRUE(compositor->ready()) << "xcompmgr is in scripts/packages.txt";
        }
        ASSERT_TRUE(folder.isValid());
    }

    // GoogleTest calls this even when SetUp stopped at a failed assertion, so some of the pointers
    // may still be null; reset() does nothing then. The viewer goes first, while its window
    // manager still runs.
    void TearDown() override
    {
        viewer.reset();
        // Each waits until its program has let go of the screen.
        compositor.reset();
        windowManager.reset();
        CaptureService::setToolPath(QString());
    }

    // Counts no stitched picture as 0 rows, so waiting for a height simply goes on until there is
    // one.
    int stitchedHeight() const
    {
        const auto stitched = coordinator.stitcher().stitched();
        return stitched ? stitched->height() : 0;
    }

    XView x;
    std::unique_ptr<X11Desktop::WindowManager> windowManager;
    std::unique_ptr<X11Desktop::Compositor> compositor;
    std::unique_ptr<TextViewer> viewer;
    QTemporaryDir folder;
    ScrollingCaptureCoordinator coordinator;
};

} // namespace

// The viewer sits where the panel first appears, so the frame covers the panel's place: the panel
// has to move out of the frame as the capture starts.
TEST_P(ScrollingCaptureOfATextViewer, StitchesExactlyThePageRowsItScrolledThrough)
{
    const Desktop desktop = GetParam();
    viewer = std::make_unique<TextViewer>(QRect(1300, 60, 580, 720));
    const std::optional<TextViewer::Ready> ready = viewer->ready();
    ASSERT_TRUE(ready);
    const QRect viewport = ready->viewport;
    ASSERT_GT(ready->notch, 0);

    ASSERT_TRUE(xdotool({ "mousemove", "900", "500" }));
    std::optional<ScreenshotImage> result;
    int completions = 0;
    coordinator.begin([&](std::optional<ScreenshotImage> image) {
        ++completions;
        result = std::move(image);
    });
    ASSERT_TRUE(coordinator.isActive());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(coordinator.overlayWindow()));

    const QRect frame(viewport.x() + 12, viewport.y() + 30, 480, 420);
    // A precondition of the scenario: without this overlap the later check that the panel is clear
    // of the frame would prove nothing.
    ASSERT_TRUE(coordinator.controller()->geometry().intersects(frame));
    // The drag ends at left + width because QRect::right() is one less; with right() the 480-point
    // frame would come out 479 wide.
    ASSERT_TRUE(xdotool({ "mousemove", number(frame.left()), number(frame.top()), "mousedown", "1",
        "mousemove", number(frame.center().x()), number(frame.center().y()), "mousemove",
        number(frame.left() + frame.width()), number(frame.top() + frame.height()), "mouseup",
        "1" }));
    ASSERT_TRUE(waitUntil([&] { return coordinator.frameView()->hasFrame(); }));
    ASSERT_EQ(coordinator.frameView()->frameRect(), QRectF(frame));
    ASSERT_TRUE(xdotool({ "key", "Return" }));
    ASSERT_TRUE(waitUntil([&] { return coordinator.isCapturing(); }));
    // Nothing of ours over the grabbed rectangle.
    EXPECT_FALSE(coordinator.overlayWindow()->isVisible());
    EXPECT_FALSE(coordinator.controller()->geometry().intersects(frame));
    ASSERT_TRUE(coordinator.ring());
    for (const QWidget *window : coordinator.ring()->windows())
        EXPECT_FALSE(window->geometry().intersects(frame));
    ASSERT_TRUE(waitUntil([&] { return coordinator.stitcher().frameCount() == 1; }, 10000));
    ASSERT_EQ(stitchedHeight(), frame.height());

    // Each burst of notches, then the grab that shows where it ended.
    int value = 0;
    for (int burst = 0; burst < desktop.bursts; ++burst) {
        SCOPED_TRACE(testing::Message() << "burst " << burst);
        // The last notches may run into the end of the page, so the target stops at the largest
        // scroll position.
        const int expected = std::min(ready->maximum, value + desktop.notches * ready->notch);
        // Button 5 is one wheel notch down.
        ASSERT_TRUE(xdotool({ "mousemove", number(frame.center().x()), number(frame.center().y()),
            "click", "--repeat", QString::number(desktop.notches), "--delay", "30", "5" }));
        ASSERT_TRUE(waitUntil([&] { return viewer->scrollValue() == expected; }, 5000))
            << "scrolled to " << viewer->scrollValue() << ", not " << expected;
        value = expected;
        // Scrolling by value uncovers that many new rows below the first 420. Waiting here before
        // the next burst keeps successive grabs overlapping. More rows than expected would pass
        // this wait but fail the final comparison.
        ASSERT_TRUE(waitUntil([&] { return stitchedHeight() >= frame.height() + value; }, 10000))
            << "stitched " << stitchedHeight() << " rows for a scroll of " << value;
    }

    QPushButton *done = coordinator.controller()->primaryButton();
    const QPoint at = done->mapToGlobal(done->rect().center());
    ASSERT_TRUE(xdotool({ "mousemove", number(at.x()), number(at.y()), "click", "1" }));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    ASSERT_TRUE(result);

    // The page is rendered only after the capture has completed, so this work cannot disturb the
    // grabs.
    const QImage page = viewer->render(folder.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    // The frame's offset in the viewport, 12 across and 30 down, is also its offset in the page,
    // as scrolling began at 0. After a scroll of 600 the crop would be 480 wide and 1020 high.
    EXPECT_TRUE(sameRows(result->image,
        page.copy(frame.x() - viewport.x(), frame.y() - viewport.y(), frame.width(),
            frame.height() + value)));
}

// Both rhythms run with and without the compositor: 40 grabs one notch apart, and 20 grabs three
// notches apart, which leaves less overlap between neighbouring frames.
INSTANTIATE_TEST_SUITE_P(Desktops, ScrollingCaptureOfATextViewer,
    ::testing::Values(Desktop { false, 1, 40 }, Desktop { false, 3, 20 }, Desktop { true, 1, 40 },
        Desktop { true, 3, 20 }),
    desktopName);
