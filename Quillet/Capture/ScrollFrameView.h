#pragma once

#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

// The frame of a scrolling capture on its display: drawn with a drag, moved by dragging inside,
// resized by dragging an edge or corner, nudged with the arrow keys. Everything outside the frame
// is dimmed while framing. After Start (capturing mode) it takes no more input, and its window
// leaves the screen to the border and readout of ScrollFrameRing. Coordinates are the view's own
// (Qt's, y down).
class ScrollFrameView : public QWidget
{
    Q_OBJECT

public:
    // The frame's edges as they appear on screen.
    enum Edge : int {
        left = 1,
        right = 2,
        top = 4,
        bottom = 8,
    };
    using Edges = int;

    enum class DragKind { none, resize, drawing, moving };
    struct DragMode
    {
        DragKind kind = DragKind::none;
        Edges edges = 0; // with resize
    };

    explicit ScrollFrameView(QWidget *parent = nullptr);

    // Called after every mouse-up with whether a frame exists.
    std::function<void(bool)> onFrameChanged;

    bool hasFrame() const { return m_hasFrame; }
    bool capturingMode() const { return m_capturingMode; }
    QRectF frameRect() const { return m_frameRect; }
    DragMode dragMode() const { return m_dragMode; }
    std::optional<QPointF> hoverPoint() const { return m_hoverPoint; }

    void enterCapturingMode();

    // The screen as it was when the capture began, shown under the dim while framing.
    void setFrozenScreen(const QPixmap &frozen);

    // The edges within 10 points of the point, none when it is further than that outside.
    Edges edgeHit(QPointF at) const;
    static QRectF resized(const QRectF &rect, Edges edges, double dx, double dy);
    static QRectF normalized(QPointF from, QPointF to);

    // The eight points where the frame's edges can be grabbed.
    QList<QPointF> handlePoints() const;
    // "x 10  y 20   300 × 400": the frame's left edge, its top edge counted from the display's
    // top, and its size, in whole points.
    QString readoutText() const;
    QRectF readoutRect() const;

    static constexpr double kEdgeTolerance = 10;
    static constexpr double kMinimumSide = 10;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void drawHandles(QPainter &painter);
    void drawCenteredHint(QPainter &painter);
    QPointF readoutOrigin() const;

    bool m_hasFrame = false;
    bool m_capturingMode = false;
    QRectF m_frameRect;
    DragMode m_dragMode;
    QPointF m_dragAnchor;
    QRectF m_rectAtDragStart;
    std::optional<QPointF> m_hoverPoint;
    QPixmap m_frozen;
};
