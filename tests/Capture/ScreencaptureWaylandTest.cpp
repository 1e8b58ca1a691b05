#include "Capture/CaptureTesting.h"
#include "Support/WaylandTesting.h"

#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace CaptureTesting;
using namespace WaylandTesting;

namespace {

// Tests set the outputs' scales and put back 1 and 2.

QImage readBack(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

class ScreencaptureWaylandTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (sessionAvailable())
            s_windows = new PatternWindows;
    }
    static void TearDownTestSuite()
    {
        delete s_windows;
        s_windows = nullptr;
        if (sessionAvailable())
            setOutputScales(1, 2);
    }

    void SetUp() override
    {
        if (!sessionAvailable())
            GTEST_SKIP() << "no Wayland compositor (scripts/test starts one)";
        ASSERT_TRUE(s_windows && s_windows->shown()) << "the windows of known colours never showed";
    }

    QString out() const { return m_dir.filePath(QStringLiteral("out.png")); }

    ToolRun run(
        const QStringList &arguments, QProcessEnvironment environment = sessionEnvironment())
    {
        return runTool(arguments + QStringList { out() }, environment);
    }

    QTemporaryDir m_dir;
    static inline PatternWindows *s_windows = nullptr;
};

// The primary output at either scale, through the compositor's screen copy: the whole output and
// rectangles of it come out pixel for pixel as the compositor's own picture has them.
TEST_F(ScreencaptureWaylandTest, GrabsMatchTheCompositorsPictureAtScalesOneAndTwo)
{
    for (const int scale : { 1, 2 }) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(setOutputScales(scale, 2));
        const QImage reference = grim({ QStringLiteral("-o"), QStringLiteral("HEADLESS-1") });
        ASSERT_EQ(reference.size(), QSize(640, 480));

        ToolRun whole = run({ QStringLiteral("-x") });
        ASSERT_EQ(whole.exitCode, 0) << whole.standardError.toStdString();
        const QImage picture = readBack(out());
        EXPECT_EQ(picture, reference);
        EXPECT_EQ(picture.pixel(4, 240), qRgb(255, 0, 0));
        EXPECT_EQ(picture.pixel(600, 240), qRgb(0, 0, 255));

        // Rectangles in points: a corner pixel, the checkerboard's edge, the far corner.
        for (const QRect points : { QRect(0, 0, 1, 1), QRect(7, 9, 20, 11),
                 QRect(kLeftOutputPixelWidth / scale - 10, 480 / scale - 6, 10, 6),
                 QRect(100 / scale, 50 / scale, 200 / scale, 100 / scale) }) {
            SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4")
                             .arg(points.x())
                             .arg(points.y())
                             .arg(points.width())
                             .arg(points.height())
                             .toStdString());
            const QString rect = QStringLiteral("%1,%2,%3,%4")
                                     .arg(points.x())
                                     .arg(points.y())
                                     .arg(points.width())
                                     .arg(points.height());
            ToolRun part = run({ QStringLiteral("-x"), QStringLiteral("-R"), rect });
            ASSERT_EQ(part.exitCode, 0) << part.standardError.toStdString();
            const QRect pixels(points.topLeft() * scale, points.size() * scale);
            EXPECT_EQ(readBack(out()), reference.copy(pixels));
        }
    }
}

// A rectangle across both outputs: at a shared scale the two halves join seamlessly, as in the
// compositor's own picture of that region; at mixed scales the picture has the finer output's
// scale, as grim's has, and a rectangle on the HiDPI output alone keeps all its pixels.
TEST_F(ScreencaptureWaylandTest, RectanglesAcrossTwoOutputsJoinTheirPixels)
{
    ASSERT_TRUE(setOutputScales(2, 2));
    // Output 1 is 320 points wide at scale 2.
    const QImage reference = grim({ QStringLiteral("-g"), QStringLiteral("300,100 40x30") });
    ASSERT_EQ(reference.size(), QSize(80, 60));
    ToolRun both
        = run({ QStringLiteral("-x"), QStringLiteral("-R"), QStringLiteral("300,100,40,30") });
    ASSERT_EQ(both.exitCode, 0) << both.standardError.toStdString();
    EXPECT_EQ(readBack(out()), reference);

    ASSERT_TRUE(setOutputScales(1, 2));
    ToolRun mixed
        = run({ QStringLiteral("-x"), QStringLiteral("-R"), QStringLiteral("620,200,40,40") });
    ASSERT_EQ(mixed.exitCode, 0) << mixed.standardError.toStdString();
    const QImage picture = readBack(out());
    ASSERT_EQ(picture.size(), QSize(80, 80));
    EXPECT_EQ(picture.pixel(10, 40), qRgb(0, 0, 255)); // output 1's right half
    EXPECT_EQ(picture.pixel(68, 20), qRgb(0, 255, 0)); // output 2's top half
    EXPECT_EQ(picture.pixel(68, 70), qRgb(0, 255, 0));

    // Output 2 starts at 640 points; its checkerboard of single pixels sits at (8, 8) points.
    const QImage onSecond = grim({ QStringLiteral("-g"), QStringLiteral("640,0 64x48") });
    ASSERT_EQ(onSecond.size(), QSize(128, 96));
    ToolRun second
        = run({ QStringLiteral("-x"), QStringLiteral("-R"), QStringLiteral("640,0,64,48") });
    ASSERT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_EQ(readBack(out()), onSecond);
}

// The same exit codes as on X11: a rectangle on no output is a display failure with no file.
TEST_F(ScreencaptureWaylandTest, RectangleOnNoOutputFailsWithoutAFile)
{
    ASSERT_TRUE(setOutputScales(1, 2));
    ToolRun off
        = run({ QStringLiteral("-x"), QStringLiteral("-R"), QStringLiteral("5000,5000,10,10") });
    EXPECT_EQ(off.exitCode, 3);
    EXPECT_TRUE(off.standardError.contains("no display")) << off.standardError.toStdString();
    EXPECT_FALSE(QFile::exists(out()));
}

