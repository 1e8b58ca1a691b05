/*
 * Checks which controls the options pill offers for a tool or a selected layer. One set of
 * expected PillConfig constants serves both tables, so a tool and the layer it belongs with are
 * held to the same controls. PillContext::config answers from the layer when it is given one and
 * from the tool otherwise, and no value means that there is no pill configuration. The last test
 * settles which fields count towards an empty configuration.
 */
#include "Quillet/App/PillConfig.h"

#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"

#include "Support/BoxTestLayer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Toggle = PillConfig::Toggle;

// Swatches, size, toggle, stamp glyphs, background colour, size is dim.
PillConfig make(
    bool swatches, bool size, std::optional<Toggle> toggle, bool glyphs, bool background, bool dim)
{
    // Fills in six fields by position. A field added to PillConfig would keep its default here,
    // and so in every constant below.
    PillConfig config;
    config.showsSwatches = swatches;
    config.showsSize = size;
    config.toggle = toggle;
    config.showsStampGlyphs = glyphs;
    config.showsBackgroundColor = background;
    config.sizeIsDim = dim;
    return config;
}

const PillConfig kArrow = make(true, true, Toggle::bothHeads, false, false, false);
const PillConfig kText = make(true, false, Toggle::halo, false, true, false);
const PillConfig kRect = make(true, true, Toggle::rounded, false, false, false);
// Shared by ellipse, line and pen, so a control added for just one of them needs a constant of its
// own.
const PillConfig kStroke = make(true, true, std::nullopt, false, false, false);
const PillConfig kStamp = make(true, false, std::nullopt, true, false, false);
const PillConfig kNumbered = make(true, false, std::nullopt, false, false, false);
const PillConfig kSizeOnly = make(false, true, std::nullopt, false, false, false);
// Differs from kSizeOnly in the dim flag alone, which makes the size control stand for dimming.
const PillConfig kSpotlight = make(false, true, std::nullopt, false, false, true);

// Spells out a configuration for failure messages: kArrow gives "swatches size Both heads " and
// kSpotlight gives "size dim".
std::string describe(const std::optional<PillConfig> &c)
{
    // No configuration reads "none", while one without any controls gives an empty string, so the
    // two can be told apart in a failure.
    if (!c)
        return "none";
    std::string text;
    text += c->showsSwatches ? "swatches " : "";
    text += c->showsSize ? "size " : "";
    text += c->toggle ? checkboxTitle(*c->toggle).toStdString() + " " : "";
    text += c->showsStampGlyphs ? "glyphs " : "";
    text += c->showsBackgroundColor ? "background " : "";
    text += c->sizeIsDim ? "dim" : "";
    return text;
}

} // namespace

TEST(PillContext, EveryToolHasItsConfiguration)
{
    struct Case
    {
        EditorTool tool;
        std::optional<PillConfig> config;
    };
    const Case cases[] = {
        { EditorTool::select, std::nullopt },
        { EditorTool::arrow, kArrow },
        { EditorTool::text, kText },
        { EditorTool::blur, kSizeOnly },
        { EditorTool::rect, kRect },
        { EditorTool::ellipse, kStroke },
        { EditorTool::line, kStroke },
        { EditorTool::pen, kStroke },
        { EditorTool::highlighter, kSizeOnly },
        { EditorTool::crop, std::nullopt },
        { EditorTool::stamp, kStamp },
        { EditorTool::numberedStamp, kNumbered },
        { EditorTool::pixelate, kSizeOnly },
        { EditorTool::redact, std::nullopt },
        { EditorTool::grabText, std::nullopt },
        { EditorTool::spotlight, kSpotlight },
        { EditorTool::autoRedact, std::nullopt },
    };
    // A tool added to allEditorTools without a row here makes the counts differ and stops the test
    // before the loop.
    ASSERT_EQ(std::size(cases), allEditorTools.size());
    for (const Case &c : cases) {
        // The null layer means that nothing is selected, which leaves the decision to the tool.
        const auto got = PillContext::config(c.tool, nullptr);
        EXPECT_EQ(got, c.config) << rawValue(c.tool).toStdString() << ": " << describe(got);
    }
}

