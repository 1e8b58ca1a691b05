/*
 * Checks how a text layer measures, edits, hit-tests, draws and saves itself. Font metrics vary
 * from one system to another, so the tests hold no fixed text widths or line heights: they read
 * both from the caret of a probe layer and check bounds, clicks and drawn ink against them. Layer
 * geometry is in canvas points with y up, while rendered images are read in top-down pixels, so
 * areas pass through a conversion before pixels are sampled. Caret positions count user-perceived
 * characters, not UTF-16 units, and the expected indices depend on that. Drawing is checked along
 * two paths, on screen and export, which differ for a layer being edited.
 */
#include "Quillet/Editor/TextLayer.h"

#include "Quillet/Editor/LayerDrawContext.h"

#include "Support/LayerRendering.h"
#include "Support/PixelAssertions.h"

#include <QJsonArray>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The default origin is where the bare 20 and 50 in the expected values below come from; changing
// it breaks those tests.
std::shared_ptr<TextLayer> textLayer(const QString &text, QPointF origin = { 20, 50 })
{
    return std::make_shared<TextLayer>(origin, text);
}

// The width of `text` as the layer measures it: the caret's x after the whole of it.
double measured(const QString &text)
{
    // A new layer has its caret at the end, and with the origin at x 0 the caret's x is the width
    // itself. This holds for a single line only, since after a line feed the caret's x starts
    // again from 0. The probe keeps the default font size, so the result doesn't fit a layer of
    // another size.
    TextLayer probe({ 0, 0 }, text);
    return probe.caretRect().x();
}

// The lower edge of a layer's caret on line 0 lies 2 points above the origin: a line's height
// follows from the caret of line 1.
double lineHeightOf(const TextLayer &layer)
{
    TextLayer probe(layer.origin, QStringLiteral("a\nb"));
    probe.fontSize = layer.fontSize;
    probe.cursorIndex = 0;
    const double first = probe.caretRect().y();
    probe.cursorIndex = 2;
    return first - probe.caretRect().y();
}

// The share of pixels in `area` (top-down pixels) that are close to `color`.
double shareOf(const QImage &image, QRect area, QColor color, int tolerance = 40)
{
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence the
    // inclusive loops. An empty area gives a share of 0 rather than a division by zero.
    int matching = 0, total = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++total;
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance
                && std::abs(c.green() - color.green()) <= tolerance
                && std::abs(c.blue() - color.blue()) <= tolerance)
                ++matching;
        }
    }
    return total ? double(matching) / total : 0;
}

// The centre of the pixels of `color` inside `area`, in top-down pixels.
QPointF inkCentre(const QImage &image, QRect area, QColor color, int tolerance = 60)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance
                && std::abs(c.green() - color.green()) <= tolerance
                && std::abs(c.blue() - color.blue()) <= tolerance) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    // The answer (-1, -1) means that no pixel matched. Callers must test for it first, because -1
    // would also pass a check that the ink lies above or left of a centre.
    return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

// A canvas rectangle (y up) as top-down pixels of a rendering.
QRect pixelRect(const QImage &rendering, QRectF canvas)
{
    // With y up, QRectF::top() is the lower edge on the canvas, so the upper pixel corner comes
    // from top() + height().
    const QPoint topLeft = pixelAt(rendering, { canvas.left(), canvas.top() + canvas.height() });
    const QPoint bottomRight = pixelAt(rendering, { canvas.left() + canvas.width(), canvas.top() });
    // This QRect constructor takes the last pixel inside as its second corner, while the converted
    // point is the first one past the area. Without the subtraction the rectangle would take in
    // one extra row and column.
    return QRect(topLeft, bottomRight - QPoint(1, 1));
}

} // namespace

TEST(TextLayer, StartsWithItsDefaultsAndTheCaretAtTheEnd)
{
    const TextLayer layer({ 3, 4 }, QStringLiteral("ab\nc"));
    EXPECT_EQ(layer.kind(), LayerKind::text);
    EXPECT_EQ(layer.fontSize, 20);
    EXPECT_EQ(layer.textColor, RgbaF(1, 1, 1, 1));
    EXPECT_EQ(layer.haloColor, RgbaF(0, 0, 0, 0.7));
    EXPECT_TRUE(layer.haloEnabled);
    EXPECT_FALSE(layer.drawEditingCursor);
    // The line feed counts as a character: a, b, line feed and c put the end at 4.
    EXPECT_EQ(layer.cursorIndex, 4);
    EXPECT_EQ(layer.rotation, 0);
    EXPECT_EQ(layer.displayText(), QStringLiteral("ab\nc"));
    EXPECT_EQ(TextLayer({ 0, 0 }, QString()).displayText(), QStringLiteral("Type\u2026"));
}

