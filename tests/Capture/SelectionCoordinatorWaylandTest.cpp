#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Capture/OverlayDrawing.h"
#include "Quillet/Capture/RegionOverlayView.h"
#include "Quillet/Capture/RegionSelectorWindow.h"
#include "Quillet/Capture/SelectionCoordinator.h"
#include "Quillet/Capture/WindowTeardownVerifier.h"
#include "Quillet/Platform/WaylandConnection.h"

#include "Capture/CaptureTesting.h"
#include "Support/CategoryLog.h"
#include "Support/ChildTestRun.h"
#include "Support/WaylandTesting.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// The region selection on the headless sway session: one full-screen overlay per output showing
// the picture our tool froze, dragged with the virtual pointer, Esc from wtype, and the outputs as
// grim reads them. Output 1 (640 × 480 pixels) is the primary at the origin; output 2 (1280 × 960
// pixels, scale 2) lies to its right.

using namespace WaylandTesting;

// The tests below need a Qt on the compositor, which this binary's own (offscreen) is not.
TEST(SelectionCoordinatorWayland, RunsOnTheCompositor)
{
    if (!sessionAvailable())
        GTEST_SKIP() << "no Wayland compositor (scripts/test starts one)";
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QUILLET_WAYLAND_CHILD"), QStringLiteral("1"));
    // Qt's Wayland platform leaks at exit; the full stacks let the leak checker tell it apart.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":fast_unwind_on_malloc=0"));
    EXPECT_TRUE(runTestsInChild(QStringLiteral("SelectionOnWayland.*"), environment));
}

namespace {

QColor dimmed(QRgb pixel)
{
    auto dim
        = [](int channel) { return int(std::lround(channel * (1 - OverlayDrawing::kDimAlpha))); };
    return QColor(dim(qRed(pixel)), dim(qGreen(pixel)), dim(qBlue(pixel)));
}

// Pixels of `shown` further than `tolerance` in some channel from the dimmed `reference`.
int pixelsNotDimmed(const QImage &shown, const QImage &reference, int tolerance)
{
    if (shown.size() != reference.size())
        return -1;
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor want = dimmed(reference.pixel(x, y));
            const QRgb have = shown.pixel(x, y);
            if (std::abs(qRed(have) - want.red()) > tolerance
                || std::abs(qGreen(have) - want.green()) > tolerance
                || std::abs(qBlue(have) - want.blue()) > tolerance)
                ++wrong;
        }
    }
    return wrong;
}

// Pixels that differ between two pictures of one output at that scale, leaving out those near
// where the pointer rests (the compositor may draw its cursor into a picture there) and the
// pattern window's checkerboard (Qt may redraw it at another ratio once it is uncovered).
int differingPixels(const QImage &a, const QImage &b, int scale, std::optional<QPoint> pointer)
{
    if (a.size() != b.size())
        return -1;
    int wrong = 0;
    const QRect checkerboard(QPoint(8, 8) * scale, QSize(32, 32) * scale);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (checkerboard.contains(x, y))
                continue;
            if (pointer && (QPoint(x, y) - *pointer).manhattanLength() <= 64)
                continue;
            if (a.pixel(x, y) != b.pixel(x, y))
                ++wrong;
        }
    }
    return wrong;
}

bool pointerDrag(QPoint from, QPoint to, QSize layout)
{
    QProcess drag;
    drag.setProcessEnvironment(sessionEnvironment());
    drag.start(QStringLiteral(QUILLET_BUILD_DIR "/tests/quillet_wayland_pointer"),
        { QStringLiteral("drag"), QString::number(layout.width()), QString::number(layout.height()),
            QString::number(from.x()), QString::number(from.y()), QString::number(to.x()),
            QString::number(to.y()) });
    while (drag.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        drag.waitForFinished(10);
    }
    return drag.exitStatus() == QProcess::NormalExit && drag.exitCode() == 0;
}

bool pointerMove(QPoint to, QSize layout)
{
    QProcess move;
    move.setProcessEnvironment(sessionEnvironment());
    move.start(QStringLiteral(QUILLET_BUILD_DIR "/tests/quillet_wayland_pointer"),
        { QStringLiteral("move"), QString::number(layout.width()), QString::number(layout.height()),
            QString::number(to.x()), QString::number(to.y()) });
    while (move.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        move.waitForFinished(10);
    }
    return move.exitStatus() == QProcess::NormalExit && move.exitCode() == 0;
}

