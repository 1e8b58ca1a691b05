#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

struct xcb_connection_t;

// Looking at the X server from a connection of the test's own, as another client would: what is on
// screen, and grabs that another client holds.
namespace XServerTesting {

// The root window's pixels in that rectangle, read over a separate connection; null on failure.
QImage grabRoot(const QRect &rect);

bool isOverrideRedirect(uint32_t window);
bool isViewable(uint32_t window);

// The root window's background, through xsetroot.
bool setRootColor(const QString &color);

// Another client holding the keyboard grab for as long as this lives.
class ForeignKeyboardGrab
{
public:
    ForeignKeyboardGrab();
    ~ForeignKeyboardGrab();
    ForeignKeyboardGrab(const ForeignKeyboardGrab &) = delete;
    ForeignKeyboardGrab &operator=(const ForeignKeyboardGrab &) = delete;

    bool held() const { return m_held; }

private:
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_window = 0;
    bool m_held = false;
};

} // namespace XServerTesting
