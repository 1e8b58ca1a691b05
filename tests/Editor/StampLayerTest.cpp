/*
 * Checks a round stamp that draws either a tinted glyph with a white outline or a full-colour
 * emoji. Geometry tests cover its circular hit area, rotation knob, moves and saved keys. Drawing
 * tests flatten stamps onto a plain background and measure them three ways: single samples, counts
 * of pixels near a colour, and the share of inked pixels that differ between two images. Stamps
 * meant for whole-image comparison must sit at the centre of the canvas, because the reference
 * image is turned or mirrored about that centre.
 */
#include "Quillet/Editor/StampLayer.h"

#include "Support/PixelAssertions.h"
#include "Support/ShapeTesting.h"

#include <QFontInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;
const QColor kBackground(120, 160, 200);

std::shared_ptr<StampLayer> stampAt(QPointF center, StampGlyph glyph, RgbaF color = { 0, 0, 1, 1 })
{
    auto stamp = std::make_shared<StampLayer>(center, glyph);
    stamp->strokeColor = color;
    return stamp;
}

// How many pixels of the stamp's box (at `scale`) are close to `color`.
int countNear(const FlatCanvas &flat, const QRectF &box, QColor color, int tolerance = 12)
{
    int count = 0;
    // Points have y upwards and pixels have y downwards, so the image's top left pixel comes from
    // the rectangle's larger y, which QRectF calls bottom.
    const QPoint topLeft = flat.pixel(QPointF(box.left(), box.bottom()));
    const QPoint bottomRight = flat.pixel(QPointF(box.right(), box.top()));
    // The last row and column are left out, so a 44-point box at scale 1 covers 44 pixels each
    // way.
    for (int y = topLeft.y(); y < bottomRight.y(); ++y) {
        for (int x = topLeft.x(); x < bottomRight.x(); ++x) {
            const QColor c = flat.image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance
                && std::abs(c.green() - color.green()) <= tolerance
                && std::abs(c.blue() - color.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

// The flattened 100 × 100 canvas with the layer at its centre, for comparing orientations.
QImage centred(const std::shared_ptr<AnnotationLayer> &layer)
{
    // A stamp passed here should be centred at (50, 50); elsewhere it would land in a different
    // place once the reference image is turned.
    return flattenOnPlain({ layer }, 1, QSizeF(100, 100), kBackground).image;
}

// The pixels inked in one image but not the other, as a share of those inked in either. Only
// whether a pixel is inked counts: emoji are bitmaps, resampled differently once transformed.
double inkMismatch(const QImage &a, const QImage &b)
{
    // Ink means the three channel differences add up to more than 120. Blue against this
    // background gives 120 + 160 + 55 = 335 and white gives 285, so fill and outline both count.
    auto inked = [](const QImage &image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - kBackground.red()) + std::abs(c.green() - kBackground.green())
            + std::abs(c.blue() - kBackground.blue())
            > 120;
    };
    int either = 0, one = 0;
    // The loops follow the first image's size, so both images need the same dimensions.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = inked(a, x, y), inB = inked(b, x, y);
            either += inA || inB;
            one += inA != inB;
        }
    }
    // The result runs from 0 for the same ink to 1 for none in common. Two blank images give 0,
    // which avoids dividing by zero.
    return either ? double(one) / either : 0;
}
} // namespace