TEST(TextLayer, CountsUserPerceivedCharacters)
{
    struct Case
    {
        const char *name;
        QString text;
        qsizetype count;
    };
    // Counting QChars would give other numbers: the thumb with a skin tone takes four UTF-16 units
    // and the family of three takes eight, yet each is one character. A line feed never joins with
    // what follows it, so the mark after it stands alone and "a", line feed, mark makes 3.
    const Case cases[] = {
        { "plain", QStringLiteral("abc"), 3 },
        { "letter with a combining mark", QStringLiteral("e\u0301x"), 2 },
        { "emoji with a skin tone", QStringLiteral("\U0001F44D\U0001F3FDx"), 2 },
        { "family joined by zero-width joiners",
            QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1 },
        { "flag", QStringLiteral("\U0001F1EB\U0001F1F7"), 1 },
        { "emoji presentation selector", QStringLiteral("\u2764\uFE0F!"), 2 },
        { "line feeds count once each", QStringLiteral("a\n\nb\n"), 5 },
        { "a mark after a line feed is its own character", QStringLiteral("a\n\u0301"), 3 },
        { "empty", QString(), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextLayer::characterCount(c.text), c.count);
        // The constructor places the caret after the last character, so its index must use the
        // same unit as characterCount().
        EXPECT_EQ(TextLayer({ 0, 0 }, c.text).cursorIndex, c.count);
    }
}

TEST(TextLayer, MeasuresSingleAndMultiLineBlocks)
{
    const auto one = textLayer(QStringLiteral("Hello world"));
    const double lh = lineHeightOf(*one);
    EXPECT_GT(lh, 20);
    EXPECT_LT(lh, 30);
    const double width = measured(QStringLiteral("Hello world"));
    EXPECT_GT(width, 80);
    // The block's first line box spans origin.y ... origin.y + line height.
    const QRectF bounds = one->bounds();
    // The bounds leave 10 points around the text block on each side, which makes 20 in width and
    // in height.
    EXPECT_NEAR(bounds.x(), 20 - 10, 1e-9);
    EXPECT_NEAR(bounds.y(), 50 - 10, 1e-9);
    EXPECT_NEAR(bounds.width(), width + 20, 1e-9);
    EXPECT_NEAR(bounds.height(), lh + 20, 1e-9);
    // Taking 4 points off each side of the bounds leaves the plate, 6 points larger than the text
    // block all around.
    EXPECT_EQ(one->localBounds(), bounds.adjusted(4, 4, -4, -4));
    EXPECT_EQ(one->worldBounds(), bounds);
    EXPECT_EQ(one->transformCenter(), bounds.center());

    // Further lines lie lower; the widest line sets the width.
    const auto three = textLayer(QStringLiteral("ab\nthe widest line\ncd"));
    // Removing the 10-point margin gives the bare text block.
    const QRectF block = three->bounds().adjusted(10, 10, -10, -10);
    EXPECT_NEAR(block.height(), 3 * lh, 1e-9);
    // The first line keeps its place and further lines grow downwards, so the lower edge of three
    // lines is at 50 - 2 * lh.
    EXPECT_NEAR(block.y(), 50 + lh - 3 * lh, 1e-9);
    EXPECT_NEAR(block.width(), measured(QStringLiteral("the widest line")), 1e-9);

    // Narrow texts keep a 40-point block: a 52-point plate and 60-point bounds.
    const auto narrow = textLayer(QStringLiteral("i"));
    EXPECT_NEAR(narrow->localBounds().width(), 52, 1e-9);
    EXPECT_NEAR(narrow->bounds().width(), 60, 1e-9);
    // An empty text is measured from its placeholder, a trailing line feed adds a line.
    EXPECT_NEAR(
        textLayer(QString())->bounds().width(), measured(QStringLiteral("Type\u2026")) + 20, 1e-9);
    EXPECT_NEAR(textLayer(QStringLiteral("a\n"))->bounds().height(), 2 * lh + 20, 1e-9);
}

