#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>

// Core Graphics rectangle semantics on QRectF. Qt's own rules differ: QRectF::contains includes
// the far edges, united/intersects treat empty rectangles specially and adjusted() can leave a
// negative size. The model uses these instead.
namespace cg {

// A null rectangle (CGRectNull): the result of intersecting disjoint rectangles.
QRectF nullRect();
bool isNull(const QRectF &r);
// Empty: null, or zero width or height (after standardising).
bool isEmpty(const QRectF &r);

// The same rectangle with a non-negative width and height.
QRectF standardized(const QRectF &r);

inline double minX(const QRectF &r) { return standardized(r).left(); }
inline double maxX(const QRectF &r) { return standardized(r).left() + standardized(r).width(); }
inline double minY(const QRectF &r) { return standardized(r).top(); }
inline double maxY(const QRectF &r) { return standardized(r).top() + standardized(r).height(); }
inline double midX(const QRectF &r) { return (minX(r) + maxX(r)) / 2; }
inline double midY(const QRectF &r) { return (minY(r) + maxY(r)) / 2; }
inline QPointF mid(const QRectF &r) { return { midX(r), midY(r) }; }

// True when min <= p < max on both axes: the far edges are outside.
bool contains(const QRectF &r, const QPointF &p);
// True when `inner` lies wholly within `outer` (a null `inner` is never contained).
bool contains(const QRectF &outer, const QRectF &inner);

// Shrinks by dx on the left and right and dy at the bottom and top; negative values grow it.
// A rectangle shrunk past zero becomes null.
QRectF insetBy(const QRectF &r, double dx, double dy);
QRectF offsetBy(const QRectF &r, double dx, double dy);

// The smallest rectangle containing both; a null operand is ignored.
QRectF unionRect(const QRectF &a, const QRectF &b);
// The overlap, or null when they do not overlap (touching edges overlap in a zero-size rect).
QRectF intersection(const QRectF &a, const QRectF &b);
// True when the overlap has a positive area.
bool intersects(const QRectF &a, const QRectF &b);

// The smallest rectangle with integral origin and size that contains r.
QRectF integral(const QRectF &r);

// Points are rounded to pixels to the nearest integer, halves away from zero.
// Gives no value for a non-finite number or one outside the range of int64_t.
std::optional<int64_t> roundToInt64(double value);
std::optional<int64_t> truncateToInt64(double value);

} // namespace cg
