#include "Quillet/Headless/Cropper.h"

#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Export/Flattener.h"

#include "Support/PixelAssertions.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every pixel tells where it came from: red is its column, green its row (top-down), blue 200.
// Opaque everywhere, so any padding shows as a transparent pixel.
QImage coordinatePicture(QSizeF points, double scale)
{
    QImage image(int(std::lround(points.width() * scale)),
        int(std::lround(points.height() * scale)), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x, y, 200, 255));
    }
    image.setDevicePixelRatio(scale);
    return image;
}

ScreenshotImage screenshotOf(QSizeF points, double scale)
{
    return ScreenshotImage { coordinatePicture(points, scale), scale, std::nullopt };
}

// Whether `cut` holds exactly the pixels of `source` starting at `from` (top-down pixels).
::testing::AssertionResult cutFrom(const QImage &cut, const QImage &source, QPoint from)
{
    for (int y = 0; y < cut.height(); ++y) {
        for (int x = 0; x < cut.width(); ++x) {
            const QRgb got = cut.pixel(x, y);
            const QRgb want = source.pixel(from.x() + x, from.y() + y);
            if (got != want) {
                return ::testing::AssertionFailure()
                    << "pixel (" << x << ", " << y << ") is (" << qRed(got) << ", " << qGreen(got)
                    << ", " << qBlue(got) << ", " << qAlpha(got) << "), expected (" << qRed(want)
                    << ", " << qGreen(want) << ", " << qBlue(want) << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Cropper, ErrorsHaveTheirFixedTexts)
{
    EXPECT_EQ(
        Cropper::description(Cropper::CropError::tooSmall), "crop rect smaller than 10x10 points");
    EXPECT_EQ(Cropper::description(Cropper::CropError::outOfBounds),
        "crop rect is non-finite or outside the canvas");
    EXPECT_EQ(Cropper::description(Cropper::CropError::cropFailed),
        "could not rasterize the cropped region");
    EXPECT_EQ(Cropper::name(Cropper::CropError::cropFailed), "cropFailed");
}

TEST(Cropper, CutsTheRowsAndColumnsUnderTheRectangleAtScalesOneAndTwo)
{
    // On a 120 × 100-point picture; y is up from the picture's lower-left corner, so a rectangle
    // near the bottom cuts rows near the end of the bitmap.
    struct Case
    {
        QRectF cropRect;
        bool clamp;
        QRectF pointRect; // what is cut, in points, y up
    };
    const Case cases[] = {
        { QRectF(-20, -20, 100, 100), true, QRectF(0, 0, 80, 80) },
        { QRectF(30, 10, 40, 20), true, QRectF(30, 10, 40, 20) },
        { QRectF(30, 10, 40, 20), false, QRectF(30, 10, 40, 20) },
        { QRectF(0, 0, 120, 100), false, QRectF(0, 0, 120, 100) },
        { QRectF(100, 80, 50, 50), true, QRectF(100, 80, 20, 20) },
        { QRectF(0, 90, 10, 10), false, QRectF(0, 90, 10, 10) },
        // A rectangle given with a negative size is the same rectangle.
        { QRectF(70, 30, -40, -20), false, QRectF(30, 10, 40, 20) },
        { QRectF(0, 0, kInf, kInf), true, QRectF(0, 0, 120, 100) },
    };
    for (double scale : { 1.0, 2.0 }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                << "scale " << scale << ", rect (" << c.cropRect.x() << ", " << c.cropRect.y()
                << ", " << c.cropRect.width() << ", " << c.cropRect.height() << ")");
            const ScreenshotImage input = screenshotOf(QSizeF(120, 100), scale);
            const auto result = Cropper::apply(input, {}, c.cropRect, c.clamp);
            ASSERT_TRUE(result.ok()) << qPrintable(Cropper::name(result.error()));
            const QImage &cut = result.value().screenshot.image;
            EXPECT_EQ(cut.size(),
                QSize(int(c.pointRect.width() * scale), int(c.pointRect.height() * scale)));
            EXPECT_EQ(cut.devicePixelRatio(), scale);
            EXPECT_EQ(result.value().screenshot.pointSize(), c.pointRect.size());
            const QPoint from(int(c.pointRect.x() * scale),
                int((100 - c.pointRect.y() - c.pointRect.height()) * scale));
            EXPECT_TRUE(cutFrom(cut, input.image, from));
        }
    }
}

TEST(Cropper, FractionalRectanglesWidenOutwardsToWholePixelsWithoutPadding)
{
    // At scale 2, x from 20.6 goes down to 20 and the right edge 120.6 up to 121; y: the top edge
    // 70 points is row 200 − 140 = 60, the bottom 20 points row 160.
    const ScreenshotImage input = screenshotOf(QSizeF(100, 100), 2);
    const auto result = Cropper::apply(input, {}, QRectF(10.3, 20, 50, 50), true);
    ASSERT_TRUE(result.ok());
    const QImage &cut = result.value().screenshot.image;
    EXPECT_EQ(cut.size(), QSize(101, 100));
    EXPECT_TRUE(cutFrom(cut, input.image, QPoint(20, 60)));

    // At scale 1 a rectangle off the pixel grid on every side takes the pixels it touches.
    const ScreenshotImage plain = screenshotOf(QSizeF(100, 100), 1);
    const auto widened = Cropper::apply(plain, {}, QRectF(10.5, 20.25, 30.2, 40.5), false);
    ASSERT_TRUE(widened.ok());
    // Columns 10 ... 40 (right edge 40.7); rows from the top 100 − 60.75 = 39.25 down to 79.75.
    EXPECT_EQ(widened.value().screenshot.image.size(), QSize(31, 41));
    EXPECT_TRUE(cutFrom(widened.value().screenshot.image, plain.image, QPoint(10, 39)));

    // Edges that are whole pixels but for rounding noise do not grow by a pixel: 0.7 + 0.1 is
    // 0.7999999999999999, which at scale 10 would otherwise start a column early.
    const QImage fine = coordinatePicture(QSizeF(20, 20), 10);
    const auto noisy = Cropper::crop(fine, QRectF(0.7 + 0.1, 0, 5, 5));
    ASSERT_TRUE(noisy);
    EXPECT_EQ(noisy->size(), QSize(50, 50));
    EXPECT_TRUE(cutFrom(*noisy, fine, QPoint(8, 150)));
}

TEST(Cropper, KeepsTheBackingScaleAndDropsTheSourceRectangle)
{
    ScreenshotImage capture = screenshotOf(QSizeF(60, 40), 2);
    capture.sourceRect = QRectF(300, 200, 60, 40);
    const auto result = Cropper::apply(capture, {}, QRectF(10, 10, 20, 20), true);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().screenshot.backingScale, 2);
    EXPECT_EQ(result.value().screenshot.sourceRect, std::nullopt);
    EXPECT_EQ(result.value().screenshot.pointSize(), QSizeF(20, 20));
    EXPECT_TRUE(cutFrom(result.value().screenshot.image, capture.image, QPoint(20, 20)));
    // The input is left as it was.
    EXPECT_EQ(capture.image.size(), QSize(120, 80));
    EXPECT_EQ(capture.sourceRect, QRectF(300, 200, 60, 40));
}

