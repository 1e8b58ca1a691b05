/*
 * Paints the current colour as a ringed dot and passes each mouse press on to onTap.
 */
#include "Quillet/App/ColorIndicatorButton.h"

#include <QMouseEvent>
#include <QPainter>

ColorIndicatorButton::ColorIndicatorButton(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // A press leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void ColorIndicatorButton::setColor(const RgbaF &color)
{
    m_color = color;
    update();
}

void ColorIndicatorButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring(255, 255, 255);
    ring.setAlphaF(0.9f);
    painter.setPen(QPen(ring, 1.5));
    painter.setBrush(m_color.toQColor());
    // The 1.5 wide pen reaches 0.75 beyond the path, so the inset of 2 keeps the ring unclipped.
    painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}

void ColorIndicatorButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (onTap)
        onTap();
}
