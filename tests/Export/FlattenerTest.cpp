/*
 * Draws small synthetic pictures through Flattener::flatten and Flattener::thumbnail and checks
 * the size, density and single pixels of what comes back. Pictures are painted in raw pixels and
 * tagged with their scale afterwards; layoutOf then gives the expected pixel layout, and pixelAt
 * turns a canvas point into the pixel to sample. Sample points sit where a mirrored, shifted or
 * wrongly stacked drawing would show another colour. Recording layers look at the calls instead of
 * the pixels: their order, the context and the painter's transform. The thumbnail check takes the
 * full flatten, scaled down, as its reference.
 */
#include "Quillet/Export/Flattener.h"

#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Export/ExportGeometry.h"

#include "Support/PixelAssertions.h"
#include "Support/SegmentTestLayer.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// 1.5 is the scale that brings rounding in: a margin of 5 points is 7.5 pixels there and takes 8.
const double kScales[] = { 1, 1.5, 2 };

// A picture of `points` at `scale`: red top half, blue bottom half, a green column on the left, in
// the image's own top-down pixels. Any mirroring or misplacement moves a colour.
ScreenshotImage markedPicture(QSizeF points, double scale)
{
    QImage image(int(std::lround(points.width() * scale)),
        int(std::lround(points.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    {
        // The painter ends with this block, before the image is tagged and copied into the result.
        // Its coordinates are raw pixels because the device pixel ratio is still 1; with the ratio
        // set first, Qt would scale these rectangles by it.
        QPainter p(&image);
        p.fillRect(0, 0, image.width(), image.height() / 2, Qt::red);
        // Painted last, so the column covers the left quarter of both the red and the blue half.
        // For 40 × 30 points at 1.5 the image is 60 × 45 pixels: the column is 15 wide and the red
        // half 22 rows high.
        p.fillRect(0, 0, image.width() / 4, image.height(), Qt::green);
    }
    image.setDevicePixelRatio(scale);
    return ScreenshotImage { image, scale, std::nullopt };
}

ScreenshotImage plainPicture(QSizeF points, double scale, QColor color)
{
    QImage image(int(std::lround(points.width() * scale)),
        int(std::lround(points.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    image.setDevicePixelRatio(scale);
    return ScreenshotImage { image, scale, std::nullopt };
}

// Where a canvas point (y up) lands in the bitmap's top-down pixels.
QPoint pixelAt(const ExportGeometry::PixelLayout &layout, double scale, QPointF canvas)
{
    // Floor, not a plain cast, so that a point just outside the bitmap gets a negative pixel
    // instead of being pulled to 0. With margins of 10 around 40 × 30 points at 1.5 the bitmap is
    // 75 pixels high and the origin is (15, 15): canvas (20, 35) gives x = 15 + 30 = 45 and y = 60
    // − 52.5 = 7.5, so row 7. A point exactly on the picture's lower edge, y = 0, gives the first
    // row below the picture.
    return QPoint(int(std::floor(double(layout.imagePixelOriginX) + canvas.x() * scale)),
        int(std::floor(
            double(layout.pixelHeight - layout.imagePixelOriginY) - canvas.y() * scale)));
}

ExportGeometry::PixelLayout layoutOf(const ScreenshotImage &picture, const CanvasPadding &padding)
{
    // The layout is dereferenced unchecked, so the picture must have one: a finite scale above
    // zero and a usable size.
    return *ExportGeometry::pixelLayout(picture.pointSize(), picture.backingScale, padding);
}

const QColor kClear(0, 0, 0, 0);
} // namespace

TEST(Flattener, PictureIsUprightWithItsLowerLeftCornerAtTheLayoutOrigin)
{
    // Left, bottom, right, top, each different, so that swapped sides move the picture. At 1.5
    // they round to 8, 11, 5 and 14 pixels, which makes a bitmap of 73 × 70.
    const CanvasPadding padding(5, 7, 3, 9);
    for (double s : kScales) {
        SCOPED_TRACE(s);
        const ScreenshotImage picture = markedPicture(QSizeF(40, 30), s);
        const auto layout = layoutOf(picture, padding);
        const auto result = Flattener::flatten(picture, {}, padding, MarginColor::white);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), QSize(int(layout.pixelWidth), int(layout.pixelHeight)));
        EXPECT_EQ(result->devicePixelRatio(), s);
        EXPECT_EQ(result->format(), QImage::Format_ARGB32_Premultiplied);

        // The picture's pixel box, top-down.
        const int left = int(layout.imagePixelOriginX);
        // The layout counts its origin up from the bottom, pixels count down from the top. bottom
        // and right are exclusive: at 1.5 bottom is 70 − 11 = 59, the first margin row, and the
        // picture's last row is 58.
        const int bottom = int(layout.pixelHeight - layout.imagePixelOriginY);
        const int right = left + picture.image.width();
        const int top = bottom - picture.image.height();
        // Lies to the right of the green column, so samples here see red or blue. At scale 1 the
        // column ends at x = 15 and middleX is 29.
        const int middleX = (left + right) / 2 + 4;
        const int middleY = (top + bottom) / 2;

        EXPECT_TRUE(pixelNear(*result, { middleX, top }, Qt::red));
        EXPECT_TRUE(pixelNear(*result, { right - 1, top }, Qt::red));
        EXPECT_TRUE(pixelNear(*result, { middleX, bottom - 1 }, Qt::blue));
        EXPECT_TRUE(pixelNear(*result, { right - 1, bottom - 1 }, Qt::blue));
        EXPECT_TRUE(pixelNear(*result, { left, middleY }, Qt::green));
        EXPECT_TRUE(pixelNear(*result, { left, bottom - 1 }, Qt::green));

        // Just outside each edge, and the bitmap's corners, are margin.
        for (const QPoint &p : { QPoint(left - 1, middleY), QPoint(right, middleY),
                 QPoint(middleX, top - 1), QPoint(middleX, bottom), QPoint(0, 0),
                 QPoint(result->width() - 1, result->height() - 1) })
            EXPECT_TRUE(pixelNear(*result, p, Qt::white, 0)) << p.x() << ", " << p.y();
    }
}

TEST(Flattener, MarginColours)
{
    struct Case
    {
        MarginColor color;
        QColor expected;
    };
    const Case cases[] = {
        { MarginColor::white, QColor(255, 255, 255, 255) },
        { MarginColor::black, QColor(0, 0, 0, 255) },
        { MarginColor::transparent, kClear },
    };
    const CanvasPadding padding(4, 4, 4, 4);
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.color).toStdString());
        const ScreenshotImage picture = plainPicture(QSizeF(20, 10), 2, Qt::blue);
        const auto result = Flattener::flatten(picture, {}, padding, c.color);
        ASSERT_TRUE(result);
        // The picture takes 40 × 20 pixels inside margins of 8, in a bitmap of 56 × 36. The
        // samples are a corner, the last column before the picture's left edge, a point right of
        // and below the picture, and the bottom row.
        for (const QPoint &p : { QPoint(0, 0), QPoint(7, 20), QPoint(52, 31), QPoint(20, 35) })
            EXPECT_TRUE(pixelNear(*result, p, c.expected, 0)) << p.x() << ", " << p.y();
        if (c.color == MarginColor::transparent) {
            // The whole 32-bit value must be zero, colour channels as well as alpha.
            EXPECT_EQ(result->pixel(0, 0), 0u);
        }
        EXPECT_TRUE(pixelNear(*result, { 24, 18 }, Qt::blue, 0));
    }
}

