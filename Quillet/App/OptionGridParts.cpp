/*
 * Creates the column layout and the secondary-coloured text used by option grids, taking font and
 * colour settings from the view that will own them.
 */
#include "Quillet/App/OptionGridParts.h"

#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QLabel>
#include <QVBoxLayout>

namespace OptionGridParts {

namespace {

QLabel *secondaryLabel(const QString &text, double points, QWidget *view)
{
    auto *label = new QLabel(text, view);
    label->setFont(PointFont::make(QStringLiteral("DejaVu Sans"), points, view));
    QPalette palette = label->palette();
    palette.setColor(
        QPalette::WindowText, SystemColors::resolved(SystemColor::secondaryLabel, view));
    label->setPalette(palette);
    return label;
}

} // namespace

QVBoxLayout *column(QWidget *view)
{
    // Passing the view installs the layout on it, so the view must not have a layout yet.
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->setSpacing(kRowSpacing);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // No fixed size: the popover takes the column's fitting size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return layout;
}

QLabel *footnote(const QString &text, QWidget *view)
{
    // The label becomes a child of the view, but the caller still has to add it to a layout.
    return secondaryLabel(text, 10, view);
}

} // namespace OptionGridParts
