/*
 * Flips y-up rectangles into the tool's y-down space, prints them as integers, measures the scale
 * of a bitmap and checks a rectangle against the current displays.
 */
#include "Quillet/Capture/ScreencaptureCoordinates.h"

#include "Quillet/Platform/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString truncatedText(double value)
{
    // std::clamp lets NaN through, and converting NaN to an integer is undefined. Infinities take
    // this path too, so they give 0 and not an int limit.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    return QString::number(qint64(std::trunc(std::clamp(value, lowest, highest))));
}

} // namespace

namespace ScreencaptureCoordinates {

QRectF screencaptureRect(const QRectF &from, const QRectF &primaryFrame)
{
    // The top edge becomes a distance below the primary's top: with a primary from y 0 to 900, a
    // rectangle at y 100 and 200 high gets y 900 - 300 = 600.
    return QRectF(from.x(), cg::maxY(primaryFrame) - cg::maxY(from), from.width(), from.height());
}

QString screencaptureRectText(const QRectF &r)
{
    return truncatedText(r.x()) + u',' + truncatedText(r.y()) + u',' + truncatedText(r.width())
        + u',' + truncatedText(r.height());
}

double measuredScale(int bitmapPixelWidth, double selectedWidthPoints)
{
    if (selectedWidthPoints > 0 && bitmapPixelWidth >= 1)
        return bitmapPixelWidth / selectedWidthPoints;
    return 1.0;
}

bool rectStillValid(const QRectF &rect, const QList<QRectF> &inDisplayFrames)
{
    // Written as !(x > 0) so that a NaN side is refused as well.
    if (inDisplayFrames.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0))
        return false;
    const double minX = rect.x(), maxX = rect.x() + rect.width();
    const double minY = rect.y(), maxY = rect.y() + rect.height();
    const QPointF corners[] = { { minX, minY }, { maxX, minY }, { minX, maxY }, { maxX, maxY } };
    for (const QPointF &corner : corners) {
        bool onSomeDisplay = false;
        for (const QRectF &frame : inDisplayFrames) {
            // Without the growth a rectangle filling a display would fail: in a frame from 0 to
            // 1440 its right corners lie at 1440, the excluded far edge.
            if (cg::contains(cg::insetBy(frame, -0.5, -0.5), corner)) {
                onSomeDisplay = true;
                break;
            }
        }
        if (!onSomeDisplay)
            return false;
    }
    return true;
}

} // namespace ScreencaptureCoordinates
