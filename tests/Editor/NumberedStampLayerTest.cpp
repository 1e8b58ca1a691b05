/*
 * Tests the numbered disc from its geometry to its pixels. Sizes, hits and saving are asked of the
 * layer directly, while the ring, shadow and digits are examined on a flattened canvas. Since no
 * glyph shapes are known in advance, the digits are judged by the box or the average position of
 * their white pixels. Canvas y points up and image rows run down, so each scan over pixels turns
 * the rows round.
 */
#include "Quillet/Editor/NumberedStampLayer.h"

#include "Support/ShapeTesting.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;
// Neither white nor black, so the white ring and the darker shadow both stand out from it.
const QColor kBackground(120, 160, 200);
const QColor kFill(40, 140, 60);

std::shared_ptr<NumberedStampLayer> stampAt(QPointF center, qint64 number)
{
    auto stamp = std::make_shared<NumberedStampLayer>(center, number);
    stamp->fillColor = RgbaF::fromQColor(kFill);
    return stamp;
}

// The limit leaves out the mixed pixels at the digits' soft edges as well as the fill and the
// background.
bool isWhite(QColor c)
{
    return c.red() > 235 && c.green() > 235 && c.blue() > 235;
}

// The canvas box around the white pixels of the disc's inside (the ring left out).
QRectF whiteInside(const FlatCanvas &flat, QPointF center, double radius)
{
    // The limits start inverted, so the first white pixel sets all four. If none is found, minX
    // stays above maxX and the result is a null rectangle.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (int y = 0; y < flat.image.height(); ++y) {
        for (int x = 0; x < flat.image.width(); ++x) {
            // Takes the middle of a pixel to canvas coordinates. At scale 2 with a 240-pixel-high
            // image and no margin, row 0 becomes (240 - 0.5) / 2 = 119.75, near the canvas top.
            const QPointF canvas((x - double(flat.layout.imagePixelOriginX) + 0.5) / flat.scale,
                (double(flat.layout.pixelHeight - flat.layout.imagePixelOriginY) - y - 0.5)
                    / flat.scale);
            if (std::hypot(canvas.x() - center.x(), canvas.y() - center.y()) > radius
                || !isWhite(flat.image.pixelColor(x, y)))
                continue;
            minX = std::min(minX, canvas.x());
            maxX = std::max(maxX, canvas.x());
            minY = std::min(minY, canvas.y());
            maxY = std::max(maxY, canvas.y());
        }
    }
    return minX <= maxX ? QRectF(minX, minY, maxX - minX, maxY - minY) : QRectF();
}
} // namespace

TEST(NumberedStampLayer, DiscBoxHandleAndHitRadius)
{
    NumberedStampLayer stamp(QPointF(100, 50), 3);
    EXPECT_EQ(stamp.kind(), LayerKind::numberedStamp);
    EXPECT_EQ(stamp.number, 3);
    EXPECT_EQ(stamp.diameter, 32);
    EXPECT_EQ(stamp.fillColor, (RgbaF { 0.945, 0.262, 0.478, 1 }));
    // Radius 16 plus 2 on each side: 100 - 18 = 82, and 36 across.
    EXPECT_TRUE(rectNear(stamp.bounds(), QRectF(82, 32, 36, 36)));
    EXPECT_TRUE(rectNear(stamp.worldBounds(), QRectF(82, 32, 36, 36)));
    // 26 points above the disc.
    EXPECT_EQ(stamp.handlePositions(),
        (QList<HandlePosition> { { LayerHandle::rotation, QPointF(100, 92) } }));
    EXPECT_TRUE(stamp.hitTest(QPointF(116.5, 50)));
    // Exactly 17 from the centre still hits, one past the radius. (116, 66) lies within the bounds
    // but is 22.6 away, so the hit area is round.
    EXPECT_TRUE(stamp.hitTest(QPointF(100, 33)));
    EXPECT_FALSE(stamp.hitTest(QPointF(117.5, 50)));
    EXPECT_FALSE(stamp.hitTest(QPointF(116, 66)));
    EXPECT_EQ(stamp.handleHit(QPointF(100, 90), 3), LayerHandle::rotation);
    EXPECT_EQ(stamp.handleHit(QPointF(110, 50), 3), LayerHandle::body);
    // Between the two targets: 25 from the disc's centre and 17 from the handle.
    EXPECT_EQ(stamp.handleHit(QPointF(100, 75), 3), std::nullopt);

    stamp.rotation = -kPi / 2;
    // The handle is 42 above the centre; a negative quarter turn carries it clockwise to 42 on the
    // right.
    EXPECT_TRUE(pointNear(stamp.handlePositions()[0].position, QPointF(142, 50)));
    // Neither a drag on the rotation handle nor one on a handle the stamp lacks may shift the
    // centre.
    stamp.move(LayerHandle::rotation, QPointF(4, 4));
    stamp.move(LayerHandle::rectTopLeft, QPointF(4, 4));
    EXPECT_EQ(stamp.center, QPointF(100, 50));
    stamp.move(LayerHandle::body, QPointF(4, -4));
    EXPECT_EQ(stamp.center, QPointF(104, 46));
}

