/*
 * Covers each display with a frameless window showing its part of a frozen desktop picture, and
 * turns mouse and key input into a cropped image. The windows keep no selection state: they pass
 * global positions to the Selector, which updates its anchor or hovered window and has them
 * repainted, and painting asks it back for the lit rectangle. Input comes in points and becomes
 * device pixels for hit tests and the highlight. A release or a cancel settles the result and
 * emits finished, which ends the event loop that run waits in.
 */
#include "Selector.h"

#include "Quillet/Capture/ScreenGrabLayout.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {

constexpr double kDimAlpha = 0.55;

// Only the size is scaled; the origin stays as it is, the layout devicePoint and toLocal also
// assume. A 1920x1080 display at (1920, 0) with scale 2 covers 3840x2160 pixels from (1920, 0).
QRect deviceRect(const CaptureDisplay &display)
{
    const QSize size(int(std::lround(display.geometry.width() * display.backingScale)),
        int(std::lround(display.geometry.height() * display.backingScale)));
    return QRect(display.geometry.topLeft(), size);
}

} // namespace

// One borderless window over one display, above everything, showing its frozen pixels.
class SelectorWindow : public QRasterWindow
{
public:
    SelectorWindow(Selector *selector, const CaptureDisplay &display)
        : m_selector(selector)
        , m_display(display)
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
            | Qt::WindowStaysOnTopHint);
        setTitle(QStringLiteral("quillet-screencapture selector"));
        setGeometry(display.geometry);
        setCursor(Qt::CrossCursor);
        m_pixels = selector->frozenDesktop().copy(deviceRect(display));
        m_pixels.setDevicePixelRatio(display.backingScale);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), m_pixels);
        QRegion dim(QRect(QPoint(0, 0), size()));
        if (const auto lit = m_selector->highlightedDeviceRect()) {
            const QRectF local = toLocal(*lit);
            dim -= QRegion(local.toAlignedRect());
            painter.setPen(QPen(QColor(255, 255, 255, 220), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(local.adjusted(0, 0, -1, -1));
        }
        // The outline is drawn before this clip, inside the lit area cut out of dim, so the dark
        // layer leaves it alone.
        painter.setClipRegion(dim);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor::fromRgbF(0, 0, 0, kDimAlpha));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_selector->pressed(event->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent *event) override { m_selector->moved(event->globalPosition()); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_selector->released(event->globalPosition());
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            m_selector->cancel();
        else if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
            m_selector->toggleMode();
    }

private:
    QRectF toLocal(const QRect &device) const
    {
        // The inverse of devicePoint for this display: with origin 1920 and scale 2, device x 2120
        // gives local 100.
        const QPointF origin = m_display.geometry.topLeft();
        const double s = m_display.backingScale;
        return QRectF((device.x() - origin.x()) / s, (device.y() - origin.y()) / s,
            device.width() / s, device.height() / s);
    }

    Selector *m_selector;
    CaptureDisplay m_display;
    QImage m_pixels;
};

Selector::Selector(QImage frozenDesktop, QList<CaptureDisplay> displays, QList<QRect> windowRects,
    bool startInWindowMode)
    : m_frozen(std::move(frozenDesktop))
    , m_displays(std::move(displays))
    , m_windowRects(std::move(windowRects))
    , m_windowMode(startInWindowMode)
{ }

// Defined here because destroying m_windows needs the complete SelectorWindow, which the header
// only declares.
Selector::~Selector() = default;

std::optional<QImage> Selector::run()
{
    for (const CaptureDisplay &display : m_displays)
        m_windows.push_back(std::make_unique<SelectorWindow>(this, display));
    for (auto &window : m_windows)
        window->show();

    // The keyboard and pointer grabs succeed only once the window is mapped: keep asking.
    QTimer grabber;
    int attempts = 0;
    // The first window grabs for all, so the display list must not be empty. Its events may then
    // lie over other displays, so the handlers pass global positions. At 20 ms a try, it gives up
    // after about two seconds.
    QObject::connect(&grabber, &QTimer::timeout, this, [this, &grabber, &attempts] {
        QWindow *first = m_windows.front().get();
        first->requestActivate();
        const bool keyboard = first->setKeyboardGrabEnabled(true);
        const bool mouse = first->setMouseGrabEnabled(true);
        if ((keyboard && mouse) || ++attempts > 100)
            grabber.stop();
    });
    grabber.start(20);

    QEventLoop loop;
    connect(this, &Selector::finished, &loop, &QEventLoop::quit);
    // A finished signal sent before the loop runs would quit nothing, and exec would then wait for
    // a second one that m_done prevents.
    if (!m_done)
        loop.exec();
    for (auto &window : m_windows) {
        window->setKeyboardGrabEnabled(false);
        window->setMouseGrabEnabled(false);
        window->hide();
    }
    return m_result;
}

