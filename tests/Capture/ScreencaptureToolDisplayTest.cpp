/*
 * Runs the screenshot tool as a process of its own on an X11 display and compares the picture it
 * writes with known screen content, pixel by pixel. The fixture shows a patterned window at a
 * fixed place; patternAt says what a screen pixel has to be, and mismatches counts those that
 * differ. Plain grabs go through runTool, which returns a finished run, while the selector and the
 * early ending need BackgroundTool, so that xdotool or a signal can reach the tool while it works.
 * The last test takes the same tool through CaptureService. What is on screen is shared by both
 * sides, so a window has to be shown and painted before a grab starts.
 */
#include "Capture/CaptureTesting.h"
#include "Support/X11Desktop.h"
#include "Support/XdotoolDriver.h"

#include "Quillet/Capture/CaptureDisplays.h"
#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Platform/X11Windows.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace CaptureTesting;

namespace {

// A borderless window placed exactly, showing a picture pixel for pixel.
class PictureWindow : public QRasterWindow
{
public:
    PictureWindow(const QImage &picture, QPoint at)
        : m_picture(picture)
    {
        // Bypassing the window manager makes the window override-redirect: nothing moves or frames
        // it, so the geometry below holds to the pixel. It also keeps the window off a window
        // manager's list, which a later test relies on.
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        setGeometry(QRect(at, picture.size()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_picture);
    }

private:
    QImage m_picture;
};

// Every pixel different from its neighbours, so an offset of one shows.
QImage pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // One step right adds 7 to red and one step down adds 13 to green, modulo 256: (0, 0) is (0,
    // 0, 0), (1, 0) is (7, 0, 3) and (0, 1) is (0, 13, 5). As both steps are odd, red repeats only
    // after 256 columns and green after 256 rows.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x * 3 + y * 5) & 255));
    return image;
}

// The number of pixels of `picture` that differ from the screen content `expected` gives there.
int mismatches(const QImage &picture, const std::function<std::optional<QRgb>(QPoint)> &expected,
    QPoint screenOrigin)
{
    int wrong = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // A position without an expected value is skipped and not counted as wrong. The mask
            // drops the alpha byte, which can differ between image formats while the colour is the
            // same.
            const auto want = expected(screenOrigin + QPoint(x, y));
            if (want && (picture.pixel(x, y) & 0xffffff) != (*want & 0xffffff))
                ++wrong;
        }
    return wrong;
}

// A tool started in the background, for driving its selector or ending it early.
class BackgroundTool
{
public:
    explicit BackgroundTool(const QStringList &arguments)
    {
        m_process.start(toolPath(), arguments);
        m_process.waitForStarted(5000);
    }
    // A failed ASSERT can leave a test with the tool still up and its selector over the screen.
    // Killing it and waiting for its end keeps it out of the next test.
    ~BackgroundTool()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // SIGTERM while it runs; a finished tool (whose id may already be reused) is left alone.
    void terminate()
    {
        // processId is 0 when nothing runs, and kill with 0 would signal this test's own process
        // group.
        const qint64 pid = m_process.processId();
        if (pid > 0 && m_process.state() == QProcess::Running)
            ::kill(pid_t(pid), SIGTERM);
    }
    bool finish(int milliseconds = 15000)
    {
        return waitUntil(
            [this] { return m_process.state() == QProcess::NotRunning; }, milliseconds);
    }
    // Has a meaning only after finish returned true.
    int exitCode() const { return m_process.exitCode(); }
    // Reading takes the text out of the process's buffer, so a second call gives only what came
    // since.
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
};

// xdotool exits with 0 once it finds a visible window of that title. Tests wait for this before
// sending input, since keys and clicks sent earlier would go to whatever lies beneath.
bool selectorShown()
{
    return waitUntil(
        [] {
            QProcess search;
            search.start("xdotool",
                { "search", "--onlyvisible", "--name", "quillet-screencapture selector" });
            search.waitForFinished(3000);
            return search.exitCode() == 0;
        },
        10000);
}

class ScreencaptureToolDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Grabbing the screen and setting window properties here need a real X server, which Qt's
        // other platforms do not provide.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        m_window = std::make_unique<PictureWindow>(m_pattern, m_windowOrigin);
        m_window->show();
        // Exposed means that the window is on screen, not that its first paint has arrived there,
        // hence the short wait after it.
        ASSERT_TRUE(waitUntil([this] { return m_window->isExposed(); }));
        QTest::qWait(200);
    }

    QString out() const { return m_dir.filePath("out.png"); }
    // The window covers x 200 to 599 and y 150 to 449. Screen pixel (250, 180) is pattern pixel
    // (50, 30), while (180, 140) lies outside and has no expected value.
    std::optional<QRgb> patternAt(QPoint screen) const
    {
        const QPoint local = screen - m_windowOrigin;
        if (!m_pattern.rect().contains(local))
            return std::nullopt;
        return m_pattern.pixel(local);
    }
    // A missing or unreadable file gives a null image of size 0 by 0, so checking the size first
    // also shows that a picture was written.
    QImage written() const { return QImage(out()); }

    QTemporaryDir m_dir;
    // Away from the corner, so that a rectangle can begin outside the window and pixel (0, 0)
    // shows the bare root.
    const QPoint m_windowOrigin { 200, 150 };
    const QImage m_pattern = pattern({ 400, 300 });
    std::unique_ptr<PictureWindow> m_window;
};

} // namespace

TEST_F(ScreencaptureToolDisplayTest, ARectangleInPointsGivesThosePixelsAtScalesOneAndTwo)
{
    struct Case
    {
        const char *scale;
        QStringList rect;
        // The same rectangle in device pixels, which is points times scale.
        QRect device;
    };
    // The first two ask for the same pixels: 125, 90, 60 and 45 doubled are 250, 180, 120 and 90.
    // The third doubles to 180, 140, 300 and 200, so it begins 20 pixels left of the window and 10
    // above it.
    const Case cases[] = {
        { "1", { "250,180,120,90" }, { 250, 180, 120, 90 } },
        { "2", { "125,90,60,45" }, { 250, 180, 120, 90 } },
        // Reaching past the window: the part beside it is whatever the screen shows there.
        { "2", { "90,70,150,100" }, { 180, 140, 300, 200 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.scale + QStringLiteral(" ") + c.rect.first()));
        // Without this, a run that wrote nothing could pass on the picture of the case before.
        QFile::remove(out());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The scale is set for the tool alone. The window in this process stays as it is, so one
        // pattern serves both scales.
        environment.insert("QT_SCALE_FACTOR", c.scale);
        const ToolRun run = runTool({ "-x", "-R", c.rect.first(), out() }, environment);
        ASSERT_EQ(run.exitCode, 0) << run.standardError.constData();
        const QImage picture = written();
        ASSERT_EQ(picture.size(), c.device.size());
        EXPECT_EQ(mismatches(
                      picture, [this](QPoint p) { return patternAt(p); }, c.device.topLeft()),
            0);
    }
}

TEST_F(ScreencaptureToolDisplayTest, TheWholeScreenAndTheTimedGrab)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    ToolRun run = runTool({ "-x", out() });
    ASSERT_EQ(run.exitCode, 0) << run.standardError.constData();
    EXPECT_EQ(written().size(), screen);
    // Only the part under the window has expected values; the rest of the screen is checked by
    // size alone.
    EXPECT_EQ(mismatches(
                  written(), [this](QPoint p) { return patternAt(p); }, QPoint(0, 0)),
        0);

    QFile::remove(out());
    run = runTool({ "-T", "1", "-x", out() });
    ASSERT_EQ(run.exitCode, 0) << run.standardError.constData();
    // A delay of one second was asked for, so a shorter run did not wait for it.
    EXPECT_GE(run.milliseconds, 1000);
    EXPECT_EQ(written().size(), screen);
    // Exactly one name, so no temporary file was left beside the picture.
    EXPECT_EQ(entries(m_dir.path()), QStringList { "out.png" });
}

TEST_F(ScreencaptureToolDisplayTest, AFileThatCannotBeWrittenOrARectangleTooLargeLeavesNothing)
{
    ToolRun run = runTool({ "-x", m_dir.filePath("missing/out.png") });
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.standardError.contains("missing")) << run.standardError.constData();
    EXPECT_EQ(entries(m_dir.path()), QStringList());

    // Within X's coordinates, yet beyond the pixel budget at scale 2.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_SCALE_FACTOR", "2");
    // At scale 2 this is 64000 by 64000, about 4.1 billion pixels. It ends with status 2, apart
    // from the 4 of a file that cannot be written.
    run = runTool({ "-x", "-R", "0,0,32000,32000", out() }, environment);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(entries(m_dir.path()), QStringList());
}

