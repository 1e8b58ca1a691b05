/*
 * Feeds the drawing code of several layer kinds with style values and coordinates far outside
 * normal use, and checks that drawing finishes and leaves the painter unchanged. One helper builds
 * a fixed list of layers with the same number in their style fields; the tests flatten that list
 * or draw its layers one by one. The order of the list is part of the helper's contract, because
 * one test casts its entries by index. Where a limit or fallback is expected, the flattened image
 * is compared with one drawn from ordinary values.
 */
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"

#include "Support/PixelAssertions.h"
#include "Support/ShapeTesting.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Covers not-a-number, both infinities, negatives, zero, and finite values so large or small that
// further arithmetic can overflow or vanish.
const double kHostile[] = { kNaN, kInf, -kInf, -5, 0, 1e300, -1e300, 1e-300 };

// One layer of every kind this file knows, each with its style fields set to `value`.
LayerList everyKindStyledWith(double value)
{
    auto arrow = std::make_shared<ArrowLayer>(QPointF(20, 20), QPointF(150, 90));
    arrow->lineWidth = value;
    arrow->headScale = value;
    // A head at both ends sends the extreme head scale through the start as well as the end.
    arrow->headAtStart = true;
    auto line = std::make_shared<LineLayer>(QPointF(20, 90), QPointF(150, 20));
    line->lineWidth = value;
    auto rect = std::make_shared<RectLayer>(QPointF(30, 30), QPointF(120, 80));
    rect->lineWidth = value;
    rect->cornerRadius = value;
    rect->rotation = 0.3;
    auto ellipse = std::make_shared<EllipseLayer>(QPointF(40, 30), QPointF(160, 100));
    ellipse->lineWidth = value;
    // The check and the fire glyph are both included because classic glyphs are tinted while emoji
    // keep their own colours.
    auto stamp = std::make_shared<StampLayer>(QPointF(60, 60), StampGlyph::check);
    stamp->diameter = value;
    auto emoji = std::make_shared<StampLayer>(QPointF(100, 60), StampGlyph::fire);
    emoji->diameter = value;
    emoji->flipH = true;
    auto numbered = std::make_shared<NumberedStampLayer>(QPointF(140, 60), 42);
    numbered->diameter = value;
    numbered->rotation = 1;
    auto spotlight = std::make_shared<SpotlightLayer>(QPointF(10, 10), QPointF(50, 50));
    spotlight->dim = value;
    // The redaction box has no style field, so it comes last and takes no value. Adding a layer
    // before it shifts the indices used by the defaults test.
    return { arrow, line, rect, ellipse, stamp, emoji, numbered, spotlight,
        std::make_shared<RedactLayer>(QPointF(170, 10), QPointF(190, 30)) };
}
} // namespace

TEST(ShapeStyleLimits, AbsurdStyleValuesDrawWithoutTrouble)
{
    for (double value : kHostile) {
        SCOPED_TRACE(value);
        for (double scale : { 1.0, 2.0 }) {
            // The real check is that the call returns; the image is only asked to exist, as its
            // content depends on the value.
            const FlatCanvas flat = flattenOnPlain(everyKindStyledWith(value), scale);
            EXPECT_FALSE(flat.image.isNull());
        }
    }
}

TEST(ShapeStyleLimits, NotANumberDrawsWithTheDefaults)
{
    // Every style field the layers start with, for the comparison.
    LayerList defaults = everyKindStyledWith(0);
    // These casts are unchecked, so each index must match the helper's order. The rectangle's
    // corner radius is not set here and stays 0, which means a radius of not-a-number must draw as
    // square corners.
    static_cast<ArrowLayer &>(*defaults[0]).lineWidth = 4;
    static_cast<ArrowLayer &>(*defaults[0]).headScale = 1;
    static_cast<LineLayer &>(*defaults[1]).lineWidth = 3;
    static_cast<RectLayer &>(*defaults[2]).lineWidth = 3;
    static_cast<EllipseLayer &>(*defaults[3]).lineWidth = 3;
    static_cast<StampLayer &>(*defaults[4]).diameter = 44;
    static_cast<StampLayer &>(*defaults[5]).diameter = 44;
    static_cast<NumberedStampLayer &>(*defaults[6]).diameter = 32;
    static_cast<SpotlightLayer &>(*defaults[7]).dim = 0.55;
    EXPECT_EQ(flattenOnPlain(everyKindStyledWith(kNaN)).image, flattenOnPlain(defaults).image);
}