// The block is measured once per text and size (hit tests ask on every pointer move), so every
// change to either must show in the next answer.
TEST(TextLayer, BoundsFollowEveryChangeOfTextAndSize)
{
    const auto layer = textLayer(QStringLiteral("short"));
    const double lh = lineHeightOf(*layer);
    const QRectF before = layer->bounds();
    // The field is assigned directly, with no setter that could announce the change, so bounds()
    // itself has to notice it.
    layer->text = QStringLiteral("a rather longer text");
    EXPECT_NEAR(layer->bounds().width(), measured(layer->text) + 20, 1e-9);
    layer->text += QStringLiteral("\nsecond");
    EXPECT_NEAR(layer->bounds().height(), 2 * lh + 20, 1e-9);
    // The point lies well to the right of the box of "short", so a hit test that used the first
    // measurement would miss it.
    EXPECT_TRUE(layer->hitTest(QPointF(20 + measured(QStringLiteral("a rather longer")), 50)));
    layer->text = QStringLiteral("short");
    EXPECT_EQ(layer->bounds(), before);

    layer->fontSize *= 2;
    // The 20 points of margin don't grow with the font. The factor is 1.8 and not 2 because a line
    // height need not double exactly.
    EXPECT_GT(layer->bounds().height(), 1.8 * lh + 20);
}

