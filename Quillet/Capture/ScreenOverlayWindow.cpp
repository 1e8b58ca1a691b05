#include "Quillet/Capture/ScreenOverlayWindow.h"

#include <QScreen>

ScreenOverlayWindow::ScreenOverlayWindow(QScreen *screen)
    : QWidget(nullptr,
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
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
    return quint32(winId());
}

void ScreenOverlayWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_contentView)
        m_contentView->setGeometry(rect());
}
