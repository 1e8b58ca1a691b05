/*
 * Gives tests a way into the window controller's note, recognition and auto-save state, and
 * helpers to observe what the user would see. The accessors hold no state of their own: they read
 * or write one controller member or pass their arguments straight to one of its methods.
 * shownToastText builds on the toasts accessor, while QuestionAnswerer works apart from the
 * controller, polling the application for an open message box. A QuestionAnswerer has to exist
 * before the action that asks, since a modal box blocks the caller until it is answered.
 */
#pragma once

#include "Support/CategoryLog.h"

#include "Quillet/App/AutoRedactController.h"
#include "Quillet/App/GrabTextPreviewPanel.h"
#include "Quillet/App/MainWindowController.h"
#include "Quillet/App/ToastPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QStringList>
#include <QTimer>

#include <memory>

// Reaches the note's state and the recognition flows of the window controller, which only its own
// callbacks reach in the application.
struct MainWindowControllerLifeTesting
{
    using C = MainWindowController;
    // Returned by value, so a stored ID is a snapshot and must be read again after the controller
    // acts.
    static QUuid currentSessionID(const C &c) { return c.m_currentSessionID; }
    static QString currentFilename(const C &c) { return c.m_currentFilename; }
    // As the save popover's name field sets it.
    static void rename(C &c, const QString &name) { c.m_currentFilename = name; }
    static bool hasRealContent(const C &c) { return c.m_hasRealContent; }
    static int loadGeneration(const C &c) { return c.m_loadGeneration; }
    static bool autoSavePending(const C &c)
    {
        // A timer that does not exist yet counts as nothing pending.
        return c.m_autoSaveTimer && c.m_autoSaveTimer->isActive();
    }
    // Stores the address alone, so the plugin must outlive the controller's use of it.
    static void setRecognitionPlugin(C &c, VisionOCR::Plugin &plugin) { c.m_ocrPlugin = &plugin; }
    static void grabTextRegion(C &c, const QRectF &rect, bool straightToClipboard)
    {
        c.grabTextRegion(rect, straightToClipboard);
    }
    static void grabTextAll(C &c) { c.grabTextAll(); }
    static void startAutoRedact(C &c) { c.startAutoRedact(); }
    static void commitAutoRedactFlow(C &c) { c.commitAutoRedactFlow(); }
    static void presentGrabPreview(C &c, const QString &text, const QRectF &near)
    {
        c.presentGrabPreview(text, near);
    }
    static void presentAutoRedactController(C &c, const std::vector<RedactProposal> &proposals)
    {
        c.presentAutoRedactController(proposals);
    }
    static QRect grabPreviewFrame(const C &c, const QRectF &near, QSize panelSize)
    {
        return c.grabPreviewFrame(near, panelSize);
    }
    // Converting to QWidget needs the panel's complete type, which is why its header is included
    // and not just a forward declaration; the same goes for the bar below.
    static QWidget *grabPreviewPanel(const C &c) { return c.m_grabPreviewPanel; }
    static QWidget *autoRedactBar(const C &c) { return c.m_autoRedactController; }
    static QRect stageFrame(const C &c) { return c.stageFrame(); }
    static ToastPresenter *toasts(const C &c) { return c.m_toastPresenter; }
    static void clearCanvasQuick(C &c) { c.clearCanvasQuick(); }
    static void scheduleAutoSave(C &c) { c.scheduleAutoSave(); }
    // Calls the save directly, without going through scheduleAutoSave first.
    static void performAutoSaveNow(C &c) { c.performAutoSaveNow(); }
};

// The text of the toast shown now, or nothing.
inline QString shownToastText(const MainWindowController &controller)
{
    ToastPresenter *toasts = MainWindowControllerLifeTesting::toasts(controller);
    QWidget *toast = toasts ? toasts->currentToast() : nullptr;
    // findChild searches the whole widget tree below the toast and gives the first label, or null.
    // A missing presenter, toast or label all end in the same empty string.
    QLabel *label = toast ? toast->findChild<QLabel *>() : nullptr;
    return label ? label->text() : QString();
}

// Answers every modal question that opens while it lives with the button titled `answer`, and
// keeps what each one asked.
class QuestionAnswerer
{
public:
    struct Question
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QString informativeText;
        QStringList buttons;
    };

    explicit QuestionAnswerer(QString answer)
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        // A modal box runs its own event loop, so this timer keeps firing while the test's call is
        // blocked. The lambda holds this; the connection ends with m_timer, which is a member.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerOpenQuestion(); });
        m_timer.start();
    }

    const std::vector<Question> &asked() const { return m_asked; }

private:
    void answerOpenQuestion()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Other modal widgets make the cast null and are left alone. A box that has been answered
        // is hidden, so a later tick does not record it twice.
        if (!box || !box->isVisible())
            return;
        // Everything is copied before the click, since answering may end the box's life.
        Question question { box->icon(), box->text(), box->informativeText(), {} };
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            question.buttons << button->text();
            // The match is exact, including any ampersand that marks a shortcut in the button's
            // text.
            if (button->text() == m_answer)
                chosen = button;
        }
        m_asked.push_back(question);
        if (chosen)
            chosen->click();
        else
            box->reject();
    }

    QString m_answer;
    QTimer m_timer;
    std::vector<Question> m_asked;
};

// Lines of the window controller's log category, as "info: ..." or "error: ...".
class MainLog : public CategoryLog
{
public:
    MainLog()
        : CategoryLog("main")
    { }
};
