#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QToolButton;

// A row of labelled segments of which at most one is selected; it can also show none (a value
// that no segment stands for). Selecting from code reports nothing; a click by the user selects
// the segment and reports it, even when it was selected already.
class SegmentedControl : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList &labels, QWidget *parent = nullptr);

    int count() const { return int(m_segments.size()); }
    // -1 when none is selected.
    int selectedSegment() const { return m_selected; }
    // An index outside the segments selects none.
    void setSelectedSegment(int index);
    QToolButton *segment(int index) const { return m_segments.at(size_t(index)); }
    void setSegmentFont(const QFont &font);

signals:
    void segmentChosen(int index);

private:
    void choose(int index);

    std::vector<QToolButton *> m_segments;
    int m_selected = -1;
};
