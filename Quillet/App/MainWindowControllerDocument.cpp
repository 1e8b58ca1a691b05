#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/SaveOptionsPopover.h"
#include "Quillet/App/ToastPresenter.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/OCR/VisionOCR.h"
#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/SmoothScaling.h"
#include "Quillet/Recents/SessionStore.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>

// The note's life: landing pictures, autosave, recovery, recents, clearing and quitting, and the
// window's moves around a capture.

namespace {

// A save follows the last edit by 2 seconds, but steady editing cannot put it off for more than 4
// seconds after the first edit it takes, which leaves the write a second within 5.
constexpr int kAutoSaveDelayMilliseconds = 2000;
constexpr qint64 kAutoSaveCeilingMilliseconds = 4000;
// While saves fail they are tried again this often, besides after every edit.
constexpr int kSaveRetryMilliseconds = 5000;
const QString kRestoringFile = QStringLiteral("restoring.uuid");
constexpr double kSilentRecoverySeconds = 86400;
constexpr double kThumbnailSide = 200;
constexpr int kFadeOutMilliseconds = 120;
constexpr int kFadeInMilliseconds = 180;
constexpr int kLandScaleMilliseconds = 180;
constexpr double kLandScaleFrom = 0.98;

// A modal question in the window; true when the first button was chosen. Esc and closing the box
// count as the second.
bool firstButtonChosen(QWidget *parent, QMessageBox::Icon icon, const QString &message,
    const QString &informative, const QString &first, const QString &second)
{
    QMessageBox box(parent);
    box.setIcon(icon);
    box.setWindowTitle(QStringLiteral("Quillét"));
    box.setText(message);
    box.setInformativeText(informative);
    QPushButton *firstButton = box.addButton(first, QMessageBox::AcceptRole);
    QPushButton *secondButton = box.addButton(second, QMessageBox::RejectRole);
    box.setDefaultButton(firstButton);
    box.setEscapeButton(secondButton);
    box.exec();
    return box.clickedButton() == firstButton;
}

// A count of 1 with "hour" gives "1 hour ago", 3 gives "3 hours ago". The number follows the
// system locale, the words are English.
QString countedAgo(qint64 count, const char *unit)
{
    return QStringLiteral("%1 %2%3 ago")
        .arg(QLocale::system().toString(count), QString::fromLatin1(unit),
            count == 1 ? QString() : QStringLiteral("s"));
}

// The ease-out of the window's landing scale, as the system's ease-out curve.
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The first control point lies on the start and the second is level with the end, so the curve
    // flattens out and the scale slows to a stop.
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// A still of the window's content drawn scaled about its centre over the window's background,
// while the content grows from 98 % into place; the content itself cannot be scaled in place.
class LandingScaleView final : public QWidget
{
public:
    LandingScaleView(QWidget *content, QPixmap still)
        : QWidget(content)
        , m_still(std::move(still))
    {
        setObjectName(QStringLiteral("landingScale"));
        // Clicks pass through to the content beneath while the still covers it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(content->rect());
        raise();
        show();
    }

    void setScale(double scale)
    {
        m_scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Covers the live content, which would otherwise show around the edges of the smaller
        // still.
        painter.fillRect(rect(), palette().window());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = QRectF(rect()).center();
        // Moving the origin to the centre, scaling and moving back keeps the centre fixed: at 0.98
        // a still 1000 wide leaves 10 of background on the left and 10 on the right.
        painter.translate(centre);
        painter.scale(m_scale, m_scale);
        painter.translate(-centre);
        painter.drawPixmap(QPointF(0, 0), m_still);
    }

private:
    QPixmap m_still;
    double m_scale = kLandScaleFrom;
};

// Calls back once, on the turn of the event loop after the watched widget's first paint.
class FirstPaintWatcher final : public QObject
{
public:
    FirstPaintWatcher(QWidget *watched, std::function<void()> painted)
        : QObject(watched)
        , m_painted(std::move(painted))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                m_painted();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_painted;
    bool m_seen = false;
};

} // namespace

// --- The load counter and the window around a capture ---

