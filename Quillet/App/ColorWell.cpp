#include "Quillet/App/ColorWell.h"

#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QColorDialog>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// One dialog for the application, as the desktop's colour panel is one; the well it reports to.
QPointer<QColorDialog> s_panel;
QPointer<ColorWell> s_activeWell;

QWidget *outermost(QWidget *widget)
{
    while (widget->parentWidget())
        widget = widget->parentWidget();
    return widget;
}

constexpr int kSwatchSide = 22;
constexpr int kTitleGap = 6;

} // namespace

ColorWell::ColorWell(QWidget *parent)
    : QAbstractButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, &ColorWell::activate);
}

ColorWell::~ColorWell()
{
    deactivate();
}

void ColorWell::setColor(const QColor &color)
{
    m_color = color;
    if (isActive()) {
        // Keeps the dialog showing what the well shows, without a report back.
        const QSignalBlocker quiet(s_panel);
        s_panel->setCurrentColor(color);
    }
    update();
}

bool ColorWell::isActive() const
{
    return s_panel && s_activeWell == this;
}

QColorDialog *ColorWell::panel()
{
    return s_panel;
}

void ColorWell::activate()
{
    if (s_activeWell && s_activeWell != this)
        s_activeWell->deactivate();
    // The dialog belongs to the outermost window that opened it, so it goes away with that
    // window. Opened from a popup it is a popup itself: a click in it then does not close the
    // popover it was opened from.
    QWidget *owner = outermost(this);
    const bool fromPopup = window()->windowType() == Qt::Popup;
    const Qt::WindowFlags flags
        = fromPopup ? Qt::WindowFlags(Qt::Popup) : Qt::WindowFlags(Qt::Tool);
    if (!s_panel) {
        s_panel = new QColorDialog(owner);
        s_panel->setWindowTitle(QStringLiteral("Colors"));
    }
    if (s_panel->parentWidget() != owner || s_panel->windowFlags() != flags) {
        s_panel->hide();
        s_panel->setParent(owner, flags);
    }
    s_panel->setOption(QColorDialog::NoButtons);
    s_panel->setOption(QColorDialog::ShowAlphaChannel, m_supportsAlpha);
    {
        const QSignalBlocker quiet(s_panel);
        s_panel->setCurrentColor(m_color);
    }
    s_activeWell = this;
    connect(s_panel, &QColorDialog::currentColorChanged, this, &ColorWell::panelChanged,
        Qt::UniqueConnection);
    if (fromPopup)
        s_panel->installEventFilter(this);
    s_panel->show();
    s_panel->raise();
    update();
}

void ColorWell::deactivate()
{
    if (s_panel) {
        disconnect(s_panel, nullptr, this, nullptr);
        s_panel->removeEventFilter(this);
    }
    if (s_activeWell == this) {
        s_activeWell = nullptr;
        if (s_panel)
            s_panel->hide();
    }
}

void ColorWell::panelChanged(const QColor &color)
{
    if (!isActive())
        return;
    m_color = color;
    update();
    emit colorChanged(color);
}

// Qt closes only the topmost popup on a click outside it. A click outside both the dialog and the
// popover it was opened from closes the popover as well, as one click outside a popover does.
bool ColorWell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == s_panel && event->type() == QEvent::Hide && isActive()
        && QGuiApplication::mouseButtons() != Qt::NoButton) {
        QWidget *popover = window();
        if (popover->windowType() == Qt::Popup && !popover->geometry().contains(QCursor::pos()))
            QMetaObject::invokeMethod(popover, &QWidget::close, Qt::QueuedConnection);
    }
    return QAbstractButton::eventFilter(watched, event);
}

void ColorWell::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    deactivate();
}

QSize ColorWell::sizeHint() const
{
    if (text().isEmpty())
        return { kSwatchSide, kSwatchSide };
    const QFontMetricsF metrics = PointFont::metrics(font(), this);
    return { kSwatchSide + kTitleGap + int(std::ceil(metrics.horizontalAdvance(text()))),
        kSwatchSide };
}

// A rounded swatch of the colour over a checkerboard (so opacity shows), ringed in the
// separator colour; the title, if any, beside it.
void ColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(height(), kSwatchSide);
    const QRectF swatch(0.5, (height() - side) / 2.0 + 0.5, side - 1, side - 1);
    painter.setPen(Qt::NoPen);
    if (m_color.alphaF() < 1) {
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(swatch, 4, 4);
        painter.setBrush(QColor(0xCC, 0xCC, 0xCC));
        const double half = swatch.width() / 2;
        painter.drawRect(QRectF(swatch.topLeft(), QSizeF(half, half)).adjusted(1, 1, 0, 0));
        painter.drawRect(QRectF(swatch.center(), QSizeF(half, half)).adjusted(0, 0, -1, -1));
    }
    painter.setBrush(m_color);
    QPen ring(SystemColors::resolved(SystemColor::separator, this), isActive() ? 2 : 1);
    if (isActive())
        ring.setColor(SystemColors::resolved(SystemColor::controlAccent, this));
    painter.setPen(ring);
    painter.drawRoundedRect(swatch, 4, 4);
    if (!text().isEmpty()) {
        painter.setPen(SystemColors::resolved(SystemColor::label, this));
        painter.setFont(font());
        painter.drawText(QRectF(side + kTitleGap, 0, width() - side - kTitleGap, height()),
            Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}