// Whether a process of that name runs (the desktop's selector, started by its portal).
bool running(const QString &name)
{
    QProcess pidof;
    pidof.start(QStringLiteral("pidof"), { name });
    return pidof.waitForFinished(5000) && pidof.exitCode() == 0;
}

// -i and -iW hand the choice to the desktop's own selector through the portal (on sway, slurp,
// dragged here with a virtual pointer); the region comes back as the compositor shows it. Esc in
// the selector leaves no file.
TEST_F(ScreencaptureWaylandTest, InteractiveModesUseTheDesktopsSelector)
{
    if (sessionEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty()
        || !running(QStringLiteral("xdg-desktop-portal")))
        GTEST_SKIP() << "no Screenshot portal in this session";
    ASSERT_TRUE(setOutputScales(1, 2));
    for (const QString &mode : { QStringLiteral("-i"), QStringLiteral("-iW") }) {
        SCOPED_TRACE(mode.toStdString());
        QFile::remove(out());
        QProcess tool;
        tool.setProcessEnvironment(sessionEnvironment());
        tool.start(toolPath(), { mode, QStringLiteral("-o"), QStringLiteral("-x"), out() });
        ASSERT_TRUE(waitUntil([] { return running(QStringLiteral("slurp")); }));
        QThread::msleep(300); // its surface maps a moment after it starts
        QProcess drag;
        drag.setProcessEnvironment(sessionEnvironment());
        drag.start(QStringLiteral(QUILLET_BUILD_DIR "/tests/quillet_wayland_pointer"),
            { QStringLiteral("drag"), QStringLiteral("1280"), QStringLiteral("480"),
                QStringLiteral("100"), QStringLiteral("100"), QStringLiteral("300"),
                QStringLiteral("200") });
        ASSERT_TRUE(drag.waitForFinished(10000));
        ASSERT_EQ(drag.exitCode(), 0) << drag.readAllStandardError().toStdString();
        ASSERT_TRUE(tool.waitForFinished(20000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const QImage picture = readBack(out());
        // The selector decides whether the far edge is inside; the region starts at the press.
        ASSERT_GE(picture.width(), 200);
        ASSERT_LE(picture.width(), 201);
        ASSERT_GE(picture.height(), 100);
        ASSERT_LE(picture.height(), 101);
        // The pointer rests at the release corner, and the compositor may draw its cursor into
        // either picture there; everything else must match.
        const QImage reference = grim({ QStringLiteral("-g"),
            QStringLiteral("100,100 %1x%2").arg(picture.width()).arg(picture.height()) });
        ASSERT_EQ(reference.size(), picture.size());
        int wrong = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (QPoint(x - 200, y - 100).manhattanLength() > 48
                    && picture.pixel(x, y) != reference.pixel(x, y))
                    ++wrong;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(picture.pixel(4, 4), qRgb(255, 0, 0));
    }

    QFile::remove(out());
    QProcess tool;
    tool.setProcessEnvironment(sessionEnvironment());
    tool.start(
        toolPath(), { QStringLiteral("-i"), QStringLiteral("-o"), QStringLiteral("-x"), out() });
    ASSERT_TRUE(waitUntil([] { return running(QStringLiteral("slurp")); }));
    QThread::msleep(300);
    QProcess escape;
    escape.setProcessEnvironment(sessionEnvironment());
    // wtype loses its first key without a delay before it.
    escape.start(QStringLiteral("wtype"),
        { QStringLiteral("-s"), QStringLiteral("300"), QStringLiteral("-k"),
            QStringLiteral("Escape") });
    ASSERT_TRUE(escape.waitForFinished(10000));
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(out()));
}

// A Wayland session whose compositor has gone: a display failure, not a fall back to X11.
TEST(ScreencaptureWaylandSessionTest, UnreachableCompositorIsADisplayFailure)
{
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-gone"));
    const QString path = dir.filePath(QStringLiteral("out.png"));
    ToolRun gone = runTool({ QStringLiteral("-x"), path }, environment);
    EXPECT_EQ(gone.exitCode, 3);
    EXPECT_TRUE(gone.standardError.contains("cannot connect to the Wayland compositor"))
        << gone.standardError.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// Without screen copy the desktop portal's picture is cropped to the same pixels.
TEST_F(ScreencaptureWaylandTest, PortalPathGivesTheSamePixels)
{
    QProcessEnvironment environment = sessionEnvironment();
    if (environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty())
        GTEST_SKIP() << "no session bus";
    environment.insert(
        QStringLiteral("QUILLET_SCREENCAPTURE_WAYLAND_PATH"), QStringLiteral("portal"));

    ASSERT_TRUE(setOutputScales(2, 2));
    const QImage reference = grim({ QStringLiteral("-o"), QStringLiteral("HEADLESS-1") });
    ToolRun whole = run({ QStringLiteral("-x") }, environment);
    if (whole.exitCode == 3 && whole.standardError.contains("neither"))
        GTEST_SKIP() << "this session has no Screenshot portal";
    ASSERT_EQ(whole.exitCode, 0) << whole.standardError.toStdString();
    EXPECT_EQ(readBack(out()), reference);

    ToolRun part
        = run({ QStringLiteral("-x"), QStringLiteral("-R"), QStringLiteral("300,100,40,30") },
            environment);
    ASSERT_EQ(part.exitCode, 0) << part.standardError.toStdString();
    EXPECT_EQ(readBack(out()), grim({ QStringLiteral("-g"), QStringLiteral("300,100 40x30") }));
}

} // namespace
