#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Editor/StampGlyph.h"
#include "Quillet/Platform/RgbaF.h"

#include <cstdint>
#include <memory>
#include <optional>

class TextLayer;

// What the canvas does with the style fields of the concrete layer kinds, kept in one place so the
// canvas itself talks to layers only through their interfaces. Each apply* writes the value when
// the layer is of a kind that has the field and says whether it did.
namespace CanvasLayerKinds {

// Stroke colour of arrow, rect, ellipse, line, pen and stamp; text colour; numbered-stamp fill.
bool applyColor(const RgbaF &color, AnnotationLayer &to);
// Stroke width of arrow, rect, ellipse, line and pen.
bool applyLineWidth(double width, AnnotationLayer &to);
bool applyTextHaloColor(const RgbaF &color, AnnotationLayer &to);
// Only when the text layer's halo differs.
bool applyTextHaloEnabled(bool enabled, AnnotationLayer &to);
bool applyHighlighterThickness(double thickness, AnnotationLayer &to);
bool applyHighlighterAlpha(double alpha, AnnotationLayer &to);
bool applyArrowHeadScale(double scale, AnnotationLayer &to);
bool applyArrowDoubleHead(bool doubleHead, AnnotationLayer &to);
bool applyRectCornerRadius(double radius, AnnotationLayer &to);
bool applySpotlightDim(double dim, AnnotationLayer &to);
// Blur and pixelate.
bool applyBrushRadius(double radius, AnnotationLayer &to);
// Only when the stamp's glyph differs.
bool applyStampGlyph(StampGlyph glyph, AnnotationLayer &to);

// The number of a numbered stamp, none for any other layer.
std::optional<int64_t> numberedStampNumber(const AnnotationLayer &layer);

// The text layer as a layer (null stays null), its caret flag and its box.
std::shared_ptr<AnnotationLayer> asLayer(const std::shared_ptr<TextLayer> &text);
void setDrawsEditingCursor(const std::shared_ptr<TextLayer> &text, bool draws);
std::optional<QRectF> textBounds(const std::shared_ptr<TextLayer> &text);

} // namespace CanvasLayerKinds
