#include "Quillet/Editor/BrushEffect.h"

#include "Quillet/Editor/DrawLimits.h"
#include "Quillet/Editor/FreehandGeometry.h"
#include "Quillet/Editor/LayerDrawContext.h"
#include "Quillet/Platform/UprightDrawing.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

void appendBrushPoint(std::vector<QPointF> &brushPath, QPointF point, double brushRadius,
    FreehandGeometry::StrokeExtent &extent)
{
    const auto add = [&](QPointF p) {
        if (!FreehandGeometry::admits(brushPath, p, extent))
            return false;
        brushPath.push_back(p);
        return true;
    };
    if (brushPath.empty()) {
        add(point);
        return;
    }
    const QPointF last = brushPath.back();
    const double distance = std::hypot(point.x() - last.x(), point.y() - last.y());
    const double spacing = effectiveRadius(brushRadius) / 3.0;
    if (!std::isfinite(distance) || distance <= spacing) {
        add(point);
        return;
    }
    const int steps = int(std::min(std::ceil(distance / spacing), kMaximumFillPoints));
    for (int i = 1; i <= steps; ++i) {
        if (!add(i == steps ? point : last + (point - last) * (double(i) / steps)))
            return;
    }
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

namespace {

// Byte multiply with rounding, as for premultiplied pixels.
inline uint32_t scaled(uint32_t channel, uint32_t by)
{
    const uint32_t t = channel * by + 128;
    return (t + (t >> 8)) >> 8;
}

// The part `pixels` of `filtered`, each pixel weighted by the mask's coverage.
QImage masked(const QImage &filtered, const QImage &mask, QRect pixels)
{
    QImage out(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    out.setColorSpace(filtered.colorSpace());
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *from
            = reinterpret_cast<const uint32_t *>(filtered.constScanLine(pixels.y() + y))
            + pixels.x();
        const uchar *coverage = mask.constScanLine(y);
        auto *to = reinterpret_cast<uint32_t *>(out.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const uint32_t m = coverage[x];
            const uint32_t p = from[x];
            if (m == 255)
                to[x] = p;
            else if (m == 0)
                to[x] = 0;
            else
                to[x] = (scaled(p >> 24, m) << 24) | (scaled((p >> 16) & 0xFF, m) << 16)
                    | (scaled((p >> 8) & 0xFF, m) << 8) | scaled(p & 0xFF, m);
        }
    }
    return out;
}

// Adds an anti-aliased disc (an ellipse of radii rx, ry in the mask's pixels when the picture is
// stretched) to a coverage mask, keeping the larger coverage where discs overlap. Computed row by
// row: the painter would cost tens of microseconds for every one of a stroke's many discs.
void addDisc(QImage &mask, QPointF centre, double rx, double ry)
{
    if (!(rx > 0) || !(ry > 0))
        return;
    // Coverage falls from 1 to 0 across one pixel at the edge, measured along the smaller radius.
    const double soft = std::min(rx, ry);
    const double outer = 1 + 0.5 / soft;
    const double inner = 1 - 0.5 / soft;
    // Clamped as doubles: a disc may lie far outside the mask.
    auto row = [&](double y) { return int(std::clamp(y, -1.0, double(mask.height()))); };
    auto column = [&](double x) { return int(std::clamp(x, -1.0, double(mask.width()))); };
    const int top = std::max(0, row(std::floor(centre.y() - ry * outer)));
    const int bottom = std::min(mask.height() - 1, row(std::ceil(centre.y() + ry * outer)));
    for (int y = top; y <= bottom; ++y) {
        const double dy = (y + 0.5 - centre.y()) / ry;
        if (std::abs(dy) >= outer)
            continue;
        const double reach = rx * std::sqrt(outer * outer - dy * dy);
        const int left = std::max(0, column(std::floor(centre.x() - reach)));
        const int right = std::min(mask.width() - 1, column(std::ceil(centre.x() + reach)));
        if (left > right)
            continue;
        uchar *line = mask.scanLine(y);
        auto fringe = [&](int from, int to) {
            for (int x = from; x <= to; ++x) {
                const double dx = (x + 0.5 - centre.x()) / rx;
                const double rho = std::sqrt(dx * dx + dy * dy);
                const double cover = std::clamp((1 - rho) * soft + 0.5, 0.0, 1.0);
                line[x] = std::max(line[x], uchar(std::lround(cover * 255)));
            }
        };
        int fullLeft = right + 1, fullRight = right;
        if (inner > std::abs(dy)) {
            const double full = rx * std::sqrt(inner * inner - dy * dy);
            fullLeft = std::max(left, column(std::ceil(centre.x() - full - 0.5)));
            fullRight = std::min(right, column(std::floor(centre.x() + full - 0.5)));
        }
        if (fullLeft > fullRight) {
            fringe(left, right);
            continue;
        }
        fringe(left, fullLeft - 1);
        std::memset(line + fullLeft, 255, size_t(fullRight - fullLeft + 1));
        fringe(fullRight + 1, right);
    }
}

} // namespace

void draw(QPainter &painter, const LayerDrawContext &geometry,
    const std::vector<QPointF> &brushPath, double brushRadius,
    const std::function<QImage(const QImage &)> &filter)
{
    if (brushPath.empty())
        return;
    if (!geometry.baseImage) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f));
        painter.drawPath(discs(brushPath, brushRadius));
        painter.restore();
        return;
    }
    const QImage &base = *geometry.baseImage;
    const QImage filtered = base.isNull()
        ? QImage()
        : filter(base).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRectF target = geometry.imageRect;
    if (filtered.isNull() || !(target.width() > 0) || !(target.height() > 0))
        return;

    // The filtered copy lies exactly over the picture as it is drawn (stretched to a source
    // rectangle's size when there is one), and nowhere else. The discs become a coverage mask in
    // the picture's own pixels, and only the part under them is composited: one image draw,
    // however many discs the stroke has.
    const double pixelsPerPointX = filtered.width() / target.width();
    const double pixelsPerPointY = filtered.height() / target.height();
    QTransform canvasToPixels;
    canvasToPixels.scale(pixelsPerPointX, -pixelsPerPointY);
    canvasToPixels.translate(-target.left(), -(target.top() + target.height()));
    // Cut to the picture before rounding, so that far-off brush points never reach an int.
    const QRect pixels = canvasToPixels.mapRect(bounds(brushPath, brushRadius))
                             .intersected(QRectF(filtered.rect()))
                             .toAlignedRect()
                             .intersected(filtered.rect());
    if (pixels.isEmpty())
        return;
    QImage mask(pixels.size(), QImage::Format_Alpha8);
    if (mask.isNull())
        return;
    mask.fill(0);
    const QTransform toMask = canvasToPixels * QTransform::fromTranslate(-pixels.x(), -pixels.y());
    const double r = effectiveRadius(brushRadius);
    for (size_t i = 0; i < brushPath.size(); ++i) {
        // A repeated point adds nothing.
        if (i > 0 && brushPath[i] == brushPath[i - 1])
            continue;
        addDisc(mask, toMask.map(brushPath[i]), r * pixelsPerPointX, r * pixelsPerPointY);
    }
    const QImage patch = masked(filtered, mask, pixels);
    if (patch.isNull())
        return;
    const QRectF patchYUp(target.left() + pixels.x() / pixelsPerPointX,
        target.top() + target.height() - (pixels.y() + pixels.height()) / pixelsPerPointY,
        pixels.width() / pixelsPerPointX, pixels.height() / pixelsPerPointY);
    Upright::drawImage(painter, patchYUp, patch);
}

} // namespace BrushEffect