bool typeEscape()
{
    QProcess escape;
    escape.setProcessEnvironment(sessionEnvironment());
    // wtype loses its first key without a delay before it.
    escape.start(QStringLiteral("wtype"),
        { QStringLiteral("-s"), QStringLiteral("300"), QStringLiteral("-k"),
            QStringLiteral("Escape") });
    while (escape.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        escape.waitForFinished(10);
    }
    return escape.exitCode() == 0;
}

class SelectionOnWayland : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsSet("QUILLET_WAYLAND_CHILD") && sessionAvailable())
            s_windows = new PatternWindows;
    }
    static void TearDownTestSuite()
    {
        delete s_windows;
        s_windows = nullptr;
        if (qEnvironmentVariableIsSet("QUILLET_WAYLAND_CHILD") && sessionAvailable())
            setScales(1, 2);
    }

    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("QUILLET_WAYLAND_CHILD"))
            GTEST_SKIP() << "runs in the child of SelectionCoordinatorWayland";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
        ASSERT_TRUE(s_windows && s_windows->shown()) << "the windows of known colours never showed";
        CaptureService::setToolPath(CaptureTesting::toolPath());
    }
    void TearDown() override
    {
        coordinator.reset();
        CaptureService::setToolPath(QString());
    }

    // Output 1 at `left`, output 2 at 2 to its right; the screens as Qt sees them afterwards.
    static bool setScales(int left, int right)
    {
        if (!setOutputScales(left, right))
            return false;
        // Qt hears of the new layout through xdg-output.
        return waitUntil([&] {
            const QList<QScreen *> screens = QGuiApplication::screens();
            return screens.size() == 2
                && screens[0]->geometry() == QRect(0, 0, kLeftOutputPixelWidth / left, 480 / left)
                && screens[1]->geometry()
                == QRect(kLeftOutputPixelWidth / left, 0, 1280 / right, 960 / right);
        });
    }

    void begin()
    {
        coordinator->begin([this](std::optional<SelectionCoordinator::SelectionResult> r) {
            ++completions;
            result = r;
        });
    }

    // Both overlays shown and the compositor showing them: the outputs look dimmed.
    bool overlaysShown()
    {
        return waitUntil(
            [&] {
                const QList<RegionSelectorWindow *> windows = coordinator->windows();
                if (windows.size() != 2)
                    return false;
                for (RegionSelectorWindow *window : windows) {
                    if (!window->windowHandle() || !window->windowHandle()->isExposed())
                        return false;
                }
                const QImage left = grim({ QStringLiteral("-o"), QStringLiteral("HEADLESS-1") });
                const QImage right = grim({ QStringLiteral("-o"), QStringLiteral("HEADLESS-2") });
                return !left.isNull() && !right.isNull()
                    && left.pixel(left.width() / 4, left.height() / 2)
                    == dimmed(qRgb(255, 0, 0)).rgb()
                    && right.pixel(right.width() / 2, right.height() / 4)
                    == dimmed(qRgb(0, 255, 0)).rgb();
            },
            10000);
    }

    std::unique_ptr<SelectionCoordinator> coordinator = std::make_unique<SelectionCoordinator>();
    int completions = 0;
    std::optional<SelectionCoordinator::SelectionResult> result;
    static inline PatternWindows *s_windows = nullptr;
};

QImage pictureOf(const QString &output)
{
    return grim({ QStringLiteral("-o"), output });
}

bool finished(const QFuture<bool> &future)
{
    return waitUntil([&] { return future.isFinished(); });
}

} // namespace

