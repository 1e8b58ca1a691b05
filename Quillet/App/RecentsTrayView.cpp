/*
 * Shows the saved notes as a scrolling grid of cells, or a placeholder when there are none. Each
 * setEntries call discards the previous view and builds a new one, so at most one of m_placeholder
 * and m_scrollArea is set. Clicks travel from a cell through its lambdas to onSelect or onDelete
 * with the note's id, and pictures come back through thumbnailLoader. That loader is consulted
 * while the cells are built, so it must be set before the entries are.
 */
#include "Quillet/App/RecentsTrayView.h"

#include "Quillet/App/RecentThumbnailCell.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/Symbols.h"
#include "Quillet/Platform/SystemColors.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");

QWidget *makePlaceholder(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 18, 0, 18);
    column->setSpacing(6);
    auto *symbol = new QLabel(box);
    symbol->setObjectName(QStringLiteral("placeholderSymbol"));
    const double ratio = parent ? parent->devicePixelRatioF() : 1;
    // The symbol is rendered once, for the parent's present pixel ratio and colours; only a
    // rebuild renders it again.
    symbol->setPixmap(QPixmap::fromImage(Symbols::image(u"photo.on.rectangle.angled", 28,
        SymbolWeight::light, SystemColors::resolved(SystemColor::tertiaryLabel, parent), ratio)));
    symbol->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(QStringLiteral("No captures yet"), box);
    text->setObjectName(QStringLiteral("placeholderText"));
    text->setFont(PointFont::make(kTextFamily, 12, box));
    QPalette palette = text->palette();
    palette.setColor(
        QPalette::WindowText, SystemColors::resolved(SystemColor::secondaryLabel, parent));
    text->setPalette(palette);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    column->addWidget(text);
    return box;
}

} // namespace

RecentsTrayView::RecentsTrayView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Starts with the placeholder; the layout must already exist, because setEntries adds to it.
    setEntries({});
}

QList<RecentThumbnailCell *> RecentsTrayView::cells() const
{
    if (!m_scrollArea || !m_scrollArea->widget())
        return {};
    // Direct children come in creation order, which is the order of the entries.
    return m_scrollArea->widget()->findChildren<RecentThumbnailCell *>(
        QString(), Qt::FindDirectChildrenOnly);
}

void RecentsTrayView::setEntries(const QList<RecentEntry> &entries)
{
    m_entries = entries;
    // A cell's own action may have asked for this rebuild: the old views go once it returns.
    for (QWidget *old : { m_placeholder, static_cast<QWidget *>(m_scrollArea) }) {
        if (old) {
            // deleteLater acts only once control is back in the event loop, so the old view is
            // hidden and taken out of the layout now to keep it from showing beside the new one.
            old->hide();
            layout()->removeWidget(old);
            old->deleteLater();
        }
    }
    // Cleared so that cells() and the next rebuild never reach a view that is awaiting deletion.
    m_placeholder = nullptr;
    m_scrollArea = nullptr;

    if (entries.isEmpty()) {
        m_placeholder = makePlaceholder(this);
        layout()->addWidget(m_placeholder);
        return;
    }

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *grid = new QWidget;
    grid->setAutoFillBackground(false);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(8);
    for (int column = 0; column < kColumns; ++column)
        layout->setColumnStretch(column, 1);
    for (qsizetype index = 0; index < entries.size(); ++index) {
        // Captured by value, since the entries reference may be gone by the time of a click. The
        // handlers are looked up at the click, so they can be set or replaced after the build.
        const QUuid id = entries[index].id;
        auto *cell = new RecentThumbnailCell(
            entries[index], std::nullopt,
            [this, id] {
                if (onSelect)
                    onSelect(id);
            },
            [this, id] {
                if (onDelete)
                    onDelete(id);
            },
            grid);
        // Fills row by row: with three columns, index 4 lands in row 1, column 1.
        layout->addWidget(cell, int(index / kColumns), int(index % kColumns), Qt::AlignTop);
        if (thumbnailLoader) {
            // A rebuild may have dropped the cell by the time its picture arrives.
            thumbnailLoader(
                id, [cell = QPointer<RecentThumbnailCell>(cell)](std::optional<QImage> thumbnail) {
                    if (cell)
                        cell->setThumbnail(std::move(thumbnail));
                });
        }
    }
    // Rounding up gives the first row after the last cell, which takes any spare height and keeps
    // the cells at the top. Seven entries in three columns use rows 0 to 2, and row 3 stretches.
    layout->setRowStretch(int((entries.size() + kColumns - 1) / kColumns), 1);
    // The scroll area takes ownership of the grid, so deleting it later deletes the cells too.
    m_scrollArea->setWidget(grid);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    // As tall as the grid, up to the limit; beyond it the grid scrolls.
    m_scrollArea->setFixedHeight(std::min(kMaximumHeight, grid->sizeHint().height()));
    // Needs this-> because the local grid layout hides the member function of the same name.
    this->layout()->addWidget(m_scrollArea);
}
