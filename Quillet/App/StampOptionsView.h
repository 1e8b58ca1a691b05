#pragma once

#include "Quillet/Editor/StampGlyph.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

// One glyph of the stamp grid: its text on a rounded plate that wears the accent while selected.
class StampGlyphCell : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 36;

    StampGlyphCell(StampGlyph glyph, QWidget *parent = nullptr);

    StampGlyph glyph() const { return m_glyph; }
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    QSize sizeHint() const override { return { kWidth, kHeight }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StampGlyph m_glyph;
    bool m_current = false;
};

// The grid of all fifteen stamp glyphs, in their order, for the options popover. It starts from
// the caller's glyph, moves its mark with every click and reports every click, the selected glyph
// included; it never closes its popover.
class StampOptionsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kColumns = 5;

    StampOptionsView(
        StampGlyph current, std::function<void(StampGlyph)> onPick, QWidget *parent = nullptr);

    StampGlyph current() const { return m_current; }
    const std::vector<StampGlyphCell *> &cells() const { return m_cells; }

private:
    void pick(StampGlyph glyph);

    StampGlyph m_current;
    std::function<void(StampGlyph)> m_onPick;
    std::vector<StampGlyphCell *> m_cells;
};