// At output 1's scales 1 and 2 (output 2 at 2): a drag on each output and one from output 1 onto
// output 2, which reaches the first overlay only, in its own coordinates and past its edge. Each
// gives the rectangle in global points (y up from output 1's bottom) and the output where it
// began. The overlays show the outputs as grim saw them, dimmed; once they are verified gone,
// grim sees the windows beneath again.
TEST_F(SelectionOnWayland, DragsGiveTheGlobalRectangleAndTheScreenWhereTheyBegan)
{
    for (const int scale : { 1, 2 }) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(setScales(scale, 2));
        const int leftWidth = kLeftOutputPixelWidth / scale, leftHeight = 480 / scale;
        const QSize layout(leftWidth + 640, 480);
        const QImage left = pictureOf(QStringLiteral("HEADLESS-1"));
        const QImage right = pictureOf(QStringLiteral("HEADLESS-2"));
        ASSERT_FALSE(left.isNull() || right.isNull());

        struct Drag
        {
            const char *name;
            QPoint from, to;
            QRectF qtRect;
            QString screen;
        };
        const Drag drags[] = {
            { "on output 1", { 20, 30 }, { leftWidth - 20, leftHeight - 40 },
                QRectF(20, 30, leftWidth - 40, leftHeight - 70), QStringLiteral("HEADLESS-1") },
            { "on output 2, upwards to the left", { leftWidth + 100, 300 }, { leftWidth + 50, 120 },
                QRectF(leftWidth + 50, 120, 50, 180), QStringLiteral("HEADLESS-2") },
            { "from output 1 onto output 2", { leftWidth - 60, 40 }, { leftWidth + 200, 220 },
                QRectF(leftWidth - 60, 40, 260, 180), QStringLiteral("HEADLESS-1") },
        };
        bool picturesChecked = false;
        for (const Drag &drag : drags) {
            SCOPED_TRACE(drag.name);
            completions = 0;
            result.reset();
            begin();
            ASSERT_TRUE(overlaysShown());

            if (!picturesChecked) {
                picturesChecked = true;
                // The frozen pictures are the tool's, each at its output's own scale: grim's
                // pictures pixel for pixel.
                const QList<RegionSelectorWindow *> windows = coordinator->windows();
                for (RegionSelectorWindow *window : windows) {
                    const auto *view = qobject_cast<RegionOverlayView *>(window->contentView());
                    ASSERT_TRUE(view);
                    const QPixmap frozen = view->frozenScreen();
                    const QSize points = window->screen()->geometry().size();
                    const bool onLeft = window->screen()->name() == QStringLiteral("HEADLESS-1");
                    const int outputScale = onLeft ? scale : 2;
                    EXPECT_EQ(frozen.size(), points * outputScale);
                    EXPECT_DOUBLE_EQ(frozen.devicePixelRatio(), outputScale);
                    EXPECT_EQ(frozen.toImage().convertToFormat(QImage::Format_RGB32),
                        onLeft ? left : right);
                }
                // What the outputs show: their own pictures under the dim.
                EXPECT_EQ(pixelsNotDimmed(pictureOf(QStringLiteral("HEADLESS-1")), left, 1), 0);
                EXPECT_EQ(pixelsNotDimmed(pictureOf(QStringLiteral("HEADLESS-2")), right, 1), 0);
            }

            ASSERT_TRUE(pointerDrag(drag.from, drag.to, layout));
            ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
            ASSERT_TRUE(result);
            const QRectF expected(drag.qtRect.x(),
                leftHeight - (drag.qtRect.y() + drag.qtRect.height()), drag.qtRect.width(),
                drag.qtRect.height());
            EXPECT_EQ(result->globalRect, expected);
            ASSERT_TRUE(result->screen);
            EXPECT_EQ(result->screen->name(), drag.screen);
            EXPECT_TRUE(coordinator->windows().isEmpty());
            // The note's pixels are the frozen ones, at the scale of the output where the drag
            // began; within one output, the tool's picture pixel for pixel.
            const bool startsLeft = drag.screen == QStringLiteral("HEADLESS-1");
            const int startScale = startsLeft ? scale : 2;
            EXPECT_DOUBLE_EQ(result->framed.devicePixelRatio(), startScale);
            EXPECT_EQ(result->framed.size(), (drag.qtRect.size() * startScale).toSize());
            if (QRectF(0, 0, leftWidth, leftHeight).contains(drag.qtRect)) {
                const QRect pixels((drag.qtRect.topLeft() * scale).toPoint(),
                    (drag.qtRect.size() * scale).toSize());
                EXPECT_EQ(result->framed.convertToFormat(QImage::Format_RGB32), left.copy(pixels));
            } else if (drag.qtRect.left() >= leftWidth) {
                const QRect pixels(((drag.qtRect.topLeft() - QPointF(leftWidth, 0)) * 2).toPoint(),
                    (drag.qtRect.size() * 2).toSize());
                EXPECT_EQ(result->framed.convertToFormat(QImage::Format_RGB32), right.copy(pixels));
            }

            const QFuture<bool> gone = coordinator->verifyOverlaysGone(1.0);
            ASSERT_TRUE(finished(gone));
            EXPECT_TRUE(gone.result());
            // Right after: the compositor shows the windows beneath, not a dimmed pixel.
            const bool endsLeft = drag.to.x() < leftWidth;
            const std::optional<QPoint> pointerLeft
                = endsLeft ? std::optional<QPoint>(drag.to * scale) : std::nullopt;
            const std::optional<QPoint> pointerRight = endsLeft
                ? std::nullopt
                : std::optional<QPoint>((drag.to - QPoint(leftWidth, 0)) * 2);
            EXPECT_EQ(
                differingPixels(pictureOf(QStringLiteral("HEADLESS-1")), left, scale, pointerLeft),
                0);
            EXPECT_EQ(
                differingPixels(pictureOf(QStringLiteral("HEADLESS-2")), right, 2, pointerRight),
                0);
            EXPECT_EQ(completions, 1);
        }
    }
}

