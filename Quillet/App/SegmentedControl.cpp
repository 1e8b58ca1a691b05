/*
 * Builds a row of checkable buttons and keeps their checked states in step with one index. A click
 * sets the selection before the signal goes out, so a slot that reads selectedSegment sees the new
 * value.
 */
#include "Quillet/App/SegmentedControl.h"

#include <QHBoxLayout>
#include <QToolButton>

SegmentedControl::SegmentedControl(const QStringList &labels, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setText(labels[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(button, &QToolButton::clicked, this, [this, i] { choose(i); });
        row->addWidget(button);
        m_segments.push_back(button);
    }
}

void SegmentedControl::setSelectedSegment(int index)
{
    m_selected = index >= 0 && index < count() ? index : -1;
    // A click has already toggled its button, so clicking the selected one unchecks it and this
    // pass checks it again. With -1 all are unchecked.
    for (int i = 0; i < count(); ++i)
        m_segments[size_t(i)]->setChecked(i == m_selected);
}

void SegmentedControl::setSegmentFont(const QFont &font)
{
    for (QToolButton *button : m_segments)
        button->setFont(font);
}

void SegmentedControl::choose(int index)
{
    setSelectedSegment(index);
    emit segmentChosen(index);
}