TEST_F(ScreencaptureToolDisplayTest, MarkedWindowsAreLeftOutAndComeBackAfterwards)
{
    QImage magenta(160, 120, QImage::Format_RGB32);
    magenta.fill(Qt::magenta);
    // Half over the pattern, half over the bare root.
    PictureWindow cover(magenta, m_windowOrigin + QPoint(320, 100));
    cover.show();
    ASSERT_TRUE(waitUntil([&] { return cover.isExposed(); }));
    ASSERT_TRUE(X11Windows::setExcludedFromCapture(&cover));
    QTest::qWait(200);
    // The tool is another process and can learn of the mark only through the X server, so the
    // property is looked up there.
    EXPECT_TRUE(X11Windows::hasProperty(
        X11Windows::qtConnection(), uint32_t(cover.winId()), X11Windows::kNoCaptureProperty));
    // Reaches from (200, 150) to (759, 489), which takes in the whole pattern, the whole cover and
    // some bare root around them.
    const QRect area(m_windowOrigin, QSize(560, 340));
    const QImage root = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // Outside the pattern the root's single colour is expected, so no pixel is skipped here and
    // any magenta left in the picture counts as wrong.
    auto expected = [&](QPoint p) -> std::optional<QRgb> {
        if (const auto inPattern = patternAt(p))
            return inPattern;
        return root.pixel(QPoint(0, 0)); // the bare root, away from every window
    };

    for (const QStringList &arguments :
        { QStringList { "-x", "-R", "200,150,560,340" }, QStringList { "-x" } }) {
        SCOPED_TRACE(qPrintable(arguments.join(' ')));
        QFile::remove(out());
        const ToolRun run = runTool(arguments + QStringList { out() });
        ASSERT_EQ(run.exitCode, 0) << run.standardError.constData();
        const QImage picture = written();
        // A lone "-x" grabs the whole screen, whose picture begins at (0, 0), so the area is cut
        // out at (200, 150). With -R the picture already begins at the area and the cut starts at
        // its corner.
        const QPoint origin = arguments.size() == 1 ? QPoint(0, 0) : area.topLeft();
        const QImage part = picture.copy(QRect(area.topLeft() - origin, area.size()));
        EXPECT_EQ(mismatches(part, expected, area.topLeft()), 0);
        // Back on screen, still marked.
        QTest::qWait(100);
        // The tool has ended by now, so this shows whether the cover is visible again after being
        // left out.
        const QImage after = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_EQ(after.pixelColor(cover.geometry().center()), QColor(Qt::magenta));
    }

    // Unmarked, it is in the picture like any other window.
    ASSERT_TRUE(X11Windows::setExcludedFromCapture(&cover, false));
    QFile::remove(out());
    const ToolRun run = runTool({ "-x", "-R", "200,150,560,340", out() });
    ASSERT_EQ(run.exitCode, 0);
    // The cover's centre is screen pixel (599, 309), or (399, 159) in the picture. The pattern
    // lies under that point, so magenta there means that the cover was taken on top of it.
    EXPECT_EQ(
        written().pixelColor(cover.geometry().center() - area.topLeft()), QColor(Qt::magenta));
}