TEST(Flattener, ZeroPaddingLeavesTransparentPicturePixelsTransparent)
{
    // Two opaque margin colours are tried, because either would show through the hole if the
    // margin fill ran under the picture.
    for (MarginColor color : { MarginColor::white, MarginColor::black }) {
        // An opaque frame around a transparent hole.
        QImage image(30, 20, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, so the transparent pixels have to be written.
        // The strip then covers rows 0 to 3, which leaves (15, 12) and (0, 19) in the hole.
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.fillRect(0, 0, 30, 4, Qt::red);
        }
        const ScreenshotImage picture { image, 1, std::nullopt };
        const auto result = Flattener::flatten(picture, {}, CanvasPadding::zero(), color);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), QSize(30, 20));
        EXPECT_EQ(result->pixel(15, 12), 0u);
        EXPECT_EQ(result->pixel(0, 19), 0u);
        EXPECT_TRUE(pixelNear(*result, { 15, 1 }, Qt::red, 0));
    }
}

TEST(Flattener, PictureWithASourceRectangleIsDrawnAtThatRectanglesSize)
{
    for (double s : kScales) {
        SCOPED_TRACE(s);
        // 10 × 5 points of pixels: left half red, right half blue. The capture says 40 × 30.
        QImage image(int(10 * s), int(5 * s), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::blue);
        {
            QPainter p(&image);
            p.fillRect(0, 0, image.width() / 2, image.height(), Qt::red);
        }
        image.setDevicePixelRatio(s);
        // The rectangle's size replaces the image's own as the size in points, so the pixels are
        // stretched to 40 × 30. Its position, (300, 200), must not shift the drawing: the samples
        // below still count from the picture's lower-left corner.
        const ScreenshotImage picture { image, s, QRectF(300, 200, 40, 30) };
        const CanvasPadding padding(2, 2, 2, 2);
        const auto layout = layoutOf(picture, padding);
        const auto result = Flattener::flatten(picture, {}, padding, MarginColor::black);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), QSize(int(layout.pixelWidth), int(layout.pixelHeight)));
        // At 1.5 this is 3 + 60 + 3 = 66 pixels.
        EXPECT_EQ(layout.pixelWidth, std::lround(2 * s) * 2 + std::lround(40 * s));

        // Samples at x = 12 and 28 stay clear of the smoothed seam between the colours. It lies at
        // 20 points for whole scales, but at 1.5 the image is 15 pixels wide with 7 of them red,
        // which puts it near 18.7.
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 1, 1 }), Qt::red));
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 12, 28 }), Qt::red));
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 28, 1 }), Qt::blue));
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 39, 29 }), Qt::blue));
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 41, 15 }), Qt::black, 0));
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 20, 31 }), Qt::black, 0));
    }
}

