#pragma once

#include <QPlainTextEdit>

#include <functional>

// The grab-text panel's text area: plain, editable text in which Return asks for the text to be
// copied, Shift+Return breaks the line and Escape asks to cancel.
class GrabTextInputView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit GrabTextInputView(QWidget *parent = nullptr);

    // Either may end with the area's panel being removed, so owners delete it with deleteLater().
    std::function<void()> onCommit;
    std::function<void()> onCancel;

    // The text as the user left it, line breaks as "\n".
    QString string() const;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
