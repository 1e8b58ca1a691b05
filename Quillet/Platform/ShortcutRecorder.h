#pragma once

#include <QPointer>
#include <QPushButton>

class GlobalShortcut;

// The field that shows a global shortcut's chord and records a new one: a click (or Space) starts
// recording, and the next chord with at least one modifier becomes the binding. Esc, a second
// click or leaving the field keeps the current binding; a key without a modifier is refused with
// a beep and recording goes on. While it records, the shortcut's own grab is paused so the field
// can see the chord it is bound to.
class ShortcutRecorder : public QPushButton
{
    Q_OBJECT

public:
    explicit ShortcutRecorder(GlobalShortcut *shortcut, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return m_recording; }
    // Why the last chord could not be bound; empty after a binding succeeded or was kept.
    QString errorText() const { return m_errorText; }

    // The text shown while recording.
    static QString recordingPrompt();

signals:
    void errorTextChanged(const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void toggleRecording();
    void startRecording();
    void stopRecording();
    void record(QKeyCombination chord);
    void setErrorText(const QString &text);
    void showBinding();

    QPointer<GlobalShortcut> m_shortcut;
    bool m_recording = false;
    QString m_errorText;
};