TEST(Flattener, LayersReachIntoTheMarginAndAreCutAtTheBitmapsEdge)
{
    const CanvasPadding padding(10, 10, 10, 10);
    for (double s : kScales) {
        SCOPED_TRACE(s);
        const ScreenshotImage picture = plainPicture(QSizeF(40, 30), s, Qt::blue);
        const auto layout = layoutOf(picture, padding);
        // Box x −42…12, y 3…27: past the left edge of the bitmap (x = −10).
        const auto pastLeft
            = std::make_shared<SegmentTestLayer>(QPointF(-30, 15), QPointF(0, 15), Qt::green);
        // Box x 8…32, y 23…62: past its top (y = 40), over the first layer where they cross.
        const auto pastTop
            = std::make_shared<SegmentTestLayer>(QPointF(20, 35), QPointF(20, 50), Qt::red);
        // The null entry has to be skipped without stopping the layers after it.
        const LayerList layers { pastLeft, nullptr, pastTop };
        const auto result = Flattener::flatten(picture, layers, padding, MarginColor::white);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->devicePixelRatio(), s);

        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { -5, 15 }), Qt::green));
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 5, 15 }), Qt::green));
        // Column 0 of the bitmap: the box is cut exactly at the edge, with no strip of margin left
        // beside it. The sample in row 0 further down does the same for the top.
        EXPECT_TRUE(pixelNear(*result, { 0, pixelAt(layout, s, { 0, 15 }).y() }, Qt::green));
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 20, 15 }), Qt::blue));
        // The first layer's box ends at y = 27 and starts at y = 3, so margin shows again just
        // above and below it.
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { -5, 29 }), Qt::white));
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { -5, 1 }), Qt::white));

        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 20, 35 }), Qt::red));
        EXPECT_TRUE(pixelNear(*result, { pixelAt(layout, s, { 20, 0 }).x(), 0 }, Qt::red));
        // The later layer lies over the earlier one.
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 10, 25 }), Qt::red));
        EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 40, 35 }), Qt::white));
    }
}

namespace {
// Records what the flattener hands a layer.
class RecordingLayer final : public AnnotationLayer
{
public:
    // Keeps a reference to the caller's vector, which must outlive the layer. Layers sharing one
    // vector write their numbers into a common record of the draw order.
    RecordingLayer(std::vector<int> &order, int number)
        : AnnotationLayer(LayerKind::redact)
        , m_order(order)
        , m_number(number)
    { }
    void draw(QPainter &painter, const LayerDrawContext &geometry) const override
    {
        m_order.push_back(m_number);
        seen = geometry;
        // Taken before the translation below, so it is the transform as the flattener set it.
        transform = painter.worldTransform();
        // Left behind on purpose: the next layer must not inherit it.
        painter.setOpacity(0.1);
        painter.translate(1000, 1000);
    }
    // Empty bounds must not keep the layer from being drawn: the order check expects both
    // recording layers to have run.
    QRectF bounds() const override { return {}; }
    bool hitTest(QPointF) const override { return false; }
    QList<HandlePosition> handlePositions() const override { return {}; }
    std::optional<LayerHandle> handleHit(QPointF, double) const override { return std::nullopt; }
    void move(LayerHandle, QPointF) override { }
    QJsonObject serialize() const override { return {}; }

