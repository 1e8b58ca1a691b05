#include "Quillet/Editor/FreehandGeometry.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace FreehandGeometry {

namespace {

// Strokes shorter than this draw in one go, as their cost is small either way.
constexpr size_t kBandedFromPoints = 512;
// Band height in the painter's untransformed units.
constexpr int kBandHeight = 32;

// One element of the smoothed path: a quadratic curve, or the closing line when control is none.
struct Piece
{
    QPointF start;
    std::optional<QPointF> control;
    QPointF end;
};

std::vector<Piece> smoothedPieces(const std::vector<QPointF> &points)
{
    std::vector<Piece> pieces;
    pieces.reserve(points.size());
    QPointF at = points.front();
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const QPointF end = (points[i] + points[i + 1]) * 0.5;
        pieces.push_back({ at, points[i], end });
        at = end;
    }
    pieces.push_back({ at, std::nullopt, points.back() });
    return pieces;
}

bool isAxisAligned(const QTransform &transform)
{
    return transform.type() <= QTransform::TxScale;
}

} // namespace

void drawSmoothedStroke(QPainter &painter, const std::vector<QPointF> &points, const QPen &pen)
{
    if (points.size() < 2)
        return;
    const QTransform world = painter.worldTransform();
    const QPaintDevice *device = painter.device();
    const double ratio = device ? device->devicePixelRatio() : 1;
    // Bands are clipped in whole untransformed units; with a whole device pixel ratio their edges
    // fall on pixel edges, so no row is drawn twice and none is left out.
    if (points.size() < kBandedFromPoints || !device || !isAxisAligned(world)
        || ratio != std::floor(ratio)) {
        painter.save();
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(midpointSmoothedPath(points));
        painter.restore();
        return;
    }
    const std::vector<Piece> pieces = smoothedPieces(points);
    // Each piece's reach in untransformed units: its control polygon's box (the curve stays inside
    // it) grown by half the pen and a pixel of antialiasing.
    const double scale = std::max(std::abs(world.m11()), std::abs(world.m22()));
    const double margin = pen.widthF() * 0.5 * scale + 2;
    struct Reach
    {
        double top;
        double bottom;
    };
    std::vector<Reach> reaches;
    reaches.reserve(pieces.size());
    double top = INFINITY, bottom = -INFINITY;
    for (const Piece &piece : pieces) {
        const double y0 = world.map(piece.start).y(), y1 = world.map(piece.end).y();
        double low = std::min(y0, y1), high = std::max(y0, y1);
        if (piece.control) {
            const double yc = world.map(*piece.control).y();
            low = std::min(low, yc);
            high = std::max(high, yc);
        }
        reaches.push_back({ low - margin, high + margin });
        top = std::min(top, low - margin);
        bottom = std::max(bottom, high + margin);
    }
    const double deviceHeight = device->height() / ratio;
    const int firstBand = int(std::floor(std::max(top, 0.0) / kBandHeight));
    const int lastBand = int(std::floor(std::min(bottom, deviceHeight) / kBandHeight));
    const int width = int(std::ceil(device->width() / ratio));

    // Which pieces reach which band, gathered in one pass so that the work is the sum of the
    // pieces' heights rather than pieces times bands.
    std::vector<std::vector<uint32_t>> bands(size_t(std::max(0, lastBand - firstBand + 1)));
    for (size_t i = 0; i < pieces.size(); ++i) {
        const int from = std::max(firstBand, int(std::floor(reaches[i].top / kBandHeight)));
        const int to = std::min(lastBand, int(std::floor(reaches[i].bottom / kBandHeight)));
        for (int band = from; band <= to; ++band)
            bands[size_t(band - firstBand)].push_back(uint32_t(i));
    }

    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (size_t b = 0; b < bands.size(); ++b) {
        const std::vector<uint32_t> &members = bands[b];
        if (members.empty())
            continue;
        // Consecutive pieces stay one subpath, so the joins between them are drawn as before; a
        // piece whose neighbour is left out ends where that neighbour's reach, and with it the
        // join, lies outside the band.
        QPainterPath path;
        for (size_t m = 0; m < members.size(); ++m) {
            const Piece &piece = pieces[members[m]];
            if (m == 0 || members[m - 1] + 1 != members[m])
                path.moveTo(piece.start);
            if (piece.control)
                path.quadTo(*piece.control, piece.end);
            else
                path.lineTo(piece.end);
        }
        painter.save();
        painter.setWorldTransform(QTransform());
        painter.setClipRect(
            QRect(0, (firstBand + int(b)) * kBandHeight, width, kBandHeight), Qt::IntersectClip);
        painter.setWorldTransform(world);
        painter.drawPath(path);
        painter.restore();
    }
    painter.restore();
}

QPainterPath midpointSmoothedPath(const std::vector<QPointF> &points)
{
    QPainterPath path;
    if (points.size() < 2)
        return path;
    path.moveTo(points.front());
    for (size_t i = 1; i + 1 < points.size(); ++i)
        path.quadTo(points[i], (points[i] + points[i + 1]) * 0.5);
    path.lineTo(points.back());
    return path;
}

void appendPoint(std::vector<QPointF> &points, QPointF point)
{
    if (!points.empty()) {
        const QPointF last = points.back();
        if (std::hypot(point.x() - last.x(), point.y() - last.y()) < 1.0)
            return;
    }
    points.push_back(point);
}

QRectF grownBounds(const std::vector<QPointF> &points, double margin)
{
    if (points.empty())
        return QRectF(0, 0, 0, 0);
    double minX = points.front().x(), maxX = minX;
    double minY = points.front().y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(
        minX - margin, minY - margin, (maxX - minX) + 2 * margin, (maxY - minY) + 2 * margin);
}

} // namespace FreehandGeometry
