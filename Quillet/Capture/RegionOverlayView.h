#pragma once

#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QEnterEvent;
class QScreen;
class QSinglePointEvent;

// One display's part of the region selection: the frozen screen dimmed, the crosshair with the
// pointer's position while nothing is dragged, and the dragged rectangle at full brightness with
// its border and size. Rectangles and drag points are global (points, y up from the primary
// display's lower-left corner); the hover point is in this view's own coordinates (Qt's, y down).
class RegionOverlayView : public QWidget
{
    Q_OBJECT

public:
    explicit RegionOverlayView(QWidget *parent = nullptr);

    std::optional<QRectF> globalSelection() const { return m_globalSelection; }
    void setGlobalSelection(std::optional<QRectF> selection);

    std::function<void(const QRectF &)> onDragChanged;
    std::function<void(const QRectF &, QScreen *)> onComplete;
    std::function<void()> onCancel;

    std::optional<QPointF> hoverPoint() const { return m_hoverPoint; }
    std::optional<QPointF> dragStartGlobal() const { return m_dragStartGlobal; }
    std::optional<QPointF> dragCurrentGlobal() const { return m_dragCurrentGlobal; }

    // The screen as it was when the selection began, shown under the dim: without a compositor
    // X cannot show a translucent window over the live screen.
    void setFrozenScreen(const QPixmap &frozen);
    QPixmap frozenScreen() const { return m_frozen; }

    // The rectangle with its origin at the smaller coordinates and a non-negative size.
    static QRectF normalize(QPointF start, QPointF end);

    // "640 × 480": the selection's size in points, fractions dropped.
    static QString readoutText(const QRectF &globalSelection);

    // The selection in this view's coordinates.
    QRectF localRect(const QRectF &globalRect) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Where this view's top-left corner is in Qt's global coordinates.
    QPointF qtOrigin() const;
    QPointF qtGlobalPoint(const QSinglePointEvent *event) const;
    QPointF globalPoint(const QSinglePointEvent *event) const;
    void hoverAt(const QSinglePointEvent *event);
    void reportDrag();
    void setHoverPoint(std::optional<QPointF> point);
    void drawReadout(QPainter &painter, const QRectF &local);
    void drawPositionReadout(QPainter &painter, QPointF at);

    std::optional<QRectF> m_globalSelection;
    std::optional<QPointF> m_hoverPoint;
    std::optional<QPointF> m_dragStartGlobal;
    std::optional<QPointF> m_dragCurrentGlobal;
    QPixmap m_frozen;
};
