/*
 * A button that is also a small state machine: toggleRecording() moves it in and out of recording,
 * and while recording event() steers key presses to keyPressEvent(), which cancels, refuses or
 * hands the chord to record(). Pausing the shortcut and m_recording change together, so every way
 * out, the destructor included, must unpause it. The label is read back from the shortcut, not
 * kept here.
 */
#include "Quillet/Platform/ShortcutRecorder.h"

#include "Quillet/Platform/GlobalShortcut.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// Keys that cannot finish a chord. Key_unknown is among them, so an unidentified press is ignored
// instead of answered with a beep.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorder::ShortcutRecorder(GlobalShortcut *shortcut, QWidget *parent)
    : QPushButton(parent)
    , m_shortcut(shortcut)
{
    setFocusPolicy(Qt::StrongFocus);
    // Otherwise Enter in a dialog could click this button and start recording.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &ShortcutRecorder::toggleRecording);
    // The error text is assigned directly in the constructor, as nobody can be connected to
    // errorTextChanged yet; owners read errorText() for the initial state.
    if (!m_shortcut || !m_shortcut->isAvailable()) {
        setEnabled(false);
        m_errorText = QStringLiteral("Global shortcuts need an X11 session.");
    } else if (!m_shortcut->isGrabbed()) {
        m_errorText = QStringLiteral("Another application holds %1; record another shortcut.")
                          .arg(GlobalShortcut::displayText(m_shortcut->binding()));
    }
    showBinding();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // Destroyed in mid-recording, the field would otherwise leave the shortcut paused.
    if (m_recording && m_shortcut)
        m_shortcut->setPaused(false);
}

QString ShortcutRecorder::recordingPrompt()
{
    return QStringLiteral("Press shortcut");
}

bool ShortcutRecorder::event(QEvent *event)
{
    if (m_recording) {
        // Window shortcuts and focus keys (Tab) would otherwise take the chord first.
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver the chord as an ordinary key press.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Called directly because QWidget's own event() uses Tab to move the focus.
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        }
    }
    return QPushButton::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    if (!m_recording) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat() || isModifierKey(event->key()))
        return;
    const QKeyCombination chord = GlobalShortcut::normalized(event->keyCombination());
    // Only a bare Escape cancels; with a modifier it is recorded like another key.
    if (!GlobalShortcut::hasModifier(chord)) {
        if (chord.key() == Qt::Key_Escape)
            stopRecording();
        else
            QApplication::beep();
        return;
    }
    record(chord);
}

void ShortcutRecorder::focusOutEvent(QFocusEvent *event)
{
    if (m_recording)
        stopRecording();
    QPushButton::focusOutEvent(event);
}

void ShortcutRecorder::toggleRecording()
{
    if (m_recording)
        stopRecording();
    else
        startRecording();
}

void ShortcutRecorder::startRecording()
{
    if (!m_shortcut)
        return;
    m_recording = true;
    m_shortcut->setPaused(true);
    // Key presses arrive only with focus, and losing it is what ends an abandoned recording.
    setFocus(Qt::OtherFocusReason);
    setText(recordingPrompt());
}

void ShortcutRecorder::stopRecording()
{
    m_recording = false;
    if (m_shortcut)
        m_shortcut->setPaused(false);
    showBinding();
}

void ShortcutRecorder::record(QKeyCombination chord)
{
    // Unpauses before the new binding is tried. This also shows the old chord, so showBinding()
    // runs again below to show whatever the shortcut holds after the attempt.
    stopRecording();
    if (!m_shortcut)
        return;
    const Result<std::monostate, ShortcutError> bound = m_shortcut->setBinding(chord);
    setErrorText(bound ? QString() : m_shortcut->failureText(bound.error(), chord));
    showBinding();
}

void ShortcutRecorder::setErrorText(const QString &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    emit errorTextChanged(text);
}

void ShortcutRecorder::showBinding()
{
    setText(m_shortcut ? GlobalShortcut::displayText(m_shortcut->binding()) : QString());
}