TEST(TextLayer, CaretGeometry)
{
    const double lh = lineHeightOf(*textLayer(QStringLiteral("x")));
    struct Case
    {
        const char *name;
        QString text;
        qsizetype cursorIndex;
        double x; // after the origin's x
        int line;
    };
    const Case cases[] = {
        { "end of the second line", QStringLiteral("ab\nc"), 4, measured(QStringLiteral("c")), 1 },
        { "end of a line belongs to it", QStringLiteral("ab\ncd"), 2,
            measured(QStringLiteral("ab")), 0 },
        { "start of the next line", QStringLiteral("ab\ncd"), 3, 0, 1 },
        { "start of an empty last line", QStringLiteral("a\n"), 2, 0, 1 },
        { "past the end clamps", QStringLiteral("abc"), 99, measured(QStringLiteral("abc")), 0 },
        { "before the start clamps", QStringLiteral("abc"), -5, 0, 0 },
        { "empty text", QString(), 0, 0, 0 },
        { "after a combined letter", QStringLiteral("e\u0301x"), 1,
            measured(QStringLiteral("e\u0301")), 0 },
        { "after an emoji cluster", QStringLiteral("\U0001F44D\U0001F3FDx"), 1,
            measured(QStringLiteral("\U0001F44D\U0001F3FD")), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = textLayer(c.text);
        // Set directly on the field, so 99 and -5 reach caretRect() as they are, and it has to
        // limit them itself.
        layer->cursorIndex = c.cursorIndex;
        const QRectF caret = layer->caretRect();
        EXPECT_NEAR(caret.x(), 20 + c.x, 1e-9);
        // Each line lowers the caret by one line height; the 2 is its gap above the lower edge of
        // the line box.
        EXPECT_NEAR(caret.y(), 50 - c.line * lh + 2, 1e-9);
        EXPECT_EQ(caret.width(), 2);
        EXPECT_EQ(caret.height(), 20);
    }
    // A combining mark adds no width of its own, so the caret after it is not after "e" alone.
    EXPECT_GT(measured(QStringLiteral("e\u0301x")), measured(QStringLiteral("e\u0301")));
}

TEST(TextLayer, ClickPlacesTheCaretAtTheNearestCharacterBoundary)
{
    const auto layer = textLayer(QStringLiteral("abcd\nxy\nlonger line"));
    const double lh = lineHeightOf(*layer);
    const double wA = measured(QStringLiteral("a"));
    const double wAb = measured(QStringLiteral("ab"));
    const double lineY0 = 50 + lh / 2; // the middle of the first line's box
    const double lineY1 = lineY0 - lh;
    struct Case
    {
        const char *name;
        QPointF at;
        qsizetype index;
    };
    // The lines start at 0, 5 and 8. A click picks the line by y first, limited to the first and
    // last line, and then the boundary nearest in x. Right of "abcd" therefore gives 4, before the
    // line feed, and not 5. Far above the block, x still counts and gives 2. Far below and to the
    // right gives 8 + 11 = 19.
    const Case cases[] = {
        { "left of a line", { 0, lineY0 }, 0 },
        { "right of a line's end", { 500, lineY0 }, 4 },
        { "right of the second line's end", { 500, lineY1 }, 7 },
        { "above the block", { 20 + wAb, 400 }, 2 },
        { "below the block", { 500, -400 }, 19 },
        { "just left of the middle of b", { 20 + (wA + wAb) / 2 - 0.5, lineY0 }, 1 },
        { "just right of the middle of b", { 20 + (wA + wAb) / 2 + 0.5, lineY0 }, 2 },
        { "exactly halfway takes the later", { 20 + (wA + wAb) / 2, lineY0 }, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layer->characterIndex(c.at), c.index);
    }
    // The placeholder can't be clicked into: an empty text has only index 0.
    EXPECT_EQ(textLayer(QString())->characterIndex({ 999, -999 }), 0);

    // A cluster is never split: every click on one emoji gives 0 or 1.
    const auto emoji = textLayer(QStringLiteral("\U0001F44D\U0001F3FD\u0065\u0301"));
    const double wEmoji = measured(QStringLiteral("\U0001F44D\U0001F3FD"));
    for (double dx = 0; dx <= wEmoji; dx += wEmoji / 8)
        EXPECT_LE(emoji->characterIndex({ 20 + dx, lineY0 }), 1) << dx;
    // The emoji and the accented letter are two characters, so the end is 2 although the text
    // holds six UTF-16 units.
    EXPECT_EQ(emoji->characterIndex({ 500, lineY0 }), 2);
}

TEST(TextLayer, ClickOnATransformedLayerMapsIntoItsFrameUnlessEditing)
{
    const auto layer = textLayer(QStringLiteral("abcdef"));
    const double lh = lineHeightOf(*layer);
    const QPointF local(20 + measured(QStringLiteral("abc")), 50 + lh / 2);
    layer->rotation = kPi;
    // forwardPoint() gives the place where the rotated layer shows the local point;
    // characterIndex() has to undo that rotation before it looks for a boundary.
    const QPointF onScreen = layer->forwardPoint(local);
    EXPECT_EQ(layer->characterIndex(onScreen), 3);
    // While editing the layer is upright and the point is taken as it is.
    layer->drawEditingCursor = true;
    EXPECT_EQ(layer->characterIndex(local), 3);
}

TEST(TextLayer, VerticalCaretMovement)
{
    // "hello" / "ab" / "longer": lines start at 0, 6 and 9.
    const QString text = QStringLiteral("hello\nab\nlonger");
    struct Case
    {
        const char *name;
        qsizetype from;
        qsizetype by;
        qsizetype to;
    };
    // The column is the distance from the start of the caret's line. From 5, column 5 is cut to
    // the length of "ab", giving 6 + 2 = 8. Moving on from there uses column 2 and gives 9 + 2 =
    // 11, not the 14 of the first column. At the outer lines the caret stays put instead of
    // jumping to the start or end of the line. The lowest qsizetype has no positive counterpart,
    // so code that negates the count would overflow.
    const Case cases[] = {
        { "down onto a shorter line lands at its end", 5, 1, 8 },
        { "the column is not remembered", 8, 1, 11 },
        { "up keeps the column", 11, -1, 8 },
        { "up from the first line stays", 3, -1, 3 },
        { "down from the last line stays", 12, 1, 12 },
        { "two lines at once", 2, 2, 11 },
        { "a huge count stops at the last line", 2, std::numeric_limits<qsizetype>::max(), 11 },
        { "a huge negative count stops at the first line", 12,
            std::numeric_limits<qsizetype>::min(), 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = textLayer(text);
        layer->cursorIndex = c.from;
        layer->moveCursorVertically(c.by);
        EXPECT_EQ(layer->cursorIndex, c.to);
    }
    // Columns count characters: after the emoji on line 0 is column 1 on line 1.
    auto emoji = textLayer(QStringLiteral("\U0001F44D\U0001F3FDx\nab"));
    emoji->cursorIndex = 1;
    emoji->moveCursorVertically(1);
    EXPECT_EQ(emoji->cursorIndex, 4);
}

TEST(TextLayer, HandlesHitsAndMoves)
{
    auto layer = textLayer(QStringLiteral("Hello"));
    const QRectF bounds = layer->bounds();
    // topLeft() is the corner with the smallest x and y, the lower left one on the canvas, and it
    // belongs to the box.
    EXPECT_TRUE(layer->hitTest(bounds.topLeft()));
    // The far edges are outside, as with Core Graphics rectangles.
    EXPECT_FALSE(layer->hitTest({ bounds.right(), bounds.center().y() }));
    EXPECT_FALSE(layer->hitTest({ bounds.center().x(), bounds.bottom() }));

    const auto knobs = layer->handlePositions();
    // An assertion that stops the test, because the lines below index both entries.
    ASSERT_EQ(knobs.size(), 2);
    EXPECT_EQ(knobs[0], (HandlePosition { LayerHandle::textOrigin, { 20, 50 } }));
    EXPECT_EQ(knobs[1].handle, LayerHandle::rotation);
    EXPECT_EQ(knobs[1].position, layer->rotationHandleWorldPosition());
    // The point is about 1.4 from the origin, within the tolerance of 3, and also inside the body:
    // handles win over the body.
    EXPECT_EQ(layer->handleHit({ 21, 51 }, 3), LayerHandle::textOrigin);
    EXPECT_EQ(layer->handleHit(knobs[1].position, 3), LayerHandle::rotation);
    EXPECT_EQ(layer->handleHit(bounds.center(), 3), LayerHandle::body);
    EXPECT_EQ(layer->handleHit({ -100, -100 }, 3), std::nullopt);

    // Only the body and the origin handle shift the layer. Moves of the rotation handle, or of a
    // handle that a text layer doesn't have, leave the origin alone.
    layer->move(LayerHandle::rotation, { 5, 5 });
    layer->move(LayerHandle::rectTop, { 5, 5 });
    EXPECT_EQ(layer->origin, QPointF(20, 50));
    layer->move(LayerHandle::body, { 5, -3 });
    layer->move(LayerHandle::textOrigin, { 1, 1 });
    // Both moves add up: 20 + 5 + 1 = 26 and 50 - 3 + 1 = 48.
    EXPECT_EQ(layer->origin, QPointF(26, 48));
}

TEST(TextLayer, RotatedLayerIsUprightWhileEditedButKeepsItsRotatedWorldBox)
{
    auto layer = textLayer(QStringLiteral("a long line of text"));
    layer->rotation = kPi / 2;
    const QRectF upright = layer->bounds();
    const QRectF rotated = layer->worldBounds();
    // After a quarter turn the height of the plate becomes the width of the world box. The box is
    // built from the plate, not from the bounds, which are 8 points higher.
    EXPECT_NEAR(rotated.width(), layer->localBounds().height(), 1e-6);
    // A point at the far right of the upright plate is off the rotated layer...
    const QPointF farRight(upright.right() - 2, upright.center().y());
    EXPECT_FALSE(layer->hitTest(farRight));
    EXPECT_EQ(layer->handlePositions()[0].position, layer->forwardPoint(layer->origin));
    // ...but hits it while it is being edited, when it offers only its origin handle.
    layer->drawEditingCursor = true;
    EXPECT_TRUE(layer->hitTest(farRight));
    EXPECT_EQ(layer->handlePositions(),
        (QList<HandlePosition> { { LayerHandle::textOrigin, layer->origin } }));
    EXPECT_EQ(layer->handleHit(layer->origin, 2), LayerHandle::textOrigin);
    // Editing changes hit tests and handles but not the world box, which keeps following the
    // rotation.
    EXPECT_EQ(layer->worldBounds(), rotated);
}

TEST(TextLayer, DrawsItsHaloPlateAndUprightText)
{
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        const ScreenshotImage picture = plainScreenshot({ 200, 100 }, scale, Qt::white);
        // Upper half block and left half block: upside down or mirrored text moves the ink.
        auto layer = textLayer(QStringLiteral("\u2580\u2580\u2580 \u258C"), { 30, 40 });
        layer->textColor = RgbaF { 0, 0, 1, 1 };
        const QImage image = renderExport(picture, { layer });
        ASSERT_FALSE(image.isNull());

        // The plate: black at 0.7 over white, inside its corner but away from the text.
        const QRectF plate = layer->localBounds();
        // White seen through 0.7 black is 255 * 0.3 = 76.5, hence 77. Three points inside the
        // corner is clear of the text, which starts 6 points in.
        EXPECT_TRUE(pixelNear(
            image, pixelAt(image, plate.topLeft() + QPointF(3, 3)), QColor(77, 77, 77), 3));
        EXPECT_TRUE(pixelNear(image, pixelAt(image, plate.topLeft() + QPointF(-2, 3)), Qt::white));
        // The rounded corner leaves its very corner pixel light.
        EXPECT_GT(image.pixelColor(pixelAt(image, plate.topLeft() + QPointF(0.2, 0.2))).red(), 150);

        const double lh = lineHeightOf(*layer);
        const double wBlocks = measured(QStringLiteral("\u2580\u2580\u2580"));
        // The origin's y is the lower edge of the first line box, so this area is exactly the line
        // box under the three blocks.
        const QRect blocks = pixelRect(image, QRectF(30, 40, wBlocks, lh));
        const QPointF upper = inkCentre(image, blocks, Qt::blue);
        // inkCentre() answers -1 when it finds no blue, which would pass the next check, so
        // missing ink has to stop the test here.
        ASSERT_GE(upper.y(), 0);
        EXPECT_LT(upper.y(), blocks.center().y()) << "upside down";
        const double wAll = measured(QStringLiteral("\u2580\u2580\u2580 \u258C"));
        const double wBeforeHalf = measured(QStringLiteral("\u2580\u2580\u2580 "));
        // Starts after the space, so that only the left half block lies in the area and its ink
        // must be left of the middle.
        const QRect half = pixelRect(image, QRectF(30 + wBeforeHalf, 40, wAll - wBeforeHalf, lh));
        const QPointF left = inkCentre(image, half, Qt::blue);
        ASSERT_GE(left.x(), 0);
        EXPECT_LT(left.x(), half.center().x()) << "mirrored";
    }
}

TEST(TextLayer, HaloCanBeTurnedOffAndPlaceholderIsDrawnTranslucentOnScreen)
{
    const ScreenshotImage picture = plainScreenshot({ 200, 100 }, 1, QColor(0, 0, 0));
    auto layer = textLayer(QString(), { 30, 40 });
    layer->haloEnabled = false;
    const QImage screen = renderOnScreen(picture, { layer });
    // White at 0.55 over black, and nothing but black around it.
    const double lh = lineHeightOf(*layer);
    const QRect block
        = pixelRect(screen, QRectF(30, 40, measured(QStringLiteral("Type\u2026")), lh));
    // 255 * 0.55 is about 140. Thin glyphs cover little of their box, so a small share is enough
    // to prove the placeholder is there, and the next check rules out fully white glyphs.
    EXPECT_GT(shareOf(screen, block, QColor(140, 140, 140), 20), 0.03);
    EXPECT_LT(shareOf(screen, block, Qt::white, 20), 0.01);
    EXPECT_TRUE(pixelNear(
        screen, pixelAt(screen, layer->localBounds().topLeft() + QPointF(3, 3)), Qt::black));
}

TEST(TextLayer, ExportedPicturesShowNoCaretNorPlaceholder)
{
    const ScreenshotImage picture = plainScreenshot({ 200, 100 }, 2, QColor(0, 128, 0));

    // A layer being edited: the caret, white on the dark plate just after the text.
    auto edited = textLayer(QStringLiteral("ab"), { 30, 40 });
    edited->drawEditingCursor = true;
    const QPointF caret = edited->caretRect().center();
    const QImage screen = renderOnScreen(picture, { edited });
    EXPECT_TRUE(pixelNear(screen, pixelAt(screen, caret), Qt::white, 10));
    const QImage saved = renderExport(picture, { edited });
    // The plate lets 0.3 of the green through: 128 * 0.3 = 38.4, rounded to 38. In the export this
    // colour must show where the caret was on screen.
    const QColor plateOverGreen(0, int(std::lround(128 * 0.3)), 0);
    EXPECT_TRUE(pixelNear(saved, pixelAt(saved, caret), plateOverGreen, 6));

    // An empty layer being edited: on screen its plate and placeholder, in the export nothing.
    auto empty = textLayer(QString(), { 30, 40 });
    empty->drawEditingCursor = true;
    const QRectF plate = empty->localBounds();
    const QImage emptyOnScreen = renderOnScreen(picture, { empty });
    EXPECT_TRUE(pixelNear(
        emptyOnScreen, pixelAt(emptyOnScreen, plate.topLeft() + QPointF(3, 3)), plateOverGreen, 6));
    const QImage emptySaved = renderExport(picture, { empty });
    // Equal to an export with no layers at all, so the plate has to be left out along with the
    // placeholder and the caret.
    EXPECT_EQ(differingShare(emptySaved, renderExport(picture, {}), 0), 0);

    // A rotated layer being edited is upright on screen, and exported as it will stay.
    auto rotated = textLayer(QStringLiteral("WWWWW"), { 20, 45 });
    rotated->rotation = kPi / 2;
    rotated->drawEditingCursor = true;
    // Five wide letters make the plate much wider than high, so its right end is on the upright
    // plate but off the one turned by a quarter.
    const QPointF farRight(rotated->localBounds().right() - 3, rotated->localBounds().center().y());
    const QImage rotatedScreen = renderOnScreen(picture, { rotated });
    const QImage rotatedSaved = renderExport(picture, { rotated });
    EXPECT_FALSE(pixelNear(rotatedScreen, pixelAt(rotatedScreen, farRight), QColor(0, 128, 0), 10));
    EXPECT_TRUE(pixelNear(rotatedSaved, pixelAt(rotatedSaved, farRight), QColor(0, 128, 0), 10));
}

TEST(TextLayer, WritesExactlyItsSavedKeys)
{
    auto layer = textLayer(QStringLiteral("Hi\nthere"), { 1.5, -2 });
    layer->fontSize = 17.6;
    layer->textColor = RgbaF { 0.945, 0.262, 0.478, 1 };
    QJsonObject saved = layer->serialize();
    // QJsonObject::keys() returns the keys sorted, so the lists here are alphabetical.
    // haloEnabled, rotation and flipV are missing because they still have their default values.
    EXPECT_EQ(saved.keys(),
        (QStringList { "fontSize", "haloColor", "id", "kind", "origin", "text", "textColor" }));
    EXPECT_EQ(saved["kind"], "text");
    EXPECT_EQ(saved["id"], layer->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(saved["origin"].toObject(), (QJsonObject { { "x", 1.5 }, { "y", -2.0 } }));
    EXPECT_EQ(saved["text"], "Hi\nthere");
    EXPECT_EQ(saved["fontSize"].toDouble(), 17.6);
    EXPECT_EQ(saved["textColor"].toArray(), (QJsonArray { 0.945, 0.262, 0.478, 1.0 }));
    EXPECT_EQ(saved["haloColor"].toArray(), (QJsonArray { 0.0, 0.0, 0.0, 0.7 }));

    layer->haloEnabled = false;
    layer->rotation = 0.25;
    layer->flipV = true;
    // The caret index and the editing flag are state of the editor and must not add keys to the
    // saved object.
    layer->cursorIndex = 1;
    layer->drawEditingCursor = true;
    saved = layer->serialize();
    EXPECT_EQ(saved.keys(),
        (QStringList { "flipV", "fontSize", "haloColor", "haloEnabled", "id", "kind", "origin",
            "rotation", "text", "textColor" }));
    EXPECT_EQ(saved["haloEnabled"], false);
    EXPECT_EQ(saved["rotation"].toDouble(), 0.25);
    EXPECT_EQ(saved["flipV"], true);
}

TEST(TextLayer, FontSizesFromOutsideNeitherCrashNorHang)
{
    const ScreenshotImage picture = plainScreenshot({ 100, 60 }, 1, Qt::white);
    const double inf = std::numeric_limits<double>::infinity();
    // fontSize is a plain field that accepts any double, so each method that uses it has to cope
    // with these values. The checks ask only for finite sizes, a valid index and a rendered image,
    // not for a particular fallback size.
    for (double size :
        { std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -5.0, 1e300, 1e-300 }) {
        SCOPED_TRACE(size);
        auto layer = textLayer(QStringLiteral("ab\ncd"), { 10, 30 });
        layer->fontSize = size;
        // Turns the caret on, so that the on-screen rendering has to draw it with the odd size
        // too.
        layer->drawEditingCursor = true;
        const QRectF b = layer->bounds();
        EXPECT_TRUE(std::isfinite(b.width()) && std::isfinite(b.height()));
        EXPECT_TRUE(std::isfinite(layer->caretRect().height()));
        EXPECT_GE(layer->characterIndex({ 12, 31 }), 0);
        layer->moveCursorVertically(-1);
        EXPECT_FALSE(renderOnScreen(picture, { layer }).isNull());
        EXPECT_FALSE(renderExport(picture, { layer }).isNull());
    }
}