TEST(StampLayer, IsARoundMarkOfItsDiameter)
{
    StampLayer stamp(QPointF(100, 50), StampGlyph::check);
    EXPECT_EQ(stamp.kind(), LayerKind::stamp);
    EXPECT_EQ(stamp.glyph, StampGlyph::check);
    EXPECT_EQ(stamp.diameter, 44);
    EXPECT_EQ(stamp.strokeColor, (RgbaF { 0.945, 0.262, 0.478, 1 }));
    // The box is the centre plus and minus half the diameter, 100 - 22 = 78, with no extra margin
    // for the outline.
    EXPECT_TRUE(rectNear(stamp.bounds(), QRectF(78, 28, 44, 44)));
    EXPECT_TRUE(rectNear(stamp.worldBounds(), QRectF(78, 28, 44, 44)));
    EXPECT_EQ(stamp.transformCenter(), QPointF(100, 50));
    // The knob is 24 points above the stamp's top: 50 + 22 + 24 = 96.
    EXPECT_EQ(stamp.handlePositions(),
        (QList<HandlePosition> { { LayerHandle::rotation, QPointF(100, 96) } }));

    // A point exactly on the radius counts as a hit.
    EXPECT_TRUE(stamp.hitTest(QPointF(122, 50)));
    // Another point on the rim; the tiny step inwards keeps rounding from putting it just outside.
    EXPECT_TRUE(stamp.hitTest(QPointF(100 + 22 * std::cos(1.0), 50 + 22 * std::sin(1.0) - 1e-9)));
    // An offset of (20, 20) is inside the 44-point box but about 28.3 from the centre, beyond the
    // radius of 22.
    EXPECT_FALSE(stamp.hitTest(QPointF(120, 70)));
    EXPECT_FALSE(stamp.hitTest(QPointF(122.1, 50)));

    EXPECT_EQ(stamp.handleHit(QPointF(100, 90), 8), LayerHandle::rotation);
    // The point is on the stamp, but the knob is 26 away and within the reach of 30, so the knob
    // wins. With a reach of 5 the same point gives the body.
    EXPECT_EQ(stamp.handleHit(QPointF(100, 70), 30), LayerHandle::rotation);
    EXPECT_EQ(stamp.handleHit(QPointF(100, 70), 5), LayerHandle::body);
    // A corner of the box outside the circle does not grab the body either.
    EXPECT_EQ(stamp.handleHit(QPointF(121, 71), 5), std::nullopt);
}

TEST(StampLayer, RotationTurnsTheHandleAndOnlyTheBodyMoves)
{
    StampLayer stamp(QPointF(100, 50), StampGlyph::star);
    stamp.rotation = kPi / 2;
    ASSERT_EQ(stamp.handlePositions().size(), 1);
    // A quarter turn counter-clockwise takes the knob's offset from (0, 46) to (-46, 0), which is
    // (54, 50).
    EXPECT_TRUE(pointNear(stamp.handlePositions()[0].position, QPointF(54, 50)));
    stamp.rotation = kPi / 4;
    // The world bounds enclose the turned square box, not the circle, so at 45 degrees they grow
    // to 44 × √2, about 62.2.
    const double side = 44 * std::sqrt(2.0);
    EXPECT_TRUE(rectNear(stamp.worldBounds(), QRectF(100 - side / 2, 50 - side / 2, side, side)));
    // A rotated stamp is still hit as a circle about its centre.
    EXPECT_TRUE(stamp.hitTest(QPointF(121.9, 50)));

    // Rotation is the stamp's one listed handle, yet move leaves the stamp alone for it; only a
    // body drag shifts the centre.
    for (LayerHandle handle : { LayerHandle::rotation, LayerHandle::rectTopLeft,
             LayerHandle::arrowEnd, LayerHandle::textOrigin }) {
        stamp.move(handle, QPointF(10, 10));
        EXPECT_EQ(stamp.center, QPointF(100, 50));
    }
    stamp.move(LayerHandle::body, QPointF(-3, 4));
    EXPECT_EQ(stamp.center, QPointF(97, 54));
    EXPECT_EQ(stamp.rotation, kPi / 4);
}

TEST(StampLayer, SavesItsKeys)
{
    StampLayer stamp(QPointF(5, 6), StampGlyph::thumbsUp);
    QJsonObject saved = stamp.serialize();
    // Rotation and flips are left out while unset and are written once changed, as the second save
    // shows.
    EXPECT_EQ(savedKeys(saved),
        (QStringList { "center", "diameter", "glyph", "id", "kind", "strokeColor" }));
    EXPECT_EQ(saved.value("kind").toString(), "stamp");
    EXPECT_EQ(saved.value("glyph").toString(), "thumbsUp");
    EXPECT_EQ(saved.value("center").toObject(), (QJsonObject { { "x", 5.0 }, { "y", 6.0 } }));
    EXPECT_EQ(saved.value("diameter").toDouble(), 44);
    EXPECT_EQ(saved.value("strokeColor").toArray(), (QJsonArray { 0.945, 0.262, 0.478, 1.0 }));
    stamp.rotation = 2;
    stamp.flipV = true;
    saved = stamp.serialize();
    EXPECT_EQ(saved.value("rotation").toDouble(), 2);
    EXPECT_EQ(saved.value("flipV"), QJsonValue(true));
}

