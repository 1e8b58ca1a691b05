#pragma once

#include "Quillet/App/PillConfig.h"
#include "Quillet/Editor/EditorTool.h"
#include "Quillet/Editor/RedactProposal.h"
#include "Quillet/Editor/StampGlyph.h"
#include "Quillet/Export/ImageExporter.h"
#include "Quillet/Platform/RgbaF.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// --- For the note's life and the recognition flows ---
#include "Quillet/App/CaptureReceiver.h"
#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Export/CanvasPadding.h"
#include "Quillet/Export/MarginColor.h"
#include "Quillet/Recents/RecentEntry.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QList>

#include <functional>

class QAbstractAnimation;
class QAction;
struct ScreenshotImage;
struct MainWindowControllerLifeTesting;
namespace VisionOCR {
class Plugin;
}
// --- end ---

class AutoRedactController;
class CanvasView;
class CaptureCoordinator;
class CenteringClipView;
class CopyGlowView;
class CornerReadoutView;
class FloatingPillView;
class GrabTextPreviewPanel;
class LeftToolPaletteView;
class QLabel;
class QMainWindow;
class QScreen;
class QTimer;
class QVariantAnimation;
class QWidget;
class SaveOptionsPopover;
class SessionStore;
class ToastPresenter;
class ToolOptionsPopover;
class TopBarView;
class UndoManager;
class WatermarkView;
struct MainWindowControllerTesting;

Q_DECLARE_LOGGING_CATEGORY(lcMain)

// The one editor window: it owns the canvas and every view around it, the popovers, the toasts and
// the session store, fills the views' callbacks and decides what every action does.
//
// One class, its code split by concern: MainWindowController.cpp (construction, layout, the
// stored tool style, zoom and fitting, empty state, status and undo state),
// MainWindowControllerOutput.cpp (save, copy and their feedback), MainWindowControllerCapture.cpp
// (the capture entries, through the coordinator), MainWindowControllerDocument.cpp (the life of
// the note), MainWindowControllerOptions.cpp (the options pill and the option popovers) and
// MainWindowControllerRecognition.cpp (text recognition and auto-redaction).
class MainWindowController final : public QObject, public CaptureReceiver
{
    Q_OBJECT

public:
    using Format = ImageExporter::Format;

    static constexpr QSize kContentSize { 1100, 720 };
    static constexpr QSize kMinimumSize { 800, 620 };
    // The stand-by surface the window starts with, in points at the import scale.
    static constexpr QSizeF kStartingCanvasPoints { 1000, 600 };
    static constexpr double kStartingBackingScale = 2;
    static constexpr double kMinimumMagnification = 0.05;
    static constexpr double kMaximumMagnification = 8;
    static constexpr double kZoomStep = 1.25;
    static constexpr int kTopBarHeight = 48;
    static constexpr int kPaletteWidth = 56;
    static constexpr int kTitleFlashMilliseconds = 1800;
    static constexpr int kZoomAnimationMilliseconds = 200;
    // The user-defaults key under which the window's frame is kept ("DocumentWindow").
    static const QString &frameDefaultsKey();
    // The empty editor's texts, naming the capture key as it is bound.
    static QString welcomeText(const QString &captureKey = QStringLiteral("Ctrl+Shift+S"));
    static QString shortEmptyStateText(const QString &captureKey = QStringLiteral("Ctrl+Shift+S"));

    // The coordinator may be null (tests, and until capture is wired): the capture entries then do
    // nothing. Without a root override the session store uses the user's data folder.
    explicit MainWindowController(CaptureCoordinator *coordinator,
        std::optional<QString> sessionRootOverride = std::nullopt, QObject *parent = nullptr);
    ~MainWindowController() override;

    QMainWindow *window() const { return m_window.get(); }
    CanvasView *canvas() const { return m_canvas; }
    CaptureCoordinator *coordinator() const { return m_coordinator; }
    SessionStore *sessionStore() const { return m_sessionStore.get(); }
    UndoManager *undoManager() const { return m_undoManager; }

    // Shows the window, brings it forward and gives the keyboard to the canvas.
    void showWindow();

    // --- Output (MainWindowControllerOutput.cpp) ---

