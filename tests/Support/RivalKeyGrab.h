#pragma once

#include <cstdint>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// Another X client, with a connection of its own, that takes key grabs on the root window: what a
// desktop whose own shortcut holds a chord looks like to the application.
class RivalKeyGrab
{
public:
    RivalKeyGrab();
    ~RivalKeyGrab();
    RivalKeyGrab(const RivalKeyGrab &) = delete;
    RivalKeyGrab &operator=(const RivalKeyGrab &) = delete;

    bool isConnected() const;
    // Grabs the key that types keysym with exactly the X modifier bits given (ShiftMask 1,
    // LockMask 2, ControlMask 4, Mod1 8, Mod2 16, ...); false when the server refuses.
    bool grab(uint32_t keysym, uint16_t modifiers);
    // Whether nobody else holds the combination: grabs it and lets it go again.
    bool isFree(uint32_t keysym, uint16_t modifiers);
    void releaseAll();

private:
    void sync();

    xcb_connection_t *m_connection = nullptr;
    xcb_key_symbols_t *m_symbols = nullptr;
    uint32_t m_root = 0;
};