TEST(NumberedStampLayer, TwoDigitsAndMoreUseTheSmallerFont)
{
    const struct
    {
        qint64 number;
        // 0.55 of the default diameter 32 is 17.6 and 0.45 of it is 14.4. The choice goes by
        // value, not by the count of digits: -12 keeps the larger font.
        double points;
    } cases[] = { { 9, 17.6 }, { 10, 14.4 }, { 100, 14.4 }, { 1000, 14.4 }, { 0, 17.6 },
        { -5, 17.6 }, { -12, 17.6 } };
    for (const auto &c : cases)
        EXPECT_NEAR(NumberedStampLayer(QPointF(), c.number).fontPoints(), c.points, 1e-9)
            << c.number;
}

TEST(NumberedStampLayer, SavesItsKeysWithAnIntegerNumber)
{
    NumberedStampLayer stamp(QPointF(7, 8), 12);
    QJsonObject saved = stamp.serialize();
    EXPECT_EQ(savedKeys(saved),
        (QStringList { "center", "diameter", "fillColor", "id", "kind", "number" }));
    EXPECT_EQ(saved.value("kind").toString(), "numberedStamp");
    EXPECT_EQ(saved.value("number").toInteger(), 12);
    EXPECT_EQ(saved.value("diameter").toDouble(), 32);
    EXPECT_EQ(saved.value("fillColor").toArray(), (QJsonArray { 0.945, 0.262, 0.478, 1.0 }));
    stamp.rotation = 1;
    EXPECT_EQ(stamp.serialize().value("rotation").toDouble(), 1);
}

TEST(NumberedStampLayer, DrawsDiscRingNumberAndAShadowBelow)
{
    const QPointF center(100, 60);
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        const FlatCanvas flat
            = flattenOnPlain({ stampAt(center, 7) }, scale, QSizeF(200, 120), kBackground);
        // Both fill samples avoid the digit: one is to its left, the other above it.
        EXPECT_TRUE(flat.near(center + QPointF(-11, 0), kFill, 4));
        EXPECT_TRUE(flat.near(center + QPointF(0, 12), kFill, 4));
        // The ring, 2 wide on the disc's edge.
        EXPECT_TRUE(flat.near(center + QPointF(15.6, 0), Qt::white, 24));
        EXPECT_TRUE(flat.near(center + QPointF(0, -15.6), Qt::white, 24));
        // The digit's diagonal crosses the centre.
        EXPECT_TRUE(flat.near(center, Qt::white, 24));
        // The shadow falls one device pixel down and spreads a few device pixels, whatever the
        // scale: the first pixel below the ring is darker than the first above it, and five
        // pixels out it is gone.
        const double pixel = 1 / scale;
        const QColor below = flat.at(center + QPointF(0, -17 - pixel / 2));
        const QColor above = flat.at(center + QPointF(0, 17 + pixel / 2));
        // Compared with the pixel above the ring and with the background, so a shadow spread
        // evenly all round would fail.
        EXPECT_LT(below.red(), above.red() - 3);
        EXPECT_LT(below.red(), kBackground.red() - 5);
        EXPECT_LE(above.red(), kBackground.red());
        EXPECT_TRUE(flat.near(center + QPointF(0, -17 - 5.5 * pixel), kBackground, 1));
        EXPECT_TRUE(flat.near(center + QPointF(0, -26), kBackground, 1));
        EXPECT_TRUE(flat.near(center + QPointF(26, 0), kBackground, 1));
    }
}