TEST(Cropper, RefusesRectanglesInTheOrderBoundsSizeRasterisation)
{
    using Cropper::CropError;
    struct Case
    {
        QRectF cropRect;
        bool clamp;
        CropError error;
    };
    // On a 500 × 400-point picture.
    const Case cases[] = {
        { QRectF(-20, -20, 100, 100), false, CropError::outOfBounds },
        { QRectF(450, 0, 100, 100), false, CropError::outOfBounds },
        { QRectF(kInf, 0, 100, 100), false, CropError::outOfBounds },
        { QRectF(0, 0, kInf, 100), false, CropError::outOfBounds },
        { QRectF(kNaN, 0, 100, 100), false, CropError::outOfBounds },
        { QRectF(0, 0, 100, kNaN), false, CropError::outOfBounds },
        // A NaN is refused also when the rectangle would be clamped.
        { QRectF(kNaN, 0, 100, 100), true, CropError::outOfBounds },
        { QRectF(10, 10, 100, kNaN), true, CropError::outOfBounds },
        // Bounds come before size.
        { QRectF(-5, 0, 5, 5), false, CropError::outOfBounds },
        { QRectF(0, 0, 9.5, 200), false, CropError::tooSmall },
        { QRectF(0, 0, 200, 9.999), true, CropError::tooSmall },
        { QRectF(495, 100, 20, 20), true, CropError::tooSmall },
        // Wholly outside: the clamped rectangle is null.
        { QRectF(600, 500, 50, 50), true, CropError::tooSmall },
        { QRectF(-kInf, 0, 100, 100), true, CropError::tooSmall },
        { QRectF(0, 0, 0, 0), true, CropError::tooSmall },
    };
    const ScreenshotImage input = screenshotOf(QSizeF(500, 400), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
            << c.cropRect.x() << ", " << c.cropRect.y() << ", " << c.cropRect.width() << ", "
            << c.cropRect.height() << (c.clamp ? " clamped" : ""));
        const auto result = Cropper::apply(input, {}, c.cropRect, c.clamp);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error) << qPrintable(Cropper::name(result.error()));
    }

    // Exactly 10 points on a side is enough.
    EXPECT_TRUE(Cropper::apply(input, {}, QRectF(0, 0, 10, 10), false).ok());
    EXPECT_TRUE(Cropper::apply(input, {}, QRectF(490, 390, 10, 10), false).ok());
}

