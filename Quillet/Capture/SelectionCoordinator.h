#pragma once

#include "Quillet/Capture/OverlayInputGrab.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class RegionSelectorWindow;
class RegionOverlayView;

// The application's own region selector: every display is covered by a dimmed overlay on which
// the user drags a rectangle. Esc, a click, a drag under 4 × 4 points or a change of the displays
// ends it with nothing. One instance serves every selection; everything but the teardown check
// runs on the main thread.
class SelectionCoordinator : public QObject
{
    Q_OBJECT

public:
    struct SelectionResult
    {
        // Global points: origin at the primary display's lower-left corner, y up.
        QRectF globalRect;
        // The display on which the drag began.
        QPointer<QScreen> screen;
        // What the overlays showed inside the rectangle, cut from the frozen screens at the scale
        // of the display where the drag began (its device pixel ratio); null when no frozen
        // screen lies under the rectangle.
        QImage framed;
    };
    // One display's frozen picture and where it lies in Qt's global coordinates (y down).
    struct FrozenScreen
    {
        QRect geometry;
        QImage picture;
    };
    using Completion = std::function<void(std::optional<SelectionResult>)>;

    explicit SelectionCoordinator(QObject *parent = nullptr);
    ~SelectionCoordinator() override;

    // Starts a selection. The completion runs exactly once on the main thread, after the overlays
    // were taken down: with the result, or with nothing when cancelled or refused. A selection
    // already running is not disturbed; the new caller gets nothing at once. On Wayland the
    // overlays show once the screenshot tool has frozen every output; a failed grab ends the
    // selection with nothing.
    // On X11 the screens are frozen once this application's windows that were just hidden (the
    // editor) have left the screen: the window manager has taken their frames down and a
    // compositing manager has drawn the screen without them.
    void begin(Completion completion);
    // Ends a running selection with nothing; does nothing otherwise.
    void cancel();
    // True once the overlays of the last selection have left the screen; false, with an error
    // logged, when they are still listed after the timeout (seconds).
    QFuture<bool> verifyOverlaysGone(double timeout);

    bool isSelecting() const { return !m_finished; }
    const std::vector<quint32> &overlayWindowNumbers() const { return m_overlayWindowNumbers; }
    QList<RegionSelectorWindow *> windows() const;

    // The rectangle (global points) cut from the frozen screens at the given scale: a plain copy
    // of the pixels when one screen at that scale holds it all; parts outside every screen stay
    // black. Null when no screen lies under it or the rectangle is empty.
    static QImage cutFrozen(const QList<FrozenScreen> &frozen, const QRect &primaryGeometry,
        const QRectF &globalRect, double scale);

private:
    void finish(std::optional<SelectionResult> result);
    void teardown();
    void broadcastSelection(const QRectF &rect);
    void watchDisplays();
    void freezeThenShow();
    void freezeWhenOffScreen(const std::vector<quint32> &leaving);
    void freezeAndShow();
    void showOverlays(const QList<QScreen *> &screens, const QList<QPixmap> &frozen);
    QImage framedPixels(const QRectF &globalRect, QScreen *on) const;

    QList<QPointer<RegionSelectorWindow>> m_windows;
    Completion m_completion;
    QList<QMetaObject::Connection> m_screenObserver;
    std::unique_ptr<QObject> m_escMonitor;
    bool m_finished = true;
    std::vector<quint32> m_overlayWindowNumbers;
    // The pictures the overlays of the running selection show; the note is cut from them.
    QList<FrozenScreen> m_frozen;
    QRect m_primaryGeometry;
    bool m_cursorPushed = false;
    // Tells the grabs of a selection that has ended from those of the one running.
    quint64 m_run = 0;
    OverlayInputGrab m_grab;
};
