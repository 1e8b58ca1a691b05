#include "Quillet/Capture/ScrollFrameRing.h"

#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Capture/OverlayDrawing.h"
#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/X11Windows.h"

#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kReadoutGap = 6;

// Qt drops the keys of a window that is transparent for input, so the one that keeps the focus is
// not; it is a band 2 points high.
Qt::WindowFlags pieceFlags(bool takesKeys)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::NoDropShadowWindowHint;
    if (!takesKeys)
        flags |= Qt::WindowTransparentForInput;
    if (SessionCapabilities::current().kind != SessionKind::wayland)
        flags |= Qt::X11BypassWindowManagerHint;
    return flags;
}

// One opaque piece: a band of the border, or the readout badge.
class RingPiece : public QWidget
{
public:
    RingPiece(QScreen *screen, const QRect &geometry, bool takesKeys, QString text = {})
        : QWidget(nullptr, pieceFlags(takesKeys))
        , m_text(std::move(text))
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_ShowWithoutActivating);
        if (screen)
            setScreen(screen);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_text.isEmpty()) {
            painter.fillRect(rect(), QuilletStyle::accent());
            return;
        }
        // Opaque, as no compositor may be there to blend it: the badge on black.
        painter.fillRect(rect(), Qt::black);
        const QSizeF room(width() + 16, height() + 16);
        const QRectF badge = OverlayDrawing::badgeRect(m_text, QPointF(8, 8), room, this);
        painter.translate(-badge.topLeft());
        OverlayDrawing::drawBadge(painter, m_text, QPointF(8, 8), room);
    }

private:
    QString m_text;
};

} // namespace

ScrollFrameRing::ScrollFrameRing(QScreen *screen, const QRect &frame, const QString &readout)
    : m_frame(frame)
{
    for (const QRect &band : borderRects(frame, kBorderWidth))
        m_windows.append(new RingPiece(screen, band, m_windows.isEmpty()));
    const QSize size
        = OverlayDrawing::badgeRect(readout, QPointF(8, 8), QSizeF(10000, 10000)).size().toSize();
    const QRect display = screen ? screen->geometry() : QRect();
    if (const std::optional<QRect> place = readoutPlace(frame, size, display)) {
        m_readout = new RingPiece(screen, *place, false, readout);
        m_windows.append(m_readout);
    }
}

ScrollFrameRing::~ScrollFrameRing()
{
    // Later: a piece may be delivering the key that ends the capture.
    for (const QPointer<QWidget> &window : std::as_const(m_windows)) {
        if (!window)
            continue;
        window->hide();
        window->deleteLater();
    }
}

void ScrollFrameRing::show()
{
    for (const QPointer<QWidget> &window : std::as_const(m_windows)) {
        if (!window)
            continue;
        window->show();
        window->raise();
        // The screenshot tool needs to leave nothing out; marked all the same, like every window
        // of ours that should never be in a picture.
        X11Windows::setExcludedFromCapture(window->windowHandle(), true);
    }
}

void ScrollFrameRing::takeFocus()
{
    if (!m_windows.isEmpty() && m_windows.front())
        m_windows.front()->activateWindow();
}

QList<QWidget *> ScrollFrameRing::windows() const
{
    QList<QWidget *> windows;
    for (const QPointer<QWidget> &window : m_windows)
        if (window)
            windows.append(window);
    return windows;
}

QRect ScrollFrameRing::outerRect() const
{
    QRect outer = m_frame.adjusted(-kBorderWidth, -kBorderWidth, kBorderWidth, kBorderWidth);
    if (m_readout)
        outer |= m_readout->geometry();
    return outer;
}

QList<QRect> ScrollFrameRing::borderRects(const QRect &frame, int width)
{
    const int left = frame.x() - width;
    const int top = frame.y() - width;
    const int right = frame.x() + frame.width();
    const int bottom = frame.y() + frame.height();
    return {
        QRect(left, top, frame.width() + 2 * width, width),
        QRect(left, bottom, frame.width() + 2 * width, width),
        QRect(left, frame.y(), width, frame.height()),
        QRect(right, frame.y(), width, frame.height()),
    };
}

std::optional<QRect> ScrollFrameRing::readoutPlace(
    const QRect &frame, QSize size, const QRect &display)
{
    const QRect taken = frame.adjusted(-kBorderWidth, -kBorderWidth, kBorderWidth, kBorderWidth);
    for (int y : { taken.top() - kReadoutGap - size.height(), taken.bottom() + 1 + kReadoutGap }) {
        QRect place(QPoint(frame.x(), y), size);
        if (display.isValid()) {
            if (size.width() > display.width())
                return std::nullopt;
            // Along the frame's edge it may slide to stay on the display.
            place.moveLeft(
                std::clamp(place.x(), display.left(), display.right() + 1 - size.width()));
            if (!display.contains(place))
                continue;
        }
        if (!place.intersects(taken))
            return place;
    }
    return std::nullopt;
}