TEST(Cropper, APictureWithoutPixelsCannotBeCut)
{
    // A capture that lost its bitmap: the canvas size comes from the source rectangle.
    const ScreenshotImage empty { QImage(), 2, QRectF(0, 0, 100, 100) };
    const auto result = Cropper::apply(empty, {}, QRectF(0, 0, 50, 50), true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), Cropper::CropError::cropFailed);

    const QImage picture = coordinatePicture(QSizeF(40, 40), 1);
    EXPECT_EQ(Cropper::crop(QImage(), QRectF(0, 0, 10, 10)), std::nullopt);
    EXPECT_EQ(Cropper::crop(picture, QRectF(50, 50, 10, 10)), std::nullopt);
    EXPECT_EQ(Cropper::crop(picture, QRectF(0, 0, kNaN, 10)), std::nullopt);
    EXPECT_EQ(Cropper::crop(picture, QRectF(-1e300, -1e300, 2e300, 2e300))->size(), QSize(40, 40));
}

TEST(Cropper, CopiesTheLayersThroughTheirSavedFormAndShiftsThem)
{
    const ScreenshotImage input = screenshotOf(QSizeF(500, 400), 1);
    auto arrow = std::make_shared<ArrowLayer>(QPointF(200, 150), QPointF(260, 190));
    arrow->strokeColor = RgbaF { 0.1, 0.2, 0.3, 0.4 };
    arrow->rotation = 0.5;
    auto text = std::make_shared<TextLayer>(QPointF(120, 80), "note");
    text->drawEditingCursor = true;
    // A stroke without points cannot be read back, so it is left out.
    auto empty = std::make_shared<PenLayer>(std::vector<QPointF> {});
    auto far = std::make_shared<RedactLayer>(QPointF(450, 350), QPointF(480, 390));
    const LayerList layers { arrow, empty, text, far };

    const auto result = Cropper::apply(input, layers, QRectF(100, 50, 200, 150), false);
    ASSERT_TRUE(result.ok());
    const LayerList &copies = result.value().layers;
    ASSERT_EQ(copies.size(), size_t(3));
    EXPECT_EQ(copies[0]->kind(), LayerKind::arrow);
    EXPECT_EQ(copies[1]->kind(), LayerKind::text);
    EXPECT_EQ(copies[2]->kind(), LayerKind::redact);
    for (size_t i = 0; i < copies.size(); ++i) {
        for (const auto &original : layers)
            EXPECT_NE(copies[i]->id(), original->id());
    }

    const auto arrowCopy = std::dynamic_pointer_cast<ArrowLayer>(copies[0]);
    ASSERT_TRUE(arrowCopy);
    EXPECT_NE(arrowCopy, arrow);
    EXPECT_EQ(arrowCopy->start, QPointF(100, 100));
    EXPECT_EQ(arrowCopy->end, QPointF(160, 140));
    EXPECT_EQ(arrowCopy->strokeColor, arrow->strokeColor);
    EXPECT_EQ(arrowCopy->rotation, 0.5);
    const auto textCopy = std::dynamic_pointer_cast<TextLayer>(copies[1]);
    ASSERT_TRUE(textCopy);
    EXPECT_EQ(textCopy->origin, QPointF(20, 30));
    EXPECT_FALSE(textCopy->drawEditingCursor);
    // A layer outside the rectangle stays, outside the new picture.
    const auto farCopy = std::dynamic_pointer_cast<RedactLayer>(copies[2]);
    ASSERT_TRUE(farCopy);
    EXPECT_EQ(farCopy->p1, QPointF(350, 300));

    // The originals are untouched.
    EXPECT_EQ(arrow->start, QPointF(200, 150));
    EXPECT_EQ(text->origin, QPointF(120, 80));
    EXPECT_TRUE(text->drawEditingCursor);

    // A clamped rectangle at the corner moves nothing.
    const auto corner = Cropper::apply(input, { arrow }, QRectF(-20, -20, 100, 100), true);
    ASSERT_TRUE(corner.ok());
    ASSERT_EQ(corner.value().layers.size(), size_t(1));
    EXPECT_EQ(
        std::dynamic_pointer_cast<ArrowLayer>(corner.value().layers[0])->start, QPointF(200, 150));

    // A failure copies nothing and leaves everything as it was.
    EXPECT_FALSE(Cropper::apply(input, layers, QRectF(0, 0, 5, 5), true).ok());
    EXPECT_EQ(arrow->start, QPointF(200, 150));
}

