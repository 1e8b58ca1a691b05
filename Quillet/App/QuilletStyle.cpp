/*
 * Keeps the shared colours in statics behind accessors and turns a light and dark pair into one
 * concrete colour for a given widget. The accessors return references to the statics, while
 * cgColor returns a copy.
 */
#include "Quillet/App/QuilletStyle.h"

namespace QuilletStyle {

namespace {
QColor hex(unsigned rgb, double alpha = 1)
{
    QColor color((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    color.setAlphaF(float(alpha));
    return color;
}
} // namespace

// Function-local statics: created once on first use, safely from any thread.
const QColor &accent()
{
    static const QColor color = hex(0xFF6B4A);
    return color;
}

const QColor &onAccentText()
{
    static const QColor color = hex(0x241030);
    return color;
}

// Only the light variant is a separate, darker shade; the dark one copies the fixed accent.
const DynamicColor &accentOutline()
{
    static const DynamicColor color { hex(0xE85835), accent() };
    return color;
}

const DynamicColor &chrome()
{
    static const DynamicColor color { hex(0xECE8F4), hex(0x2F2648) };
    return color;
}

const DynamicColor &chromeHairline()
{
    static const DynamicColor color { hex(0x1F1834, 0.12), hex(0xFFFFFF, 0.07) };
    return color;
}

const DynamicColor &snapFill()
{
    static const DynamicColor color { hex(0x4A3E73), hex(0x3E3360) };
    return color;
}

QColor cgColor(const DynamicColor &color, const QWidget *widget)
{
    return color.resolved(appearanceOf(widget));
}

// Ignores the widget, so callers can write the same call for a fixed colour as for a pair.
QColor cgColor(const QColor &color, const QWidget *)
{
    return color;
}

} // namespace QuilletStyle