    // Mutable because draw is const. Unset until the first draw, so it also shows whether the
    // layer was drawn at all.
    mutable std::optional<LayerDrawContext> seen;
    mutable QTransform transform;

private:
    std::vector<int> &m_order;
    int m_number;
};
} // namespace

TEST(Flattener, LayersDrawInOrderInCanvasPointsWithTheSameContext)
{
    const double s = 1.5;
    const ScreenshotImage picture = plainPicture(QSizeF(40, 30), s, Qt::blue);
    const CanvasPadding padding(5, 7, 3, 9);
    const auto layout = layoutOf(picture, padding);
    std::vector<int> order;
    const auto first = std::make_shared<RecordingLayer>(order, 1);
    const auto second = std::make_shared<RecordingLayer>(order, 2);
    // A segment of no length still paints a box reaching 12 points each way, here around the
    // picture's centre. An inherited opacity of 0.1 would leave it almost blue, and an inherited
    // translation would push it off the bitmap.
    const auto third
        = std::make_shared<SegmentTestLayer>(QPointF(20, 15), QPointF(20, 15), Qt::red);
    const auto result
        = Flattener::flatten(picture, { first, second, third }, padding, MarginColor::white);
    ASSERT_TRUE(result);
    EXPECT_EQ(order, std::vector<int>({ 1, 2 }));

    ASSERT_TRUE(first->seen);
    EXPECT_EQ(first->seen->imageRect, QRectF(0, 0, 40, 30));
    // The picture grown by its margins in points: 5 + 40 + 3 wide and 7 + 30 + 9 high. The
    // rounding of margins to whole pixels does not show here.
    EXPECT_EQ(first->seen->canvasRect, QRectF(-5, -7, 48, 46));
    ASSERT_TRUE(first->seen->baseImage);
    // Equal cache keys mean that the layer sees the picture's own image data, not a copy with
    // equal pixels.
    EXPECT_EQ(first->seen->baseImage->cacheKey(), picture.image.cacheKey());

    // Canvas points, y up, from the picture's whole-pixel lower-left corner.
    const QPointF origin(
        double(layout.imagePixelOriginX), double(layout.pixelHeight - layout.imagePixelOriginY));
    EXPECT_EQ(first->transform.map(QPointF(0, 0)), origin);
    // Here the origin is (8, 59). Ten points right and up are 15 pixels right and 15 up, so the
    // point lands on (23, 44); the negative sign is the flip from y up to y down.
    EXPECT_EQ(first->transform.map(QPointF(10, 10)), origin + QPointF(15, -15));
    EXPECT_EQ(second->transform, first->transform);
    // What the recording layers left set did not reach the last one.
    EXPECT_TRUE(pixelNear(*result, pixelAt(layout, s, { 20, 15 }), Qt::red));
}

TEST(Flattener, NoImageWithoutALayoutOrBeyondThePixelBudget)
{
    const ScreenshotImage empty { QImage(), 2, std::nullopt };
    EXPECT_FALSE(Flattener::flatten(empty, {}, CanvasPadding::zero(), MarginColor::white));
    // A margin alone still makes a bitmap.
    const auto marginOnly
        = Flattener::flatten(empty, {}, CanvasPadding(1, 1, 1, 1), MarginColor::black);
    ASSERT_TRUE(marginOnly);
    // One point at scale 2 is 2 pixels, and the empty picture adds nothing between the margins: 2
    // + 0 + 2.
    EXPECT_EQ(marginOnly->size(), QSize(4, 4));

    // Built at a valid scale and changed afterwards, so the image itself is sound and the backing
    // scale alone has to be refused.
    ScreenshotImage badScale = plainPicture(QSizeF(10, 10), 1, Qt::blue);
    badScale.backingScale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Flattener::flatten(badScale, {}, CanvasPadding::zero(), MarginColor::white));
    badScale.backingScale = 0;
    EXPECT_FALSE(Flattener::flatten(badScale, {}, CanvasPadding::zero(), MarginColor::white));

    // A source rectangle of 20000 × 20000 points: 400 million pixels, more than one bitmap may
    // take. Nothing of that size is allocated.
    const ScreenshotImage huge { plainPicture(QSizeF(10, 10), 1, Qt::blue).image, 1,
        QRectF(0, 0, 20000, 20000) };
    EXPECT_FALSE(Flattener::flatten(huge, {}, CanvasPadding::zero(), MarginColor::white));
}

