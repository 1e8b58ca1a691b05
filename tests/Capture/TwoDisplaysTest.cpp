#include "Quillet/Capture/CaptureDisplays.h"
#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Capture/ScreenGrabLayout.h"
#include "Quillet/Capture/ScreencaptureCoordinates.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Two displays exist only on the offscreen platform's screen list, read when the application
// starts: the geometry tests run in a child of this binary started with that list.
namespace {

constexpr const char *kChildMarker = "QUILLET_TWO_DISPLAYS_CHILD";

// The primary display (scale 1) and one to its left at scale 2, its top 200 points higher. Qt 6.4's
// offscreen platform orders its screens by name and makes the first one primary.
constexpr const char *kScreens = R"({"screens":[
    {"name":"a-primary","x":0,"y":0,"width":1512,"height":982,"logicalDpi":96,"dpr":1},
    {"name":"b-left","x":-1200,"y":-200,"width":1200,"height":800,"logicalDpi":96,"dpr":2}]})";

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildMarker);
}

} // namespace

TEST(TwoDisplaysTest, GeometryAcrossTwoDisplays)
{
    if (inChild())
        GTEST_SKIP();
    QTemporaryDir dir;
    QFile config(dir.filePath("screens.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(kScreens);
    config.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildMarker, "1");
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=TwoDisplaysChild.*" });
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 3 tests")) << output.constData();
}

class TwoDisplaysChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!inChild())
            GTEST_SKIP() << "runs in the child started by TwoDisplaysTest";
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
    }
};

TEST_F(TwoDisplaysChild, DisplaysComePrimaryFirstInGlobalPointsWithYUp)
{
    const QList<CaptureDisplay> displays = CaptureDisplays::displays();
    ASSERT_EQ(displays.size(), 2);
    EXPECT_EQ(displays[0].frame, QRectF(0, 0, 1512, 982));
    EXPECT_EQ(displays[0].backingScale, 1.0);
    // Qt's top edge at -200 with height 800 ends at 600: 382 points above the primary's bottom.
    EXPECT_EQ(displays[1].frame, QRectF(-1200, 382, 1200, 800));
    EXPECT_EQ(displays[1].geometry, QRect(-1200, -200, 1200, 800));
    EXPECT_EQ(displays[1].backingScale, 2.0);
    const QRect primary = displays[0].geometry;
    const QRectF someRect(-1100, -150, 300, 90);
    EXPECT_EQ(
        CaptureDisplays::qtFromGlobal(CaptureDisplays::globalFromQt(someRect, primary), primary),
        someRect);
}

TEST_F(TwoDisplaysChild, RectanglesOnTheSecondDisplayConvertAndStayValid)
{
    const QList<CaptureDisplay> displays = CaptureDisplays::displays();
    QList<QRectF> frames;
    for (const CaptureDisplay &d : displays)
        frames.append(d.frame);
    // In the left display's upper half, above the primary display's top.
    const QRectF rect(-1000.6, 1000.3, 400.2, 100.9);
    const auto invocation = CaptureService::regionAtInvocation(rect);
    ASSERT_TRUE(invocation);
    EXPECT_EQ(invocation->arguments, QStringList({ "-x", "-R", "-1000,-119,400,100" }));
    EXPECT_TRUE(ScreencaptureCoordinates::rectStillValid(rect, frames));
    // Spanning both displays; then sliding one corner off the left display's top.
    EXPECT_TRUE(ScreencaptureCoordinates::rectStillValid({ -100, 400, 300, 200 }, frames));
    EXPECT_FALSE(ScreencaptureCoordinates::rectStillValid({ -100, 900, 300, 200 }, frames));
    EXPECT_FALSE(ScreencaptureCoordinates::rectStillValid(rect, { frames[0] }));
}

TEST_F(TwoDisplaysChild, AGrabAcrossDisplaysTakesEachPartAtItsOwnScale)
{
    const QList<CaptureDisplay> displays = CaptureDisplays::displays();
    // Qt coordinates: 100 points on the left display, 50 on the primary one.
    const ScreenGrabLayout layout = ScreenGrabLayout::forRect(QRectF(-100, 10, 150, 40), displays);
    EXPECT_EQ(layout.outputSize, QSize(150, 40));
    EXPECT_EQ(layout.outputScale, 1.0);
    ASSERT_EQ(layout.pieces.size(), 2);
    EXPECT_EQ(layout.pieces[0].source, QRect(0, 10, 50, 40));
    EXPECT_EQ(layout.pieces[0].target, QRect(100, 0, 50, 40));
    // The left display's device pixels start at its top-left and run twice as dense.
    EXPECT_EQ(layout.pieces[1].source, QRect(-1200 + 1100 * 2, -200 + 210 * 2, 200, 80));
    EXPECT_EQ(layout.pieces[1].target, QRect(0, 0, 100, 40));

    // Each display's pixels land in their own part of the output, the denser ones resampled.
    const QImage picture = layout.compose([](const QRect &device) {
        QImage part(device.size(), QImage::Format_RGB32);
        part.fill(device.height() == 80 ? Qt::red : Qt::blue); // the dense piece is red
        return part;
    });
    ASSERT_EQ(picture.size(), QSize(150, 40));
    EXPECT_EQ(picture.pixelColor(10, 20), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(99, 39), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(100, 0), QColor(Qt::blue));
    EXPECT_EQ(picture.pixelColor(149, 39), QColor(Qt::blue));
}