TEST(StampLayer, ClassicGlyphIsTintedWithAWhiteOutline)
{
    // The stamp's own box: the centre (100, 60) less and plus 22.
    const QRectF box(78, 38, 44, 44);
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        const FlatCanvas blue = flattenOnPlain(
            { stampAt(QPointF(100, 60), StampGlyph::cross) }, scale, QSizeF(200, 120), kBackground);
        const FlatCanvas red
            = flattenOnPlain({ stampAt(QPointF(100, 60), StampGlyph::cross, { 1, 0, 0, 1 }) },
                scale, QSizeF(200, 120), kBackground);
        // Where the strokes of the cross meet.
        EXPECT_TRUE(blue.near(QPointF(100, 60), QColor(0, 0, 255)));
        EXPECT_TRUE(red.near(QPointF(100, 60), QColor(255, 0, 0)));
        // This point lies between the two upper arms of the cross, so the background must show
        // there.
        EXPECT_TRUE(blue.near(QPointF(100, 75), kBackground));

        // Counts are compared with shares of the box's pixels so that the same limits serve both
        // scales. At scale 1 the box has 1936 pixels and 5 percent is about 97; at scale 2 it has
        // four times as many.
        const double pixelArea = box.width() * box.height() * scale * scale;
        EXPECT_GT(countNear(blue, box, QColor(0, 0, 255)), 0.05 * pixelArea);
        EXPECT_GT(countNear(blue, box, Qt::white), 0.015 * pixelArea);
        EXPECT_EQ(countNear(blue, box, QColor(255, 0, 0)), 0);
        // Recolouring changes the mark, not its outline.
        EXPECT_EQ(countNear(red, box, QColor(0, 0, 255)), 0);
        // Blended edge pixels may fall on either side of the tolerance when the fill changes, so
        // the white counts may differ slightly, by about 6 pixels at scale 1.
        EXPECT_NEAR(
            countNear(red, box, Qt::white), countNear(blue, box, Qt::white), 0.003 * pixelArea);
        // Nothing lands outside the stamp's box.
        EXPECT_TRUE(blue.near(QPointF(76, 60), kBackground, 0));
        EXPECT_TRUE(blue.near(QPointF(124, 60), kBackground, 0));
    }

    const FlatCanvas check = flattenOnPlain(
        { stampAt(QPointF(100, 60), StampGlyph::check) }, 1, QSizeF(200, 120), kBackground);
    // The centre of the check is inked, and 8 points to its left lies on the white outline.
    EXPECT_TRUE(check.near(QPointF(100, 60), QColor(0, 0, 255), 16));
    EXPECT_TRUE(check.near(QPointF(92, 60), Qt::white));
}

TEST(StampLayer, EmojiKeepTheirOwnColours)
{
    // The emoji font has to be there by name: a fallback would ignore the presentation selector.
    EXPECT_EQ(QFontInfo(StampLayer(QPointF(), StampGlyph::heart).glyphFont()).family(),
        StampLayer::emojiFamily());

    struct Case
    {
        StampGlyph glyph;
        QPointF offset;
        QColor expected;
    };
    // Offsets are in points from the stamp's centre with y upwards, so (0, -14) is below the
    // middle.
    const Case cases[] = {
        { StampGlyph::heart, QPointF(0, 0), QColor(244, 67, 54) },
        { StampGlyph::heart, QPointF(-8, 0), QColor(244, 67, 54) },
        // The yellow triangle with its dark exclamation mark.
        { StampGlyph::warning, QPointF(0, -14), QColor(254, 203, 49) },
        { StampGlyph::warning, QPointF(0, 0), QColor(62, 60, 53) },
        { StampGlyph::thumbsUp, QPointF(0, 0), QColor(255, 202, 40) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.glyph).toStdString());
        const QPointF center(100, 60);
        const FlatCanvas blue
            = flattenOnPlain({ stampAt(center, c.glyph) }, 1, QSizeF(200, 120), kBackground);
        EXPECT_TRUE(blue.near(center + c.offset, c.expected, 24));
        // The stroke colour plays no part.
        const FlatCanvas green = flattenOnPlain(
            { stampAt(center, c.glyph, { 0, 1, 0, 1 }) }, 1, QSizeF(200, 120), kBackground);
        EXPECT_EQ(blue.image, green.image);
    }
}