#include "Quillet/Editor/RectLayer.h"

// The recents thumbnail drawn at its own size: the size and density of the full flatten scaled to
// fit 200 points, and the same picture, margin and layers to within the smoothing's rounding.
TEST(FlattenerThumbnail, MatchesTheFullFlattenScaledDown)
{
    struct Case
    {
        QSize pixels;
        double scale;
        CanvasPadding padding;
    };
    // The first two are shrunk: 1920 × 20000 points fit at a factor of 0.01, and 2000 × 1104 with
    // margins at 0.1. The last two, 170 × 120 and 150 × 80 points, already fit.
    const std::vector<Case> cases = {
        { QSize(1920, 20000), 1, {} },
        { QSize(3840, 2160), 2, CanvasPadding { 40, 0, 40, 24 } },
        { QSize(300, 200), 2, CanvasPadding { 10, 10, 10, 10 } },
        { QSize(120, 80), 1, CanvasPadding { 30, 0, 0, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pixels.width());
        QImage image(c.pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(30, 90, 200));
        {
            QPainter p(&image);
            p.fillRect(QRect(0, 0, c.pixels.width() / 2, c.pixels.height() / 2), Qt::white);
        }
        image.setDevicePixelRatio(c.scale);
        const ScreenshotImage picture { image, c.scale, std::nullopt };
        // The box runs from the picture's middle to 20 points left of its edge. Where the left
        // margin is 0 or 10 points it is therefore cut by the bitmap as well.
        const QSizeF size = picture.pointSize();
        // A thick box over the right half, reaching into the left margin.
        const LayerList layers { std::make_shared<RectLayer>(
            QPointF(size.width() / 2, size.height() / 4), QPointF(-20, size.height() * 3 / 4)) };
        const auto full = Flattener::flatten(picture, layers, c.padding, MarginColor::black);
        const auto drawn
            = Flattener::thumbnail(picture, layers, c.padding, MarginColor::black, 200);
        ASSERT_TRUE(full && drawn);
        const QSizeF points = full->deviceIndependentSize();
        // The 1.0 keeps a small picture from being enlarged.
        const double s = std::min({ 200 / points.width(), 200 / points.height(), 1.0 });
        // The fit is made in points, then multiplied by the scale for pixels: the second case
        // gives 400 × 221 from 220.8, the first 19 × 200 from 19.2. At least one pixel is kept on
        // each side for very long or flat pictures.
        const QSize expected(std::max(1, int(std::lround(points.width() * s * c.scale))),
            std::max(1, int(std::lround(points.height() * s * c.scale))));
        EXPECT_EQ(drawn->size(), expected);
        EXPECT_EQ(drawn->devicePixelRatio(), c.scale);
        // The aspect ratio is ignored because the expected size is already rounded; keeping it
        // could give a size that differs by a pixel.
        const QImage reference
            = full->scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Away from edges, where both are flat, the two agree.
        int compared = 0;
        // About 40 steps each way, and single pixels where a side is shorter than 80. Starting at
        // 1 and stopping before the last pixel keeps both diagonal neighbours inside the image.
        for (int y = 1; y + 1 < expected.height(); y += std::max(1, expected.height() / 40)) {
            for (int x = 1; x + 1 < expected.width(); x += std::max(1, expected.width() / 40)) {
                const QRgb a = reference.pixel(x, y);
                // A pixel that differs from either diagonal neighbour is near an edge, where the
                // two ways of smoothing may differ, and is left out.
                if (a != reference.pixel(x - 1, y - 1) || a != reference.pixel(x + 1, y + 1))
                    continue;
                const QRgb b = drawn->pixel(x, y);
                ASSERT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                        + std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b)),
                    12)
                    << x << ", " << y;
                ++compared;
            }
        }
        // Without this count the check would pass even if every sample had been skipped as an
        // edge.
        EXPECT_GT(compared, 20);
    }
    EXPECT_FALSE(Flattener::thumbnail(ScreenshotImage {}, {}, {}, MarginColor::white, 200));
}
