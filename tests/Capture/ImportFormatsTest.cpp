// Every picture format through the doors that bring pixels in (a file, the clipboard), then shown
// by the canvas at zooms that resample it and flattened: each lands in the canvas's own pixel
// format at the backing scale it was given, and shows the right colours wherever it is drawn.
#include "Quillet/App/CaptureCoordinator.h"
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/Recents/SessionId.h"
#include "Quillet/Recents/SessionStore.h"

#include "App/CaptureCoordinatorTesting.h"
#include "Recents/SessionStoreTesting.h"
#include "Support/ImageFixtures.h"
#include "Support/PictureFormats.h"
#include "Support/PixelAssertions.h"
#include "Support/TemporaryDefaults.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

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

    // A paste decodes off the window thread; it has ended once it landed or said why not.
    void waitForPaste()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return !window.landings.empty() || !alerts.isEmpty(); }, 60000));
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
        waitForPaste();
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

// A file of a side that Qt's smooth scaler cannot shrink in one go: drawn at a zoom that leaves it
// more than 262,000 rows tall, Qt's scaler read past the picture's last row (the import fuzzer's
// find, a 1 x 698941 PNG).
TEST(ImportFormatsCanvas, APictureTallerThanQtsScalerReachesIsShownWhole)
{
    TemporaryDefaults defaults;
    QTemporaryDir dir;
    constexpr int kHeight = 698941;
    const QByteArray bytes = png(2, kHeight, 8, 2, false, [](int, int y) {
        return y < kHeight / 2 ? QList<uint16_t> { 200, 40, 30 } : QList<uint16_t> { 30, 60, 210 };
    });
    const QString path = dir.filePath(QStringLiteral("tall.png"));
    ASSERT_TRUE(ImageFixtures::writeFile(path, bytes));
    const auto loaded = FileLoader::loadImage(path, 2);
    ASSERT_TRUE(loaded);
    CanvasView canvas(loaded.value());
    canvas.setZoom(1.5);
    QImage shown(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.render(&shown);
    EXPECT_EQ(shown.height(), int(std::lround(kHeight / 2.0 * 1.5)));
    // Canvas points rise from the picture's lower edge: a quarter down is red, three quarters blue.
    for (const auto &[row, colour] : { std::pair { kHeight / 4, QColor(200, 40, 30) },
             std::pair { kHeight * 3 / 4, QColor(30, 60, 210) } }) {
        const QPointF at = canvas.widgetPoint(QPointF(0.5, (kHeight - row) / 2.0));
        EXPECT_TRUE(pixelNear(shown, QPoint(int(at.x()), int(at.y())), colour, 2)) << row;
    }
    // Exported whole and as the recents' thumbnail, it keeps its colours in place.
    const std::optional<QImage> flat
        = Flattener::flatten(loaded.value(), {}, CanvasPadding::zero(), MarginColor::white);
    ASSERT_TRUE(flat);
    EXPECT_TRUE(pixelNear(*flat, QPoint(1, kHeight / 4), QColor(200, 40, 30), 1));
    EXPECT_TRUE(pixelNear(*flat, QPoint(1, kHeight * 3 / 4), QColor(30, 60, 210), 1));
    const std::optional<QImage> thumbnail
        = Flattener::thumbnail(loaded.value(), {}, CanvasPadding::zero(), MarginColor::white, 200);
    ASSERT_TRUE(thumbnail);
    EXPECT_TRUE(pixelNear(*thumbnail, QPoint(0, thumbnail->height() / 4), QColor(200, 40, 30), 2));
    EXPECT_TRUE(
        pixelNear(*thumbnail, QPoint(0, thumbnail->height() * 3 / 4), QColor(30, 60, 210), 2));
}

// Pasted bytes get the file's checks: a header over the budget, pixel data inflating past the
// picture and a vector picture (whatever type it was offered as) are all refused.
TEST_F(ImportFormats, HostilePastesAreRefused)
{
    const QByteArray header = ImageFixtures::pngHeaderOnly(100000, 100000).left(33);
    QByteArray rows(1 + 4 + 16 * 1024 * 1024, '\0');
    const QByteArray bomb = ImageFixtures::pngHeaderOnly(1, 1).left(33)
        + ImageFixtures::pngChunk("IDAT", ImageFixtures::zlib(rows))
        + ImageFixtures::pngChunk("IEND", {});
    rows.clear();
    const QString secret = dir.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(ImageFixtures::writeFile(secret, everyFormat().first().bytes));
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' "
                           "xmlns:xlink='http://www.w3.org/1999/xlink' width='96' height='64'>"
                           "<image width='96' height='64' xlink:href='"
        + QUrl::fromLocalFile(secret).toEncoded() + "'/></svg>";
    struct Case
    {
        const char *name;
        QString type;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "a header over the budget, then garbage", "image/png", header + QByteArray(4096, 'Z') },
        { "pixel data inflating to sixteen megabytes", "image/png", bomb },
        { "a vector picture offered as a PNG", "image/png", svg },
        { "a vector picture offered as one", "image/svg+xml", svg },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.landings.clear();
        alerts.clear();
        auto *data = new QMimeData;
        data->setData(c.type, c.bytes);
        QGuiApplication::clipboard()->setMimeData(data);
        coordinator.pasteFromClipboard();
        waitForPaste();
        EXPECT_TRUE(window.landings.empty());
        EXPECT_EQ(alerts, QStringList { QStringLiteral("No image in clipboard") });
    }
}

