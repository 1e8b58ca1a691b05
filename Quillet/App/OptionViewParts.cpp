/*
 * Makes the labels, stacks and pickers that option views are assembled from. Labels get the view
 * as parent at once, while the group and row layouts are returned without a parent for the caller
 * to add to the view's layout.
 */
#include "Quillet/App/OptionViewParts.h"

#include "Quillet/App/SegmentedPicker.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace OptionViewParts {

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");

QLabel *makeLabel(
    const QString &text, double points, QFont::Weight weight, SystemColor color, QWidget *view)
{
    auto *label = new QLabel(text, view);
    label->setFont(PointFont::make(kTextFamily, points, view, weight));
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, SystemColors::resolved(color, view));
    label->setPalette(colors);
    return label;
}

} // namespace

QColor previewBackdrop()
{
    return QColor::fromRgbF(0.92f, 0.92f, 0.92f);
}

QVBoxLayout *makeStack(QWidget *view)
{
    auto *stack = new QVBoxLayout(view);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(12);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return stack;
}

QLabel *makeTitle(const QString &text, QWidget *view)
{
    return makeLabel(text, 12, QFont::DemiBold, SystemColor::secondaryLabel, view);
}

QLayout *makePickerGroup(const QString &label, SegmentedPicker *picker, QWidget *view)
{
    auto *group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(makeLabel(label, 11, QFont::Normal, SystemColor::label, view));
    // The visible label is a separate widget, so the picker gets the same text for screen readers.
    picker->setAccessibleName(label);
    group->addWidget(picker);
    return group;
}

QLayout *makePreviewRow(QWidget *preview, QWidget *view)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(
        makeLabel(QStringLiteral("Preview"), 11, QFont::Normal, SystemColor::secondaryLabel, view),
        0, Qt::AlignVCenter);
    // The stretch of 1 gives the preview the width the label leaves.
    row->addWidget(preview, 1, Qt::AlignVCenter);
    return row;
}

SegmentedPicker *makeValuePicker(const std::vector<double> &options, const QStringList &labels,
    double current, std::function<void(double)> onPick, QWidget *view)
{
    auto *picker = new SegmentedPicker(labels, view);
    // The match is exact: 2.0 in {1.0, 2.0, 4.0} selects index 1, while 2.5 leaves the picker's
    // initial selection alone.
    const auto found = std::find(options.begin(), options.end(), current);
    if (found != options.end())
        picker->setSelectedIndex(int(found - options.begin()));
    // Assigned after setSelectedIndex(), so the initial selection cannot reach onPick. The options
    // are copied because the picker outlives this call; at() throws for an index beyond them, so
    // there must not be more labels than options.
    picker->onSelect = [options, onPick = std::move(onPick)](int index) {
        if (onPick)
            onPick(options.at(size_t(index)));
    };
    return picker;
}

} // namespace OptionViewParts
