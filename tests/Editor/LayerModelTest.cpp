/*
 * Fixes the small shared vocabulary of the layer code: the text names of kinds and stamps, the
 * rectangles a layer draws into, and what the layer base class supplies by itself. Names are
 * checked in both directions, since a saved layer carries its kind as text. The base class is
 * tested through a minimal subclass whose answers are chosen so that each default shows which
 * method it relies on.
 */
#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Editor/LayerKind.h"
#include "Quillet/Editor/StampGlyph.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(LayerKind, RawValuesAreTheCaseNamesInOrder)
{
    const QStringList expected { "arrow", "text", "blur", "rect", "ellipse", "line", "pen",
        "highlighter", "stamp", "numberedStamp", "pixelate", "redact", "spotlight" };
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(allLayerKinds.size(), size_t(expected.size()));
    for (size_t i = 0; i < allLayerKinds.size(); ++i) {
        EXPECT_EQ(rawValue(allLayerKinds[i]), expected[qsizetype(i)]);
        EXPECT_EQ(layerKindFromRawValue(expected[qsizetype(i)]), allLayerKinds[i]);
    }
}

// Matching is case-sensitive and does not trim spaces, and unknown or empty text gives no value
// instead of a fallback kind.
TEST(LayerKind, OnlyAnExactRawValueGivesAKind)
{
    for (const char *text : { "NumberedStamp", "square", "", " arrow", "arrow ", "ARROW" })
        EXPECT_EQ(layerKindFromRawValue(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(StampGlyph, RawValuesDisplayStringsAndEmojiFlag)
{
    struct Case
    {
        StampGlyph glyph;
        const char *raw;
        // Whole code points, not UTF-16 units: 0x1F44D takes two units in a QString. Heart and
        // warning carry 0xFE0F as a second code point, which asks for the emoji form.
        std::vector<char32_t> codePoints;
        // Held apart from the code points, as their number does not decide it: star is an emoji
        // with a single one.
        bool emoji;
    };
    const Case cases[] = {
        { StampGlyph::check, "check", { 0x2713 }, false },
        { StampGlyph::cross, "cross", { 0x2717 }, false },
        { StampGlyph::question, "question", { 0x3F }, false },
        { StampGlyph::thumbsUp, "thumbsUp", { 0x1F44D }, true },
        { StampGlyph::thumbsDown, "thumbsDown", { 0x1F44E }, true },
        { StampGlyph::heart, "heart", { 0x2764, 0xFE0F }, true },
        { StampGlyph::fire, "fire", { 0x1F525 }, true },
        { StampGlyph::star, "star", { 0x2B50 }, true },
        { StampGlyph::laugh, "laugh", { 0x1F602 }, true },
        { StampGlyph::wow, "wow", { 0x1F62E }, true },
        { StampGlyph::party, "party", { 0x1F389 }, true },
        { StampGlyph::warning, "warning", { 0x26A0, 0xFE0F }, true },
        { StampGlyph::target, "target", { 0x1F3AF }, true },
        { StampGlyph::lightbulb, "lightbulb", { 0x1F4A1 }, true },
        { StampGlyph::hundred, "hundred", { 0x1F4AF }, true },
    };
    // The loop below reads both arrays with one index, so their sizes and order have to agree.
    ASSERT_EQ(allStampGlyphs.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(allStampGlyphs[i], c.glyph) << c.raw;
        EXPECT_EQ(rawValue(c.glyph), QString::fromUtf8(c.raw));
        EXPECT_EQ(stampGlyphFromRawValue(QString::fromUtf8(c.raw)), c.glyph);
        // toUcs4 joins surrogate pairs, which makes the result comparable with the table.
        const QList<uint> ucs4 = displayString(c.glyph).toUcs4();
        EXPECT_EQ(std::vector<char32_t>(ucs4.begin(), ucs4.end()), c.codePoints) << c.raw;
        EXPECT_EQ(isEmoji(c.glyph), c.emoji) << c.raw;
    }
    for (const char *text : { "Check", "thumbsup", "", "smile" })
        EXPECT_EQ(stampGlyphFromRawValue(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(StampGlyph, NextCyclesTheClassicGlyphsAndNeverEntersTheEmoji)
{
    EXPECT_EQ(next(StampGlyph::check), StampGlyph::cross);
    EXPECT_EQ(next(StampGlyph::cross), StampGlyph::question);
    EXPECT_EQ(next(StampGlyph::question), StampGlyph::check);
    EXPECT_EQ(next(next(next(StampGlyph::check))), StampGlyph::check);
    // An emoji has no successor of its own; next sends it back to check, the start of the
    // three-glyph cycle.
    for (StampGlyph glyph : allStampGlyphs) {
        if (isEmoji(glyph)) {
            EXPECT_EQ(next(glyph), StampGlyph::check) << rawValue(glyph).toStdString();
        }
    }
}

TEST(LayerDrawContext, PaddedSpansThePictureAndItsMargin)
{
    const QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    // The first two paddings shift the origin to (-10, -20). Width grows by the first and third,
    // 1000.5 + 10 + 30 = 1040.5, and height by the second and fourth, 600 + 20 + 40 = 660.
    const auto context
        = LayerDrawContext::padded(QSizeF(1000.5, 600), CanvasPadding(10, 20, 30, 40), picture);
    EXPECT_EQ(context.imageRect, QRectF(0, 0, 1000.5, 600));
    EXPECT_EQ(context.canvasRect, QRectF(-10, -20, 1040.5, 660));
    // The optional must hold a picture before the next line dereferences it.
    ASSERT_TRUE(context.baseImage);
    EXPECT_EQ(context.baseImage->size(), QSize(4, 4));

    const auto bare = LayerDrawContext::padded(QSizeF(50, 40), CanvasPadding::zero(), std::nullopt);
    EXPECT_EQ(bare.canvasRect, bare.imageRect);
    EXPECT_FALSE(bare.baseImage);
}

namespace {
// The smallest layer: only what the interface cannot supply itself.
class DotLayer final : public AnnotationLayer
{
public:
    DotLayer()
        : AnnotationLayer(LayerKind::pen)
    { }
    void draw(QPainter &, const LayerDrawContext &) const override { }
    QRectF bounds() const override { return QRectF(0, 0, 10, 10); }
    // Hits only the left half of the bounds on purpose: x = 7 lies inside the bounds but is no
    // hit, which tells a default built on hitTest from one built on bounds.
    bool hitTest(QPointF point) const override { return point.x() < 5; }
    QList<HandlePosition> handlePositions() const override { return {}; }
    std::optional<LayerHandle> handleHit(QPointF, double) const override { return std::nullopt; }
    void move(LayerHandle, QPointF) override { }
    QJsonObject serialize() const override { return {}; }
};
} // namespace

TEST(AnnotationLayer, EveryLayerHasItsOwnIdAndTheDefaultsFollowItsOwnAnswers)
{
    QSet<QUuid> ids;
    for (int i = 0; i < 20; ++i) {
        const DotLayer layer;
        EXPECT_FALSE(layer.id().isNull());
        ids.insert(layer.id());
        EXPECT_EQ(layer.kind(), LayerKind::pen);
    }
    // A repeated id would collapse in the set and leave fewer than 20.
    EXPECT_EQ(ids.size(), 20);

    const DotLayer layer;
    EXPECT_EQ(layer.worldBounds(), layer.bounds());
    EXPECT_TRUE(layer.moveBodyContains(QPointF(2, 2)));
    EXPECT_FALSE(layer.moveBodyContains(QPointF(7, 2)));

    const QJsonObject identity = layer.serializedIdentity();
    EXPECT_EQ(identity.keys(), QStringList({ "id", "kind" }));
    EXPECT_EQ(identity.value("kind").toString(), "pen");
    const QString id = identity.value("id").toString();
    // 32 hex digits and 4 hyphens, so without the braces that QUuid's default text form adds.
    EXPECT_EQ(id.size(), 36);
    // QUuid writes lower-case digits, so upper case is a deliberate part of the saved form;
    // parsing accepts either.
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(QUuid::fromString(id), layer.id());
}