TEST(PillContext, ALayerDecidesByItsExactClassWhateverTheTool)
{
    // Two distinct points are enough for every layer here: as start and end, as opposite corners,
    // or as a path of two points.
    const QPointF a(10, 10), b(60, 40);
    const std::vector<QPointF> path { a, b };
    struct Case
    {
        const char *name;
        // Held through the base class, so the right configuration has to come from the object's
        // class at run time, not from the static type. The table owns the layers for the whole
        // loop.
        std::shared_ptr<AnnotationLayer> layer;
        std::optional<PillConfig> config;
    };
    const Case cases[] = {
        { "arrow", std::make_shared<ArrowLayer>(a, b), kArrow },
        { "text", std::make_shared<TextLayer>(a, QStringLiteral("Hi")), kText },
        { "rect", std::make_shared<RectLayer>(a, b), kRect },
        { "ellipse", std::make_shared<EllipseLayer>(a, b), kStroke },
        { "line", std::make_shared<LineLayer>(a, b), kStroke },
        { "pen", std::make_shared<PenLayer>(path), kStroke },
        { "stamp", std::make_shared<StampLayer>(a, StampGlyph::heart), kStamp },
        { "numbered stamp", std::make_shared<NumberedStampLayer>(a, 3), kNumbered },
        { "highlighter", std::make_shared<HighlighterLayer>(path), kSizeOnly },
        { "blur", std::make_shared<BlurLayer>(path), kSizeOnly },
        { "pixelate", std::make_shared<PixelateLayer>(path), kSizeOnly },
        { "spotlight", std::make_shared<SpotlightLayer>(a, b), kSpotlight },
        { "redact", std::make_shared<RedactLayer>(a, b), std::nullopt },
        // Another class, even one that calls itself a redaction, has no controls.
        { "other class", std::make_shared<BoxTestLayer>(QRectF(a, b)), std::nullopt },
    };
    for (const Case &c : cases) {
        // The overload that takes only a layer and the one that takes a tool as well must agree.
        EXPECT_EQ(PillContext::config(*c.layer), c.config) << c.name;
        // The selection wins over every tool: a selected arrow under crop, a redaction under the
        // arrow tool.
        for (const EditorTool tool : { EditorTool::crop, EditorTool::arrow, EditorTool::stamp })
            EXPECT_EQ(PillContext::config(tool, c.layer.get()), c.config)
                << c.name << " with " << rawValue(tool).toStdString();
    }
}

TEST(PillConfig, EmptinessIgnoresTheBackgroundWellAndTheDimFlag)
{
    EXPECT_TRUE(PillConfig().isEmpty());
    // The background well and the dim flag only add to other controls, so even with both set there
    // is nothing to show.
    EXPECT_TRUE(make(false, false, std::nullopt, false, true, true).isEmpty());
    // From here on each configuration has one control that counts: size, swatches, a toggle, then
    // stamp glyphs. Any one of them is enough to make it non-empty.
    EXPECT_FALSE(kSizeOnly.isEmpty());
    EXPECT_FALSE(kNumbered.isEmpty());
    EXPECT_FALSE(make(false, false, Toggle::halo, false, false, false).isEmpty());
    EXPECT_FALSE(make(false, false, std::nullopt, true, false, false).isEmpty());
    // Compared field by field.
    EXPECT_NE(kSizeOnly, kSpotlight);
    // These two differ only in the toggle, so equality has to compare which toggle it is, not just
    // that there is one.
    EXPECT_NE(kArrow, kRect);
    // The title cannot be derived from the enumerator's name: halo is shown as "Background".
    EXPECT_EQ(checkboxTitle(Toggle::halo), QStringLiteral("Background"));
    EXPECT_EQ(checkboxTitle(Toggle::bothHeads), QStringLiteral("Both heads"));
    EXPECT_EQ(checkboxTitle(Toggle::rounded), QStringLiteral("Rounded"));
}
