#pragma once

#include "Quillet/Editor/EditorTool.h"
#include "Quillet/Editor/RedactProposal.h"
#include "Quillet/Export/ImageExporter.h"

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
class MainWindowController final : public QObject
{
    Q_OBJECT

public:
    using Format = ImageExporter::Format;

    static constexpr QSize kContentSize { 1100, 720 };
    static constexpr QSize kMinimumSize { 800, 620 };
    static constexpr QSizeF kStartingCanvasSize { 1000, 600 };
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
    static const QString &welcomeText();
    static const QString &shortEmptyStateText();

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
    void applyStageBackground();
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
    std::unique_ptr<SaveOptionsPopover> m_saveOptionsPopover;
    ToastPresenter *m_toastPresenter = nullptr;
    QLabel *m_hintBadge = nullptr;
    WatermarkView *m_emptyStateWatermark = nullptr;
    double m_lastPillWidth = 0;
    QUuid m_currentSessionID = QUuid::createUuid();
    std::unique_ptr<SessionStore> m_sessionStore;
    bool m_hasRealContent = false;
    QString m_currentFilename = QStringLiteral("Screenshot");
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
};
