#include "Quillet/Capture/RegionOverlayView.h"

#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Capture/CaptureDisplays.h"
#include "Quillet/Capture/OverlayDrawing.h"
#include "Quillet/Platform/Geometry.h"
#include "Quillet/Platform/SessionCapabilities.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace {

// In points, and needed on both sides: a drag of 3 by 200 cancels, one of 4 by 4 completes.
constexpr double kMinimumSide = 4;

QRect primaryGeometry()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

} // namespace

RegionOverlayView::RegionOverlayView(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends moves only while a button is down, and the crosshair would not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    // Qt then skips clearing the background, so paintEvent must go on covering the whole view
    // before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void RegionOverlayView::setGlobalSelection(std::optional<QRectF> selection)
{
    m_globalSelection = selection;
    update();
}

void RegionOverlayView::setFrozenScreen(const QPixmap &frozen)
{
    m_frozen = frozen;
    update();
}

QRectF RegionOverlayView::normalize(QPointF start, QPointF end)
{
    return QRectF(std::min(start.x(), end.x()), std::min(start.y(), end.y()),
        std::abs(end.x() - start.x()), std::abs(end.y() - start.y()));
}

QPointF RegionOverlayView::qtOrigin() const
{
    // A Wayland client has no global window position; its overlay fills its display, whose place
    // in the layout the compositor tells.
    if (SessionCapabilities::current().kind == SessionKind::wayland && window()) {
        // mapTo adds the view's offset inside its window to the display's corner.
        if (const QScreen *screen = window()->screen())
            return QPointF(screen->geometry().topLeft()) + mapTo(window(), QPointF(0, 0));
    }
    return mapToGlobal(QPointF(0, 0));
}

QRectF RegionOverlayView::localRect(const QRectF &globalRect) const
{
    const QRectF qtRect = CaptureDisplays::qtFromGlobal(globalRect, primaryGeometry());
    return qtRect.translated(-qtOrigin());
}

QPointF RegionOverlayView::qtGlobalPoint(const QSinglePointEvent *event) const
{
    // From the view's own position: the event's global position may be rounded to whole points.
    // Past the view's edges too, where a drag that crossed onto another display goes on.
    return event->position() + qtOrigin();
}

QPointF RegionOverlayView::globalPoint(const QSinglePointEvent *event) const
{
    if (!window())
        return QPointF(0, 0);
    return CaptureDisplays::globalFromQt(
        QRectF(qtGlobalPoint(event), QSizeF(0, 0)), primaryGeometry())
        .topLeft();
}

void RegionOverlayView::setHoverPoint(std::optional<QPointF> point)
{
    m_hoverPoint = point;
    update();
}

void RegionOverlayView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Both ends start at the press, so a zero-size rectangle is reported at once, and a click
    // without a move ends as a cancel.
    m_dragStartGlobal = m_dragCurrentGlobal = globalPoint(event);
    reportDrag();
}

void RegionOverlayView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragStartGlobal && (event->buttons() & Qt::LeftButton)) {
        m_dragCurrentGlobal = globalPoint(event);
        reportDrag();
        return;
    }
    hoverAt(event);
}

void RegionOverlayView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // A Wayland compositor tells a surface newly under the pointer where it is in the enter event
    // alone: the motion that brought it there is not sent again at the same place.
    if (!m_dragStartGlobal)
        hoverAt(event);
}

void RegionOverlayView::hoverAt(const QSinglePointEvent *event)
{
    // Under an X pointer grab every move comes here; the crosshair belongs to the display the
    // pointer is on. On Wayland moves without a button reach only the window under the pointer,
    // and windows have no global places to look one up by.
    const QPointF at = qtGlobalPoint(event);
    RegionOverlayView *target = this;
    if (SessionCapabilities::current().kind != SessionKind::wayland) {
        if (QWidget *topLevel = QApplication::topLevelAt(at.toPoint())) {
            if (auto *view = topLevel->findChild<RegionOverlayView *>())
                target = view;
        }
    }
    target->setHoverPoint(at - target->qtOrigin());
}

void RegionOverlayView::reportDrag()
{
    if (m_dragStartGlobal && m_dragCurrentGlobal && onDragChanged)
        onDragChanged(normalize(*m_dragStartGlobal, *m_dragCurrentGlobal));
}

