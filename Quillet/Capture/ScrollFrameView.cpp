/*
 * Turns mouse and key events into one frame rectangle and paints the view from it. A press chooses
 * the kind of drag and stores the anchor and the rectangle at that moment; moves work out the
 * frame from those two, and the release drops a frame that is too small and reports whether one
 * exists. Each handler that changes state ends in update(), and painting reads the state without
 * changing it. Capturing mode turns the mouse and arrow keys off and changes how the frame is
 * drawn. Badge positions are handed to OverlayDrawing with y counted up from the view's bottom,
 * unlike everything else here.
 */
#include "Quillet/Capture/ScrollFrameView.h"

#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Capture/OverlayDrawing.h"
#include "Quillet/Platform/Geometry.h"
#include "Quillet/Platform/PointFont.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QString systemFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace

ScrollFrameView::ScrollFrameView(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is down, and the crosshair could not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent has to cover the whole view; its first
    // fill or pixmap does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Nothing in this class leaves the mode again. The hover point is cleared because moves are
// ignored from here on and could not update it.
void ScrollFrameView::enterCapturingMode()
{
    m_capturingMode = true;
    m_hoverPoint.reset();
    update();
}

void ScrollFrameView::setFrozenScreen(const QPixmap &frozen)
{
    m_frozen = frozen;
    update();
}

// Each test measures the distance to an edge's endless line, so two bits together mean a corner.
// With a frame at (100, 100) of 300 × 200, the point (104, 290) is 4 from the left and 10 from the
// bottom: left | bottom, or 9.
ScrollFrameView::Edges ScrollFrameView::edgeHit(QPointF p) const
{
    const QRectF r = m_frameRect;
    Edges edges = 0;
    if (std::abs(p.x() - r.left()) <= kEdgeTolerance)
        edges |= left;
    if (std::abs(p.x() - (r.x() + r.width())) <= kEdgeTolerance)
        edges |= right;
    if (std::abs(p.y() - r.top()) <= kEdgeTolerance)
        edges |= top;
    if (std::abs(p.y() - (r.y() + r.height())) <= kEdgeTolerance)
        edges |= bottom;
    // Drops points that are near an edge's line but beyond its ends: for the same frame (104, 500)
    // matches left, yet lies far below it.
    if (edges == 0 || !cg::contains(cg::insetBy(r, -kEdgeTolerance, -kEdgeTolerance), p))
        return 0;
    return edges;
}

// Moves only the named edges. An edge dragged past its opposite one turns the rectangle over
// instead of giving a negative size: left 100 moved by 350 against right 400 gives x 400, width
// 50.
QRectF ScrollFrameView::resized(const QRectF &rect, Edges edges, double dx, double dy)
{
    double minX = rect.left(), maxX = rect.x() + rect.width();
    double minY = rect.top(), maxY = rect.y() + rect.height();
    if (edges & left)
        minX += dx;
    if (edges & right)
        maxX += dx;
    if (edges & top)
        minY += dy;
    if (edges & bottom)
        maxY += dy;
    return normalized(QPointF(minX, minY), QPointF(maxX, maxY));
}

QRectF ScrollFrameView::normalized(QPointF from, QPointF to)
{
    return QRectF(std::min(from.x(), to.x()), std::min(from.y(), to.y()),
        std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
}

void ScrollFrameView::mousePressEvent(QMouseEvent *event)
{
    if (m_capturingMode || event->button() != Qt::LeftButton)
        return;
    const QPointF p = event->position();
    // m_hasFrame is tested first because a dropped frame is an empty rectangle at the origin,
    // which edgeHit would still find near the view's corner. Edges go before the inside, so the 10
    // points within an edge resize rather than move.
    if (m_hasFrame && edgeHit(p)) {
        m_dragMode = { DragKind::resize, edgeHit(p) };
    } else if (m_hasFrame && cg::contains(m_frameRect, p)) {
        m_dragMode = { DragKind::moving, 0 };
    } else {
        m_dragMode = { DragKind::drawing, 0 };
        // A press away from the frame replaces it at once, and a click without a drag therefore
        // ends with no frame.
        m_frameRect = QRectF(p, QSizeF(0, 0));
        m_hasFrame = true;
    }
    m_dragAnchor = p;
    // For a new drawing this is the empty rectangle just made, so it has to come after the
    // branches above.
    m_rectAtDragStart = m_frameRect;
    update();
}

void ScrollFrameView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_capturingMode)
        return;
    const QPointF p = event->position();
    if (!(event->buttons() & Qt::LeftButton) || m_dragMode.kind == DragKind::none) {
        m_hoverPoint = p;
        update();
        return;
    }
    // The offset is the total since the press, applied to the rectangle stored then, so moves do
    // not add up errors and an edge can turn over and come back.
    const QPointF d = p - m_dragAnchor;
    switch (m_dragMode.kind) {
    case DragKind::resize:
        m_frameRect = resized(m_rectAtDragStart, m_dragMode.edges, d.x(), d.y());
        break;
    case DragKind::drawing:
        m_frameRect = normalized(m_dragAnchor, p);
        break;
    case DragKind::moving:
        m_frameRect = m_rectAtDragStart.translated(d);
        break;
    case DragKind::none:
        break;
    }
    update();
}