TEST(Cropper, LayersStayOverThePictureContentTheyCovered)
{
    // A green square on a white picture, with a black-out box over exactly that square. After any
    // crop, the flattened result shows black wherever the square is and the picture elsewhere: a
    // layer that drifted by a fraction of a pixel would leave a green or grey seam.
    const QRectF square(60, 40, 20, 20); // canvas points, y up
    const QRectF cropRects[] = {
        QRectF(20, 10, 100, 80),
        QRectF(20.3, 10.7, 100.4, 80.2),
        QRectF(55.75, 35.25, 30.5, 30),
        QRectF(-20, -20, 150, 150),
    };
    for (double scale : { 1.0, 2.0 }) {
        QImage image(int(160 * scale), int(120 * scale), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.fillRect(QRectF(square.x() * scale, (120 - square.bottom()) * scale,
                           square.width() * scale, square.height() * scale),
                Qt::green);
        }
        image.setDevicePixelRatio(scale);
        const ScreenshotImage input { image, scale, std::nullopt };
        const LayerList layers { std::make_shared<RedactLayer>(
            square.topLeft(), square.bottomRight()) };

        for (const QRectF &cropRect : cropRects) {
            SCOPED_TRACE(testing::Message()
                << "scale " << scale << ", crop at " << cropRect.x() << ", " << cropRect.y());
            const auto result = Cropper::apply(input, layers, cropRect, true);
            ASSERT_TRUE(result.ok());
            const ScreenshotImage &cropped = result.value().screenshot;
            const auto plain = Flattener::flatten(cropped, {}, {}, MarginColor::white);
            const auto covered
                = Flattener::flatten(cropped, result.value().layers, {}, MarginColor::white);
            ASSERT_TRUE(plain && covered);
            ASSERT_EQ(plain->size(), cropped.image.size());

            int greenPixels = 0;
            for (int y = 0; y < plain->height(); ++y) {
                for (int x = 0; x < plain->width(); ++x) {
                    const bool green = plain->pixelColor(x, y) == QColor(Qt::green);
                    greenPixels += green;
                    const QColor expected = green ? QColor(Qt::black) : plain->pixelColor(x, y);
                    ASSERT_TRUE(pixelNear(*covered, QPoint(x, y), expected, 2))
                        << "at pixel " << x << ", " << y;
                }
            }
            EXPECT_EQ(greenPixels, int(square.width() * scale * square.height() * scale));
        }
    }
}
