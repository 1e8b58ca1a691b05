/*
 * Paints a flat tool button by hand: first a plate chosen from the active and hover flags, then a
 * centred picture from one of two sources. The factories fill in either a symbol name or an image
 * maker, and painting looks at the name first. The state setters store a flag and request a
 * repaint, so the drawing decisions sit in paintEvent. Colours are resolved anew at each paint,
 * which is why a palette change needs no more than an update.
 */
#include "Quillet/App/PaletteToolButton.h"

#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Platform/Symbols.h"
#include "Quillet/Platform/SystemColors.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

PaletteToolButton::PaletteToolButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

PaletteToolButton *PaletteToolButton::withSymbol(const QString &symbolName, QWidget *parent)
{
    auto *button = new PaletteToolButton(parent);
    button->m_symbolName = symbolName;
    button->setAccessibleDescription(symbolName);
    return button;
}

// The maker has to set the ratio it is given on the image it returns: painting compares the two to
// decide whether the cached image still fits.
PaletteToolButton *PaletteToolButton::withImage(ImageMaker image, QWidget *parent)
{
    auto *button = new PaletteToolButton(parent);
    button->m_imageMaker = std::move(image);
    return button;
}

void PaletteToolButton::setActiveTool(bool active)
{
    m_isActiveTool = active;
    update();
}

void PaletteToolButton::setHovering(bool hovering)
{
    m_hovering = hovering;
    update();
}

void PaletteToolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the outline: a pen 1.5 wide reaches 0.75 beyond the path, which
    // stays inside the widget.
    const QRectF plate = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(plate, kCornerRadius, kCornerRadius);
    // The active plate wins over the hover plate, so an active tool looks the same with or without
    // the pointer.
    if (m_isActiveTool) {
        QColor fill = QuilletStyle::accent();
        fill.setAlphaF(0.22f);
        painter.fillPath(path, fill);
        painter.strokePath(
            path, QPen(QuilletStyle::cgColor(QuilletStyle::accentOutline(), this), 1.5));
    } else if (m_hovering) {
        QColor fill = SystemColors::resolved(SystemColor::label, this);
        fill.setAlphaF(0.07f);
        painter.fillPath(path, fill);
    }

    const QColor tint = SystemColors::resolved(SystemColor::label, this);
    const double ratio = devicePixelRatioF();
    QImage image;
    if (!m_symbolName.isEmpty()) {
        image = Symbols::image(m_symbolName, kSymbolPointSize, SymbolWeight::medium, tint, ratio);
    } else if (m_imageMaker) {
        // Made again only when the button moves to a screen of another density.
        if (m_templateImage.isNull() || m_templateImage.devicePixelRatio() != ratio)
            m_templateImage = m_imageMaker(ratio);
        // Tinting paints on this image, not on the cached template, which stays as it was made.
        // SourceIn keeps the alpha of each pixel and replaces its colour with the tint.
        image = m_templateImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tinting(&image);
        tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tinting.fillRect(image.rect(), tint);
    }
    if (image.isNull())
        return;
    // Sizes here are device-independent: 40 pixels at ratio 2 take 20 units, so in a button 30
    // wide the image starts at x = 5.
    const QSizeF size = image.deviceIndependentSize();
    const QRectF target(
        QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawImage(target, image);
}

void PaletteToolButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton && onRightClick) {
        event->accept();
        onRightClick();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void PaletteToolButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // Hover shows only in the active window, as the pointer's other feedback does.
    if (window()->isActiveWindow())
        setHovering(true);
}

void PaletteToolButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    // Cleared whatever the window's state, so the highlight goes even if the window lost
    // activation while the pointer was inside.
    setHovering(false);
}

void PaletteToolButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}