    // Saves the note through a save dialog; nothing without a picture.
    void saveToFile();
    // Puts the note on the clipboard as PNG and says so in a toast.
    void copyToClipboard();
    // "Quillét — <message>" in the title for 1.8 seconds.
    void flashTitle(const QString &message);
    // One accent pulse around the stage.
    void pulseCopyGlow();
    void playCaptureSound();
    void playCopySound();
    // A playable sound among the application's sounds; 0 when there is none.
    static uint32_t loadBundledSound(const QString &named);

    // The magnification as the zoom commands step it, within the scroll view's limits.
    static double zoomedIn(double magnification);
    static double zoomedOut(double magnification);

    // The window frame and magnification that fit a picture of `imageSize` points on a screen
    // whose usable area is `visibleFrame` (both y down, global).
    struct WindowFit
    {
        QRect frame;
        double magnification = 1;
    };
    static WindowFit windowFit(QSizeF imageSize, const QRect &visibleFrame);

private:
    friend struct MainWindowControllerTesting;

    // The kinds of capture and import that the coordinator runs.
    enum class CaptureRequest {
        region,
        window,
        fullScreen,
        timedSnap,
        scrolling,
        openImage,
        openPDF,
        blank,
        paste
    };

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Construction and layout (MainWindowController.cpp)
    void createWindow();
    void buildLayout();
    void wireCanvasCallbacks();
    void applyStoredPreferences();
    void windowDidResize();
    void layoutSubviews();
    QRect stageFrame() const;
    void positionPill(double width);
    void positionHintBadge();
    void positionCornerReadout();
    void positionAutoRedactController();
    void applyAppearance();
    void hintChanged(const std::optional<QString> &hint);

    // The scroll view's magnification: the canvas's zoom, clamped to the limits; every change
    // refreshes the readout, as observing the magnification does.
    double magnification() const;
    void setMagnification(double magnification, bool animated);
    void applyMagnification(double magnification);
    void magnificationChanged();
    void zoomToFit();
    void autoFitWindow(QSizeF imageSize);
    void updateEmptyState(bool hasCapture);
    void updateStatus();
    void refreshUndoState();

    // The frame saved under frameDefaultsKey(), when it still lands on a screen.
    void restoreFrame();
    void saveFrame();
    static std::optional<QRect> usableSavedFrame(const QString &saved);

    // Capture entries (MainWindowControllerCapture.cpp)
    void requestCapture(CaptureRequest request);

    // The note's life (MainWindowControllerDocument.cpp)
    void scheduleAutoSave();
    void attemptRecovery();
    void clearCanvasQuick();

    // The options pill and option popovers (MainWindowControllerOptions.cpp)
    void wirePillCallbacks();
    void refreshPill();
    void showToolOptions(EditorTool tool, QWidget *anchor);
    void showColorOptions(QWidget *anchor);

    // Text recognition and auto-redaction (MainWindowControllerRecognition.cpp)
    void startAutoRedact();
    void grabTextRegion(const QRectF &rect, bool straightToClipboard);
    void grabTextAll();
    void commitAutoRedactFlow();
    void autoRedactProposalsChanged(const std::vector<RedactProposal> &proposals);

    // Output helpers (MainWindowControllerOutput.cpp)
    void playSound(bool copy);

    // The window's own keys and the texts that name them (MainWindowControllerChrome.cpp)
    void installChromeShortcuts();
    void applyCaptureKey();
    SaveOptionsPopover &saveOptionsPopover();

    // Fields in the order of the design; the views are made once, by buildLayout().
    CaptureCoordinator *m_coordinator = nullptr;
    std::unique_ptr<QMainWindow> m_window;
    UndoManager *m_undoManager = nullptr;
    CanvasView *m_canvas = nullptr;
    CenteringClipView *m_scrollView = nullptr;
    QLabel *m_emptyStateLabel = nullptr;
    CornerReadoutView *m_cornerReadout = nullptr;
    LeftToolPaletteView *m_leftToolPalette = nullptr;
    TopBarView *m_topBar = nullptr;
    FloatingPillView *m_pill = nullptr;
    // Made on first use.
    std::unique_ptr<SaveOptionsPopover> m_saveOptionsPopover;
    ToastPresenter *m_toastPresenter = nullptr;
    QLabel *m_hintBadge = nullptr;
    WatermarkView *m_emptyStateWatermark = nullptr;
    double m_lastPillWidth = 0;
    QUuid m_currentSessionID = QUuid::createUuid();
    std::unique_ptr<SessionStore> m_sessionStore;
    bool m_hasRealContent = false;
    QString m_currentFilename = QStringLiteral("Screenshot");
    // The name the last queued save wrote: a rename starts no autosave of its own.
    QString m_savedFilename = m_currentFilename;
    Format m_currentFormat = Format::png;
    double m_currentJpgQuality = 0.85;
    ToolOptionsPopover *m_toolOptionsPopover = nullptr;
    QPointer<GrabTextPreviewPanel> m_grabPreviewPanel;
    QPointer<AutoRedactController> m_autoRedactController;
    uint32_t m_copySoundID = 0;
    bool m_copySoundIDLoadAttempted = false;
    uint32_t m_captureSoundID = 0;
    bool m_captureSoundIDLoadAttempted = false;

