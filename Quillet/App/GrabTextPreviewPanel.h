#pragma once

#include "Quillet/App/FloatingPanelFrame.h"

#include <functional>

class GrabTextInputView;
class QAbstractButton;
class QLabel;
class QPushButton;

// The small floating panel in which the user checks and corrects text grabbed from the picture
// before copying it. It only reports the choice: the owner copies, closes and removes it (with
// deleteLater(), since the callbacks run inside the panel's own handlers).
class GrabTextPreviewPanel : public FloatingPanelFrame
{
    Q_OBJECT

public:
    static constexpr int kWidth = 260;
    static constexpr int kInitialHeight = 150;
    // Header above the text area and the hint row below it.
    static constexpr int kChromeHeight = 56;

    explicit GrabTextPreviewPanel(QWidget *parent = nullptr);

    std::function<void(const QString &)> onCopy;
    std::function<void()> onCancel;

    // Shows the text, sizes the panel to its lines (keeping the top-left corner and the width),
    // focuses the text area and selects all of it.
    void present(const QString &text);

    // The height of the text area for a text: one row per line plus one, 2 to 8 rows.
    static int textHeight(const QString &text);

    GrabTextInputView *textView() const { return m_textView; }
    QLabel *headerLabel() const { return m_headerLabel; }
    QLabel *hintLabel() const { return m_hintLabel; }
    QPushButton *copyButton() const { return m_copyButton; }
    QAbstractButton *closeButton() const { return m_closeButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutParts(int textHeight);
    void applyColors();
    void copyTapped();
    void closeTapped();

    GrabTextInputView *m_textView;
    QLabel *m_headerLabel;
    QLabel *m_hintLabel;
    QPushButton *m_copyButton;
    QAbstractButton *m_closeButton;
};