std::optional<QRect> Selector::highlightedDeviceRect() const
{
    if (m_windowMode) {
        if (m_hovered)
            return m_windowRects[*m_hovered];
        return std::nullopt;
    }
    if (!m_anchor)
        return std::nullopt;
    const QRectF points = QRectF(*m_anchor, m_current).normalized();
    const QPoint topLeft = devicePoint(points.topLeft());
    const QPoint bottomRight = devicePoint(points.bottomRight());
    // This constructor takes inclusive corners, hence the 1: a drag from 10 to 20 at scale 1
    // covers 10 to 19, ten pixels.
    return QRect(topLeft, bottomRight - QPoint(1, 1));
}

void Selector::pressed(QPointF globalPoint)
{
    if (m_windowMode)
        return;
    m_anchor = globalPoint;
    m_current = globalPoint;
    refresh();
}

void Selector::moved(QPointF globalPoint)
{
    if (m_windowMode) {
        const auto hovered = windowAt(devicePoint(globalPoint));
        if (hovered != m_hovered) {
            m_hovered = hovered;
            refresh();
        }
        return;
    }
    if (m_anchor) {
        m_current = globalPoint;
        refresh();
    }
}

void Selector::released(QPointF globalPoint)
{
    if (m_done)
        return;
    if (m_windowMode) {
        const auto chosen = windowAt(devicePoint(globalPoint));
        if (!chosen)
            return;
        // A window may reach past the desktop's edge; only the part within the frozen picture is
        // copied, and one wholly outside is ignored.
        const QRect area = m_windowRects[*chosen].intersected(m_frozen.rect());
        if (area.isEmpty())
            return;
        m_result = m_frozen.copy(area);
    } else {
        if (!m_anchor)
            return;
        // Whole points, as the drag is read.
        const QPointF a = *m_anchor;
        m_anchor.reset();
        // Dragging from 10.4 to 12.6 reads as 10 to 13, three points wide. A plain click gives
        // zero size, and the selector stays open for another try.
        const QRectF region = QRectF(QPointF(std::round(a.x()), std::round(a.y())),
            QPointF(std::round(globalPoint.x()), std::round(globalPoint.y())))
                                  .normalized();
        if (region.width() < 1 || region.height() < 1) {
            refresh();
            return;
        }
        m_result = regionPixels(region);
    }
    m_done = true;
    emit finished();
}

void Selector::toggleMode()
{
    m_windowMode = !m_windowMode;
    // A half-made drag is dropped, and the window under the pointer is looked up at once so that
    // it lights without a mouse move.
    m_anchor.reset();
    m_hovered.reset();
    if (m_windowMode && qGuiApp)
        m_hovered = windowAt(devicePoint(QCursor::pos()));
    refresh();
}

void Selector::cancel()
{
    if (m_done)
        return;
    m_result.reset();
    m_done = true;
    emit finished();
}

QPoint Selector::devicePoint(QPointF globalPoint) const
{
    // The first display containing the point sets origin and scale; a point outside all of them
    // uses the last one. With origin (1920, 0) and scale 2, (2020, 50) becomes (2120, 100).
    for (const CaptureDisplay &display : m_displays) {
        if (QRectF(display.geometry).contains(globalPoint) || &display == &m_displays.last()) {
            const QPointF origin = display.geometry.topLeft();
            const QPointF device = origin + (globalPoint - origin) * display.backingScale;
            return QPoint(int(std::lround(device.x())), int(std::lround(device.y())));
        }
    }
    return globalPoint.toPoint();
}

QImage Selector::regionPixels(const QRectF &globalRect) const
{
    const ScreenGrabLayout layout = ScreenGrabLayout::forRect(globalRect, m_displays);
    // compose asks for pieces in device pixels. Each starts black, so parts outside the frozen
    // picture stay black instead of undefined.
    return layout.compose([this](const QRect &device) {
        QImage part(device.size(), QImage::Format_RGB32);
        part.fill(Qt::black);
        QPainter painter(&part);
        painter.drawImage(QPoint(0, 0), m_frozen, device);
        return part;
    });
}

std::optional<int> Selector::windowAt(QPoint device) const
{
    // Searching backwards finds the uppermost window where several overlap.
    for (int i = int(m_windowRects.size()) - 1; i >= 0; --i) {
        if (m_windowRects[i].contains(device))
            return i;
    }
    return std::nullopt;
}

void Selector::refresh()
{
    for (auto &window : m_windows)
        window->update();
}
