#include "Quillet/Editor/BrushEffect.h"

#include "Quillet/Editor/DrawLimits.h"
#include "Quillet/Editor/FreehandGeometry.h"
#include "Quillet/Editor/LayerDrawContext.h"

#include <QBrush>
#include <QPainter>

#include <cmath>

namespace BrushEffect {

namespace {
// Enough for a drag across the largest canvas at the smallest radius; it keeps a stray far-off
// point from filling memory.
constexpr double kMaximumFillPoints = 100000;
} // namespace

double effectiveRadius(double brushRadius)
{
    return DrawLimits::clamped(brushRadius, 22, 0.5, DrawLimits::kMaximumLength);
}

void appendBrushPoint(std::vector<QPointF> &brushPath, QPointF point, double brushRadius)
{
    if (brushPath.empty()) {
        brushPath.push_back(point);
        return;
    }
    const QPointF last = brushPath.back();
    const double distance = std::hypot(point.x() - last.x(), point.y() - last.y());
    const double spacing = effectiveRadius(brushRadius) / 3.0;
    if (!std::isfinite(distance) || distance <= spacing) {
        brushPath.push_back(point);
        return;
    }
    const int steps = int(std::min(std::ceil(distance / spacing), kMaximumFillPoints));
    for (int i = 1; i <= steps; ++i)
        brushPath.push_back(i == steps ? point : last + (point - last) * (double(i) / steps));
}

QRectF bounds(const std::vector<QPointF> &brushPath, double brushRadius)
{
    return FreehandGeometry::grownBounds(brushPath, effectiveRadius(brushRadius));
}

bool hitTest(const std::vector<QPointF> &brushPath, QPointF point, double brushRadius)
{
    const double r = effectiveRadius(brushRadius);
    for (const QPointF &p : brushPath) {
        if (std::hypot(point.x() - p.x(), point.y() - p.y()) <= r)
            return true;
    }
    return false;
}

QPainterPath discs(const std::vector<QPointF> &brushPath, double brushRadius)
{
    const double r = effectiveRadius(brushRadius);
    QPainterPath path;
    // Overlapping discs must add up, not cancel out.
    path.setFillRule(Qt::WindingFill);
    for (const QPointF &p : brushPath)
        path.addEllipse(p, r, r);
    return path;
}

void draw(QPainter &painter, const LayerDrawContext &geometry,
    const std::vector<QPointF> &brushPath, double brushRadius,
    const std::function<QImage(const QImage &)> &filter)
{
    if (brushPath.empty())
        return;
    const QPainterPath area = discs(brushPath, brushRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (!geometry.baseImage) {
        painter.setBrush(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f));
        painter.drawPath(area);
        painter.restore();
        return;
    }
    const QImage &base = *geometry.baseImage;
    QImage filtered = base.isNull() ? QImage() : filter(base);
    const QRectF target = geometry.imageRect;
    if (filtered.isNull() || !(target.width() > 0) || !(target.height() > 0)) {
        painter.restore();
        return;
    }
    // The filtered copy lies exactly over the picture as it is drawn (stretched to a source
    // rectangle's size when there is one), and nowhere else: a texture brush would repeat it.
    filtered.setDevicePixelRatio(1);
    QBrush texture(filtered);
    QTransform pixelsToCanvas;
    pixelsToCanvas.translate(target.left(), target.top() + target.height());
    pixelsToCanvas.scale(target.width() / filtered.width(), -target.height() / filtered.height());
    texture.setTransform(pixelsToCanvas);
    painter.setClipRect(target, Qt::IntersectClip);
    painter.setBrush(texture);
    painter.drawPath(area);
    painter.restore();
}

} // namespace BrushEffect