// A window manager lists the windows it manages, not the override-redirect ones (the countdown
// panel, the scrolling frame's ring): those are left out of the grab all the same.
TEST_F(ScreencaptureToolDisplayTest, MarkedWindowsTheWindowManagerDoesNotListAreLeftOutToo)
{
    const X11Desktop::WindowManager windowManager;
    ASSERT_TRUE(windowManager.ready()) << "openbox is in scripts/packages.txt";
    // A window it manages, elsewhere, so that it keeps a stacking list.
    QWindow managed;
    managed.setGeometry(1300, 600, 200, 150);
    managed.show();
    // The test needs a list that exists but lacks the cover. With no list at all it would not show
    // what happens to a window that is missing from it.
    ASSERT_TRUE(waitUntil(
        [] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"),
                { QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING") });
            xprop.waitForFinished(5000);
            return xprop.readAllStandardOutput().contains("window id");
        },
        20000))
        << "openbox lists no window";
    QImage magenta(160, 120, QImage::Format_RGB32);
    magenta.fill(Qt::magenta);
    // This one lies wholly over the pattern, from (320, 250) to (479, 369), so each pixel beneath
    // it has a known value.
    PictureWindow cover(magenta, m_windowOrigin + QPoint(120, 100));
    cover.show();
    ASSERT_TRUE(waitUntil([&] { return cover.isExposed(); }));
    ASSERT_TRUE(X11Windows::setExcludedFromCapture(&cover));
    // The cover has to be on screen before the grab, or a picture without it would prove nothing.
    ASSERT_TRUE(waitUntil([&] {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(
                   cover.geometry().center())
            == QColor(Qt::magenta);
    }));

    const ToolRun run = runTool({ "-x", "-R", "200,150,400,300", out() });
    ASSERT_EQ(run.exitCode, 0) << run.standardError.constData();
    const QImage picture = written();
    // The picture begins at the window's origin, so the cover's corner (320, 250) becomes (120,
    // 100).
    const QRect covered = cover.geometry().translated(-m_windowOrigin);
    // The pattern cannot be mistaken for magenta here: red reaches 255 only in columns 73 and 329,
    // and the covered columns are 120 to 279.
    int shown = 0;
    for (int y = covered.top(); y <= covered.bottom(); ++y)
        for (int x = covered.left(); x <= covered.right(); ++x)
            shown += picture.pixelColor(x, y) == QColor(Qt::magenta);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(mismatches(
                  picture.copy(covered), [&](QPoint p) { return patternAt(p); },
                  cover.geometry().topLeft()),
        0);
}

TEST_F(ScreencaptureToolDisplayTest, ATerminatedGrabNeverLeavesAPartialFile)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // Delays from 0 to 600 in steps of 25 make 25 runs. If one outcome is still missing, the sweep
    // goes on with 850, 1100 and so forth, up to 29850.
    int completed = 0, interrupted = 0;
    // Past 600 ms the sweep goes on, in longer steps, until both sides of the race were seen: a
    // loaded machine starts the tool later, not never.
    for (int delay = 0; delay <= 600 || ((completed == 0 || interrupted == 0) && delay <= 30000);
         delay += delay < 600 ? 25 : 250) {
        SCOPED_TRACE(delay);
        QFile::remove(out());
        BackgroundTool tool({ "-x", out() });
        QTest::qWait(delay);
        // Does nothing when the tool has already finished, which is the side of the race that
        // leaves a picture.
        tool.terminate();
        ASSERT_TRUE(tool.finish());
        // An empty folder means that the signal won. If anything is there, it has to be the one
        // finished file at full size; a partial file under another name would fail the comparison
        // too.
        const QStringList left = entries(m_dir.path());
        if (left.isEmpty()) {
            ++interrupted;
            continue;
        }
        EXPECT_EQ(left, QStringList { "out.png" });
        EXPECT_EQ(written().size(), screen);
        ++completed;
    }
    // Both sides of the race were seen.
    EXPECT_GT(completed, 0);
    EXPECT_GT(interrupted, 0);
}

TEST_F(ScreencaptureToolDisplayTest, TheSelectorTakesADraggedRegion)
{
    // Taken before the selector opens, as the reference for both the lit and the dimmed pixels.
    const QImage before = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    BackgroundTool tool({ "-i", "-o", "-x", out() });
    ASSERT_TRUE(selectorShown());
    QTest::qWait(300);
    // The window goes away under the selector, which keeps showing the screen as it was.
    ASSERT_TRUE(xdotool({ "mousemove", "260", "190", "mousedown", "1", "mousemove", "300", "220",
        "mousemove", "380", "280" }));
    m_window->hide();
    QTest::qWait(300);
    const QImage during = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // Lit inside the drag, dimmed to 45 % outside it.
    EXPECT_EQ(during.pixel(300, 230), before.pixel(300, 230));
    // (450, 400) lies in the pattern but outside the drag. Its red is 214, so about 96 is expected
    // once dimmed; the margin of 2 allows for rounding.
    const QColor outside = before.pixelColor(450, 400), dimmed = during.pixelColor(450, 400);
    EXPECT_NEAR(dimmed.red(), outside.red() * 0.45, 2);
    EXPECT_NEAR(dimmed.green(), outside.green() * 0.45, 2);
    EXPECT_NEAR(dimmed.blue(), outside.blue() * 0.45, 2);
    ASSERT_TRUE(xdotool({ "mouseup", "1" }));
    ASSERT_TRUE(tool.finish());
    ASSERT_EQ(tool.exitCode(), 0) << tool.errors().constData();
    // The window is still hidden, so the pattern in this file can only come from the screen as it
    // was kept when the selector opened.
    const QImage picture = written();
    // The drag went from (260, 190) to (380, 280), which is 120 by 90 pixels.
    ASSERT_EQ(picture.size(), QSize(120, 90));
    EXPECT_EQ(mismatches(
                  picture, [this](QPoint p) { return patternAt(p); }, QPoint(260, 190)),
        0);
}

