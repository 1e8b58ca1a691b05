#include "Quillet/Capture/SelectionCoordinator.h"

#include "Quillet/Capture/CaptureDisplays.h"
#include "Quillet/Capture/CaptureService.h"
#include "Quillet/Capture/KeyMonitor.h"
#include "Quillet/Capture/RegionOverlayView.h"
#include "Quillet/Capture/RegionSelectorWindow.h"
#include "Quillet/Capture/WindowTeardownVerifier.h"
#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/WaylandConnection.h"
#include "Quillet/Platform/X11Windows.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QScreen>

#include <wayland-client.h>
#include <xcb/xcb.h>

Q_LOGGING_CATEGORY(lcSelection, "selection")

namespace {

// How long a hidden window may take to leave the screen before the screens are frozen anyway.
constexpr double kWithdrawTimeout = 1.0;

} // namespace

SelectionCoordinator::SelectionCoordinator(QObject *parent)
    : QObject(parent)
{ }

SelectionCoordinator::~SelectionCoordinator()
{
    // Nothing of a running selection stays on screen; its owner is going away with it, so the
    // completion is not called back into it.
    if (!m_finished) {
        m_finished = true;
        m_completion = nullptr;
        teardown();
    }
}

QList<RegionSelectorWindow *> SelectionCoordinator::windows() const
{
    QList<RegionSelectorWindow *> result;
    for (const auto &window : m_windows) {
        if (window)
            result.append(window);
    }
    return result;
}

void SelectionCoordinator::begin(Completion completion)
{
    if (!m_finished) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    m_finished = false;
    ++m_run;
    m_completion = std::move(completion);
    m_overlayWindowNumbers.clear();
    m_frozen.clear();
    const QScreen *primary = QGuiApplication::primaryScreen();
    m_primaryGeometry = primary ? primary->geometry() : QRect();

    if (SessionCapabilities::current().kind == SessionKind::wayland) {
        freezeThenShow();
        return;
    }
    // The editor has just been hidden: frozen before the window manager took its frame down and
    // the compositing manager drew the screen without it, the overlay would show it and the note
    // would keep it.
    const std::vector<quint32> leaving = WindowTeardownVerifier::hiddenOwnWindows();
    if (xcb_connection_t *connection = X11Windows::qtConnection(); connection && !leaving.empty()) {
        const std::vector<quint32> shown
            = WindowTeardownVerifier::shownTopLevels(connection, leaving)
                  .value_or(std::vector<quint32>());
        if (!shown.empty() || WindowTeardownVerifier::compositorRunning(connection)) {
            freezeWhenOffScreen(shown);
            return;
        }
    }
    freezeAndShow();
}

void SelectionCoordinator::freezeWhenOffScreen(const std::vector<quint32> &leaving)
{
    // A display change while waiting ends the selection, as it does later.
    watchDisplays();
    auto *watcher = new QFutureWatcher<bool>(this);
    const quint64 run = m_run;
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        if (m_finished || run != m_run)
            return;
        const QFuture<bool> done = watcher->future();
        if (done.resultCount() == 0 || !done.result())
            qCWarning(
                lcSelection, "selection: a hidden window is still on screen — freezing anyway");
        freezeAndShow();
    });
    watcher->setFuture(WindowTeardownVerifier::waitUntilOffScreen(leaving, kWithdrawTimeout));
}

void SelectionCoordinator::freezeAndShow()
{
    // Every screen is grabbed before the first overlay covers any of them.
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QPixmap> frozen;
    for (QScreen *screen : screens)
        frozen.append(screen->grabWindow(0));
    showOverlays(screens, frozen);
}

