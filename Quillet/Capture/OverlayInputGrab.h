#pragma once

#include <QPointer>
#include <QWidget>

// The keyboard and pointer grab a screen overlay holds on X11: an override-redirect window gets no
// focus from a window manager, so keys and clicks reach it only through a grab. Keys and pointer
// events then go to the target widget wherever the pointer is. On platforms without grabs (the
// offscreen one of the tests) acquiring succeeds with nothing held.
class OverlayInputGrab
{
public:
    OverlayInputGrab() = default;
    ~OverlayInputGrab() { release(); }
    OverlayInputGrab(const OverlayInputGrab &) = delete;
    OverlayInputGrab &operator=(const OverlayInputGrab &) = delete;

    enum class Devices { keyboardAndPointer, keyboardOnly };

    // Takes the grabs for the target's window, which must be shown; retries briefly while another
    // client holds one. False, with nothing held, when one cannot be had.
    bool acquire(QWidget *target, Devices devices = Devices::keyboardAndPointer);
    // Gives back whatever is held; safe to call at any time.
    void release();

    bool keyboardHeld() const { return m_keyboard; }
    bool pointerHeld() const { return m_pointer; }

    // Whether this platform has grabs to take at all.
    static bool platformGrabs();

private:
    QPointer<QWidget> m_target;
    bool m_keyboard = false;
    bool m_pointer = false;
};
