/*
 * Opens a frameless top-level window on one screen and keeps a single child widget stretched over
 * it. The child gets the window's rect() when it is installed and again on each resize.
 */
#include "Quillet/Capture/ScreenOverlayWindow.h"

#include "Quillet/Platform/SessionCapabilities.h"

#include <QScreen>

namespace {

Qt::WindowFlags overlayFlags()
{
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::NoDropShadowWindowHint;
    // Wayland has no windows outside the compositor's management; it places ours full screen.
    if (SessionCapabilities::current().kind != SessionKind::wayland)
        flags |= Qt::X11BypassWindowManagerHint;
    return flags;
}

} // namespace

ScreenOverlayWindow::ScreenOverlayWindow(QScreen *screen)
    : QWidget(nullptr, overlayFlags())
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
}

void ScreenOverlayWindow::setContentView(QWidget *view)
{
    if (m_contentView == view)
        return;
    if (m_contentView) {
        // deleteLater() leaves the old view alive until control returns to the event loop, so it
        // is hidden now to keep it from showing beside its replacement.
        m_contentView->hide();
        m_contentView->deleteLater();
    }
    m_contentView = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
}

quint32 ScreenOverlayWindow::windowNumber()
{
    // winId() creates the native window if there is none yet, so a number is available before the
    // first show.
    return quint32(winId());
}

void ScreenOverlayWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_contentView)
        m_contentView->setGeometry(rect());
}
