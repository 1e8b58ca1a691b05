/*
 * Rectangle arithmetic with half-open edges, where an infinite origin marks the null rectangle.
 * Operations test for null first, because subtracting infinite edges would give NaN, and then
 * normalize negative sizes before comparing or moving edges. The integer conversions at the end
 * round first and check the range before the cast.
 */
#include "Quillet/Platform/Geometry.h"

#include <cmath>
#include <limits>

namespace cg {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

QRectF nullRect()
{
    return QRectF(kInf, kInf, 0, 0);
}

// One infinite coordinate of either sign is enough; the size is not looked at.
bool isNull(const QRectF &r)
{
    return std::isinf(r.x()) || std::isinf(r.y());
}

bool isEmpty(const QRectF &r)
{
    return isNull(r) || r.width() == 0 || r.height() == 0;
}

QRectF standardized(const QRectF &r)
{
    if (isNull(r))
        return r;
    return r.normalized();
}

// For a rectangle from 0 to 10 on both axes, (0, 0) is inside and (10, 5) is not.
bool contains(const QRectF &r, const QPointF &p)
{
    if (isEmpty(r))
        return false;
    const QRectF s = standardized(r);
    return p.x() >= s.left() && p.x() < s.left() + s.width() && p.y() >= s.top()
            && p.y() < s.top() + s.height();
}

bool contains(const QRectF &outer, const QRectF &inner)
{
    if (isNull(outer) || isNull(inner))
        return false;
    const QRectF o = standardized(outer);
    const QRectF i = standardized(inner);
    return i.left() >= o.left() && i.top() >= o.top() && i.left() + i.width() <= o.left() + o.width()
            && i.top() + i.height() <= o.top() + o.height();
}

QRectF insetBy(const QRectF &r, double dx, double dy)
{
    if (isNull(r))
        return r;
    const QRectF s = standardized(r);
    const double w = s.width() - 2 * dx;
    const double h = s.height() - 2 * dy;
    // A width of 10 inset by 5 gives 0 and is kept as an empty rectangle; inset by 6 it gives -2
    // and becomes null.
    if (w < 0 || h < 0)
        return nullRect();
    return QRectF(s.left() + dx, s.top() + dy, w, h);
}

QRectF offsetBy(const QRectF &r, double dx, double dy)
{
    if (isNull(r))
        return r;
    return standardized(r).translated(dx, dy);
}

QRectF unionRect(const QRectF &a, const QRectF &b)
{
    if (isNull(a))
        return standardized(b);
    if (isNull(b))
        return standardized(a);
    const QRectF x = standardized(a);
    const QRectF y = standardized(b);
    const double left = std::min(x.left(), y.left());
    const double top = std::min(x.top(), y.top());
    const double right = std::max(x.left() + x.width(), y.left() + y.width());
    const double bottom = std::max(x.top() + x.height(), y.top() + y.height());
    return QRectF(left, top, right - left, bottom - top);
}

QRectF intersection(const QRectF &a, const QRectF &b)
{
    if (isNull(a) || isNull(b))
        return nullRect();
    const QRectF x = standardized(a);
    const QRectF y = standardized(b);
    const double left = std::max(x.left(), y.left());
    const double top = std::max(x.top(), y.top());
    const double right = std::min(x.left() + x.width(), y.left() + y.width());
    const double bottom = std::min(x.top() + x.height(), y.top() + y.height());
    // The comparison is strict: spans 0 to 10 and 10 to 15 meet at 10 and give width 0, not null.
    // intersects() still answers false, since that result is empty.
    if (right < left || bottom < top)
        return nullRect();
    return QRectF(left, top, right - left, bottom - top);
}

bool intersects(const QRectF &a, const QRectF &b)
{
    return !isEmpty(intersection(a, b));
}

QRectF integral(const QRectF &r)
{
    if (isNull(r))
        return r;
    // The far edge is rounded rather than the width: x 0.5 with width 1 spans 0.5 to 1.5, so the
    // result runs from 0 to 2.
    const QRectF s = standardized(r);
    const double left = std::floor(s.left());
    const double top = std::floor(s.top());
    const double right = std::ceil(s.left() + s.width());
    const double bottom = std::ceil(s.top() + s.height());
    return QRectF(left, top, right - left, bottom - top);
}

namespace {
std::optional<int64_t> toInt64(double v)
{
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // The lower bound itself, -2^63, fits and is let through. The test must come before the cast,
    // which is undefined for values out of range.
    if (!std::isfinite(v) || v >= kLimit || v < -kLimit)
        return std::nullopt;
    return static_cast<int64_t>(v);
}
} // namespace

std::optional<int64_t> roundToInt64(double value)
{
    return toInt64(std::round(value));
}

std::optional<int64_t> truncateToInt64(double value)
{
    return toInt64(std::trunc(value));
}

} // namespace cg
