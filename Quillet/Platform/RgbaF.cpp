/*
 * Converts between the model's doubles and QColor, checking components on the way in and again
 * before painting.
 */
#include "Quillet/Platform/RgbaF.h"

#include <algorithm>
#include <cmath>

RgbaF RgbaF::fromQColor(const QColor &color)
{
    // Converted once, so a colour held as HSV or CMYK is not converted by each read.
    const QColor rgb = color.toRgb();
    return { rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF() };
}

std::optional<RgbaF> RgbaF::fromComponents(double red, double green, double blue, double alpha)
{
    for (double c : { red, green, blue, alpha }) {
        if (!std::isfinite(c))
            return std::nullopt;
    }
    // std::clamp passes NaN through, hence the finite check first.
    auto unit = [](double c) { return std::clamp(c, 0.0, 1.0); };
    return RgbaF { unit(red), unit(green), unit(blue), unit(alpha) };
}

QColor RgbaF::toQColor() const
{
    auto unit = [](double c) { return std::isfinite(c) ? std::clamp(c, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(float(unit(red)), float(unit(green)), float(unit(blue)),
                            float(unit(alpha)));
}
