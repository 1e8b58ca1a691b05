/*
 * Holds pairs of light and dark colours in function-local statics, built on the first call and
 * handed out by reference; the light variant comes first in each pair.
 */
#include "Quillet/App/PanelColors.h"

namespace PanelColors {

namespace {
// Unpacks red, green and blue from the high byte down: 0xFF453A becomes 255, 69, 58. Alpha runs
// from 0 to 1 and is opaque by default.
QColor hex(unsigned rgb, double alpha = 1)
{
    QColor color((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    color.setAlphaF(float(alpha));
    return color;
}
} // namespace

const QuilletStyle::DynamicColor &separator()
{
    static const QuilletStyle::DynamicColor color { hex(0x000000, 0.1), hex(0xFFFFFF, 0.1) };
    return color;
}

const QuilletStyle::DynamicColor &controlBackground()
{
    static const QuilletStyle::DynamicColor color { hex(0xFFFFFF), hex(0x1E1E1E) };
    return color;
}

const QuilletStyle::DynamicColor &secondaryLabel()
{
    static const QuilletStyle::DynamicColor color { hex(0x000000, 0.5), hex(0xFFFFFF, 0.55) };
    return color;
}

const QuilletStyle::DynamicColor &tertiaryLabel()
{
    static const QuilletStyle::DynamicColor color { hex(0x000000, 0.26), hex(0xFFFFFF, 0.25) };
    return color;
}

const QuilletStyle::DynamicColor &systemRed()
{
    static const QuilletStyle::DynamicColor color { hex(0xFF3B30), hex(0xFF453A) };
    return color;
}

} // namespace PanelColors