void RegionOverlayView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragStartGlobal || !m_dragCurrentGlobal)
        return;
    const QPointF start = *m_dragStartGlobal;
    // The release position itself is not used: the rectangle is the one last shown.
    const QRectF rect = normalize(start, *m_dragCurrentGlobal);
    // Cleared before the callbacks run, so they find no drag in progress; start and rect were
    // copied out above for that reason.
    m_dragStartGlobal.reset();
    m_dragCurrentGlobal.reset();
    if (rect.width() >= kMinimumSide && rect.height() >= kMinimumSide) {
        // The display where the drag began; under a grab that need not be this view's.
        const QPointF startQt
            = CaptureDisplays::qtFromGlobal(QRectF(start, QSizeF(0, 0)), primaryGeometry())
                  .topLeft();
        // Null when the point lies on no display; the window's screen and then the primary one
        // stand in. With no screen at all the selection is cancelled.
        QScreen *screen = QGuiApplication::screenAt(startQt.toPoint());
        if (!screen && window())
            screen = window()->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            if (onComplete)
                onComplete(rect, screen);
            return;
        }
    }
    if (onCancel)
        onCancel();
}

void RegionOverlayView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (onCancel)
            onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RegionOverlayView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    // Used twice: under the dim, then clipped to the selection. The whole pixmap is stretched over
    // the view, so its pixel ratio does not matter here.
    auto drawScreen = [&] {
        if (m_frozen.isNull())
            painter.fillRect(bounds, Qt::black);
        else
            painter.drawPixmap(bounds, m_frozen, QRectF(m_frozen.rect()));
    };
    drawScreen();
    // Only the area being repainted is dimmed, and Qt clips the screen drawing to the update
    // region too, so the dim never builds up over repeated paints.
    painter.fillRect(event->rect(), QColor::fromRgbF(0, 0, 0, OverlayDrawing::kDimAlpha));

    if (m_globalSelection) {
        if (!window())
            return;
        const QRectF local = localRect(*m_globalSelection);
        // A selection wholly on another display leaves this view just dimmed, without a crosshair.
        if (!cg::intersects(local, bounds))
            return;
        painter.save();
        painter.setClipRect(local);
        // Paints the undimmed screen again over the dim, which is what makes the selection look
        // bright.
        drawScreen();
        painter.restore();

        const QScreen *screen = window()->screen();
        const double scale = screen ? screen->devicePixelRatio() : 2;
        const QRectF snapped = OverlayDrawing::snappedToPixels(local, scale);
        // A pen straddles its path, so the path moves in by half a device pixel to fill exactly
        // one pixel inside the edge. At scale 2 an edge at 10 moves to 10.25, and the 0.5 wide
        // line covers 10 to 10.5.
        const double half = 0.5 / scale;
        const QRectF border = snapped.adjusted(half, half, -half, -half);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QuilletStyle::accent(), 1 / scale));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(border);
        painter.restore();
        drawReadout(painter, local);
        return;
    }
    if (m_hoverPoint) {
        OverlayDrawing::drawCrosshair(painter, *m_hoverPoint, bounds.size());
        drawPositionReadout(painter, *m_hoverPoint);
    }
}

QString RegionOverlayView::readoutText(const QRectF &globalSelection)
{
    return QStringLiteral("%1 × %2")
        .arg(qint64(globalSelection.width()))
        .arg(qint64(globalSelection.height()));
}

// Needs m_globalSelection to be set, as it is where paintEvent calls this. The text gives the
// whole selection's size, even when only part of it is on this display.
void RegionOverlayView::drawReadout(QPainter &painter, const QRectF &local)
{
    const QString text = readoutText(*m_globalSelection);
    // Above and to the right of the selection.
    const QPointF preferred(local.right() + 12, height() - local.top() + 12);
    OverlayDrawing::drawBadge(painter, text, preferred, size());
}

void RegionOverlayView::drawPositionReadout(QPainter &painter, QPointF at)
{
    // Flipped to y up for the badge: at y 100 in a view 600 high, its lower edge goes to 516, 16
    // points above the pointer.
    const QPointF preferred(at.x() + 16, height() - at.y() + 16);
    OverlayDrawing::drawBadge(painter, OverlayDrawing::positionText(at), preferred, size());
}
