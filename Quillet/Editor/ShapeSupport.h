#pragma once

#include "Quillet/Editor/LayerHandle.h"
#include "Quillet/Platform/RgbaF.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

class QFontMetricsF;
class QString;

// Pieces the arrow, line, box and stamp layers share: their starting colour, the box of two
// unordered corners with its corner handles and resize rule, the distance to a segment, the
// saved-value forms they write, and the ranges their style fields are held to while drawing.
namespace ShapeSupport {

// The colour a new arrow, line, rectangle, ellipse or stamp strokes and a numbered stamp fills
// with, until the canvas gives it the current one.
inline constexpr RgbaF defaultAnnotationColor { 0.945, 0.262, 0.478, 1.0 };

// The box spanned by two corners given in either order.
QRectF normalizedRect(QPointF p1, QPointF p2);

// The four corner handles of a box, in order: top-left, top-right, bottom-left, bottom-right, top
// being the side of larger y.
QList<HandlePosition> cornerHandles(const QRectF &box);
bool isCorner(LayerHandle handle);

// Moves one stored coordinate per axis for a corner handle of an untransformed box. The side is
// chosen afresh from the current coordinates at every call, so dragging a side past the opposite
// one never flips the box. Other handles change nothing.
void moveCorner(LayerHandle handle, QPointF by, QPointF &p1, QPointF &p2);

struct CornerPair
{
    QPointF grabbed;
    QPointF opposite;
};
// The corner a handle names and the one diagonally across from it.
std::optional<CornerPair> grabbedAndOpposite(LayerHandle handle, const QRectF &box);

// The distance from `point` to the segment from a to b (to a when the segment has no length).
double distanceFromSegment(QPointF point, QPointF a, QPointF b);
double distance(QPointF a, QPointF b);

// Saved-value forms: a point as {"x", "y"}, a colour as [red, green, blue, alpha] in sRGB.
QJsonObject pointValue(QPointF point);
QJsonArray colorValue(const RgbaF &color);

// Style fields may come from a file or the preferences; drawing holds them to these ranges so an
// absurd value (NaN, infinity, negative, 1e300) draws something sane instead of stalling the
// rasteriser. NaN gives the fallback.
double clampedStyle(double value, double lowest, double highest, double fallback);
inline constexpr double kMaximumLineWidth = 500;
inline constexpr double kMaximumHeadScale = 20;
inline constexpr double kMaximumDiameter = 2000;

// The line box of `text` (its advance by ascent plus descent) centred on `center`, in the y-up
// space: where a stamp puts its glyph or number.
QRectF centeredTextBox(QPointF center, const QFontMetricsF &metrics, const QString &text);

} // namespace ShapeSupport