// Esc (from wtype, at whichever overlay has the keyboard) and a click without a drag end the
// selection with nothing, and the overlays leave the screen.
TEST_F(SelectionOnWayland, EscAndAPlainClickGiveNothing)
{
    ASSERT_TRUE(setScales(1, 2));
    const QImage left = pictureOf(QStringLiteral("HEADLESS-1"));
    for (const bool escape : { true, false }) {
        SCOPED_TRACE(escape ? "Esc" : "click");
        completions = 0;
        result.reset();
        begin();
        ASSERT_TRUE(overlaysShown());
        if (escape) {
            ASSERT_TRUE(typeEscape());
        } else {
            ASSERT_TRUE(pointerDrag(QPoint(200, 200), QPoint(200, 200), QSize(1280, 480)));
        }
        ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
        EXPECT_FALSE(result);
        const QFuture<bool> gone = coordinator->verifyOverlaysGone(1.0);
        ASSERT_TRUE(finished(gone));
        EXPECT_TRUE(gone.result());
        EXPECT_EQ(
            differingPixels(pictureOf(QStringLiteral("HEADLESS-1")), left, 1, QPoint(200, 200)), 0);
    }
}

// The check before the real grab: overlays still up at the deadline are reported.
TEST_F(SelectionOnWayland, OverlaysStillShownAtTheDeadlineAreReported)
{
    ASSERT_TRUE(setScales(1, 2));
    CategoryLog log("selection");
    begin();
    ASSERT_TRUE(overlaysShown());
    const QFuture<bool> gone = coordinator->verifyOverlaysGone(0.2);
    ASSERT_TRUE(finished(gone));
    EXPECT_FALSE(gone.result());
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("error: selection: overlay teardown verification TIMED OUT")));
    coordinator->cancel();
    EXPECT_EQ(completions, 1);
}

// While the tool freezes the outputs nothing is shown yet: a cancel then ends the selection at
// once, and the late pictures neither show overlays nor reach the next selection; a coordinator
// destroyed then calls nobody back.
TEST_F(SelectionOnWayland, CancelOrDestructionWhileTheToolRunsLeavesNothing)
{
    ASSERT_TRUE(setScales(1, 2));
    begin();
    EXPECT_TRUE(coordinator->isSelecting());
    EXPECT_TRUE(coordinator->windows().isEmpty());
    coordinator->cancel();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result);

    // A new selection at once: only its own pictures show.
    begin();
    ASSERT_TRUE(overlaysShown());
    EXPECT_EQ(completions, 1);
    coordinator->cancel();
    EXPECT_EQ(completions, 2);
    QTest::qWait(1500);
    EXPECT_TRUE(coordinator->windows().isEmpty());
    EXPECT_TRUE(WindowTeardownVerifier::shownOwnWindows().empty());

    begin();
    coordinator.reset();
    QTest::qWait(1500);
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(WindowTeardownVerifier::shownOwnWindows().empty());
}

