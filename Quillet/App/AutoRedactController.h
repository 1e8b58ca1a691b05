#pragma once

#include "Quillet/App/FloatingPanelFrame.h"
#include "Quillet/Editor/RedactProposal.h"

#include <functional>
#include <vector>

class AutoRedactChip;
class QLabel;
class QPushButton;

// The auto-redaction bar: how many items the preview proposes, chips counting them by kind, and
// the buttons that black them out or leave the preview. It only reports the choice; the window
// controller commits or cancels on the canvas, and makes a new bar for every preview.
//
// The geometry is given from the bottom edge up, as the bar grows upward with rows of chips: the
// buttons keep their distance from the bottom and the title from the top.
class AutoRedactController : public FloatingPanelFrame
{
    Q_OBJECT

public:
    static constexpr int kWidth = 190;
    static constexpr int kInitialHeight = 130;
    // Everything above and below the chips: 55 + 10 + 24 + 11.
    static constexpr int kChromeHeight = 100;
    static constexpr int kChipsWidth = 168;
    static constexpr int kChipRowHeight = 20;
    static constexpr int kChipHeight = 17;
    static constexpr int kChipGap = 4;

    explicit AutoRedactController(QWidget *parent = nullptr);

    std::function<void()> onCommit;
    std::function<void()> onCancel;

    // Shows the current proposals: the count, "Black it out" only with at least one, the chips,
    // and the height that fits them.
    void update(const std::vector<RedactProposal> &with);
    using FloatingPanelFrame::update;

    // "7 found · not hidden yet".
    static QString countText(qsizetype count);

    QLabel *titleLabel() const { return m_titleLabel; }
    QWidget *dot() const { return m_dot; }
    QLabel *countLabel() const { return m_countLabel; }
    QWidget *chipsContainer() const { return m_chipsContainer; }
    QPushButton *redactButton() const { return m_redactButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // The chips in the order they were laid out.
    std::vector<AutoRedactChip *> chips() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutParts();
    void applyColors();
    void rebuildChips(const std::vector<RedactProposal> &proposals);
    void commitTapped();
    void cancelTapped();

    QLabel *m_titleLabel;
    QWidget *m_dot;
    QLabel *m_countLabel;
    QWidget *m_chipsContainer;
    QPushButton *m_redactButton;
    QPushButton *m_cancelButton;
};
