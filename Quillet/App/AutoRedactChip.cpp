/*
 * Draws one rounded tag whose size is fixed at construction from its text and font. The low and
 * added flags never change afterwards; the colour methods turn them into system colours.
 * Background and border are looked up at each paint, but the text colour lives in the label's
 * palette and must be pushed there again when the chip's palette changes.
 */
#include "Quillet/App/AutoRedactChip.h"

#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace {

// Replaces the colour's own alpha rather than scaling it.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

AutoRedactChip::AutoRedactChip(const QString &text, bool low, bool added, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(text, this))
    , m_low(low)
    , m_added(added)
{
    const QFont font = PointFont::make(QStringLiteral("DejaVu Sans"), 9.5, this, QFont::DemiBold);
    m_label->setFont(font);
    m_label->setMargin(0);
    m_label->setIndent(0);
    // Sized to fit as a label is: the text's width plus two points on either side, whole points.
    const QFontMetricsF metrics = PointFont::metrics(font, this);
    // Rounded up so that the last glyph is not clipped. A text 40.3 wide gives a label of 41 + 4 =
    // 45 and, with 7 of padding on each side, a chip of 59.
    const int labelWidth = int(std::ceil(metrics.horizontalAdvance(text))) + 4;
    const int labelHeight = int(std::ceil(metrics.height()));
    resize(labelWidth + 2 * kHorizontalPadding, kHeight);
    m_label->setAlignment(Qt::AlignCenter);
    // Centred on a whole pixel: a label 12 high gets (17 - 12) / 2 = 2.5, rounded to 3.
    m_label->setGeometry(kHorizontalPadding, int(std::round((kHeight - labelHeight) * 0.5)),
        labelWidth, labelHeight);
    applyTextColor();
}

QString AutoRedactChip::text() const
{
    return m_label->text();
}

QColor AutoRedactChip::backgroundColor() const
{
    return withAlpha(SystemColors::resolved(SystemColor::label, this), 0.05);
}

QColor AutoRedactChip::borderColor() const
{
    if (m_added)
        return withAlpha(SystemColors::resolved(SystemColor::systemPurple, this), 0.6);
    if (m_low)
        return withAlpha(SystemColors::resolved(SystemColor::systemYellow, this), 0.6);
    return SystemColors::resolved(SystemColor::separator, this);
}

QColor AutoRedactChip::textColor() const
{
    // Only a chip that is low and not added is dimmed, matching the precedence in borderColor().
    if (!m_added && m_low)
        return SystemColors::resolved(SystemColor::secondaryLabel, this);
    return SystemColors::resolved(SystemColor::label, this);
}

void AutoRedactChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    painter.drawRoundedRect(bounds, kCornerRadius, kCornerRadius);
    // The border lies inside the bounds, over the background, as a layer's border does.
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen straddles its path, so insetting by half a pixel keeps the whole stroke
    // inside the bounds. The radius shrinks equally, from 8.5 to 8, to stay concentric with the
    // background.
    painter.drawRoundedRect(
        bounds.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5, kCornerRadius - 0.5);
}

void AutoRedactChip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTextColor();
}

void AutoRedactChip::applyTextColor()
{
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, textColor());
    // Changes the label's palette, not the chip's, so changeEvent() is not triggered again.
    m_label->setPalette(palette);
    // The label repaints itself; this repaints the chip's background and border in the new
    // colours.
    QWidget::update();
}
