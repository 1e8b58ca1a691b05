/*
 * Runs one animation from 0 to 1 and folds it into a progress that rises to 1 and falls back,
 * which sets the size and opacity of all that is painted. pulse() restarts the animation and shows
 * the widget; the finished handler hides it again.
 */
#include "Quillet/App/CopyGlowView.h"

#include <QPainter>
#include <QPainterPath>

CopyGlowView::CopyGlowView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    // Out over the first half with ease-out, then back the same way: the group reversing itself.
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_animation.setDuration(2 * kHalfMilliseconds);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(
        &m_animation, &QVariantAnimation::valueChanged, this, [this, easeOut](const QVariant &v) {
            const double t = v.toDouble();
            // Both halves read the same curve: t = 0.25 and t = 0.75 each ask for its value at
            // 0.5.
            m_progress
                = t < 0.5 ? easeOut.valueForProgress(t * 2) : easeOut.valueForProgress((1 - t) * 2);
            update();
        });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 0;
        hide();
    });
}

void CopyGlowView::pulse(const QColor &accent)
{
    m_accent = accent;
    // start() does nothing on a running animation, so a repeated pulse needs the stop first.
    m_animation.stop();
    m_progress = 0;
    show();
    raise();
    m_animation.start();
}

void CopyGlowView::paintEvent(QPaintEvent *)
{
    // A pen of width 0 would still draw a hairline in Qt.
    if (m_progress <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    // The glow: fading rings inward from the border, as far as the shadow radius reaches.
    const int rings = int(kShadowRadius);
    for (int i = rings; i >= 1; --i) {
        QColor glow = m_accent;
        // At the peak ring 1 has alpha 0.7 × 10/11 / 3, about 0.21, and ring 10 about 0.02.
        glow.setAlphaF(kShadowOpacity * m_progress * (1.0 - double(i) / (rings + 1)) / 3);
        painter.setPen(QPen(glow, 1));
        const double inset = kBorderWidth * m_progress + i - 0.5;
        painter.drawRect(bounds.adjusted(inset, inset, -inset, -inset));
    }
    const double width = kBorderWidth * m_progress;
    QColor border = m_accent;
    painter.setPen(QPen(border, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2));
}