void ScrollFrameView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_capturingMode || event->button() != Qt::LeftButton)
        return;
    m_dragMode = {};
    // Applies after a resize as well as a drawing: a side of 9 drops the frame, a side of 10 keeps
    // it.
    if (m_frameRect.width() < kMinimumSide || m_frameRect.height() < kMinimumSide) {
        m_hasFrame = false;
        m_frameRect = QRectF();
    }
    if (onFrameChanged)
        onFrameChanged(m_hasFrame);
    update();
}

void ScrollFrameView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hoverPoint.reset();
    update();
}

void ScrollFrameView::keyPressEvent(QKeyEvent *event)
{
    // Keys not used here go to QWidget, which ignores them so that they travel on to the parent;
    // Esc takes this way.
    if (m_capturingMode || !m_hasFrame) {
        QWidget::keyPressEvent(event);
        return;
    }
    const double step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
        m_frameRect.translate(-step, 0);
        break;
    case Qt::Key_Right:
        m_frameRect.translate(step, 0);
        break;
    case Qt::Key_Down:
        m_frameRect.translate(0, step);
        break;
    case Qt::Key_Up:
        m_frameRect.translate(0, -step);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // onFrameChanged is not called, as a nudge cannot change whether a frame exists.
    update();
}

// Bottom row, middle row, top row, each from left to right, without the centre. These points serve
// the drawing; edgeHit accepts a press anywhere along an edge.
QList<QPointF> ScrollFrameView::handlePoints() const
{
    const QRectF r = m_frameRect;
    const double x0 = r.left(), x1 = r.center().x(), x2 = r.x() + r.width();
    const double y0 = r.top(), y1 = r.center().y(), y2 = r.y() + r.height();
    return { { x0, y2 }, { x1, y2 }, { x2, y2 }, { x0, y1 }, { x2, y1 }, { x0, y0 }, { x1, y0 },
        { x2, y0 } };
}

QString ScrollFrameView::readoutText() const
{
    // The casts cut toward zero, each value by itself: a width of 300.6 reads 300.
    return QStringLiteral("x %1  y %2   %3 × %4")
        .arg(qint64(m_frameRect.left()))
        .arg(qint64(m_frameRect.top()))
        .arg(qint64(m_frameRect.width()))
        .arg(qint64(m_frameRect.height()));
}

// In a view 1000 high, a frame top at 200 gives 1000 - 200 + 6 = 806 from the bottom, which is 194
// from the top.
QPointF ScrollFrameView::readoutOrigin() const
{
    // Just above the frame's top-left corner.
    return QPointF(m_frameRect.left(), height() - m_frameRect.top() + 6);
}

QRectF ScrollFrameView::readoutRect() const
{
    return OverlayDrawing::badgeRect(readoutText(), readoutOrigin(), size(), this);
}

void ScrollFrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    const QColor dim = QColor::fromRgbF(0, 0, 0, OverlayDrawing::kDimAlpha);
    if (m_frozen.isNull()) {
        painter.fillRect(bounds, Qt::black);
    } else {
        // The source is in the pixmap's own pixels and the target in points, so a 3840 × 2160
        // picture fills a 1920 × 1080 view.
        painter.drawPixmap(bounds, m_frozen, QRectF(m_frozen.rect()));
    }

    // A frame no more than 1 point wide or high, as right after a press, is painted as if there
    // were none.
    if (m_hasFrame && m_frameRect.width() > 1 && m_frameRect.height() > 1) {
        if (!m_capturingMode) {
            QPainterPath outside;
            // The frame lies inside both rectangles, and under the odd-even rule a doubly covered
            // area stays unfilled: only the outside is dimmed.
            outside.setFillRule(Qt::OddEvenFill);
            outside.addRect(bounds);
            outside.addRect(m_frameRect);
            painter.fillPath(outside, dim);
        }
        painter.save();
        QPen pen(QuilletStyle::accent(), m_capturingMode ? 2.0 : 1.5);
        if (!m_capturingMode) {
            // Qt counts dashes in pen widths: 6 on, 4 off in points.
            pen.setDashPattern({ 6 / 1.5, 4 / 1.5 });
            pen.setDashOffset(0);
        }
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_frameRect.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
        if (!m_capturingMode)
            drawHandles(painter);
        OverlayDrawing::drawBadge(painter, readoutText(), readoutOrigin(), size());
        return;
    }
    painter.fillRect(bounds, dim);
    drawCenteredHint(painter);
    if (!m_capturingMode && m_hoverPoint) {
        OverlayDrawing::drawCrosshair(painter, *m_hoverPoint, bounds.size());
        // With y counted upwards, + 16 puts the badge's origin above the pointer.
        OverlayDrawing::drawBadge(painter, OverlayDrawing::positionText(*m_hoverPoint),
            QPointF(m_hoverPoint->x() + 16, height() - m_hoverPoint->y() + 16), size());
    }
}

void ScrollFrameView::drawHandles(QPainter &painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QuilletStyle::accent());
    // The squares reach 4.5 points to each side, well within kEdgeTolerance, so a press on one
    // finds its edge.
    for (const QPointF &point : handlePoints())
        painter.drawRoundedRect(QRectF(point.x() - 4.5, point.y() - 4.5, 9, 9), 2, 2);
    painter.restore();
}

void ScrollFrameView::drawCenteredHint(QPainter &painter)
{
    const QString title = QStringLiteral("Drag a box over the scrolling area");
    const QString subtitle = QStringLiteral("Adjust the frame, then Start · Esc cancels");
    const QFont titleFont = PointFont::make(systemFamily(), 17, this, QFont::DemiBold);
    const QFont subtitleFont = PointFont::make(systemFamily(), 12.5, this);
    const QFontMetricsF titleMetrics = PointFont::metrics(titleFont, this);
    const QFontMetricsF subtitleMetrics = PointFont::metrics(subtitleFont, this);
    const QPointF mid = rect().center();

    painter.save();
    const double titleWidth = titleMetrics.horizontalAdvance(title);
    painter.setFont(titleFont);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.92));
    // The title's box ends 30 points above the middle and the subtitle's starts 24 above it,
    // leaving 6 between them. The extra point of width gives room for rounding.
    painter.drawText(QRectF(mid.x() - titleWidth / 2, mid.y() - 30 - titleMetrics.height(),
                         titleWidth + 1, titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
    const double subtitleWidth = subtitleMetrics.horizontalAdvance(subtitle);
    painter.setFont(subtitleFont);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.65));
    painter.drawText(QRectF(mid.x() - subtitleWidth / 2, mid.y() - 24, subtitleWidth + 1,
                         subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, subtitle);
    painter.restore();
}
