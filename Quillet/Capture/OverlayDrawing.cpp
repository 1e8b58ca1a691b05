/*
 * Places and paints the overlays' badges and crosshair and formats the pointer position. Drawing a
 * badge goes through the same measuring step that callers can use alone, so both give one
 * rectangle as long as text, bounds and device agree. The painting functions save and restore the
 * painter, leaving the caller's pen and font as they were.
 */
#include "Quillet/Capture/OverlayDrawing.h"

#include "Quillet/Platform/PointFont.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace OverlayDrawing {

namespace {

QFont badgeFont(const QPaintDevice *device)
{
    const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return PointFont::make(family, 11, device, QFont::Medium);
}

} // namespace

QRectF badgeRect(
    const QString &text, QPointF preferredOriginUp, QSizeF bounds, const QPaintDevice *device)
{
    const QFontMetricsF metrics = PointFont::metrics(badgeFont(device), device);
    // The padding matches the insets of 6 and 3 per side in drawBadge; change them together.
    const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 6);
    const double x
        = std::min(std::max(preferredOriginUp.x(), 8.0), bounds.width() - size.width() - 8);
    const double yUp
        = std::min(std::max(preferredOriginUp.y(), 8.0), bounds.height() - size.height() - 8);
    // From y up to Qt's top edge: bounds 600 high, yUp 8 and a badge 20 high give 600 - 8 - 20 =
    // 572.
    return QRectF(QPointF(x, bounds.height() - yUp - size.height()), size);
}

QRectF drawBadge(QPainter &painter, const QString &text, QPointF preferredOriginUp, QSizeF bounds)
{
    const QRectF badge = badgeRect(text, preferredOriginUp, bounds, painter.device());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(badge, 4, 4);
    painter.fillPath(rounded, QColor::fromRgbF(0, 0, 0, 0.75));
    painter.setFont(badgeFont(painter.device()));
    painter.setPen(Qt::white);
    painter.drawText(
        badge.adjusted(6, 3, -6, -3), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
    return badge;
}

void drawCrosshair(QPainter &painter, QPointF at, QSizeF bounds)
{
    painter.save();
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.6), 1));
    painter.drawLine(QPointF(0, at.y()), QPointF(bounds.width(), at.y()));
    painter.drawLine(QPointF(at.x(), 0), QPointF(at.x(), bounds.height()));
    painter.restore();
}

QString positionText(QPointF at)
{
    return QStringLiteral("x %1   y %2").arg(qint64(at.x())).arg(qint64(at.y()));
}

QRectF snappedToPixels(const QRectF &rect, double scale)
{
    // At scale 2, 10.3 becomes round(20.6) / 2 = 10.5.
    auto snap = [scale](double value) { return std::round(value * scale) / scale; };
    return QRectF(snap(rect.x()), snap(rect.y()), snap(rect.width()), snap(rect.height()));
}

} // namespace OverlayDrawing
