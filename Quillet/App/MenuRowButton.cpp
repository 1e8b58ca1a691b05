/*
 * Paints one menu row by hand: a rounded plate, the symbol at the left, the title, and the
 * shortcut label at the right edge. Hover and shortcut changes only store state and ask for a
 * repaint; paintEvent then works out fill, colours and text widths afresh.
 */
#include "Quillet/App/MenuRowButton.h"

#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/Symbols.h"
#include "Quillet/Platform/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");
const QString kMonospacedFamily = QStringLiteral("DejaVu Sans Mono");
constexpr double kPaddingX = 6;
constexpr double kPaddingY = 4;
constexpr double kSymbolColumn = 16;
constexpr double kSpacing = 8;
constexpr double kCornerRadius = 4;

} // namespace

namespace MenuRowButtonStyle {

// Pressed is tested before hovering, so a row held down under the pointer takes the stronger tint;
// in neither state the panel behind shows through.
QColor rowFill(bool pressed, bool hovering, const QColor &accent)
{
    QColor fill = accent;
    if (pressed)
        fill.setAlphaF(0.35f);
    else if (hovering)
        fill.setAlphaF(0.2f);
    else
        fill = Qt::transparent;
    return fill;
}

} // namespace MenuRowButtonStyle

MenuRowButton::MenuRowButton(
    const QString &title, const QString &symbol, const QString &shortcut, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_shortcut(shortcut)
{
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setFont(PointFont::make(kTextFamily, 13, this));
}

void MenuRowButton::setShortcutText(const QString &shortcut)
{
    m_shortcut = shortcut;
    update();
}

QColor MenuRowButton::currentFill() const
{
    return MenuRowButtonStyle::rowFill(
        isDown(), m_hovering, SystemColors::resolved(SystemColor::controlAccent, this));
}

QSize MenuRowButton::sizeHint() const
{
    const QFontMetricsF metrics = PointFont::metrics(font(), this);
    // The taller of text and symbol sets the height: a 15.1 font yields to the symbol's 16, giving
    // 16 + 8 = 24, while 17.2 gives 25.2, rounded up to 26 so nothing is cut.
    const double height = std::max(metrics.height(), kSymbolColumn) + 2 * kPaddingY;
    return QSize(200, int(std::ceil(height)));
}

void MenuRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath plate;
    plate.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    painter.fillPath(plate, currentFill());

    const QColor label = SystemColors::resolved(SystemColor::label, this);
    const QRectF content = bounds.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    const QRectF symbolBox(
        content.left(), content.center().y() - kSymbolColumn / 2, kSymbolColumn, kSymbolColumn);
    Symbols::draw(
        painter, m_symbol, symbolBox.adjusted(1, 1, -1, -1), SymbolWeight::regular, label);

    double right = content.right();
    if (!m_shortcut.isEmpty()) {
        const QFont mono = PointFont::make(kMonospacedFamily, 11, this);
        const QFontMetricsF metrics = PointFont::metrics(mono, this);
        const double width = metrics.horizontalAdvance(m_shortcut);
        painter.setFont(mono);
        painter.setPen(SystemColors::resolved(SystemColor::secondaryLabel, this));
        painter.drawText(QRectF(right - width, content.top(), width, content.height()),
            Qt::AlignVCenter | Qt::AlignRight, m_shortcut);
        // The title gets what the shortcut leaves. In a 304-wide row the content runs from 6 to
        // 298; a 40-wide shortcut moves right to 250, and the title starts at 6 + 16 + 8 = 30, so
        // it has 220.
        right -= width + kSpacing;
    }
    const double left = symbolBox.right() + kSpacing;
    painter.setFont(font());
    painter.setPen(label);
    const QFontMetricsF metrics = PointFont::metrics(font(), this);
    // A very long shortcut could push right past left; the width then stops at zero instead of
    // going negative.
    painter.drawText(QRectF(left, content.top(), std::max(0.0, right - left), content.height()),
        Qt::AlignVCenter | Qt::AlignLeft,
        metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, right - left)));
}

void MenuRowButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuRowButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
