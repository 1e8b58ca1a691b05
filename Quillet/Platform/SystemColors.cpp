/*
 * Holds one light and one dark value for each semantic colour and returns the one that fits an
 * appearance. The pair is built anew on every call, so nothing is cached or shared. The widget
 * overload only looks up the appearance and hands over to the other one, which leaves variants()
 * as the single place where the values live.
 */
#include "Quillet/Platform/SystemColors.h"

namespace SystemColors {

namespace {

// Splits rgb into its three bytes: 0xFF3B30 gives red 255, green 59 and blue 48. Opacity is passed
// apart from it, as a fraction from 0 to 1.
QColor hex(unsigned rgb, double alpha = 1)
{
    QColor color((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    color.setAlphaF(float(alpha));
    return color;
}

struct Variants
{
    QColor light;
    QColor dark;
};

Variants variants(SystemColor color)
{
    switch (color) {
    case SystemColor::label:
        return { hex(0x000000, 0.85), hex(0xFFFFFF, 0.85) };
    case SystemColor::secondaryLabel:
        return { hex(0x000000, 0.5), hex(0xFFFFFF, 0.55) };
    case SystemColor::tertiaryLabel:
        return { hex(0x000000, 0.25), hex(0xFFFFFF, 0.25) };
    case SystemColor::quaternaryLabel:
        return { hex(0x000000, 0.1), hex(0xFFFFFF, 0.1) };
    case SystemColor::separator:
        return { hex(0x000000, 0.1), hex(0xFFFFFF, 0.1) };
    case SystemColor::controlBackground:
        return { hex(0xFFFFFF), hex(0x1E1E1E) };
    case SystemColor::windowBackground:
        return { hex(0xECECEC), hex(0x323232) };
    case SystemColor::systemRed:
        return { hex(0xFF3B30), hex(0xFF453A) };
    case SystemColor::systemGreen:
        return { hex(0x34C759), hex(0x30D158) };
    case SystemColor::systemBlue:
    case SystemColor::controlAccent:
        return { hex(0x007AFF), hex(0x0A84FF) };
    case SystemColor::systemYellow:
        return { hex(0xFFCC00), hex(0xFFD60A) };
    case SystemColor::systemPurple:
        return { hex(0xAF52DE), hex(0xBF5AF2) };
    case SystemColor::systemTeal:
        return { hex(0x30B0C7), hex(0x40C8E0) };
    }
    // Reached only by a value that is not one of the enumerators, since each of them returns
    // above.
    return { hex(0x000000), hex(0xFFFFFF) };
}

} // namespace

QColor resolved(SystemColor color, Appearance appearance)
{
    const Variants v = variants(color);
    return appearance == Appearance::dark ? v.dark : v.light;
}

QColor resolved(SystemColor color, const QWidget *widget)
{
    return resolved(color, appearanceOf(widget));
}

} // namespace SystemColors