TEST_F(ScreencaptureToolDisplayTest, InWindowModeAClickTakesTheWindow)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        bool pressSpace;
    };
    const Case cases[] = {
        { "Space switches to window mode", { "-i", "-o", "-x" }, true },
        { "starting in window mode", { "-iW", "-o", "-x" }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out());
        BackgroundTool tool(c.arguments + QStringList { out() });
        ASSERT_TRUE(selectorShown());
        QTest::qWait(300);
        if (c.pressSpace) {
            ASSERT_TRUE(xdotool({ "key", "space" }));
        }
        // (410, 305) is inside the pattern window, so the click has to give that whole window: the
        // pattern's full size, starting at the window's origin.
        ASSERT_TRUE(
            xdotool({ "mousemove", "400", "300", "mousemove", "410", "305", "click", "1" }));
        ASSERT_TRUE(tool.finish());
        ASSERT_EQ(tool.exitCode(), 0) << tool.errors().constData();
        const QImage picture = written();
        ASSERT_EQ(picture.size(), m_pattern.size());
        EXPECT_EQ(mismatches(
                      picture, [this](QPoint p) { return patternAt(p); }, m_windowOrigin),
            0);
    }
}

TEST_F(ScreencaptureToolDisplayTest, EscapeCancelsWithExitOneAndNoFile)
{
    BackgroundTool tool({ "-i", "-o", "-x", out() });
    ASSERT_TRUE(selectorShown());
    QTest::qWait(300);
    // Escape comes in the middle of a drag, with the button still down, so cancelling has to work
    // from there as well.
    ASSERT_TRUE(xdotool({ "mousemove", "260", "190", "mousedown", "1", "mousemove", "300", "220",
        "key", "Escape" }));
    ASSERT_TRUE(tool.finish());
    // Status 1 sets a cancelled selection apart from the 2 and 4 of the refused grabs.
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_EQ(entries(m_dir.path()), QStringList());
    // The X server still holds the button as pressed, so it is released for the tests that follow.
    xdotool({ "mouseup", "1" });
}

TEST_F(ScreencaptureToolDisplayTest, TheRunnerDeliversTheRealToolsPixelsAsAScreenshot)
{
    ScopedRuntimeDir runtime;
    CaptureService::setToolPath(toolPath());
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    // The service takes its region in global coordinates, so Qt's rectangle is converted first.
    // The same value has to come back as sourceRect.
    const QRectF global = CaptureDisplays::globalFromQt(QRectF(250, 180, 120, 90), primary);
    QFuture<CaptureOutcome> future = CaptureService::captureRegionAt(global, nullptr);
    // result() would block this thread until the future is done, so it is asked only after the
    // wait has seen the end.
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 15000));
    CaptureService::setToolPath({});
    const CaptureOutcome outcome = future.result();
    ASSERT_TRUE(outcome.ok()) << qPrintable(rawValue(outcome.error()));
    EXPECT_EQ(outcome.value().sourceRect, global);
    EXPECT_EQ(outcome.value().backingScale, 1.0);
    EXPECT_EQ(
        mismatches(
            outcome.value().image, [this](QPoint p) { return patternAt(p); }, QPoint(250, 180)),
        0);
    // The service has handed over the image by now, and the file that carried it must be gone.
    EXPECT_EQ(entries(runtime.captureFolder()), QStringList());
}
