/*
 * Converts sizes in device-independent pixels to Qt's point sizes, using the vertical logical dpi
 * of the target device, the primary screen or 96, in that order.
 */
#include "Quillet/Platform/PointFont.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace PointFont {

namespace {
double logicalDpiY(const QPaintDevice *device)
{
    if (device && device->logicalDpiY() > 0)
        return device->logicalDpiY();
    if (const QScreen *screen = QGuiApplication::primaryScreen(); screen && screen->logicalDotsPerInchY() > 0)
        return screen->logicalDotsPerInchY();
    return 96;
}

double sanePoints(double points)
{
    // Infinity ends up here too, so it becomes 1 and not the cap.
    if (!std::isfinite(points) || points <= 0)
        return 1;
    return std::min(points, kMaximumPoints);
}
} // namespace

void setSize(QFont &font, double points, const QPaintDevice *device)
{
    // At 96 dpi, 12 becomes 12 * 72 / 96 = 9 Qt points, which Qt renders 12 pixels high.
    font.setPointSizeF(sanePoints(points) * 72.0 / logicalDpiY(device));
}

QFont make(const QString &family, double points, const QPaintDevice *device, QFont::Weight weight)
{
    QFont font(family);
    font.setWeight(weight);
    setSize(font, points, device);
    return font;
}

QFontMetricsF metrics(const QFont &font, const QPaintDevice *device)
{
    // QFontMetricsF(font, nullptr) measures for the screen, which the helpers also assume.
    return QFontMetricsF(font, const_cast<QPaintDevice *>(device));
}

} // namespace PointFont
