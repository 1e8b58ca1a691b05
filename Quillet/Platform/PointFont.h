#pragma once

#include <QFont>
#include <QFontMetricsF>

class QPaintDevice;

// Fonts sized in points as the rest of the system counts them: one point is one device-independent
// pixel. Qt's own point sizes assume 72 dpi per inch of the device, so a plain setPointSize(N) comes
// out a third too large at 96 dpi; these helpers convert for the device the text is drawn on.
namespace PointFont {

// `points` may be fractional. A null device means the primary screen (or 96 dpi without one).
// Sizes that are not finite or not positive become 1 point; very large ones are capped.
QFont make(const QString &family, double points, const QPaintDevice *device = nullptr,
           QFont::Weight weight = QFont::Normal);
// Resizes an existing font in place, keeping its family, weight and style.
void setSize(QFont &font, double points, const QPaintDevice *device = nullptr);
QFontMetricsF metrics(const QFont &font, const QPaintDevice *device = nullptr);

// The largest size the helpers make; beyond it glyph caches grow without use.
constexpr double kMaximumPoints = 2000;

} // namespace PointFont
