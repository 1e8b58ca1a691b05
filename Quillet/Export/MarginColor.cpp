/*
 * Converts margin colours to text and fill; parsing compares against rawValue's own output, so the
 * two directions stay in step.
 */
#include "Quillet/Export/MarginColor.h"

QString rawValue(MarginColor color)
{
    switch (color) {
    case MarginColor::white:
        return QStringLiteral("white");
    case MarginColor::black:
        return QStringLiteral("black");
    case MarginColor::transparent:
        return QStringLiteral("transparent");
    }
    // Reached only by a value outside the enumerators, which reads as white here but gets no fill
    // from cgFill.
    return QStringLiteral("white");
}

std::optional<MarginColor> marginColorFromRawValue(QStringView text)
{
    // A new enumerator must join this list too, or its text gives no value.
    for (MarginColor color : { MarginColor::white, MarginColor::black, MarginColor::transparent }) {
        if (text == rawValue(color))
            return color;
    }
    return std::nullopt;
}

std::optional<RgbaF> cgFill(MarginColor color)
{
    switch (color) {
    case MarginColor::white:
        return RgbaF { 1, 1, 1, 1 };
    case MarginColor::black:
        return RgbaF { 0, 0, 0, 1 };
    case MarginColor::transparent:
        return std::nullopt;
    }
    return std::nullopt;
}
