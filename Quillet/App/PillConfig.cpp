/*
 * Maps a selected layer or an editor tool to the set of controls the pill shows. Both routes end
 * in the same small preset functions, so a layer and the tool of the same name get equal
 * configurations. A new layer class and a new tool each need an entry in their own lookup; without
 * one the answer is nullopt.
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
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"

#include <typeinfo>

// The empty string after the switch is reached only by a value outside the enumerators.
QString checkboxTitle(PillConfig::Toggle toggle)
{
    switch (toggle) {
    case PillConfig::Toggle::halo:
        return QStringLiteral("Background");
    case PillConfig::Toggle::bothHeads:
        return QStringLiteral("Both heads");
    case PillConfig::Toggle::rounded:
        return QStringLiteral("Rounded");
    }
    return {};
}

namespace PillContext {

namespace {

using Toggle = PillConfig::Toggle;

// Field by field: designated initialisers that leave fields out draw warnings here.
PillConfig make(bool swatches, bool size, std::optional<Toggle> toggle = std::nullopt,
    bool stampGlyphs = false, bool backgroundColor = false, bool sizeIsDim = false)
{
    PillConfig config;
    config.showsSwatches = swatches;
    config.showsSize = size;
    config.toggle = toggle;
    config.showsStampGlyphs = stampGlyphs;
    config.showsBackgroundColor = backgroundColor;
    config.sizeIsDim = sizeIsDim;
    return config;
}

PillConfig arrow()
{
    return make(true, true, Toggle::bothHeads);
}
// This preset alone turns on the background well. It leaves out the size control, and the false
// before the last argument keeps the stamp glyphs off.
PillConfig text()
{
    return make(true, false, Toggle::halo, false, true);
}
PillConfig rect()
{
    return make(true, true, Toggle::rounded);
}
PillConfig stroke()
{
    return make(true, true);
}
PillConfig stamp()
{
    return make(true, false, std::nullopt, true);
}
PillConfig numberedStamp()
{
    return make(true, false);
}
PillConfig sizeOnly()
{
    return make(false, true);
}
// The arguments are positional, so nullopt, false, false step over the toggle, the stamp glyphs
// and the background well to reach sizeIsDim.
PillConfig spotlight()
{
    return make(false, true, std::nullopt, false, false, true);
}

// Compares the dynamic type for equality, so a subclass of T does not match, as it would with
// dynamic_cast. The order of the checks in config therefore does not matter. typeid(T) needs the
// complete class, hence the layer headers above.
template <typename T> bool is(const AnnotationLayer &layer)
{
    return typeid(layer) == typeid(T);
}

} // namespace

std::optional<PillConfig> config(const AnnotationLayer &layer)
{
    if (is<ArrowLayer>(layer))
        return arrow();
    if (is<TextLayer>(layer))
        return text();
    if (is<RectLayer>(layer))
        return rect();
    if (is<EllipseLayer>(layer) || is<LineLayer>(layer) || is<PenLayer>(layer))
        return stroke();
    if (is<StampLayer>(layer))
        return stamp();
    if (is<NumberedStampLayer>(layer))
        return numberedStamp();
    if (is<HighlighterLayer>(layer) || is<BlurLayer>(layer) || is<PixelateLayer>(layer))
        return sizeOnly();
    if (is<SpotlightLayer>(layer))
        return spotlight();
    return std::nullopt;
}

std::optional<PillConfig> config(EditorTool tool, const AnnotationLayer *selection)
{
    // Returned as it is, even when it is nullopt: with the arrow tool active and a selected layer
    // that has no entry, the result is empty and not the arrow preset.
    if (selection)
        return config(*selection);
    switch (tool) {
    case EditorTool::arrow:
        return arrow();
    case EditorTool::text:
        return text();
    case EditorTool::rect:
        return rect();
    case EditorTool::ellipse:
    case EditorTool::line:
    case EditorTool::pen:
        return stroke();
    case EditorTool::stamp:
        return stamp();
    case EditorTool::numberedStamp:
        return numberedStamp();
    case EditorTool::highlighter:
    case EditorTool::blur:
    case EditorTool::pixelate:
        return sizeOnly();
    case EditorTool::spotlight:
        return spotlight();
    // Named one by one and not through a default, so that a compiler's switch warning can point
    // out an enumerator that has no case yet.
    case EditorTool::select:
    case EditorTool::crop:
    case EditorTool::redact:
    case EditorTool::grabText:
    case EditorTool::autoRedact:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace PillContext