TEST(StampLayer, RotatedAndFlippedGlyphsTurnAboutTheirCentre)
{
    // The question mark looks different when turned or mirrored, so it can tell whether a
    // transform took place.
    const QImage upright = centred(stampAt(QPointF(50, 50), StampGlyph::question));
    auto turned = stampAt(QPointF(50, 50), StampGlyph::question);
    turned->rotation = kPi / 2;
    // Counter-clockwise on screen is a negative turn in the image's y-down pixels.
    EXPECT_LT(inkMismatch(centred(turned), upright.transformed(QTransform().rotate(-90))), 0.15);
    // Guards the check above: if rotation were ignored, or the glyph looked alike both ways, the
    // mismatch with the upright image would be small.
    EXPECT_GT(inkMismatch(centred(turned), upright), 0.4);

    auto mirrored = stampAt(QPointF(50, 50), StampGlyph::question);
    mirrored->flipH = true;
    // The image is mirrored left to right to match flipH; the square canvas keeps both images the
    // same size for the pixel loops.
    EXPECT_LT(inkMismatch(centred(mirrored), upright.mirrored(true, false)), 0.15);
    EXPECT_GT(inkMismatch(centred(mirrored), upright), 0.4);
}

TEST(StampLayer, RotatedAndFlippedEmojiTurnAboutTheirCentre)
{
    // The party popper's yellow cone sits at its lower left. Emoji are bitmaps, resampled once
    // transformed, so the cone is followed by the centre of its pixels.
    const auto coneCentre = [](const std::shared_ptr<StampLayer> &stamp) {
        const FlatCanvas flat = flattenOnPlain({ stamp }, 1, QSizeF(100, 100), Qt::white);
        QPointF sum;
        int count = 0;
        for (int y = 0; y < flat.image.height(); ++y) {
            for (int x = 0; x < flat.image.width(); ++x) {
                const QColor c = flat.image.pixelColor(x, y);
                // Picks out strong yellow: high red, middling green and little blue. White fails
                // on green and blue, so the background is not counted.
                if (c.red() > 230 && c.green() > 150 && c.green() < 230 && c.blue() < 90) {
                    // Takes the middle of each pixel and turns y upwards, so the centre found can
                    // be compared with layer coordinates.
                    sum += QPointF(x + 0.5, 100 - (y + 0.5));
                    ++count;
                }
            }
        }
        // A failed expectation does not stop the test, so the return below still has to handle a
        // count of zero.
        EXPECT_GT(count, 30);
        return count ? sum / count : QPointF();
    };
    auto stamp = stampAt(QPointF(50, 50), StampGlyph::party);
    const QPointF upright = coneCentre(stamp) - QPointF(50, 50);
    // The cone must be clearly off centre both ways; otherwise a turn or flip would hardly move it
    // and the later checks would prove little.
    EXPECT_LT(upright.x(), -5);
    EXPECT_LT(upright.y(), -5);

    stamp->rotation = kPi / 2;
    // A quarter turn counter-clockwise maps (x, y) to (-y, x): an offset of (-8, -7) would become
    // (7, -8), from lower left to lower right.
    EXPECT_TRUE(
        pointNear(coneCentre(stamp) - QPointF(50, 50), QPointF(-upright.y(), upright.x()), 1.5));
    // The same stamp is reused, so each transform is cleared before the next one is tried alone.
    stamp->rotation = 0;
    stamp->flipH = true;
    EXPECT_TRUE(
        pointNear(coneCentre(stamp) - QPointF(50, 50), QPointF(-upright.x(), upright.y()), 1.5));
    stamp->flipH = false;
    stamp->flipV = true;
    EXPECT_TRUE(
        pointNear(coneCentre(stamp) - QPointF(50, 50), QPointF(upright.x(), -upright.y()), 1.5));
}
