/*
 * Finds out the concrete class of a layer by dynamic cast and writes one style field into it. The
 * returned flag drives the canvas: its setters report an edit only on true, so a style that does
 * not fit the selected layer leaves the note untouched. Most functions return true even when the
 * value was already there; the halo switch and the stamp glyph also compare first.
 */
#include "Quillet/Editor/CanvasLayerKinds.h"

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

namespace CanvasLayerKinds {

namespace {

// Null when the layer is of another class, which lets the callers chain their attempts in if and
// else.
template <typename Layer> Layer *as(AnnotationLayer &layer)
{
    return dynamic_cast<Layer *>(&layer);
}

} // namespace

// The kinds keep their main colour in differently named fields, so one colour choice lands in
// strokeColor, textColor or fillColor. Layers outside the chain, a highlighter or a blur for
// instance, are left alone and give false.
bool applyColor(const RgbaF &color, AnnotationLayer &to)
{
    if (auto *arrow = as<ArrowLayer>(to))
        arrow->strokeColor = color;
    else if (auto *rect = as<RectLayer>(to))
        rect->strokeColor = color;
    else if (auto *ellipse = as<EllipseLayer>(to))
        ellipse->strokeColor = color;
    else if (auto *line = as<LineLayer>(to))
        line->strokeColor = color;
    else if (auto *pen = as<PenLayer>(to))
        pen->strokeColor = color;
    else if (auto *stamp = as<StampLayer>(to))
        stamp->strokeColor = color;
    else if (auto *text = as<TextLayer>(to))
        text->textColor = color;
    else if (auto *numbered = as<NumberedStampLayer>(to))
        numbered->fillColor = color;
    else
        return false;
    return true;
}

// A highlighter has a lineWidth too but is left out here: its thickness is a separate setting,
// written by applyHighlighterThickness.
bool applyLineWidth(double width, AnnotationLayer &to)
{
    if (auto *arrow = as<ArrowLayer>(to))
        arrow->lineWidth = width;
    else if (auto *rect = as<RectLayer>(to))
        rect->lineWidth = width;
    else if (auto *ellipse = as<EllipseLayer>(to))
        ellipse->lineWidth = width;
    else if (auto *line = as<LineLayer>(to))
        line->lineWidth = width;
    else if (auto *pen = as<PenLayer>(to))
        pen->lineWidth = width;
    else
        return false;
    return true;
}

bool applyTextHaloColor(const RgbaF &color, AnnotationLayer &to)
{
    auto *text = as<TextLayer>(to);
    if (!text)
        return false;
    text->haloColor = color;
    return true;
}

bool applyTextHaloEnabled(bool enabled, AnnotationLayer &to)
{
    auto *text = as<TextLayer>(to);
    // The canvas runs this over all its layers at once, so the comparison keeps a switch that
    // changes nothing from being reported as an edit.
    if (!text || text->haloEnabled == enabled)
        return false;
    text->haloEnabled = enabled;
    return true;
}

bool applyHighlighterThickness(double thickness, AnnotationLayer &to)
{
    auto *highlighter = as<HighlighterLayer>(to);
    if (!highlighter)
        return false;
    highlighter->lineWidth = thickness;
    return true;
}

bool applyHighlighterAlpha(double alpha, AnnotationLayer &to)
{
    auto *highlighter = as<HighlighterLayer>(to);
    if (!highlighter)
        return false;
    highlighter->alpha = alpha;
    return true;
}

bool applyArrowHeadScale(double scale, AnnotationLayer &to)
{
    auto *arrow = as<ArrowLayer>(to);
    if (!arrow)
        return false;
    arrow->headScale = scale;
    return true;
}

bool applyArrowDoubleHead(bool doubleHead, AnnotationLayer &to)
{
    auto *arrow = as<ArrowLayer>(to);
    if (!arrow)
        return false;
    arrow->headAtStart = doubleHead;
    return true;
}

bool applyRectCornerRadius(double radius, AnnotationLayer &to)
{
    auto *rect = as<RectLayer>(to);
    if (!rect)
        return false;
    rect->cornerRadius = radius;
    return true;
}

bool applySpotlightDim(double dim, AnnotationLayer &to)
{
    auto *spotlight = as<SpotlightLayer>(to);
    if (!spotlight)
        return false;
    spotlight->dim = dim;
    return true;
}

// Blur and pixelate share one brush setting but no common class that holds the radius, hence two
// casts.
bool applyBrushRadius(double radius, AnnotationLayer &to)
{
    if (auto *blur = as<BlurLayer>(to))
        blur->brushRadius = radius;
    else if (auto *pixelate = as<PixelateLayer>(to))
        pixelate->brushRadius = radius;
    else
        return false;
    return true;
}

bool applyStampGlyph(StampGlyph glyph, AnnotationLayer &to)
{
    auto *stamp = as<StampLayer>(to);
    // Choosing the glyph the stamp already shows returns false, so no edit is reported.
    if (!stamp || stamp->glyph == glyph)
        return false;
    stamp->glyph = glyph;
    return true;
}

std::optional<int64_t> numberedStampNumber(const AnnotationLayer &layer)
{
    // Casts directly because the helper above takes only a layer that may be changed.
    if (const auto *numbered = dynamic_cast<const NumberedStampLayer *>(&layer))
        return numbered->number;
    return std::nullopt;
}

// The conversion to the base class needs the full definition of TextLayer, which callers that know
// only its forward declaration lack. Both pointers share ownership.
std::shared_ptr<AnnotationLayer> asLayer(const std::shared_ptr<TextLayer> &text)
{
    return text;
}

void setDrawsEditingCursor(const std::shared_ptr<TextLayer> &text, bool draws)
{
    // Null is accepted, so the canvas can switch the caret off without asking whether a text is
    // being edited.
    if (text)
        text->drawEditingCursor = draws;
}

std::optional<QRectF> textBounds(const std::shared_ptr<TextLayer> &text)
{
    if (!text)
        return std::nullopt;
    return text->bounds();
}

} // namespace CanvasLayerKinds
