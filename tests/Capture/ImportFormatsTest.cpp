// Every picture format through the doors that bring pixels in (a file, the clipboard), then shown
// by the canvas at zooms that resample it and flattened: each lands in the canvas's own pixel
// format at the backing scale it was given, and shows the right colours wherever it is drawn.
#include "Quillet/App/CaptureCoordinator.h"
#include "Quillet/Capture/FileLoader.h"

#include "App/CaptureCoordinatorTesting.h"
#include "Support/ImageFixtures.h"
#include "Support/PictureFormats.h"
#include "Support/TemporaryDefaults.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace PictureFormats;

namespace {

class ImportFormats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        coordinator.attachMainWindow(&window);
        coordinator.services().showAlert
            = [this](const CaptureCoordinator::Alert &alert) { alerts.append(alert.message); };
    }

    // What a paste of the bytes, offered as a PNG whatever they are, lands at that scale.
    std::optional<ScreenshotImage> pasted(const QByteArray &bytes, double scale)
    {
        coordinator.services().importBackingScale = [scale] { return scale; };
        window.landings.clear();
        auto *data = new QMimeData;
        data->setData(QStringLiteral("image/png"), bytes);
        QGuiApplication::clipboard()->setMimeData(data);
        coordinator.pasteFromClipboard();
        if (window.landings.empty())
            return std::nullopt;
        return window.landings.front().screenshot;
    }

    TemporaryDefaults defaults;
    QTemporaryDir dir;
    FakeCaptureReceiver window;
    CaptureCoordinator coordinator;
    QStringList alerts;
};

} // namespace

TEST_F(ImportFormats, EveryFormatLandsInTheCanvasFormatAtTheGivenScaleThroughEveryDoor)
{
    const QList<Sample> samples = everyFormat();
    ASSERT_GE(samples.size(), 25);
    for (const Sample &sample : samples) {
        SCOPED_TRACE(sample.name);
        ASSERT_FALSE(sample.bytes.isEmpty());
        const QString path = dir.filePath(QStringLiteral("picture"));
        ASSERT_TRUE(ImageFixtures::writeFile(path, sample.bytes));
        for (double scale : { 1.0, 2.0 }) {
            SCOPED_TRACE(scale);
            {
                SCOPED_TRACE("file");
                const auto loaded = FileLoader::loadImage(path, scale);
                ASSERT_TRUE(loaded);
                expectLanded(loaded.value(), scale, sample);
                expectShownAndFlattened(loaded.value(), sample);
            }
            {
                SCOPED_TRACE("clipboard");
                const std::optional<ScreenshotImage> landed = pasted(sample.bytes, scale);
                ASSERT_TRUE(landed);
                expectLanded(*landed, scale, sample);
                expectShownAndFlattened(*landed, sample);
            }
        }
    }
    EXPECT_EQ(alerts, QStringList());
}

// The samples are what they say: the formats the readers meet, not what Qt would write anyway.
TEST(PictureFormatsFixtures, AreWrittenAsTheirNamesSay)
{
    const QList<Sample> samples = everyFormat();
    const auto find = [&](const char *name) {
        for (const Sample &sample : samples) {
            if (qstrcmp(sample.name, name) == 0)
                return sample.bytes;
        }
        return QByteArray();
    };
    // IHDR's bit depth, colour type and interlace method.
    const auto header = [](const QByteArray &png) {
        return std::tuple { int(uint8_t(png[24])), int(uint8_t(png[25])), int(uint8_t(png[28])) };
    };
    EXPECT_EQ(header(find("PNG palette 2-bit")), std::tuple(2, 3, 0));
    EXPECT_EQ(header(find("PNG grey 16-bit")), std::tuple(16, 0, 0));
    EXPECT_EQ(header(find("PNG RGBA 16-bit, interlaced")), std::tuple(16, 6, 1));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(find("PNG palette 8-bit")));
    EXPECT_EQ(decoded.format(), QImage::Format_Indexed8);
    ASSERT_TRUE(decoded.loadFromData(find("PNG grey 16-bit")));
    EXPECT_EQ(decoded.format(), QImage::Format_Grayscale16);

    // A progressive JPEG's frame is SOF2; the CMYK one has four components and Adobe's marker.
    bool progressive = false;
    for (const ImageFixtures::JpegSegment &segment :
        ImageFixtures::jpegSegments(find("JPEG progressive")))
        progressive = progressive || segment.marker == 0xc2;
    EXPECT_TRUE(progressive);
    bool fourComponents = false;
    bool adobe = false;
    for (const ImageFixtures::JpegSegment &segment :
        ImageFixtures::jpegSegments(find("JPEG CMYK"))) {
        if (segment.marker == 0xc0)
            fourComponents = uint8_t(segment.payload[5]) == 4;
        if (segment.marker == 0xee)
            adobe = segment.payload.startsWith("Adobe");
    }
    EXPECT_TRUE(fourComponents);
    EXPECT_TRUE(adobe);
}

// The canvas converts a picture that reached it in another format rather than painting it as it
// came: Qt's resampling of an indexed picture at a ratio other than 1 reads a colour table that
// is not there.
TEST(ImportFormatsCanvas, DrawsAnIndexedPictureThatBypassedTheDoors)
{
    TemporaryDefaults defaults;
    QImage indexed(kPictureSize, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgb(200, 40, 30), qRgb(30, 60, 210) });
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width(); ++x)
            indexed.setPixel(x, y, x < kPictureSize.width() / 2 ? 0 : 1);
    }
    indexed.setDevicePixelRatio(2);
    const ScreenshotImage screenshot { indexed, 2, std::nullopt };
    const Sample sample { "indexed", {}, QColor(200, 40, 30), QColor(30, 60, 210), 0 };
    expectShownAndFlattened(screenshot, sample);
}
