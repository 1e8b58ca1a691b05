/*
 * Takes the note out of the editor as a file or onto the clipboard and tells the user about it.
 * Both ways read the picture, layers and padding from the canvas and the margin colour from the
 * preferences at the moment of the call, and do nothing without a screenshot. A save reports
 * through a passing window title; a copy uses a toast, a glow over the stage and, if enabled, a
 * sound. Sounds are loaded when first played, and the resulting ID is kept for later plays.
 */
#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/CopyGlowView.h"
#include "Quillet/App/FileSaver.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/App/ToastPresenter.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Export/ClipboardWriter.h"
#include "Quillet/Platform/BundleResources.h"
#include "Quillet/Platform/SoundPlayer.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QTimer>

void MainWindowController::saveToFile()
{
    const std::optional<ScreenshotImage> &screenshot = m_canvas->screenshot();
    if (!screenshot)
        return;
    const std::optional<QString> path = FileSaver::saveFlattened(*screenshot, m_canvas->layers(),
        m_currentFilename, m_currentFormat, m_currentJpgQuality, m_canvas->canvasPadding(),
        UserPreferences::loadMarginColor(), m_window.get());
    if (path)
        flashTitle(
            QStringLiteral("Saved to ") + QFileInfo(*path).fileName() + QStringLiteral(" ✓"));
}

void MainWindowController::copyToClipboard()
{
    const std::optional<ScreenshotImage> &screenshot = m_canvas->screenshot();
    if (!screenshot)
        return;
    // A transparent margin stays transparent in PNG.
    const bool copied = ClipboardWriter::copyFlattened(*screenshot, m_canvas->layers(),
        m_canvas->canvasPadding(), UserPreferences::loadMarginColor());
    if (!copied) {
        m_toastPresenter->show(QStringLiteral("Copy failed"), false);
        return;
    }
    // Counted only once the copy has succeeded; the toast's label is made from the count returned
    // here.
    const qint64 count = UserPreferences::incrementCopyCount();
    pulseCopyGlow();
    m_toastPresenter->show(ToastPresenter::formattedCopyLabel(count), true);
    if (UserPreferences::copySoundEnabled())
        playCopySound();
}

void MainWindowController::flashTitle(const QString &message)
{
    // A flash during a flash keeps the title from before the first, so the title always returns.
    if (!m_titleRestoreTimer) {
        m_titleRestoreTimer = new QTimer(this);
        m_titleRestoreTimer->setSingleShot(true);
        m_titleRestoreTimer->setInterval(kTitleFlashMilliseconds);
        connect(m_titleRestoreTimer, &QTimer::timeout, this, [this] {
            if (m_window)
                m_window->setWindowTitle(m_titleBeforeFlash);
        });
    }
    if (!m_titleRestoreTimer->isActive())
        m_titleBeforeFlash = m_window ? m_window->windowTitle() : QStringLiteral("Quillét");
    if (m_window)
        m_window->setWindowTitle(QStringLiteral("Quillét — ") + message);
    // Starting a running timer again gives the newest message its full time. This comes after the
    // isActive test above, which has to see whether an earlier flash was still showing.
    m_titleRestoreTimer->start();
}

void MainWindowController::pulseCopyGlow()
{
    if (!m_copyGlow)
        return;
    // Placed anew for each pulse, since the stage may have moved or changed size since the last
    // one.
    m_copyGlow->setGeometry(stageFrame());
    m_copyGlow->pulse(QuilletStyle::accent());
}

// Returns 0 both when the file is not in the bundle and when the player cannot load it; playSound
// takes 0 as the sign to use the system alert.
uint32_t MainWindowController::loadBundledSound(const QString &named)
{
    const QString path = BundleResources::path(u"sounds", named, u"wav");
    if (path.isEmpty()) {
        qCWarning(lcMain).noquote()
            << QStringLiteral("loadBundledSound: %1.wav not found in bundle").arg(named);
        return 0;
    }
    const uint32_t id = SoundPlayer::shared().load(path);
    if (id == 0)
        qCWarning(lcMain).noquote()
            << QStringLiteral("loadBundledSound: %1.wav is not a playable sound").arg(named);
    return id;
}

void MainWindowController::playCaptureSound()
{
    playSound(false);
}

void MainWindowController::playCopySound()
{
    playSound(true);
}

void MainWindowController::playSound(bool copy)
{
    // The work is queued, so the caller finishes before a sound is loaded or played. The guarded
    // pointer is tested again when the call is delivered.
    const QPointer<MainWindowController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, copy] {
            if (!self)
                return;
            if (copy)
                qCDebug(lcMain).noquote()
                    << QStringLiteral("playCopySound: copySoundEnabled=%1")
                           .arg(UserPreferences::copySoundEnabled() ? QStringLiteral("true")
                                                                    : QStringLiteral("false"));
            // References to the members of the chosen sound, so the load below is remembered
            // separately for copy and capture.
            bool &attempted
                = copy ? self->m_copySoundIDLoadAttempted : self->m_captureSoundIDLoadAttempted;
            uint32_t &id = copy ? self->m_copySoundID : self->m_captureSoundID;
            if (!attempted) {
                // Set whatever the load brings, so a missing file is looked for once and later
                // plays go straight to the alert.
                attempted = true;
                id = loadBundledSound(
                    copy ? QStringLiteral("ClickFast") : QStringLiteral("SingleClick"));
            }
            if (id != 0) {
                SoundPlayer::shared().play(id);
                return;
            }
            qCWarning(lcMain).noquote()
                << (copy ? QStringLiteral("playCopySound") : QStringLiteral("playCaptureSound"))
                    + QStringLiteral(
                        ": no loaded sound ID — falling back to the system alert sound");
            SoundPlayer::playAlert();
        },
        Qt::QueuedConnection);
}
