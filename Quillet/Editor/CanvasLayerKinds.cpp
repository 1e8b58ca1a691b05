#include "Quillet/Editor/CanvasLayerKinds.h"

// The layer kinds arrive on their own; until then no layer of theirs can exist, and every answer
// is the one for "another kind".

namespace CanvasLayerKinds {

bool applyColor(const RgbaF &, AnnotationLayer &)
{
    return false;
}
bool applyLineWidth(double, AnnotationLayer &)
{
    return false;
}
bool applyTextHaloColor(const RgbaF &, AnnotationLayer &)
{
    return false;
}
bool applyTextHaloEnabled(bool, AnnotationLayer &)
{
    return false;
}
bool applyHighlighterThickness(double, AnnotationLayer &)
{
    return false;
}
bool applyHighlighterAlpha(double, AnnotationLayer &)
{
    return false;
}
bool applyArrowHeadScale(double, AnnotationLayer &)
{
    return false;
}
bool applyArrowDoubleHead(bool, AnnotationLayer &)
{
    return false;
}
bool applyRectCornerRadius(double, AnnotationLayer &)
{
    return false;
}
bool applySpotlightDim(double, AnnotationLayer &)
{
    return false;
}
bool applyBrushRadius(double, AnnotationLayer &)
{
    return false;
}
bool applyStampGlyph(StampGlyph, AnnotationLayer &)
{
    return false;
}
std::optional<int64_t> numberedStampNumber(const AnnotationLayer &)
{
    return std::nullopt;
}
std::shared_ptr<AnnotationLayer> asLayer(const std::shared_ptr<TextLayer> &)
{
    return nullptr;
}
void setDrawsEditingCursor(const std::shared_ptr<TextLayer> &, bool) { }
std::optional<QRectF> textBounds(const std::shared_ptr<TextLayer> &)
{
    return std::nullopt;
}

} // namespace CanvasLayerKinds