// Qt's own decode limit (128 MB) would refuse this legal 154 MB picture; the paste raises it for
// its decode every time, as the file import does, and puts it back.
TEST_F(ImportFormats, ALargePictureIsPastedWithQtsDefaultDecodeLimitInForce)
{
    const int width = 1920, height = 20000;
    QByteArray row(1 + 4 * width, char(0x60));
    row[0] = 0;
    QByteArray rows;
    rows.reserve(row.size() * height);
    for (int y = 0; y < height; ++y)
        rows.append(row);
    const QByteArray png = PictureFormats::png(width, height, 8, 6, false, {}, {}, {}, rows);
    rows.clear();

    const int previous = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(128);
    const std::optional<ScreenshotImage> landed = pasted(png, 1);
    EXPECT_EQ(QImageReader::allocationLimit(), 128);
    QImageReader::setAllocationLimit(previous);
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->image.size(), QSize(width, height));
    EXPECT_EQ(landed->image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(alerts, QStringList());
}

// A stored note's base image is the store's own PNG, but a folder may hold any picture: it is
// loaded at its stored scale in the canvas's format all the same.
TEST(ImportFormatsSession, EveryFormatAsAStoredBaseImageLoadsInTheCanvasFormat)
{
    TemporaryDataHome data;
    TemporaryDefaults defaults;
    SessionStore store;
    for (const Sample &sample : everyFormat()) {
        SCOPED_TRACE(sample.name);
        const QUuid id = QUuid::createUuid();
        const QString folder = data.sessionsPath() + u'/' + SessionId::text(id);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(ImageFixtures::writeFile(folder + QStringLiteral("/base.png"), sample.bytes));
        ASSERT_TRUE(ImageFixtures::writeFile(
            folder + QStringLiteral("/session.json"), R"({"backingScale": 2})"));
        const std::optional<SessionStore::LoadedSession> loaded = store.loadSession(id);
        ASSERT_TRUE(loaded);
        ScreenshotImage landed = loaded->screenshot;
        EXPECT_EQ(landed.sourceRect, QRectF(QPointF(0, 0), QSizeF(kPictureSize) / 2));
        landed.sourceRect.reset();
        expectLanded(landed, 2, sample);
        expectShownAndFlattened(landed, sample);
    }
}
