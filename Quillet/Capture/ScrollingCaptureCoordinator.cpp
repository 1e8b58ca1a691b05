#include "Quillet/Capture/ScrollingCaptureCoordinator.h"

#include "Quillet/Capture/CaptureDisplays.h"
#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Capture/KeyMonitor.h"
#include "Quillet/Capture/ScrollControllerPanel.h"
#include "Quillet/Capture/ScrollFrameRing.h"
#include "Quillet/Capture/ScrollFrameView.h"
#include "Quillet/Capture/ScrollOverlayWindow.h"
#include "Quillet/Platform/X11Windows.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

Q_LOGGING_CATEGORY(lcScrollCapture, "scroll-capture")

namespace {

// The platform's text for a rectangle: {{x, y}, {w, h}}.
QString rectText(const QRectF &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

void flushX()
{
    if (xcb_connection_t *connection = X11Windows::qtConnection())
        xcb_flush(connection);
}

} // namespace

ScrollingCaptureCoordinator::ScrollingCaptureCoordinator(QObject *parent)
    : QObject(parent)
    , m_stitcher(std::make_unique<ScrollStitcher>(kMaxHeightPixels))
    , m_frameGrabber(&CaptureService::captureRegionFrame)
{ }

ScrollingCaptureCoordinator::~ScrollingCaptureCoordinator()
{
    // Nothing stays on screen; the owner is going away, so the completion is not called into it.
    m_completion = nullptr;
    finish(std::nullopt);
}

void ScrollingCaptureCoordinator::setFrameGrabber(FrameGrabber grabber)
{
    m_frameGrabber
        = grabber ? std::move(grabber) : FrameGrabber(&CaptureService::captureRegionFrame);
}

void ScrollingCaptureCoordinator::begin(Completion completion)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (isActive() || screens.isEmpty()) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    const QPoint pointer = QCursor::pos();
    QScreen *screen = QGuiApplication::primaryScreen();
    for (QScreen *candidate : screens) {
        if (candidate->geometry().contains(pointer)) {
            screen = candidate;
            break;
        }
    }
    if (!screen) {
        if (completion)
            completion(std::nullopt);
        return;
    }

    ++m_generation;
    m_completion = std::move(completion);
    m_stitcher = std::make_unique<ScrollStitcher>(kMaxHeightPixels);
    m_capturing = false;
    m_grabBusy = false;
    m_backingScale = screen->devicePixelRatio();

    const QPixmap frozen = screen->grabWindow(0);
    QPointer<ScrollingCaptureCoordinator> self(this);
    auto *window = new ScrollOverlayWindow(screen);
    auto *view = new ScrollFrameView;
    view->setFrozenScreen(frozen);
    window->setContentView(view);
    window->show();
    window->raise();
    // The screenshot tool leaves the frame out of its grabs, so they show only what is beneath.
    X11Windows::setExcludedFromCapture(window->windowHandle(), true);
    window->activateWindow();
    view->setFocus();
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    m_crosshairPushed = true;
    m_overlayWindow = window;
    m_frameView = view;
    // Only the keyboard: the panel's buttons take their own clicks. Without the grab the frame
    // still works with the mouse and the panel.
    if (!m_grab.acquire(view, OverlayInputGrab::Devices::keyboardOnly))
        qCWarning(lcScrollCapture, "scroll capture: keyboard grab failed");

    auto *panel = new ScrollControllerPanel;
    panel->onStart = [self] {
        if (self)
            self->startCapturing();
    };
    panel->onDone = [self] {
        if (self)
            self->finishWithStitched();
    };
    panel->onCancel = [self] {
        if (self)
            self->finish(std::nullopt);
    };
    panel->showReady();
    panel->setStartEnabled(false);
    const QRect display = screen->geometry();
    panel->move(display.x() + display.width() - panel->width() - 28, display.y() + 90);
    panel->show();
    panel->raise();
    m_controller = panel;
    view->onFrameChanged = [self](bool hasFrame) {
        if (self && self->m_controller)
            self->m_controller->setStartEnabled(hasFrame);
    };

    auto *monitor = new KeyMonitor([self](QKeyEvent *key) {
        if (!self)
            return false;
        switch (key->key()) {
        case Qt::Key_Escape:
            self->finish(std::nullopt);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!self->m_capturing && self->m_frameView && self->m_frameView->hasFrame()) {
                self->startCapturing();
                return true;
            }
            return false;
        default:
            return false;
        }
    });
    QCoreApplication::instance()->installEventFilter(monitor);
    m_escMonitor.reset(monitor);

    watchDisplays();
}

void ScrollingCaptureCoordinator::watchDisplays()
{
    m_screenObserver
        += CaptureDisplays::watchDisplayChanges(this, [this] { finish(std::nullopt); });
}