void SelectionCoordinator::freezeThenShow()
{
    // Qt cannot read the screen on Wayland: our tool grabs every output, all of them before the
    // first overlay covers any.
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QRect primaryGeometry = m_primaryGeometry;
    QList<QPointer<QScreen>> grabbed;
    QList<QFuture<std::optional<QImage>>> grabs;
    for (QScreen *screen : screens) {
        grabbed.append(screen);
        grabs.append(CaptureService::captureRegionFrame(
            CaptureDisplays::globalFromQt(QRectF(screen->geometry()), primaryGeometry)));
    }
    // A display change while the tool runs ends the selection, as it does later.
    watchDisplays();

    // The watcher goes with the coordinator, and with it any late answer.
    using Grabs = QList<QFuture<std::optional<QImage>>>;
    auto *watcher = new QFutureWatcher<Grabs>(this);
    const quint64 run = m_run;
    connect(watcher, &QFutureWatcher<Grabs>::finished, this, [this, watcher, run, grabbed] {
        watcher->deleteLater();
        // Cancelled, or another selection, while the tool ran.
        if (m_finished || run != m_run)
            return;
        const Grabs done = watcher->result();
        QList<QScreen *> screens;
        QList<QPixmap> frozen;
        for (qsizetype i = 0; i < grabbed.size(); ++i) {
            const std::optional<QImage> picture
                = done[i].isValid() && done[i].resultCount() > 0 ? done[i].result() : std::nullopt;
            if (!grabbed[i] || !picture || picture->isNull()) {
                qCWarning(lcSelection, "selection: freezing the screens failed — cancelling");
                finish(std::nullopt);
                return;
            }
            QPixmap pixmap = QPixmap::fromImage(*picture);
            const int points = grabbed[i]->geometry().width();
            pixmap.setDevicePixelRatio(points > 0 ? double(picture->width()) / points : 1.0);
            screens.append(grabbed[i]);
            frozen.append(pixmap);
        }
        showOverlays(screens, frozen);
    });
    watcher->setFuture(QtFuture::whenAll(grabs.begin(), grabs.end()));
}

void SelectionCoordinator::showOverlays(
    const QList<QScreen *> &screens, const QList<QPixmap> &frozen)
{
    const bool wayland = SessionCapabilities::current().kind == SessionKind::wayland;
    QPointer<SelectionCoordinator> self(this);
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QScreen *screen = screens[i];
        auto *window = new RegionSelectorWindow(screen);
        auto *view = new RegionOverlayView;
        view->setFrozenScreen(frozen[i]);
        m_frozen.append({ screen->geometry(), frozen[i].toImage() });
        view->onDragChanged = [self](const QRectF &rect) {
            if (self)
                self->broadcastSelection(rect);
        };
        view->onComplete = [self](const QRectF &rect, QScreen *on) {
            if (self)
                self->finish(SelectionResult { rect, on, self->framedPixels(rect, on) });
        };
        view->onCancel = [self] {
            if (self)
                self->finish(std::nullopt);
        };
        window->setContentView(view);
        m_windows.append(window);
        if (wayland) {
            // No client places a window there: the compositor puts a full-screen one on the
            // output it names.
            window->showFullScreen();
        } else {
            window->show();
            window->raise();
        }
        view->setFocus();
        m_overlayWindowNumbers.push_back(window->windowNumber());
    }
    if (!m_windows.isEmpty()) {
        m_windows.first()->activateWindow();
        QGuiApplication::setOverrideCursor(Qt::CrossCursor);
        m_cursorPushed = true;
    }

    // Esc ends the selection whichever window the key reaches.
    auto *monitor = new KeyMonitor([self](QKeyEvent *key) {
        if (key->key() != Qt::Key_Escape)
            return false;
        if (self)
            self->finish(std::nullopt);
        return true;
    });
    QCoreApplication::instance()->installEventFilter(monitor);
    m_escMonitor.reset(monitor);

    if (m_screenObserver.isEmpty())
        watchDisplays();

    // Without the grabs an override-redirect overlay would see neither keys nor, reliably, the
    // pointer: a selection that cannot be driven ends at once.
    RegionOverlayView *first = m_windows.isEmpty()
        ? nullptr
        : qobject_cast<RegionOverlayView *>(m_windows.first()->contentView());
    if (!m_grab.acquire(first)) {
        qCWarning(lcSelection, "selection: keyboard or pointer grab failed — cancelling");
        finish(std::nullopt);
    }
}

void SelectionCoordinator::watchDisplays()
{
    auto changed = [this] {
        qCInfo(lcSelection, "selection: display configuration changed — cancelling");
        finish(std::nullopt);
    };
    m_screenObserver += CaptureDisplays::watchDisplayChanges(this, changed);
}

void SelectionCoordinator::cancel()
{
    finish(std::nullopt);
}

void SelectionCoordinator::finish(std::optional<SelectionResult> result)
{
    if (m_finished)
        return;
    m_finished = true;
    teardown();
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(std::move(result));
}

