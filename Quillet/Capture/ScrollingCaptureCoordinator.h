#pragma once

#include "Quillet/Capture/OverlayInputGrab.h"
#include "Quillet/Capture/ScrollStitcher.h"
#include "Quillet/Editor/ScreenshotImage.h"

#include <QFuture>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class ScrollControllerPanel;
class ScrollFrameRing;
class ScrollFrameView;
class ScrollOverlayWindow;

// A capture of content taller than the screen: on the display under the pointer the user frames
// the scrolling area, presses Start and scrolls; every 0.35 s the framed rectangle is grabbed and
// stitched, while a small panel counts the screens and previews the result. Done delivers the
// stitched picture; Cancel, Esc or a change of the displays deliver nothing. Main thread only.
class ScrollingCaptureCoordinator : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(std::optional<ScreenshotImage>)>;
    // Grabs one frame of a global rectangle (points, y up): its pixels, or nothing on failure.
    using FrameGrabber = std::function<QFuture<std::optional<QImage>>(const QRectF &)>;

    static constexpr int kMaxHeightPixels = 20000;
    static constexpr int kGrabIntervalMs = 350;

    explicit ScrollingCaptureCoordinator(QObject *parent = nullptr);
    ~ScrollingCaptureCoordinator() override;

    // The completion runs at most once on the main thread: with the stitched picture (the
    // display's backing scale, no source rectangle) or with nothing. While a capture runs, or
    // without a display, the new caller gets nothing at once.
    void begin(Completion completion);
    bool isActive() const { return m_overlayWindow != nullptr; }

    // The screenshot tool by default; tests grab their own frames.
    void setFrameGrabber(FrameGrabber grabber);

    ScrollOverlayWindow *overlayWindow() const { return m_overlayWindow; }
    ScrollFrameView *frameView() const { return m_frameView; }
    ScrollControllerPanel *controller() const { return m_controller; }
    // The border and readout while capturing, none before Start.
    const ScrollFrameRing *ring() const { return m_ring.get(); }
    const ScrollStitcher &stitcher() const { return *m_stitcher; }
    bool isCapturing() const { return m_capturing; }
    bool isGrabBusy() const { return m_grabBusy; }
    double backingScale() const { return m_backingScale; }

private:
    void startCapturing();
    void grabTick(const QRectF &globalRect);
    void finishWithStitched();
    void finish(std::optional<ScreenshotImage> result);
    void watchDisplays();

    QPointer<ScrollOverlayWindow> m_overlayWindow;
    QPointer<ScrollFrameView> m_frameView;
    QPointer<ScrollControllerPanel> m_controller;
    std::unique_ptr<ScrollFrameRing> m_ring;
    std::unique_ptr<ScrollStitcher> m_stitcher;
    QPointer<QTimer> m_timer;
    std::unique_ptr<QObject> m_escMonitor;
    QList<QMetaObject::Connection> m_screenObserver;
    bool m_capturing = false;
    bool m_crosshairPushed = false;
    double m_backingScale = 2.0;
    Completion m_completion;
    bool m_grabBusy = false;
    // Advanced at every start and end, so a grab that comes back into another capture, or after
    // this one ended, is dropped instead of being stitched into it.
    quint64 m_generation = 0;
    FrameGrabber m_frameGrabber;
    OverlayInputGrab m_grab;
};
