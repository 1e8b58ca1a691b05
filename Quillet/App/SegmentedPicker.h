#pragma once

#include <QFont>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// A row of segments of which at most one is selected; it may show none, for a value that is no
// entry of its list. A click on another segment selects it and reports its index; a click on the
// selected one, and every programmatic selection, reports nothing.
class SegmentedPicker final : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedPicker(const QStringList &labels, QWidget *parent = nullptr);

    const QStringList &labels() const { return m_labels; }
    std::optional<int> selectedIndex() const { return m_selected; }
    // No report; an index outside the segments selects none.
    void setSelectedIndex(std::optional<int> index);
    void setLabelFont(const QFont &font);

    // The segment's rectangle in the picker's coordinates.
    QRectF segmentRect(int index) const;

    std::function<void(int)> onSelect;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::optional<int> segmentAt(QPointF point) const;

    QStringList m_labels;
    std::optional<int> m_selected;
    std::optional<int> m_pressed;
    QFont m_font;
};
