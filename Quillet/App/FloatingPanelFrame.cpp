#include "Quillet/App/FloatingPanelFrame.h"

#include "Quillet/Platform/SystemColors.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

FloatingPanelFrame::FloatingPanelFrame(double cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
{
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, qRound(255 * kShadowOpacity)));
    // Qt's blur spreads about half as far as a layer shadow of the same radius; twice the radius
    // comes within a few percent of a Gaussian of sigma radius / 2.
    shadow->setBlurRadius(2 * kShadowBlurRadius);
    shadow->setOffset(0, kShadowOffsetY);
    setGraphicsEffect(shadow);
}

QColor FloatingPanelFrame::backgroundColor() const
{
    QColor color = SystemColors::resolved(SystemColor::controlBackground, this);
    color.setAlphaF(float(color.alphaF() * kBackgroundAlpha));
    return color;
}

QColor FloatingPanelFrame::borderColor() const
{
    return SystemColors::resolved(SystemColor::separator, this);
}

void FloatingPanelFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath card;
    card.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    painter.fillPath(card, backgroundColor());

    // The border lies inside the bounds, over the background, as a layer's border does.
    const QRectF border = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const double borderRadius = std::max(0.0, m_cornerRadius - 0.5);
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(border, borderRadius, borderRadius);
}

void FloatingPanelFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void FloatingPanelFrame::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}
