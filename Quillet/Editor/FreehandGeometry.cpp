#include "Quillet/Editor/FreehandGeometry.h"

#include "Quillet/Recents/LayerCodec.h"

#include <QLoggingCategory>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

Q_LOGGING_CATEGORY(lcFreehand, "canvas")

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

void drawWhole(QPainter &painter, const std::vector<QPointF> &points, const QPen &pen)
{
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(midpointSmoothedPath(points));
    painter.restore();
}

} // namespace

void drawSmoothedStroke(QPainter &painter, const std::vector<QPointF> &points, const QPen &pen)
{
    if (points.size() < 2)
        return;
    // The rasterizer's cost comes from the rows it covers at once, so each band is drawn on an
    // image of its own rows: one over the same pixels of the picture being painted, blended in
    // place exactly as the whole path would be.
    QImage *target = dynamic_cast<QImage *>(painter.device());
    const QTransform device = painter.deviceTransform();
    // A picture shared with a copy made while it is painted would be detached by bits(), leaving
    // the painter on the old pixels; it is drawn whole.
    if (points.size() < kBandedFromPoints || !target || target->isNull() || target->depth() < 8
        || !target->isDetached() || !isAxisAligned(device)) {
        drawWhole(painter, points, pen);
        return;
    }
    const std::vector<Piece> pieces = smoothedPieces(points);
    // Each piece's reach in device rows: its control polygon's box (the curve stays inside it)
    // grown by half the pen and a pixel of antialiasing.
    const double scale = std::max(std::abs(device.m11()), std::abs(device.m22()));
    const double margin = pen.widthF() * 0.5 * scale + 2;
    const int rows = target->height();
    const int bandCount = (rows + kBandHeight - 1) / kBandHeight;
    // Which pieces reach which band, gathered in one pass so that the work is the sum of the
    // pieces' heights rather than pieces times bands.
    std::vector<std::vector<uint32_t>> bands(size_t(std::max(0, bandCount)));
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece &piece = pieces[i];
        const double y0 = device.map(piece.start).y(), y1 = device.map(piece.end).y();
        double low = std::min(y0, y1), high = std::max(y0, y1);
        if (piece.control) {
            const double yc = device.map(*piece.control).y();
            low = std::min(low, yc);
            high = std::max(high, yc);
        }
        low -= margin;
        high += margin;
        if (!(high >= 0 && low < rows))
            continue;
        const int from = int(std::max(0.0, std::floor(low / kBandHeight)));
        const int to = int(std::min(double(bandCount - 1), std::floor(high / kBandHeight)));
        for (int band = from; band <= to; ++band)
            bands[size_t(band)].push_back(uint32_t(i));
    }

    const QPainterPath clip = painter.hasClipping() ? painter.clipPath() : QPainterPath();
    uchar *pixels = target->bits(); // not shared, so no copy is made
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
        const int top = int(b) * kBandHeight;
        QImage rowsOfBand(pixels + qsizetype(top) * target->bytesPerLine(), target->width(),
            std::min(kBandHeight, rows - top), target->bytesPerLine(), target->format());
        QPainter band(&rowsOfBand);
        band.setRenderHints(painter.renderHints());
        band.setCompositionMode(painter.compositionMode());
        band.setOpacity(painter.opacity());
        // The painter's transform with the picture's pixel ratio, moved up by the rows above the
        // band: the same coordinates as the painter's, so its clip holds as it stands.
        band.setTransform(device * QTransform::fromTranslate(0, -top));
        if (painter.hasClipping())
            band.setClipPath(clip);
        band.setPen(pen);
        band.setBrush(Qt::NoBrush);
        band.drawPath(path);
    }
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

bool admits(const std::vector<QPointF> &points, QPointF point, StrokeExtent &extent)
{
    if (extent.full)
        return false;
    // Summed step by step as the codec's reader sums them, so both stop at the same point.
    const double length = points.empty()
        ? 0
        : extent.length + std::hypot(point.x() - points.back().x(), point.y() - points.back().y());
    if (qsizetype(points.size()) >= LayerCodec::kMaximumPointsPerStroke
        || !(length <= LayerCodec::kMaximumStrokeLength)) {
        extent.full = true;
        qCWarning(lcFreehand) << "a stroke of" << points.size() << "points and" << extent.length
                              << "points' length is as long as a note keeps; it ends here";
        return false;
    }
    extent.length = length;
    return true;
}

void appendPoint(std::vector<QPointF> &points, QPointF point, StrokeExtent &extent)
{
    if (!points.empty()) {
        const QPointF last = points.back();
        if (std::hypot(point.x() - last.x(), point.y() - last.y()) < 1.0)
            return;
    }
    if (admits(points, point, extent))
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