int MainWindowController::issueLoadToken()
{
    // Only the newest token equals m_loadGeneration, so issuing one makes the loads begun earlier
    // stale.
    return ++m_loadGeneration;
}

bool MainWindowController::isLoadTokenCurrent(int token) const
{
    return token == m_loadGeneration;
}

// Makes the window transparent ahead of fadeInAfterCapture. An opacity of 0 takes that method past
// its early return, so a window that is already visible still fades in.
void MainWindowController::prepareForCaptureLanding()
{
    if (m_window && SessionCapabilities::current().windowOpacity)
        m_window->setWindowOpacity(0);
}

void MainWindowController::hideForCapture()
{
    if (!m_window)
        return;
    if (m_window->isVisible())
        m_screenBeforeCapture = m_window->screen();
    disconnect(m_leaveFullScreen);
    m_window->hide();
}

void MainWindowController::showWhereItWas()
{
    const QPointer<QScreen> screen = m_screenBeforeCapture;
    m_screenBeforeCapture = nullptr;
    disconnect(m_leaveFullScreen);
    if (m_window->isVisible() || !screen
        || SessionCapabilities::current().kind != SessionKind::wayland) {
        m_window->show();
        return;
    }
    // A hidden Wayland window is a new one when shown again, and the compositor puts a new window
    // where the focus is: on the display the capture ended on. Only a full-screen request names a
    // display, so the window asks for its own that way and leaves full screen once there.
    m_window->setScreen(screen);
    m_window->showFullScreen();
    QWindow *handle = m_window->windowHandle();
    if (!handle)
        return;
    m_leaveFullScreen
        = connect(handle, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
              if (state != Qt::WindowFullScreen)
                  return;
              disconnect(m_leaveFullScreen);
              // Once the compositor's change is acknowledged; inside it Qt would drop the request.
              QMetaObject::invokeMethod(
                  this,
                  [this] {
                      if (m_window)
                          m_window->showNormal();
                  },
                  Qt::QueuedConnection);
          });
}

void MainWindowController::showAfterCapture()
{
    if (!m_window)
        return;
    showWhereItWas();
    m_window->raise();
    m_window->activateWindow();
}

