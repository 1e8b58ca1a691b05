/*
 * Reads text out of the canvas picture and then copies it, shows it for editing or proposes
 * redactions from it. Each request checks for a picture and a usable plugin, then hands
 * recognizeInBackground a work function holding its own copy of the picture and a handler that
 * gets the controller back. The handlers share m_recognitionNote, which dismissOCROverlays
 * advances so that results begun earlier are discarded. At most one grab panel, one Esc filter and
 * one redaction bar are held at a time, and presenting a new one first removes its predecessor.
 */
#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/AutoRedactController.h"
#include "Quillet/App/GrabTextPreviewPanel.h"
#include "Quillet/App/ToastPresenter.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/OCR/OCRService.h"
#include "Quillet/OCR/VisionOCR.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

// Text recognition: grabbing text from the picture and the auto-redaction preview. Recognition
// takes seconds, so it runs on the global pool and its result comes back on the main thread.

namespace {

void putPlainTextOnClipboard(const QString &text)
{
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    auto *data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

// Forms the plural by adding an s to any count but 1: 1 gives "1 line", 0 gives "0 lines". It
// suits only units with a regular plural.
QString counted(qint64 count, const QString &unit)
{
    return QString::number(count) + QLatin1Char(' ') + unit
        + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// Esc anywhere in the application closes the grabbed-text panel while it is shown; every other
// event passes on.
class MainWindowController::GrabPreviewEscMonitor final : public QObject
{
public:
    explicit GrabPreviewEscMonitor(MainWindowController &owner)
        : QObject(&owner)
        , m_owner(owner)
    {
        // Filtering on the application sees the key before the widget that has focus, so Esc works
        // wherever the focus is.
        qApp->installEventFilter(this);
    }
    ~GrabPreviewEscMonitor() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type test must stay first, since the cast is valid only for a key event. With no
        // panel held, Esc passes through to its normal receiver.
        if (event->type() != QEvent::KeyPress
            || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape
            || !m_owner.m_grabPreviewPanel)
            return false;
        // dismissGrabPreview retires this very filter, so the remaining calls go through a local
        // reference and not through its member.
        MainWindowController &owner = m_owner;
        owner.dismissGrabPreview();
        owner.focusCanvas();
        // Consumes the key, so that one Esc does not also act on the widget below.
        return true;
    }

private:
    MainWindowController &m_owner;
};

// Runs work on a pool thread and done later from the application's event loop. Work must not touch
// widgets or the controller; whatever it needs is captured by value beforehand. Done may use the
// controller freely, because it is called only after the check that it still exists.
template <typename Result>
void MainWindowController::recognizeInBackground(
    std::function<Result()> work, std::function<void(MainWindowController &, Result)> done)
{
    const QPointer<MainWindowController> self(this);
    // Remembers which note the request belongs to. If this is 4 and dismissOCROverlays raises the
    // counter to 5 while work runs, the result arrives with 4 and is dropped.
    const quint64 note = m_recognitionNote;
    QThreadPool::globalInstance()->start(
        [self, note, work = std::move(work), done = std::move(done)] {
            Result result = work();
            // The call is posted to qApp and not to the controller, which may be destroyed while
            // work runs; the worker only carries self along and never dereferences it.
            QMetaObject::invokeMethod(
                qApp,
                [self, note, done, result = std::move(result)] {
                    // A result for a note that has since been replaced, discarded or cleared is
                    // dropped rather than shown on the note now in the editor.
                    if (!self || self->m_recognitionNote != note)
                        return;
                    done(*self, result);
                },
                Qt::QueuedConnection);
        });
}

VisionOCR::Plugin &MainWindowController::recognitionPlugin() const
{
    // A plugin set on this controller takes precedence over the shared one.
    return m_ocrPlugin ? *m_ocrPlugin : VisionOCR::Plugin::shared();
}

// Reports the failure itself, so callers simply return on false.
bool MainWindowController::recognitionAvailable()
{
    if (VisionOCR::isAvailable(recognitionPlugin()))
        return true;
    m_toastPresenter->show(QStringLiteral("Text recognition unavailable"), false);
    return false;
}

void MainWindowController::focusCanvas()
{
    m_canvas->setFocus(Qt::OtherFocusReason);
}

// --- Grabbing text ---

void MainWindowController::grabTextRegion(const QRectF &rect, bool straightToClipboard)
{
    const std::optional<ScreenshotImage> &screenshot = m_canvas->screenshot();
    // The picture is tested first, so an empty canvas returns silently instead of raising the
    // toast about recognition.
    if (!screenshot || !recognitionAvailable())
        return;
    // The worker uses this address without going through the controller, so the plugin has to
    // outlive the job.
    VisionOCR::Plugin *plugin = &recognitionPlugin();
    recognizeInBackground<std::optional<QString>>(
        [picture = *screenshot, rect, plugin] {
            return OCRService::grabText(picture, rect, *plugin);
        },
        [rect, straightToClipboard](MainWindowController &c, std::optional<QString> text) {
            // No result and an empty string are treated alike, so an empty panel never opens and
            // the clipboard is not overwritten with nothing.
            if (!text || text->isEmpty()) {
                c.m_toastPresenter->show(QStringLiteral("No text found"), false);
                return;
            }
            if (straightToClipboard) {
                putPlainTextOnClipboard(*text);
                c.m_toastPresenter->show(QStringLiteral("Text copied"), true);
                return;
            }
            c.presentGrabPreview(*text, rect);
        });
}

void MainWindowController::grabTextAll()
{
    const std::optional<ScreenshotImage> &screenshot = m_canvas->screenshot();
    if (!screenshot || !recognitionAvailable())
        return;
    VisionOCR::Plugin *plugin = &recognitionPlugin();
    recognizeInBackground<std::optional<QString>>(
        [picture = *screenshot, plugin] { return OCRService::grabAll(picture, *plugin); },
        [](MainWindowController &c, std::optional<QString> text) {
            if (!text || text->isEmpty()) {
                c.m_toastPresenter->show(QStringLiteral("No text found"), false);
                return;
            }
            putPlainTextOnClipboard(*text);
            // Counts separators plus one: "a\nb" has one newline and gives 2 lines. A trailing
            // newline would count as a further line.
            const qint64 lines = text->count(QLatin1Char('\n')) + 1;
            c.m_toastPresenter->show(
                QStringLiteral("All text copied · ") + counted(lines, QStringLiteral("line")),
                true);
        });
}

void MainWindowController::presentGrabPreview(const QString &text, const QRectF &near)
{
    QWidget *content = m_window ? m_window->centralWidget() : nullptr;
    if (!content)
        return;
    // Must precede the assignments below, which would otherwise overwrite the pointers to a panel
    // and filter still in place.
    dismissGrabPreview();

    auto *panel = new GrabTextPreviewPanel(content);
    const QPointer<MainWindowController> self(this);
    panel->onCopy = [self](const QString &edited) {
        if (!self)
            return;
        putPlainTextOnClipboard(edited);
        self->dismissGrabPreview();
        self->m_toastPresenter->show(QStringLiteral("Text copied"), true);
        self->focusCanvas();
    };
    panel->onCancel = [self] {
        if (!self)
            return;
        self->dismissGrabPreview();
        self->focusCanvas();
    };
    m_grabPreviewPanel = panel;
    panel->show();
    panel->present(text);
    m_grabPreviewEscMonitor = new GrabPreviewEscMonitor(*this);

    // The size is read only after show and present, so the frame is computed for the size they
    // leave the panel with.
    panel->setGeometry(grabPreviewFrame(near, panel->size()));
    panel->raise();
}

// Needs a window with a central widget, which presentGrabPreview has checked before calling.
QRect MainWindowController::grabPreviewFrame(const QRectF &near, QSize panelSize) const
{
    QWidget *content = m_window->centralWidget();
    const QRect stage = stageFrame();
    // The canvas rectangle in the content's y-down coordinates.
    const QPointF a = m_canvas->mapTo(content, m_canvas->widgetPoint(near.topLeft()));
    const QPointF b = m_canvas->mapTo(content, m_canvas->widgetPoint(near.bottomRight()));
    // Mapping can swap top and bottom. Corners at (100, 300) and (400, 200) normalize to a top of
    // 200 and a bottom of 300, so r.bottom() is the lower edge on screen.
    const QRectF r = QRectF(a, b).normalized();
    const double w = panelSize.width();
    const double h = panelSize.height();
    const double stageLeft = stage.x();
    // Computed from the width because QRect::right() is x + width - 1, one short of the true edge.
    const double stageRight = stage.x() + stage.width();
    const double stageTop = stage.y();
    const double stageBottom = stage.y() + stage.height();
    // Left-aligned with the rectangle and 8 points below it, kept 8 points inside the stage; when
    // the stage is too small the right and top edges win.
    const double x = std::min(std::max(r.left(), stageLeft + 8), stageRight - w - 8);
    // On a stage 600 high starting at 0, a panel 200 high under a rectangle ending at 500 would
    // start at 508; the limit 600 - 200 - 8 pulls it up to 392, over the rectangle. A panel 700
    // high gives -108, which the outer max raises to 8.
    const double y = std::max(std::min(r.bottom() + 8, stageBottom - h - 8), stageTop + 8);
    return QRect(int(std::lround(x)), int(std::lround(y)), int(w), int(h));
}

// Does nothing when no panel is open, so it can be called at any time, even twice in a row.
void MainWindowController::dismissGrabPreview()
{
    if (m_grabPreviewEscMonitor) {
        // It may be the one filtering the event that got here.
        qApp->removeEventFilter(m_grabPreviewEscMonitor);
        // Deletion is deferred because eventFilter of this object may still be on the call stack.
        m_grabPreviewEscMonitor->deleteLater();
    }
    m_grabPreviewEscMonitor = nullptr;
    if (m_grabPreviewPanel) {
        // Its own button handlers may be running: it goes once they return.
        m_grabPreviewPanel->hide();
        m_grabPreviewPanel->deleteLater();
    }
    // Cleared at once, although the panel lives until the event loop deletes it, so a repeated
    // call finds nothing to dismiss.
    m_grabPreviewPanel = nullptr;
}

// --- Auto-redaction ---

void MainWindowController::startAutoRedact()
{
    if (!m_hasRealContent || !m_canvas->screenshot() || !recognitionAvailable())
        return;
    VisionOCR::Plugin *plugin = &recognitionPlugin();
    recognizeInBackground<std::optional<OCRService::RedactScan>>(
        [picture = *m_canvas->screenshot(), plugin] {
            return OCRService::redactScan(picture, *plugin);
        },
        [](MainWindowController &c, std::optional<OCRService::RedactScan> scan) {
            // An absent scan means recognition did not deliver, while a scan without proposals
            // means it ran and found nothing; the two get different messages.
            if (!scan) {
                c.m_toastPresenter->show(QStringLiteral("Text recognition unavailable"), false);
                return;
            }
            if (scan->proposals.empty()) {
                c.m_toastPresenter->show(QStringLiteral("No PII detected"), false);
                return;
            }
            // The ids are created once and the same list goes to the canvas and the bar, so both
            // know a proposal by the same id. That is why the list is passed on unmoved, unlike
            // the tokens.
            std::vector<RedactProposal> proposals;
            for (const OCRService::CanvasProposal &each : scan->proposals)
                proposals.push_back({ QUuid::createUuid(), each.rect, each.cls, each.text });
            std::vector<CanvasView::RedactToken> tokens;
            for (const OCRService::CanvasToken &each : scan->tokens)
                tokens.push_back({ each.rect, each.text });
            c.m_canvas->beginAutoRedact(proposals, std::move(tokens));
            c.presentAutoRedactController(proposals);
        });
}

void MainWindowController::presentAutoRedactController(const std::vector<RedactProposal> &initial)
{
    QWidget *content = m_window ? m_window->centralWidget() : nullptr;
    if (!content)
        return;
    removeAutoRedactBar();

    auto *bar = new AutoRedactController(content);
    const QPointer<MainWindowController> self(this);
    bar->onCommit = [self] {
        if (self)
            self->commitAutoRedactFlow();
    };
    // Only the canvas is told. The bar goes when autoRedactProposalsChanged finds the session
    // over.
    bar->onCancel = [self] {
        if (self)
            self->m_canvas->cancelAutoRedact();
    };
    m_autoRedactController = bar;
    bar->update(initial);
    bar->show();
    bar->raise();
    positionAutoRedactController();
    focusCanvas();
}

void MainWindowController::autoRedactProposalsChanged(const std::vector<RedactProposal> &proposals)
{
    // Asks the canvas, not the argument. Both conditions are needed: an active session whose
    // proposals have all gone keeps its bar.
    if (m_canvas->redactProposals().empty() && !m_canvas->autoRedactActive()) {
        removeAutoRedactBar();
        return;
    }
    if (m_autoRedactController)
        m_autoRedactController->update(proposals);
    positionAutoRedactController();
}

void MainWindowController::commitAutoRedactFlow()
{
    // A count of 0 shows no toast; 1 reads "1 item redacted" and 3 reads "3 items redacted".
    const int64_t added = m_canvas->commitAutoRedact();
    if (added >= 1)
        m_toastPresenter->show(
            counted(added, QStringLiteral("item")) + QStringLiteral(" redacted"), true);
}

void MainWindowController::removeAutoRedactBar()
{
    if (m_autoRedactController) {
        // Its own button handlers may be running: it goes once they return.
        m_autoRedactController->hide();
        m_autoRedactController->deleteLater();
    }
    m_autoRedactController = nullptr;
    // Runs after the pointer is cleared, so the badge is placed with no bar recorded, and also
    // when there was no bar to remove.
    positionHintBadge();
}

// Advancing the counter also covers results already queued for delivery, since they are compared
// with it only when they run.
void MainWindowController::dismissOCROverlays()
{
    // Recognition still running belongs to the note going away.
    ++m_recognitionNote;
    dismissGrabPreview();
    if (m_canvas->isAutoRedacting())
        m_canvas->cancelAutoRedact();
    // Removes the bar whether or not a session was active; a second removal is harmless because
    // the pointer is then null.
    removeAutoRedactBar();
}