    // Platform state beside the design's fields.
    CopyGlowView *m_copyGlow = nullptr;
    QVariantAnimation *m_zoomAnimation = nullptr;
    QTimer *m_frameSaveTimer = nullptr;
    // The pending restore of the title; a new flash restarts it and keeps the first title.
    QTimer *m_titleRestoreTimer = nullptr;
    QString m_titleBeforeFlash;
    // The capture key inside the window, where the desktop-wide one does not reach (Wayland, a
    // grab another client holds).
    QAction *m_captureKeyAction = nullptr;

    // --- The note's life (MainWindowControllerDocument.cpp) ---
public:
    // The load counter: a capture takes a token before it begins, and only the newest may land.
    int issueLoadToken() override;
    bool isLoadTokenCurrent(int token) const override;
    // The window around a capture.
    void prepareForCaptureLanding() override;
    void hideForCapture() override;
    void showAfterCapture() override;
    void fadeOutForCapture(std::function<void()> completion) override;
    void fadeInAfterCapture() override;
    // "Opening picture…" and a busy pointer while an import decodes
    // (MainWindowControllerCapture.cpp).
    void showOpeningPicture(bool opening) override;
    // Lands a picture as a new note. A stale token drops it; no token takes a fresh one.
    void loadScreenshot(
        const ScreenshotImage &screenshot, std::optional<int> token, bool isCapture) override;

    // Asked before the application quits: saves the note, and when that fails with the window
    // shown asks whether to quit anyway. False when the user chose to stay.
    bool shouldTerminate();
    // Lands a shared picture as loadScreenshot() does, with the token its decode took or a new
    // one; true when it is the note now (false when the user kept the note that could not be
    // saved, or a newer load won).
    bool loadSharedImage(
        const ScreenshotImage &screenshot, std::optional<int> token = std::nullopt);

    // The save at quit: the note is saved and no longer marked open; a note that could not be
    // saved stays marked, so the next launch brings back what is on disk.
    void prepareForTermination();
    // The recents: reopening, reading and deleting entries.
    void loadFromRecent(const QUuid &id);
    QList<RecentEntry> recentCaptures() const;
    std::optional<QImage> recentThumbnail(const QUuid &id) const;
    void deleteRecent(const QUuid &id);
    // Asks, then empties the editor; the note stays in the recents.
    void discardCurrentNote();

    // "Screenshot yyyy-MM-dd HH.mm.ss" in the user's locale and time zone.
    static QString defaultFilename(const QDateTime &now = QDateTime::currentDateTime());
    // How long ago a date was, as the recovery question words it: "yesterday", "3 days ago".
    static QString relativeDateText(const QDateTime &date, const QDateTime &now);
    // The recents thumbnail of a note: flattened, fitting 200 x 200 points, never enlarged.
    static std::optional<QImage> recentThumbnailOf(const ScreenshotImage &screenshot,
        const LayerList &layers, const CanvasPadding &padding, MarginColor marginColor);

private:
    friend struct MainWindowControllerLifeTesting;
    class GrabPreviewEscMonitor;

