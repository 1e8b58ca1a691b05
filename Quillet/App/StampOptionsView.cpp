/*
 * Builds the stamp picker as a column of a title, a grid of clickable cells and a footnote. A cell
 * paints itself from its own text, font and current flag, without the native button look. A click
 * reaches pick(), which stores the glyph, refreshes the flag on the cells and then tells the
 * caller. The selection is therefore held both in the view and in its cells, and pick() keeps the
 * two in step.
 */
#include "Quillet/App/StampOptionsView.h"

#include "Quillet/App/OptionGridParts.h"
#include "Quillet/App/OptionViewParts.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr double kCellRadius = 8;
constexpr double kMarkAlpha = 0.22;
constexpr double kMarkWidth = 1.5;

} // namespace

StampGlyphCell::StampGlyphCell(StampGlyph glyph, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
{
    setText(displayString(glyph));
    // The canvas's M key steps through the classics only.
    setToolTip(isEmoji(glyph) ? QString() : QStringLiteral("M cycles ✓ ✗ ?"));
    if (isEmoji(glyph)) {
        QFont font = PointFont::make(StampLayer::emojiFamily(), 22, this);
        // Replaces the whole family list of the font from make(), leaving the emoji family as the
        // only one named.
        font.setFamilies({ StampLayer::emojiFamily() });
        setFont(font);
    } else {
        setFont(PointFont::make(QStringLiteral("DejaVu Sans"), 20, this, QFont::ExtraBold));
    }
    setFixedSize(kWidth, kHeight);
}

void StampGlyphCell::setCurrent(bool current)
{
    m_current = current;
    update();
}

void StampGlyphCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_current) {
        QColor fill = QuilletStyle::accent();
        fill.setAlphaF(float(kMarkAlpha));
        painter.setPen(QPen(QuilletStyle::accent(), kMarkWidth));
        painter.setBrush(fill);
        // A pen straddles its outline, so the plate shrinks by 0.75 on each side; otherwise the
        // outer half of the 1.5 stroke would be clipped at the widget's edge.
        const double half = kMarkWidth / 2;
        painter.drawRoundedRect(
            QRectF(rect()).adjusted(half, half, -half, -half), kCellRadius, kCellRadius);
    }
    painter.setPen(SystemColors::resolved(SystemColor::label, this));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

StampOptionsView::StampOptionsView(
    StampGlyph current, std::function<void(StampGlyph)> onPick, QWidget *parent)
    : QWidget(parent)
    , m_current(current)
    , m_onPick(std::move(onPick))
{
    using namespace OptionGridParts;
    QVBoxLayout *layout = column(this);
    layout->addWidget(OptionViewParts::makeTitle(QStringLiteral("Stamp"), this));

    // Its own widget, so a wider footnote does not spread the columns.
    auto *gridView = new QWidget(this);
    auto *grid = new QGridLayout(gridView);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kGridSpacing);
    grid->setVerticalSpacing(kGridSpacing);
    for (size_t i = 0; i < allStampGlyphs.size(); ++i) {
        auto *cell = new StampGlyphCell(allStampGlyphs[i], gridView);
        cell->setCurrent(allStampGlyphs[i] == m_current);
        const StampGlyph glyph = allStampGlyphs[i];
        connect(cell, &QAbstractButton::clicked, this, [this, glyph] { pick(glyph); });
        // Fills row by row: with five columns, index 7 lands in row 1, column 2.
        grid->addWidget(cell, int(i) / kColumns, int(i) % kColumns, Qt::AlignCenter);
        m_cells.push_back(cell);
    }
    for (int column = 0; column < kColumns; ++column)
        grid->setColumnMinimumWidth(column, StampGlyphCell::kWidth);
    layout->addWidget(gridView, 0, Qt::AlignLeft);

    layout->addWidget(
        footnote(QStringLiteral("Classics tint with your color; emoji keep their own."), this));
}

void StampOptionsView::pick(StampGlyph glyph)
{
    // The stored glyph and the marks change before the callback runs, so a callback that reads
    // current() or the cells already sees the new choice.
    m_current = glyph;
    for (StampGlyphCell *cell : m_cells)
        cell->setCurrent(cell->glyph() == glyph);
    // Calling an empty std::function throws, so without a callback a click just moves the mark.
    if (m_onPick)
        m_onPick(glyph);
}
