/*
 * Stacks three titled sections of tool rows, with the tool lists, names, symbols and shortcuts all
 * taken from LeftToolPaletteView. Each row is a custom-painted button that carries its tool's raw
 * value as object name, and the lookups by tool depend on that name. A click goes through a lambda
 * to the callback given at construction.
 */
#include "Quillet/App/MoreToolsTrayView.h"

#include "Quillet/App/LeftToolPaletteView.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/Symbols.h"
#include "Quillet/Platform/SystemColors.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");
constexpr double kSymbolPointSize = 13;
constexpr double kSymbolColumn = 20;
constexpr double kLabelSpacing = 9;
constexpr double kRowInsetX = 6;
constexpr double kRowInsetY = 4;

// One tool of the tray: a flat row that answers clicks over its whole rectangle.
class TrayRow final : public QAbstractButton
{
public:
    TrayRow(EditorTool tool, const QString &symbol, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
        , m_name(LeftToolPaletteView::displayName(tool))
        , m_shortcut(LeftToolPaletteView::shortcut(tool))
    {
        // row() finds the button by this name, so it has to be unique among the tray's direct
        // children.
        setObjectName(rawValue(tool));
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(m_name);
        m_nameFont = PointFont::make(kTextFamily, 12, this);
        m_shortcutFont = PointFont::make(kTextFamily, 9, this, QFont::DemiBold);
        // Rows take the full width of the tray, which lines up their right-aligned shortcuts;
        // their height stays at the hint.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    const QString &symbol() const { return m_symbol; }

    QSize sizeHint() const override
    {
        const QFontMetricsF name = PointFont::metrics(m_nameFont, this);
        const QFontMetricsF shortcut = PointFont::metrics(m_shortcutFont, this);
        const double content = std::max(
            { Symbols::imageSize(kSymbolPointSize).height(), name.height(), shortcut.height() });
        // A 60-wide name and an 8-wide shortcut give 12 + 20 + 9 + 60 + 9 + 8 = 118. Rounding up
        // below keeps a fraction of a point from being cut off.
        const double width = 2 * kRowInsetX + kSymbolColumn + kLabelSpacing
            + name.horizontalAdvance(m_name) + kLabelSpacing
            + shortcut.horizontalAdvance(m_shortcut);
        return QSize(int(std::ceil(width)), int(std::ceil(content + 2 * kRowInsetY)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = SystemColors::resolved(SystemColor::label, this);
        const QColor secondary = SystemColors::resolved(SystemColor::secondaryLabel, this);

        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 6, 6);
        QColor wash = primary;
        wash.setAlphaF(0.04f);
        painter.fillPath(plate, wash);

        const QRectF inner
            = QRectF(rect()).adjusted(kRowInsetX, kRowInsetY, -kRowInsetX, -kRowInsetY);
        const QSizeF symbolSize = Symbols::imageSize(kSymbolPointSize);
        // The image is rendered for the screen's pixel ratio but drawn into a rectangle measured
        // in points, so it keeps its size on a 2x screen.
        const QImage symbol = Symbols::image(
            m_symbol, kSymbolPointSize, SymbolWeight::medium, primary, devicePixelRatioF());
        // The symbol is centred in its column: one 14 wide has 3 points on either side. Without an
        // image the column stays blank and the name does not move.
        if (!symbol.isNull())
            painter.drawImage(QRectF(inner.left() + (kSymbolColumn - symbolSize.width()) / 2,
                                  inner.center().y() - symbolSize.height() / 2, symbolSize.width(),
                                  symbolSize.height()),
                symbol);

        const double nameLeft = inner.left() + kSymbolColumn + kLabelSpacing;
        painter.setFont(m_nameFont);
        painter.setPen(primary);
        painter.drawText(QRectF(nameLeft, inner.top(), inner.right() - nameLeft, inner.height()),
            Qt::AlignLeft | Qt::AlignVCenter, m_name);
        painter.setFont(m_shortcutFont);
        painter.setPen(secondary);
        // Drawn over the same rectangle from the other end; sizeHint() counts a 9-point gap
        // between the name and this text.
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, m_shortcut);
    }

private:
    QString m_symbol;
    QString m_name;
    QString m_shortcut;
    QFont m_nameFont;
    QFont m_shortcutFont;
};

} // namespace

MoreToolsTrayView::MoreToolsTrayView(
    const QString &stampSymbol, std::function<void(EditorTool)> onPick, QWidget *parent)
    : QWidget(parent)
    , m_stampSymbol(stampSymbol)
    , m_onPick(std::move(onPick))
{
    setFixedWidth(kWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    // Keeps the tray at least as tall as its sections need.
    stack->setSizeConstraint(QLayout::SetMinimumSize);
    addSection(stack, QStringLiteral("Shapes"), LeftToolPaletteView::trayShapes());
    addSection(stack, QStringLiteral("Stamps"), LeftToolPaletteView::trayStamps());
    addSection(stack, QStringLiteral("More"), LeftToolPaletteView::trayMore());
}

void MoreToolsTrayView::addSection(
    QVBoxLayout *stack, const QString &title, const std::vector<EditorTool> &tools)
{
    auto *section = new QVBoxLayout;
    section->setSpacing(4);
    auto *heading = new QLabel(title.toUpper(), this);
    heading->setFont(PointFont::make(kTextFamily, 8.5, this, QFont::Bold));
    QPalette colors = heading->palette();
    colors.setColor(
        QPalette::WindowText, SystemColors::resolved(SystemColor::secondaryLabel, this));
    heading->setPalette(colors);
    section->addWidget(heading);
    for (EditorTool tool : tools) {
        // The stamp row shows the symbol handed to the constructor; the other rows take the
        // palette's fixed one.
        const QString symbol
            = tool == EditorTool::stamp ? m_stampSymbol : LeftToolPaletteView::symbol(tool);
        auto *row = new TrayRow(tool, symbol, this);
        // The tool is captured by value because the loop variable is gone by the time of a click.
        // An empty callback makes the click do nothing.
        connect(row, &QAbstractButton::clicked, this, [this, tool] {
            if (m_onPick)
                m_onPick(tool);
        });
        section->addWidget(row);
    }
    stack->addLayout(section);
}

QAbstractButton *MoreToolsTrayView::row(EditorTool tool) const
{
    // The rows sit in nested layouts, but their parent is the tray itself, so a search of direct
    // children reaches them.
    return findChild<QAbstractButton *>(rawValue(tool), Qt::FindDirectChildrenOnly);
}

QString MoreToolsTrayView::rowSymbol(EditorTool tool) const
{
    // The cast holds because the tray's only direct button children are TrayRow objects. TrayRow
    // has no Q_OBJECT, so qobject_cast could not check it; another kind of button added here would
    // break this.
    const auto *found = static_cast<const TrayRow *>(row(tool));
    return found ? found->symbol() : QString();
}