TEST(ShapeStyleLimits, HugeWidthsAreHeldToTheirLimit)
{
    // Both ends are the same point, so nothing but the width decides what is inked, and the two
    // images can be compared whole.
    auto huge = std::make_shared<LineLayer>(QPointF(100, 60), QPointF(100, 60));
    huge->lineWidth = 1e300;
    auto limit = std::make_shared<LineLayer>(QPointF(100, 60), QPointF(100, 60));
    limit->lineWidth = ShapeSupport::kMaximumLineWidth;
    EXPECT_EQ(flattenOnPlain({ huge }).image, flattenOnPlain({ limit }).image);
    // At the limit a line still covers the whole picture around its point.
    EXPECT_TRUE(flattenOnPlain({ huge }).near(QPointF(1, 1), QColor(241, 67, 122), 2));
}

TEST(ShapeStyleLimits, DrawingLeavesThePainterAsItFoundIt)
{
    for (bool transformed : { false, true }) {
        SCOPED_TRACE(transformed);
        LayerList layers = everyKindStyledWith(3);
        for (const auto &layer : layers) {
            // Layers that cannot be rotated yield null and are skipped. Setting 0 also clears the
            // angles the helper gave to the rectangle and the numbered stamp, so the first pass is
            // really unrotated.
            if (auto *transformable = dynamic_cast<TransformableLayer *>(layer.get()))
                transformable->rotation = transformed ? 0.8 : 0;
        }
        QImage target(200, 120, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::white);
        QPainter painter(&target);
        // Moves the origin to the lower left and turns y upwards, the direction the layers'
        // coordinates use.
        painter.translate(0, 120);
        painter.scale(1, -1);
        // Pen, brush and opacity all differ from a new painter's, so a layer that resets them to
        // defaults instead of restoring them is caught.
        const QPen pen(Qt::darkCyan, 1.5);
        painter.setPen(pen);
        painter.setBrush(Qt::yellow);
        painter.setOpacity(0.9);
        const QTransform before = painter.transform();
        const QFont font = painter.font();
        const LayerDrawContext geometry
            = LayerDrawContext::padded(QSizeF(200, 120), CanvasPadding(), std::nullopt);
        // The layers share one painter, and the state is checked after each draw, so the trace
        // names the kind that first left something changed.
        for (const auto &layer : layers) {
            SCOPED_TRACE(rawValue(layer->kind()).toStdString());
            layer->draw(painter, geometry);
            EXPECT_EQ(painter.transform(), before);
            EXPECT_EQ(painter.pen(), pen);
            EXPECT_EQ(painter.brush(), QBrush(Qt::yellow));
            EXPECT_EQ(painter.opacity(), 0.9);
            EXPECT_EQ(painter.font(), font);
            EXPECT_FALSE(painter.hasClipping());
        }
    }
}

TEST(ShapeStyleLimits, FarAwayGeometryDrawsWithoutTrouble)
{
    // 1e12 is finite but does not fit a 32-bit pixel coordinate, so it tests more than the
    // infinities do. Negating a value also swaps the order of the ellipse's and the spotlight's
    // corners.
    for (double far : { 1e300, -1e300, 1e12, kInf, kNaN }) {
        SCOPED_TRACE(far);
        auto arrow = std::make_shared<ArrowLayer>(QPointF(10, 10), QPointF(far, 20));
        auto rect = std::make_shared<RectLayer>(QPointF(10, 10), QPointF(far, far));
        auto ellipse = std::make_shared<EllipseLayer>(QPointF(-far, 10), QPointF(far, 50));
        auto redact = std::make_shared<RedactLayer>(QPointF(10, 10), QPointF(far, far));
        auto spotlight = std::make_shared<SpotlightLayer>(QPointF(-far, 10), QPointF(far, 50));
        auto stamp = std::make_shared<StampLayer>(QPointF(far, 10), StampGlyph::heart);
        auto numbered = std::make_shared<NumberedStampLayer>(QPointF(10, far), 1);
        EXPECT_FALSE(flattenOnPlain({ arrow, rect, ellipse, redact, spotlight, stamp, numbered })
                         .image.isNull());
    }
}
