#include "Quillet/Capture/OverlayInputGrab.h"

#include "Quillet/Platform/X11Windows.h"

#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>

namespace {

// A grab is refused while another client holds one, such as the key grab of the shortcut that
// started us until its key comes up; a short wait covers that.
constexpr int kAttempts = 10;
constexpr int kAttemptIntervalMs = 20;

void flush()
{
    if (xcb_connection_t *connection = X11Windows::qtConnection())
        xcb_flush(connection);
}

} // namespace

bool OverlayInputGrab::platformGrabs()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool OverlayInputGrab::acquire(QWidget *target, Devices devices)
{
    release();
    if (!target)
        return false;
    m_target = target;
    if (!platformGrabs())
        return true;
    QWindow *window = target->window()->windowHandle();
    if (!window)
        return false;
    const bool wantPointer = devices == Devices::keyboardAndPointer;
    auto done = [&] { return m_keyboard && (m_pointer || !wantPointer); };
    for (int attempt = 0; attempt < kAttempts && !done(); ++attempt) {
        if (attempt > 0)
            QThread::msleep(kAttemptIntervalMs);
        if (!m_keyboard)
            m_keyboard = window->setKeyboardGrabEnabled(true);
        if (wantPointer && !m_pointer)
            m_pointer = window->setMouseGrabEnabled(true);
    }
    if (!done()) {
        release();
        return false;
    }
    // Route the grabbed input to the target inside Qt as well, whichever window it lands on.
    target->grabKeyboard();
    if (wantPointer)
        target->grabMouse();
    return true;
}

void OverlayInputGrab::release()
{
    if (m_target) {
        if (QWidget::keyboardGrabber() == m_target)
            m_target->releaseKeyboard();
        if (QWidget::mouseGrabber() == m_target)
            m_target->releaseMouse();
        if (QWindow *window = m_target->window()->windowHandle()) {
            if (m_keyboard)
                window->setKeyboardGrabEnabled(false);
            if (m_pointer)
                window->setMouseGrabEnabled(false);
        }
    }
    if (m_keyboard || m_pointer)
        flush();
    m_keyboard = false;
    m_pointer = false;
    m_target = nullptr;
}
