#pragma once

#include "Quillet/Platform/Appearance.h"

#include <QColor>

class QWidget;

// The application's named colours. The accent and the text on it are fixed; the chrome colours
// follow the light or dark appearance and are resolved for one explicitly.
namespace QuilletStyle {

// A colour with a light and a dark variant. A fixed colour has the same one twice.
struct DynamicColor
{
    QColor light;
    QColor dark;
    QColor resolved(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
};

const QColor &accent();
const QColor &onAccentText();
const DynamicColor &accentOutline();
const DynamicColor &chrome();
const DynamicColor &chromeHairline();
const DynamicColor &snapFill();

// The colour as it looks in the widget's appearance: a snapshot that does not follow later
// changes, so holders fetch it again on QEvent::PaletteChange.
QColor cgColor(const DynamicColor &color, const QWidget *widget);
QColor cgColor(const QColor &color, const QWidget *widget);

} // namespace QuilletStyle
