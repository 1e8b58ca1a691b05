#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;
class QPaintDevice;

// What the two screen overlays (region selection and scrolling capture) draw alike. Views here are
// Qt's, y down; a badge's preferred origin is given as its lower-left corner counted from the
// view's bottom edge, y up, as the overlays place it.
namespace OverlayDrawing {

// Black at this alpha over the frozen screen.
constexpr double kDimAlpha = 0.55;

// A rounded black badge with the text in the 11-point medium monospaced font, kept 8 points
// inside the bounds. Returns the badge's rectangle in view coordinates.
QRectF drawBadge(QPainter &painter, const QString &text, QPointF preferredOriginUp, QSizeF bounds);
// The badge's rectangle without drawing it.
QRectF badgeRect(const QString &text, QPointF preferredOriginUp, QSizeF bounds,
    const QPaintDevice *device = nullptr);

// White lines at alpha 0.6 across the whole bounds through the point.
void drawCrosshair(QPainter &painter, QPointF at, QSizeF bounds);

// "x 12   y 34" for a point in view coordinates: y counts down from the view's top edge.
QString positionText(QPointF at);

// x, y, width and height each rounded to whole device pixels, halves away from zero.
QRectF snappedToPixels(const QRectF &rect, double scale);

} // namespace OverlayDrawing