void SelectionCoordinator::teardown()
{
    if (m_escMonitor) {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(m_escMonitor.get());
        // It may be the caller, inside its own event filter.
        m_escMonitor.release()->deleteLater();
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_screenObserver))
        disconnect(connection);
    m_screenObserver.clear();
    if (m_cursorPushed) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorPushed = false;
    }
    m_grab.release();
    for (const auto &window : std::as_const(m_windows)) {
        if (!window)
            continue;
        window->hide();
        window->setContentView(nullptr);
        window->deleteLater();
    }
    m_windows.clear();
    m_frozen.clear();
    // The unmaps go to the server now, not at the next turn of the event loop.
    if (xcb_connection_t *connection = X11Windows::qtConnection())
        xcb_flush(connection);
    if (wl_display *display = WaylandConnection::qtDisplay())
        wl_display_flush(display);
}

void SelectionCoordinator::broadcastSelection(const QRectF &rect)
{
    for (const auto &window : std::as_const(m_windows)) {
        if (!window)
            continue;
        if (auto *view = qobject_cast<RegionOverlayView *>(window->contentView()))
            view->setGlobalSelection(rect);
    }
}

QImage SelectionCoordinator::framedPixels(const QRectF &globalRect, QScreen *on) const
{
    // The scale of the display where the drag began; of the first one under the rectangle when
    // that display is not known.
    std::optional<double> scale;
    for (const FrozenScreen &screen : m_frozen) {
        if (on && screen.geometry == on->geometry())
            scale = screen.picture.devicePixelRatio();
    }
    const QRectF qtRect = CaptureDisplays::qtFromGlobal(globalRect, m_primaryGeometry);
    for (const FrozenScreen &screen : m_frozen) {
        if (!scale && QRectF(screen.geometry).intersects(qtRect))
            scale = screen.picture.devicePixelRatio();
    }
    return scale ? cutFrozen(m_frozen, m_primaryGeometry, globalRect, *scale) : QImage();
}

QImage SelectionCoordinator::cutFrozen(const QList<FrozenScreen> &frozen,
    const QRect &primaryGeometry, const QRectF &globalRect, double scale)
{
    if (globalRect.isEmpty() || !(scale > 0))
        return {};
    const QRectF qtRect = CaptureDisplays::qtFromGlobal(globalRect, primaryGeometry);
    const QSize pixels(qRound(qtRect.width() * scale), qRound(qtRect.height() * scale));
    if (pixels.isEmpty())
        return {};
    bool under = false;
    for (const FrozenScreen &screen : frozen) {
        const QRectF geometry(screen.geometry);
        if (screen.picture.isNull() || !geometry.intersects(qtRect))
            continue;
        under = true;
        if (!geometry.contains(qtRect) || !qFuzzyCompare(screen.picture.devicePixelRatio(), scale))
            continue;
        // The common case, and the one the landing waits for: the pixels as they are.
        const QPointF offset = (qtRect.topLeft() - geometry.topLeft()) * scale;
        const QRect source(QPoint(qRound(offset.x()), qRound(offset.y())), pixels);
        if (QRect(QPoint(), screen.picture.size()).contains(source)) {
            QImage cut = screen.picture.copy(source);
            cut.setDevicePixelRatio(scale);
            return cut;
        }
    }
    if (!under)
        return {};
    // Across displays, or on one of another scale: each part drawn into place at this scale.
    QImage cut(pixels, QImage::Format_RGB32);
    cut.fill(Qt::black);
    cut.setDevicePixelRatio(scale);
    QPainter painter(&cut);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const FrozenScreen &screen : frozen) {
        const QRectF geometry(screen.geometry);
        const QRectF part = geometry & qtRect;
        if (screen.picture.isNull() || part.isEmpty())
            continue;
        const double own = screen.picture.devicePixelRatio();
        const QRectF source((part.topLeft() - geometry.topLeft()) * own, part.size() * own);
        painter.drawImage(part.translated(-qtRect.topLeft()), screen.picture, source);
    }
    return cut;
}

QFuture<bool> SelectionCoordinator::verifyOverlaysGone(double timeout)
{
    return WindowTeardownVerifier::waitUntilGone(m_overlayWindowNumbers, timeout)
        .then([](bool gone) {
            if (!gone)
                qCWarning(lcSelection, "selection: overlay teardown verification TIMED OUT");
            return gone;
        });
}