// A tool that cannot grab ends the selection with nothing and says why.
TEST_F(SelectionOnWayland, FailedGrabEndsWithNothingAndALogLine)
{
    CategoryLog log("selection");
    CaptureService::setToolPath(QStringLiteral("/nonexistent/quillet-screencapture"));
    begin();
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_FALSE(result);
    EXPECT_FALSE(coordinator->isSelecting());
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("error: selection: freezing the screens failed — cancelling")));
    QTest::qWait(300);
    EXPECT_TRUE(WindowTeardownVerifier::shownOwnWindows().empty());
}

// The teardown check's round trip runs on Qt's own connection, and gives up at its deadline.
TEST_F(SelectionOnWayland, RoundTripsGoOverQtsConnection)
{
    wl_display *display = WaylandConnection::qtDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(WaylandConnection::roundTrip(display, QDeadlineTimer(5000)));
    EXPECT_FALSE(WaylandConnection::roundTrip(display, QDeadlineTimer(0)));
    // The late answer to the abandoned one does no harm.
    EXPECT_TRUE(WaylandConnection::roundTrip(display, QDeadlineTimer(5000)));
}

// A display change while the tool runs ends the selection as it would with overlays up.
TEST_F(SelectionOnWayland, DisplayChangeWhileTheToolRunsCancels)
{
    CategoryLog log("selection");
    begin();
    QScreen *screen = QGuiApplication::primaryScreen();
    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("info: selection: display configuration changed — cancelling")));
    QTest::qWait(1500);
    EXPECT_TRUE(WindowTeardownVerifier::shownOwnWindows().empty());
    EXPECT_EQ(completions, 1);
}

// The pointer's first motion over an overlay that has just appeared draws the crosshair there:
// sway tells a surface newly under the pointer where it is in the enter event only. Each motion
// comes from a new virtual pointer, so it reaches the overlay as such an enter.
TEST_F(SelectionOnWayland, TheFirstMotionOverANewOverlayDrawsTheCrosshair)
{
    ASSERT_TRUE(setScales(1, 2));
    const QSize layout(kLeftOutputPixelWidth + 640, 480);
    struct Case
    {
        const char *output;
        QPoint to; // in the layout
        QPointF local; // in that output's overlay
        int scale;
        QRgb under; // the pattern's colour at the bottom of the pointer's column
    };
    const Case cases[] = {
        { "HEADLESS-1", { 100, 100 }, { 100, 100 }, 1, qRgb(255, 0, 0) },
        { "HEADLESS-2", { 900, 200 }, { 260, 200 }, 2, qRgb(255, 255, 0) },
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.output);
        completions = 0;
        begin();
        ASSERT_TRUE(overlaysShown());
        RegionOverlayView *view = nullptr;
        for (RegionSelectorWindow *window : coordinator->windows()) {
            if (window->screen()->name() == QLatin1String(each.output))
                view = qobject_cast<RegionOverlayView *>(window->contentView());
        }
        ASSERT_TRUE(view);
        ASSERT_TRUE(pointerMove(each.to, layout));
        ASSERT_TRUE(waitUntil([&] { return view->hoverPoint() == each.local; }))
            << "no crosshair after one motion";
        // On the output, the vertical line crosses the dimmed pattern far below the pointer.
        const int row = (480 - 10) * each.scale;
        const int column = int(each.local.x()) * each.scale;
        const QRgb dim = dimmed(each.under).rgb();
        EXPECT_TRUE(waitUntil([&] {
            const QImage shown = pictureOf(QString::fromLatin1(each.output));
            if (shown.isNull())
                return false;
            for (int x = column - 2; x <= column + 2; ++x) {
                if (shown.pixel(x, row) != dim && shown.pixel(x - 20, row) == dim)
                    return true;
            }
            return false;
        })) << "the output shows no crosshair";
        coordinator->cancel();
        EXPECT_EQ(completions, 1);
    }
}