    bool flushBeforeDocumentSwap();
    QTimer *autoSaveTimer();
    void performAutoSaveNow();
    // The note saved now and waited for; the outcome is told as an autosave's is.
    bool saveNoteNow();
    // Nothing shown that the last save did not write.
    bool noteSavedAsShown() const;
    void autoSaveFinished(bool written, const QString &failure);
    // Says once that the note could not be saved and why, keeps retrying, and says when a save
    // works again.
    void saveOutcome(bool written, const QString &failure);
    // The marker of a restore under way: left behind, it shows that the last restore crashed.
    QString restoringMarkerPath() const;
    void clearRestoringMarker();
    void clearRestoringMarkerAfterFirstPaint();
    // Puts a note on the canvas and shows it as the note in the editor.
    void installNote(const ScreenshotImage &screenshot, const LayerList &layers,
        const CanvasPadding &padding, const QString &filename);
    void emptyCanvas();
    // An animation of the window's opacity from where it is to endOpacity, not yet started.
    QVariantAnimation *makeWindowFade(double endOpacity);
    void stopWindowFade();
    // Shows the window on the display a capture took it from.
    void showWhereItWas();
    void startLandingScale();
    void prepareRecognition();

    // --- Text recognition and auto-redaction (MainWindowControllerRecognition.cpp) ---
    template <typename Result>
    void recognizeInBackground(
        std::function<Result()> work, std::function<void(MainWindowController &, Result)> done);
    VisionOCR::Plugin &recognitionPlugin() const;
    // Shows "Text recognition unavailable" when it is not.
    bool recognitionAvailable();
    void focusCanvas();
    void presentGrabPreview(const QString &text, const QRectF &near);
    QRect grabPreviewFrame(const QRectF &near, QSize panelSize) const;
    void dismissGrabPreview();
    void presentAutoRedactController(const std::vector<RedactProposal> &initial);
    void removeAutoRedactBar();
    // Closes the panel, ends the preview and drops results still on their way.
    void dismissOCROverlays();

    int m_loadGeneration = 0;
    // The token of the last load that landed.
    int m_landedGeneration = 0;
    QTimer *m_autoSaveTimer = nullptr;
    // Since the first edit that no save has taken yet; invalid when there is none.
    QElapsedTimer m_unsavedSince;
    // One autosave at a time: a save asked for while one runs is made once it has finished.
    bool m_saveInFlight = false;
    bool m_saveWanted = false;
    // Why the last save failed, while saves fail; the retry runs on this timer.
    std::optional<QString> m_saveFailure;
    QTimer *m_saveRetryTimer = nullptr;
    // The outcome of the save made when the quit was asked for; none once the note changed.
    std::optional<bool> m_quitSaveWritten;
    bool m_restoringMarked = false;
    QPointer<QAbstractAnimation> m_windowFade;
    QPointer<QWidget> m_landingScale;
    // The display the window was on when a capture took it off screen, and on Wayland the wait
    // for the full screen that takes it back there.
    QPointer<QScreen> m_screenBeforeCapture;
    QMetaObject::Connection m_leaveFullScreen;
    GrabPreviewEscMonitor *m_grabPreviewEscMonitor = nullptr;
    // The plugin recognition runs in; null is the application's own.
    VisionOCR::Plugin *m_ocrPlugin = nullptr;
    // Raised whenever the note goes; a result for an earlier value is dropped.
    quint64 m_recognitionNote = 0;

    // --- The options pill and the option popovers (MainWindowControllerOptions.cpp) ---
public:
    // What the pill's size slider edits.
    enum class PillSizeTarget { lineWidth, highlighter, brush, dim };
    struct SliderRange
    {
        double minimum = 0;
        double maximum = 0;
    };
    static SliderRange sliderRange(PillSizeTarget target);
    // What the pill shows, and where its slider's changes go.
    struct PillPresentation
    {
        PillConfig config;
        RgbaF color;
        double sizeValue = 0;
        PillSizeTarget sizeTarget = PillSizeTarget::lineWidth;
        bool toggleValue = false;
        StampGlyph stampGlyph = StampGlyph::check;
        RgbaF backgroundColor;
    };
    // For the canvas's one selected layer, else for its tool; none where the pill hides (two or
    // more layers selected, nothing to show).
    static std::optional<PillPresentation> pillPresentation(const CanvasView &canvas);

private:
    friend struct MainWindowControllerOptionsTesting;
    void applyPillSize(double value);
    void applyPillToggle(PillConfig::Toggle toggle, bool on);
    void showStampGrid(QWidget *anchor);
    // After a popover changed the canvas: the pill may show that value, the keyboard goes back.
    void popoverChangedCanvas();

    PillSizeTarget m_pillSizeTarget = PillSizeTarget::lineWidth;
};