TEST(NumberedStampLayer, NumberIsCentredAndSmallerFromTwoDigits)
{
    const QPointF center(100, 60);
    const FlatCanvas one = flattenOnPlain({ stampAt(center, 8) }, 2, QSizeF(200, 120), kBackground);
    const FlatCanvas two
        = flattenOnPlain({ stampAt(center, 88) }, 2, QSizeF(200, 120), kBackground);
    // Radius 13 stays clear of the ring, which begins 15 from the centre.
    const QRectF single = whiteInside(one, center, 13);
    const QRectF pair = whiteInside(two, center, 13);
    ASSERT_FALSE(single.isNull());
    ASSERT_FALSE(pair.isNull());
    // The digits' heights should relate as the font sizes do, 14.4 / 17.6 = 0.82.
    EXPECT_NEAR(pair.height() / single.height(), 0.45 / 0.55, 0.06);
    // Two digits at 0.82 of the size come to about 1.6 times the width of one, so 1.4 leaves room
    // for the spacing of the font in use.
    EXPECT_GT(pair.width(), 1.4 * single.width());
    for (const QRectF &digits : { single, pair }) {
        EXPECT_NEAR(digits.center().x(), center.x(), 1.0);
        EXPECT_NEAR(digits.center().y(), center.y(), 1.5);
    }
    // 17.6-point digits are about 12.8 points high.
    EXPECT_NEAR(single.height(), 12.8, 1.2);
}

TEST(NumberedStampLayer, RotatedAndFlippedNumbersTurnWithTheDisc)
{
    const QPointF center(100, 60);
    const QRectF upright = whiteInside(
        flattenOnPlain({ stampAt(center, 7) }, 2, QSizeF(200, 120), kBackground), center, 13);
    // The 7's bar is at its top, so its white pixels lean upwards and to the right; a half turn
    // and each flip carry that lean to where the transform puts it.
    const auto leanOf = [&](double rotation, bool flipH, bool flipV) {
        auto stamp = stampAt(center, 7);
        stamp->rotation = rotation;
        stamp->flipH = flipH;
        stamp->flipV = flipV;
        const FlatCanvas flat = flattenOnPlain({ stamp }, 2, QSizeF(200, 120), kBackground);
        QPointF sum;
        int count = 0;
        for (int y = 0; y < flat.image.height(); ++y) {
            for (int x = 0; x < flat.image.width(); ++x) {
                // The same mapping as in whiteInside, written out for scale 2 and a canvas 120
                // high: y = 120 - (row + 0.5) / 2.
                const QPointF canvas((x + 0.5) / 2, 60 - (y + 0.5) / 2 + 60);
                if (std::hypot(canvas.x() - center.x(), canvas.y() - center.y()) <= 13
                    && isWhite(flat.image.pixelColor(x, y))) {
                    sum += canvas - center;
                    ++count;
                }
            }
        }
        return count ? sum / count : QPointF();
    };
    // Makes sure that white digit pixels were found at all; otherwise each lean would be a zero
    // point and the comparisons would mean nothing.
    ASSERT_FALSE(upright.isNull());
    const QPointF lean = leanOf(0, false, false);
    // With a lean near zero, a transform that does nothing would pass within the tolerance of 0.3.
    // Above 1, an ignored half turn or vertical flip is off by more than 2.
    EXPECT_GT(lean.y(), 1);
    EXPECT_TRUE(pointNear(leanOf(kPi, false, false), -lean, 0.3));
    EXPECT_TRUE(pointNear(leanOf(0, true, false), QPointF(-lean.x(), lean.y()), 0.3));
    EXPECT_TRUE(pointNear(leanOf(0, false, true), QPointF(lean.x(), -lean.y()), 0.3));
    // A positive quarter turn is counterclockwise with y up and takes (x, y) to (-y, x).
    EXPECT_TRUE(pointNear(leanOf(kPi / 2, false, false), QPointF(-lean.y(), lean.x()), 0.3));
}
