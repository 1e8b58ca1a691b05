#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QStringList>
#include <QStringView>

class QPainter;
class QRectF;

// How heavy a symbol's strokes are, from the thinnest to the heaviest.
enum class SymbolWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// Named line icons of our own, drawn from vector paths at any size, weight and tint. The names are
// those the chrome and the canvas ask for ("arrow.up.right", "1.circle.fill", ...).
//
// A symbol of point size p is a square image of 1.2 p points whose artwork spans about p points
// across, with a margin around it, much as a glyph of a p-point font sits in its line.
namespace Symbols {

// Every name that has artwork, sorted.
QStringList names();
bool exists(QStringView name);

// The size in points of the image for `pointSize`.
QSizeF imageSize(double pointSize);

// The symbol in `tint` (its alpha included) on a transparent ground, with the device pixel ratio
// set so that its deviceIndependentSize() is imageSize(pointSize). A null image for an unknown
// name, and for a size or a ratio that is not a positive finite number in a sane range.
QImage image(QStringView name, double pointSize, SymbolWeight weight, const QColor &tint,
    double devicePixelRatio = 1);

// Draws the symbol into the largest square centred in `box` (painter coordinates, y down), sharp
// at the painter's device pixel ratio and scale. False, drawing nothing, for an unknown name.
bool draw(QPainter &painter, QStringView name, const QRectF &box, SymbolWeight weight,
    const QColor &tint);

} // namespace Symbols
