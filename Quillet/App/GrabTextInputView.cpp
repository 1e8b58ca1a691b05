#include "Quillet/App/GrabTextInputView.h"

#include <QKeyEvent>
#include <QTextDocument>

namespace {
bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

GrabTextInputView::GrabTextInputView(QWidget *parent)
    : QPlainTextEdit(parent)
{ }

QString GrabTextInputView::string() const
{
    // The raw text keeps non-breaking spaces and line separators as typed; only the paragraph
    // breaks between blocks become newlines.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

bool GrabTextInputView::event(QEvent *event)
{
    // Escape is ours even when a window shortcut uses it; the text control claims Return itself.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape || isReturn(key->key())) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void GrabTextInputView::keyPressEvent(QKeyEvent *event)
{
    if (isReturn(event->key())) {
        event->accept();
        if (event->modifiers() & Qt::ShiftModifier) {
            // A paragraph break, so the copied text has "\n" here (not Qt's line separator).
            insertPlainText(QStringLiteral("\n"));
            ensureCursorVisible();
        } else if (onCommit) {
            const std::function<void()> commit = onCommit;
            commit();
        }
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (onCancel) {
            const std::function<void()> cancel = onCancel;
            cancel();
        }
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