void ScrollingCaptureCoordinator::startCapturing()
{
    if (m_capturing || !m_frameView || !m_frameView->hasFrame() || !m_overlayWindow)
        return;
    m_capturing = true;
    if (m_crosshairPushed) {
        QGuiApplication::restoreOverrideCursor();
        m_crosshairPushed = false;
    }
    m_frameView->enterCapturingMode();
    m_grab.release();

    const QRectF qtRect
        = m_frameView->frameRect().translated(m_frameView->mapToGlobal(QPointF(0, 0)));
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRectF globalRect
        = CaptureDisplays::globalFromQt(qtRect, primary ? primary->geometry() : QRect());
    qCInfo(lcScrollCapture, "scroll capture start rect=%s", qPrintable(rectText(globalRect)));

    // Nothing we draw may lie over the grabbed rectangle: a compositor's picture of the screen can
    // still show a window reshaped or hidden just before a grab, and the screenshot tool cannot
    // find override-redirect windows under a window manager to hide them. So the full-screen
    // overlay goes, the border and readout stay as windows around the rectangle, and the panel
    // moves off it. Clicks and wheel turns go to the application beneath.
    QScreen *screen = m_overlayWindow->screen();
    const bool hadFocus = m_overlayWindow->isActiveWindow();
    m_ring = std::make_unique<ScrollFrameRing>(
        screen, qtRect.toAlignedRect(), m_frameView->readoutText());
    if (QWindow *window = m_overlayWindow->windowHandle())
        window->setFlag(Qt::WindowTransparentForInput, true);
    m_overlayWindow->hide();
    m_ring->show();
    if (hadFocus)
        m_ring->takeFocus();
    if (m_controller) {
        m_controller->showCapturing();
        m_controller->keepClearOf(m_ring->outerRect(), screen ? screen->geometry() : QRect());
        m_controller->raise();
    }
    flushX();

    auto *timer = new QTimer(this);
    timer->setInterval(kGrabIntervalMs);
    QPointer<ScrollingCaptureCoordinator> self(this);
    connect(timer, &QTimer::timeout, this, [self, globalRect] {
        // A tick while a grab runs is skipped, not queued.
        if (!self || self->m_grabBusy || !self->m_capturing)
            return;
        self->m_grabBusy = true;
        self->grabTick(globalRect);
    });
    timer->start();
    m_timer = timer;
}

void ScrollingCaptureCoordinator::grabTick(const QRectF &globalRect)
{
    const quint64 generation = m_generation;
    // The watcher goes with the coordinator, so a grab that returns after it is gone reaches
    // nothing.
    auto *watcher = new QFutureWatcher<std::optional<QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const std::optional<QImage> frame
            = watcher->future().resultCount() > 0 ? watcher->result() : std::nullopt;
        // A grab that outlived its capture belongs to nothing any more.
        if (generation != m_generation)
            return;
        if (frame) {
            m_stitcher->addFrame(*frame);
            if (m_controller)
                m_controller->updateCapturing(
                    m_stitcher->frameCount(), m_stitcher->stitched(), m_stitcher->reachedCap());
        }
        m_grabBusy = false;
    });
    watcher->setFuture(m_frameGrabber(globalRect));
}

void ScrollingCaptureCoordinator::finishWithStitched()
{
    m_capturing = false;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    std::optional<QImage> stitched = m_stitcher->stitched();
    if (!stitched || stitched->isNull()) {
        finish(std::nullopt);
        return;
    }
    // The only holder of this view of the rows: marking its scale copies nothing.
    QImage image = std::move(*stitched);
    image.setDevicePixelRatio(m_backingScale);
    finish(ScreenshotImage { image, m_backingScale, std::nullopt });
}

void ScrollingCaptureCoordinator::finish(std::optional<ScreenshotImage> result)
{
    ++m_generation;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    if (m_crosshairPushed) {
        QGuiApplication::restoreOverrideCursor();
        m_crosshairPushed = false;
    }
    if (m_escMonitor) {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(m_escMonitor.get());
        // It may be the caller, inside its own event filter.
        m_escMonitor.release()->deleteLater();
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_screenObserver))
        disconnect(connection);
    m_screenObserver.clear();
    m_capturing = false;
    m_grab.release();
    m_ring.reset();
    if (m_controller) {
        m_controller->hide();
        m_controller->deleteLater();
        m_controller = nullptr;
    }
    if (m_overlayWindow) {
        m_overlayWindow->hide();
        m_overlayWindow->setContentView(nullptr);
        m_overlayWindow->deleteLater();
        m_overlayWindow = nullptr;
    }
    m_frameView = nullptr;
    flushX();
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(std::move(result));
}