void MainWindowController::fadeOutForCapture(std::function<void()> completion)
{
    if (!m_window || !m_window->isVisible()) {
        if (m_window)
            m_window->hide();
        if (completion)
            completion();
        return;
    }
    stopWindowFade();
    m_screenBeforeCapture = m_window->screen();
    disconnect(m_leaveFullScreen);
    QVariantAnimation *fade = makeWindowFade(0.0);
    fade->setDuration(kFadeOutMilliseconds);
    m_windowFade = fade;
    const QPointer<MainWindowController> self(this);
    connect(fade, &QAbstractAnimation::finished, this, [self, completion = std::move(completion)] {
        if (!self)
            return;
        if (self->m_window) {
            self->m_window->hide();
            self->m_window->setWindowOpacity(1.0);
        }
        if (completion)
            completion();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainWindowController::fadeInAfterCapture()
{
    if (!m_window)
        return;
    if (m_window->windowOpacity() >= 1.0 && m_window->isVisible()) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    stopWindowFade();
    showWhereItWas();
    m_window->raise();
    m_window->activateWindow();
    startLandingScale();

    QVariantAnimation *fade = makeWindowFade(1.0);
    fade->setDuration(kFadeInMilliseconds);
    m_windowFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QVariantAnimation *MainWindowController::makeWindowFade(double endOpacity)
{
    // Where windows have no opacity the fade keeps only its time, so what follows it comes as
    // late as it does elsewhere.
    QVariantAnimation *fade = SessionCapabilities::current().windowOpacity
        ? new QPropertyAnimation(m_window.get(), "windowOpacity", this)
        : new QVariantAnimation(this);
    // Reads the opacity as it stands now, so a running fade has to be stopped beforehand, as
    // fadeOutForCapture and fadeInAfterCapture do.
    fade->setStartValue(m_window->windowOpacity());
    fade->setEndValue(endOpacity);
    return fade;
}

// Jumping to the total duration sets the end value and stops the animation, which emits finished.
// A fade-out's handler therefore hides the window and calls its completion before this returns.
void MainWindowController::stopWindowFade()
{
    // A fade-out overtaken by another move of the window still owes its completion.
    if (m_windowFade)
        m_windowFade->setCurrentTime(m_windowFade->totalDuration());
}

void MainWindowController::startLandingScale()
{
    QWidget *content = m_window ? m_window->centralWidget() : nullptr;
    if (!content || content->size().isEmpty())
        return;
    // The old overlay goes before the new still is taken, because grab also draws child widgets
    // and would put it into the picture.
    delete m_landingScale;
    auto *scaled = new LandingScaleView(content, content->grab());
    const QPointer<LandingScaleView> view = scaled;
    m_landingScale = scaled;
    // The animation is a child of the overlay, and the overlay is the context of the connection
    // and the timer below, so deleting it early ends all three.
    auto *scale = new QVariantAnimation(view);
    scale->setDuration(kLandScaleMilliseconds);
    scale->setStartValue(kLandScaleFrom);
    scale->setEndValue(1.0);
    scale->setEasingCurve(easeOut());
    connect(scale, &QVariantAnimation::valueChanged, view,
        [view](const QVariant &value) { view->setScale(value.toDouble()); });
    scale->start(QAbstractAnimation::DeleteWhenStopped);
    // The content shows itself again 0.2 seconds later, as the scale's own end would leave it.
    QTimer::singleShot(kLandScaleMilliseconds + 20, view, [view] { view->deleteLater(); });
}

// --- Landing and swapping notes ---

void MainWindowController::loadScreenshot(
    const ScreenshotImage &screenshot, std::optional<int> token, bool isCapture)
{
    const int load = token ? *token : issueLoadToken();
    if (!isLoadTokenCurrent(load)) {
        qCInfo(
            lcMain, "loadScreenshot: dropped stale load (token %d < %d)", load, m_loadGeneration);
        return;
    }
    if (!flushBeforeDocumentSwap())
        return;
    // The question above runs an event loop in which a newer load may have begun; it wins.
    if (!isLoadTokenCurrent(load)) {
        qCInfo(
            lcMain, "loadScreenshot: dropped stale load (token %d < %d)", load, m_loadGeneration);
        return;
    }
    dismissOCROverlays();
    m_landedGeneration = load;
    m_currentSessionID = QUuid::createUuid();
    installNote(screenshot, {}, CanvasPadding {}, defaultFilename());
    autoFitWindow(screenshot.pointSize());
    if (isCapture && UserPreferences::captureSoundEnabled())
        playCaptureSound();
    m_sessionStore->markActive(m_currentSessionID);
    performAutoSaveNow();
    showWindow();
    prepareRecognition();
}

bool MainWindowController::loadSharedImage(
    const ScreenshotImage &screenshot, std::optional<int> token)
{
    const int load = token ? *token : issueLoadToken();
    loadScreenshot(screenshot, load, false);
    return m_landedGeneration == load;
}

void MainWindowController::installNote(const ScreenshotImage &screenshot, const LayerList &layers,
    const CanvasPadding &padding, const QString &filename)
{
    m_canvas->setScreenshot(screenshot);
    // Also drops the previous note's undo steps, which would otherwise edit this one.
    m_canvas->replaceLayers(layers);
    m_canvas->setCanvasPadding(padding);
    m_canvas->update();
    m_currentFilename = filename;
    // Read from the disk or saved at once by the caller.
    m_savedFilename = filename;
    m_unsavedSince.invalidate();
    if (m_saveOptionsPopover)
        m_saveOptionsPopover->updateFilename(filename);
    m_hasRealContent = true;
    m_quitSaveWritten.reset();
    updateEmptyState(true);
    updateStatus();
    refreshUndoState();
}

bool MainWindowController::flushBeforeDocumentSwap()
{
    autoSaveTimer()->stop();
    if (!m_hasRealContent || !m_canvas->screenshot())
        return true;
    // Already on disk as shown: the new note does not wait for the writer.
    if (noteSavedAsShown())
        return true;
    if (saveNoteNow())
        return true;
    qCWarning(lcMain, "flushBeforeDocumentSwap FAILED for %s",
        qUtf8Printable(m_currentSessionID.toString(QUuid::WithoutBraces).toUpper()));
    return firstButtonChosen(m_window.get(), QMessageBox::Warning,
        QStringLiteral("Couldn't save the current capture"),
        QStringLiteral("Replacing it now will lose everything you've added. Continue anyway?"),
        QStringLiteral("Continue Anyway"), QStringLiteral("Cancel"));
}

// --- Autosave ---

QTimer *MainWindowController::autoSaveTimer()
{
    // Created on first use, so callers that only want to stop the timer get a valid one too.
    if (!m_autoSaveTimer) {
        m_autoSaveTimer = new QTimer(this);
        m_autoSaveTimer->setSingleShot(true);
        // Never early: a coarse timer may fire a twentieth of its interval before time.
        m_autoSaveTimer->setTimerType(Qt::PreciseTimer);
        m_autoSaveTimer->setInterval(kAutoSaveDelayMilliseconds);
        // The timer goes with the controller, so it never fires into a controller that is gone.
        connect(m_autoSaveTimer, &QTimer::timeout, this, &MainWindowController::performAutoSaveNow);
    }
    return m_autoSaveTimer;
}

void MainWindowController::scheduleAutoSave()
{
    // Restarting pushes the save back, so a burst of edits saves once, after the last; but never
    // beyond the ceiling counted from the first edit not yet saved.
    m_quitSaveWritten.reset();
    if (!m_unsavedSince.isValid())
        m_unsavedSince.start();
    const qint64 untilCeiling = kAutoSaveCeilingMilliseconds - m_unsavedSince.elapsed();
    autoSaveTimer()->start(int(std::clamp<qint64>(untilCeiling, 0, kAutoSaveDelayMilliseconds)));
}

void MainWindowController::performAutoSaveNow()
{
    if (!m_hasRealContent || !m_canvas->screenshot())
        return;
    // A big note's save takes a while; saves asked for meanwhile become one, made when it ends.
    if (m_saveInFlight) {
        m_saveWanted = true;
        return;
    }
    autoSaveTimer()->stop();
    m_unsavedSince.invalidate();
    m_saveWanted = false;
    m_saveInFlight = true;
    m_savedFilename = m_currentFilename;
    const QPointer<MainWindowController> self(this);
    m_sessionStore->save(m_currentSessionID, m_currentFilename, *m_canvas->screenshot(),
        m_canvas->layers(),
        // The writer draws the thumbnail: flattening here would hold up the window.
        SessionStore::DrawnThumbnail { kThumbnailSide, UserPreferences::loadMarginColor() },
        m_canvas->canvasPadding(), [self](bool written, const QString &failure) {
            if (self)
                self->autoSaveFinished(written, failure);
        });
}

void MainWindowController::autoSaveFinished(bool written, const QString &failure)
{
    m_saveInFlight = false;
    saveOutcome(written, failure);
    if (m_saveWanted) {
        m_saveWanted = false;
        performAutoSaveNow();
    }
}

bool MainWindowController::saveNoteNow()
{
    // Waits for a save still running too, and covers what it would have saved after it.
    m_saveWanted = false;
    m_unsavedSince.invalidate();
    m_savedFilename = m_currentFilename;
    const bool written = m_sessionStore->saveSync(m_currentSessionID, m_currentFilename,
        *m_canvas->screenshot(), m_canvas->layers(),
        SessionStore::DrawnThumbnail { kThumbnailSide, UserPreferences::loadMarginColor() },
        m_canvas->canvasPadding());
    saveOutcome(written, written ? QString() : m_sessionStore->lastSaveFailure());
    return written;
}

bool MainWindowController::noteSavedAsShown() const
{
    // Every edit restarts the autosave clock and the name is saved with the note; a save still
    // running, or one that failed, may not hold what is shown.
    return !m_unsavedSince.isValid() && !m_saveWanted && !m_saveInFlight && !m_saveFailure
        && m_currentFilename == m_savedFilename;
}

void MainWindowController::saveOutcome(bool written, const QString &failure)
{
    if (written) {
        if (!m_saveFailure)
            return;
        m_saveFailure.reset();
        if (m_saveRetryTimer)
            m_saveRetryTimer->stop();
        qCInfo(lcMain, "autosave: the note is saved again");
        m_toastPresenter->show(QStringLiteral("Note saved again"), true);
        return;
    }
    const QString why = failure.isEmpty() ? QStringLiteral("unknown error") : failure;
    qCWarning(lcMain, "autosave: the note could not be saved: %s", qUtf8Printable(why));
    // What the failed save held is still unsaved: the next edit saves at once.
    if (!m_unsavedSince.isValid())
        m_unsavedSince.start();
    if (!m_saveRetryTimer) {
        m_saveRetryTimer = new QTimer(this);
        m_saveRetryTimer->setInterval(kSaveRetryMilliseconds);
        connect(
            m_saveRetryTimer, &QTimer::timeout, this, &MainWindowController::performAutoSaveNow);
    }
    if (!m_saveRetryTimer->isActive())
        m_saveRetryTimer->start();
    // Said once; the retries say nothing until one works.
    if (m_saveFailure)
        return;
    m_saveFailure = why;
    m_toastPresenter->show(QStringLiteral("Couldn't save this note: ") + why, false);
}

std::optional<QImage> MainWindowController::recentThumbnailOf(const ScreenshotImage &screenshot,
    const LayerList &layers, const CanvasPadding &padding, MarginColor marginColor)
{
    const std::optional<QImage> flat = Flattener::flatten(screenshot, layers, padding, marginColor);
    if (!flat)
        return std::nullopt;
    const QSizeF size = flat->deviceIndependentSize();
    if (!(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;
    // Fits into 200 x 200 points and is never enlarged; kept at the picture's pixel density.
    const double s
        = std::min({ kThumbnailSide / size.width(), kThumbnailSide / size.height(), 1.0 });
    const double ratio = flat->devicePixelRatio();
    const QSize pixels(std::max(1, int(std::lround(size.width() * s * ratio))),
        std::max(1, int(std::lround(size.height() * s * ratio))));
    QImage thumbnail = pixels == flat->size() ? *flat : SmoothScaling::scaled(*flat, pixels);
    thumbnail.setDevicePixelRatio(ratio);
    return thumbnail;
}

// --- Recovery and the recents ---

void MainWindowController::attemptRecovery()
{
    // Another instance of this user edits the active note: its markers are left to it.
    if (!m_sessionStore->ownsActiveMarker()) {
        qCInfo(lcMain, "attemptRecovery: the active note belongs to another running instance");
        return;
    }
    const std::optional<SessionStore::RecoverableSession> recoverable
        = m_sessionStore->recoverableActiveSession();
    // A marker naming this note means the last launch died restoring it: it is offered, never
    // restored silently again, so a note that crashes cannot crash every start.
    QFile restoring(restoringMarkerPath());
    const bool crashedRestoring = recoverable && restoring.open(QIODevice::ReadOnly)
        && QUuid::fromString(QString::fromLatin1(restoring.read(64)).trimmed()) == recoverable->id;
    restoring.close();
    if (!recoverable) {
        QFile::remove(restoringMarkerPath());
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const double age = double(recoverable->savedAt.msecsTo(now)) / 1000;
    const bool silent = age <= kSilentRecoverySeconds && !crashedRestoring;
    if (!silent) {
        const QString informative = crashedRestoring
            ? QStringLiteral("Quillét quit unexpectedly while it was opening the session from ")
                + relativeDateText(recoverable->savedAt, now)
                + QStringLiteral(". It stays in the recents. Try to open it again?")
            : QStringLiteral("Quillét has an unfinished session from ")
                + relativeDateText(recoverable->savedAt, now) + QStringLiteral(". Recover it now?");
        const bool recover = firstButtonChosen(m_window.get(), QMessageBox::Warning,
            QStringLiteral("Recover unsaved session?"), informative, QStringLiteral("Recover"),
            QStringLiteral("Discard"));
        if (!recover) {
            m_sessionStore->unmarkActive();
            QFile::remove(restoringMarkerPath());
            return;
        }
    }
    // Written before the note is read and drawn; removed once the canvas has painted it, or when
    // the editor ends normally.
    QSaveFile marker(restoringMarkerPath());
    if (marker.open(QIODevice::WriteOnly)) {
        marker.write(recoverable->id.toString(QUuid::WithoutBraces).toUpper().toLatin1());
        m_restoringMarked = marker.commit();
    }
    qCInfo(lcMain, "attemptRecovery: restoring %s",
        qUtf8Printable(recoverable->id.toString(QUuid::WithoutBraces).toUpper()));
    const std::optional<SessionStore::LoadedSession> loaded
        = m_sessionStore->loadSession(recoverable->id);
    if (!loaded) {
        m_sessionStore->unmarkActive();
        clearRestoringMarker();
        return;
    }
    m_currentSessionID = recoverable->id;
    installNote(loaded->screenshot, loaded->layers, loaded->padding, loaded->filename);
    m_sessionStore->markActive(recoverable->id);
    if (m_restoringMarked)
        clearRestoringMarkerAfterFirstPaint();
    if (silent)
        flashTitle(QStringLiteral("Recovered last session ✓"));
}

QString MainWindowController::restoringMarkerPath() const
{
    return m_sessionStore->root() + QLatin1Char('/') + kRestoringFile;
}

void MainWindowController::clearRestoringMarker()
{
    if (!m_restoringMarked)
        return;
    m_restoringMarked = false;
    QFile::remove(restoringMarkerPath());
}

void MainWindowController::clearRestoringMarkerAfterFirstPaint()
{
    // Once a paint of the canvas has returned, on the next turn of the event loop.
    auto *watcher = new FirstPaintWatcher(m_canvas, [self = QPointer<MainWindowController>(this)] {
        if (self)
            self->clearRestoringMarker();
    });
    Q_UNUSED(watcher);
}

QString MainWindowController::relativeDateText(const QDateTime &date, const QDateTime &now)
{
    // Units are tried from the largest down, and whole-number division drops the rest: 5400
    // seconds give "1 hour ago", 45 days "last month" and 70 days "2 months ago". Days are spans
    // of 24 hours, not calendar days, so 23 hours never read as "yesterday".
    const qint64 seconds = date.secsTo(now);
    if (seconds < 0)
        return QStringLiteral("now");
    const qint64 days = seconds / 86400;
    if (days >= 365)
        return days < 730 ? QStringLiteral("last year") : countedAgo(days / 365, "year");
    if (days >= 30)
        return days < 60 ? QStringLiteral("last month") : countedAgo(days / 30, "month");
    if (days >= 7)
        return days < 14 ? QStringLiteral("last week") : countedAgo(days / 7, "week");
    if (days >= 1)
        return days == 1 ? QStringLiteral("yesterday") : countedAgo(days, "day");
    if (seconds >= 3600)
        return countedAgo(seconds / 3600, "hour");
    if (seconds >= 60)
        return countedAgo(seconds / 60, "minute");
    return seconds == 0 ? QStringLiteral("now") : countedAgo(seconds, "second");
}

void MainWindowController::loadFromRecent(const QUuid &id)
{
    // The note on the canvas is newer than any copy on disk: reading it back would undo the edits
    // since its last save.
    if (m_hasRealContent && m_canvas->screenshot() && id == m_currentSessionID) {
        showWindow();
        return;
    }
    const std::optional<SessionStore::LoadedSession> loaded = m_sessionStore->loadSession(id);
    if (!loaded) {
        qCWarning(lcMain, "loadFromRecent: failed to load %s",
            qUtf8Printable(id.toString(QUuid::WithoutBraces).toUpper()));
        return;
    }
    const int load = issueLoadToken();
    if (!flushBeforeDocumentSwap() || !isLoadTokenCurrent(load))
        return;
    dismissOCROverlays();
    m_currentSessionID = id;
    installNote(loaded->screenshot, loaded->layers, loaded->padding, loaded->filename);
    m_sessionStore->markActive(id);
    showWindow();
    prepareRecognition();
}

QList<RecentEntry> MainWindowController::recentCaptures() const
{
    return m_sessionStore->recents();
}

std::optional<QImage> MainWindowController::recentThumbnail(const QUuid &id) const
{
    return m_sessionStore->thumbnail(id);
}

void MainWindowController::deleteRecent(const QUuid &id)
{
    m_sessionStore->deleteSession(id);
    // The note on the canvas stays open; only the mark goes, so that recovery is not pointed at a
    // deleted session.
    if (id == m_currentSessionID)
        m_sessionStore->unmarkActive();
}

// --- Ending a note ---

void MainWindowController::discardCurrentNote()
{
    if (!m_hasRealContent)
        return;
    if (!firstButtonChosen(m_window.get(), QMessageBox::Warning,
            QStringLiteral("Discard current note?"),
            QStringLiteral("The screenshot and everything you added will be removed."),
            QStringLiteral("Discard"), QStringLiteral("Cancel")))
        return;
    dismissOCROverlays();
    // This clears m_hasRealContent, so an autosave still pending finds nothing to write when its
    // timer fires.
    emptyCanvas();
    m_sessionStore->unmarkActive();
    updateEmptyState(false);
    updateStatus();
    refreshUndoState();
    showWindow();
}

void MainWindowController::clearCanvasQuick()
{
    if (!m_hasRealContent || !m_canvas->screenshot())
        return;
    autoSaveTimer()->stop();
    if (!noteSavedAsShown())
        saveNoteNow();
    m_sessionStore->unmarkActive();
    dismissOCROverlays();
    emptyCanvas();
    updateEmptyState(false);
    updateStatus();
    refreshUndoState();
}

// Changes only the canvas and the flag. Session ID, filename and padding keep their old values
// until the next note is installed, and the callers refresh the empty state, status and undo state
// themselves.
void MainWindowController::emptyCanvas()
{
    m_canvas->setScreenshot(std::nullopt);
    m_canvas->replaceLayers({});
    m_hasRealContent = false;
}

bool MainWindowController::shouldTerminate()
{
    autoSaveTimer()->stop();
    if (!m_hasRealContent || !m_canvas->screenshot())
        return true;
    m_quitSaveWritten = noteSavedAsShown() || saveNoteNow();
    if (*m_quitSaveWritten || !m_window || !m_window->isVisible())
        return true;
    const QString why = m_saveFailure.value_or(QStringLiteral("unknown error"));
    qCWarning(lcMain, "shouldTerminate: the note could not be saved; asking before quitting");
    const bool quit = firstButtonChosen(m_window.get(), QMessageBox::Warning,
        QStringLiteral("Couldn't save the current note"),
        QStringLiteral("Quitting now will lose the changes since it was last saved (") + why
            + QStringLiteral("). Quit anyway?"),
        QStringLiteral("Quit Anyway"), QStringLiteral("Cancel"));
    if (!quit)
        m_quitSaveWritten.reset();
    return quit;
}

void MainWindowController::prepareForTermination()
{
    autoSaveTimer()->stop();
    bool written = true;
    if (m_hasRealContent && m_canvas->screenshot())
        written = m_quitSaveWritten ? *m_quitSaveWritten : noteSavedAsShown() || saveNoteNow();
    if (written) {
        m_sessionStore->unmarkActive();
    } else {
        qCWarning(lcMain,
            "prepareForTermination: the note could not be saved; it stays marked "
            "for the next launch");
    }
    clearRestoringMarker();
}

// --- The window ---

void MainWindowController::showWindow()
{
    qCInfo(lcMain) << "MainWindowController.showWindow called";
    if (!m_window)
        return;
    showWhereItWas();
    m_window->raise();
    m_window->activateWindow();
    layoutSubviews();
    m_canvas->setFocus(Qt::ActiveWindowFocusReason);
}

QString MainWindowController::defaultFilename(const QDateTime &now)
{
    // Periods separate the parts of the time, as colons are not allowed in file names on every
    // system: 14:03:09 becomes "14.03.09".
    return QStringLiteral("Screenshot ")
        + QLocale::system().toString(now, QStringLiteral("yyyy-MM-dd HH.mm.ss"));
}

void MainWindowController::prepareRecognition()
{
    // Loading the engine and its model takes a while; doing it once a note is there, rather than
    // at launch, spares the first recognition the wait without slowing the start.
    recognitionPlugin().prepareInBackground();
}
