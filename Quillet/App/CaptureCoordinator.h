#pragma once

#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Capture/SelectionCoordinator.h"
#include "Quillet/Capture/TimedSnapStateMachine.h"
#include "Quillet/Editor/ScreenshotImage.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CaptureReceiver;
class CountdownPanel;
class GlobalShortcut;
class QMimeData;
class QScreen;
class QTimer;
class ScrollingCaptureCoordinator;

// The one front end through which pictures enter the editor: region, full-screen, window, timed
// and scrolling captures, and the imports (image file, PDF page, blank picture, clipboard). A
// capture is refused while another is in flight; each gets an operation id and a load token, moves
// the editor window out of the way and back, and ends with one log line
// "capture op=<id> kind=<kind> outcome=<outcome> duration=<seconds>". A failure of the
// application's own overlay falls back once to the screenshot tool's selector. Main thread only.
class CaptureCoordinator : public QObject
{
    Q_OBJECT

public:
    // One capture operation, from its start to its end line.
    struct CaptureOp
    {
        int id = 0;
        QElapsedTimer started;
        QString kind;
    };

    struct Alert
    {
        enum class Style { informational, warning };
        Style style = Style::warning;
        QString message;
        QString informativeText;
    };

    using ScrollingCompletion = std::function<void(std::optional<ScreenshotImage>)>;

    // Everything the coordinator reaches beyond itself and the window: the screenshot tool, the
    // overlays, the display list and the modal dialogs. The real ones unless a test replaces them.
    struct Services
    {
        std::function<QFuture<CaptureOutcome>()> captureRegionViaSystem;
        std::function<QFuture<CaptureOutcome>()> captureFullScreenViaSystem;
        std::function<QFuture<CaptureOutcome>()> captureWindowViaSystem;
        std::function<QFuture<CaptureOutcome>(int delay)> captureTimedSnapViaSystem;
        std::function<QFuture<CaptureOutcome>(const QRectF &globalRect, QScreen *on)>
            captureRegionAt;

        std::function<void(SelectionCoordinator::Completion)> beginSelection;
        std::function<void()> cancelSelection;
        std::function<QFuture<bool>(double timeout)> verifyOverlaysGone;
        std::function<QFuture<bool>(const std::vector<quint32> &windowNumbers, double timeout)>
            waitUntilGone;
        // Frames of the attached displays in global points.
        std::function<QList<QRectF>()> displayFrames;

        std::function<void(ScrollingCompletion)> beginScrolling;
        std::function<bool()> isScrollingActive;

        // Modal: returns when the alert is closed.
        std::function<void(const Alert &)> showAlert;
        std::function<std::optional<QString>()> showImageOpenPanel;
        std::function<std::optional<QString>()> showPDFOpenPanel;
        // The backing scale of the display the editor window is on, which imports take.
        std::function<double()> importBackingScale;
    };

    static constexpr int kFullScreenDelayMs = 250;
    static constexpr int kWindowDelayMs = 150;
    static constexpr int kScrollingDelayMs = 200;
    static constexpr double kOverlayTeardownTimeout = 1.0;
    static constexpr double kCountdownTeardownTimeout = 1.0;
    static constexpr double kBlankWidth = 1200;
    static constexpr double kBlankHeight = 800;

    // Registers the region shortcut (it fires captureRegion() on key release).
    explicit CaptureCoordinator(QObject *parent = nullptr);
    ~CaptureCoordinator() override;

    // The editor window. Held weakly when it is a QObject: once it is destroyed the coordinator
    // works as without one.
    void attachMainWindow(CaptureReceiver *receiver);

    void captureRegion();
    void captureFullScreen();
    void captureWindow();
    void captureTimedSnap();
    void captureScrolling();
    void openImageFromDisk();
    void openPDFFromDisk();
    void openBlankCanvas();
    void pasteFromClipboard();

    // The delay a timed snap waits: the preference limited to 1…60 seconds.
    static int timedSnapDelay();

    bool isCaptureInFlight() const { return m_captureInFlight; }
    TimedSnapStateMachine::State timedSnapState() const { return m_timedMachine.state(); }
    // The countdown of a timed snap on the own overlay, while it counts.
    CountdownPanel *countdownPanel() const { return m_countdownPanel.get(); }
    int lastOperationID() const { return m_nextOperationID; }

    Services &services() { return m_services; }
    SelectionCoordinator &selection() { return *m_selection; }
    ScrollingCaptureCoordinator &scrollCapture() { return *m_scrollCapture; }
    // Ctrl+Shift+S unless rebound; the settings window's recorder edits it.
    GlobalShortcut *regionShortcut() const;

private:
    CaptureReceiver *mainWindow() const;
    int issueLoadToken();

    CaptureOp beginOp(const QString &kind);
    void endOp(const CaptureOp &op, const QString &outcome);

    void completeOverlayCapture(
        std::optional<SelectionCoordinator::SelectionResult> result, CaptureOp op, int token);
    void grabSelectedRegion(SelectionCoordinator::SelectionResult result, CaptureOp op, int token);
    void landFramedRegion(SelectionCoordinator::SelectionResult result, CaptureOp op, int token);
    void fallBackToSystemSelector(CaptureOp op, int token, const QString &reason);
    void captureRegionViaSystemPath(CaptureOp op, int token, bool hideWindowFirst);
    void deliver(const ScreenshotImage &screenshot, const CaptureOp &op, int token);
    void captureWithSystemTool(
        const QString &kind, int delayMs, std::function<QFuture<CaptureOutcome>()> capture);
    void showError(const QString &title, const QString &text);
    void load(const ScreenshotImage &screenshot);
    // An import decoded off the window thread: it takes a load token when it starts, so that a
    // newer load (another import, a capture, a reopened note) wins over it, and the window is told
    // while any runs. finishImport() ends one and answers whether its token is still current.
    int beginImport();
    bool isImportCurrent(int token) const;
    bool finishImport(int token);
    // The clipboard's picture types from the index on, then its first file, each decoded in turn.
    void pasteFrom(QStringList types, qsizetype index, QString file, int token);
    void pasteFile(const QString &file, int token);
    void showNoImageOnClipboard();
    double importBackingScale() const;

    // Timed snap (CaptureCoordinatorTimed.cpp)
    void timedSnapViaSystem(int delay, CaptureOp op, int token);
    void timedSelectionCompleted(std::optional<SelectionCoordinator::SelectionResult> result,
        int delay, CaptureOp op, int token);
    void fireTimedSnap(SelectionCoordinator::SelectionResult result, CaptureOp op, int token);
    void grabTimedRegion(SelectionCoordinator::SelectionResult result, CaptureOp op, int token);
    void cancelTimedSnap();
    void tearDownCountdownUI();

    void installStandardServices();

    QPointer<QObject> m_mainWindowObject;
    CaptureReceiver *m_mainWindow = nullptr;
    bool m_mainWindowIsObject = false;
    std::unique_ptr<SelectionCoordinator> m_selection;
    std::unique_ptr<ScrollingCaptureCoordinator> m_scrollCapture;
    TimedSnapStateMachine m_timedMachine;
    bool m_captureInFlight = false;
    int m_nextOperationID = 0;
    int m_importsRunning = 0;
    std::unique_ptr<CountdownPanel> m_countdownPanel;
    QPointer<QTimer> m_countdownTask;
    std::unique_ptr<QObject> m_countdownEscMonitor;
    QList<QMetaObject::Connection> m_countdownScreenObserver;
    QPointer<GlobalShortcut> m_regionShortcut;
    Services m_services;
};
