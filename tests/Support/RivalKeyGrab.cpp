/*
 * Takes and releases passive key grabs on the root window over a separate X connection. The
 * constructor finds the root and the key symbol table; that table's pointer doubles as the sign of
 * a working connection, which the grabbing calls check first.
 */
#include "Support/RivalKeyGrab.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

RivalKeyGrab::RivalKeyGrab()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The display's default screen number tells how far to advance in the list of screens.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
}

RivalKeyGrab::~RivalKeyGrab()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    // Needed after a failed connect too, as xcb still returns an object to release.
    xcb_disconnect(m_connection);
}

bool RivalKeyGrab::isConnected() const
{
    return m_symbols != nullptr;
}

bool RivalKeyGrab::grab(uint32_t keysym, uint16_t modifiers)
{
    if (!isConnected())
        return false;
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
    if (!codes)
        return false;
    const xcb_keycode_t code = codes[0];
    std::free(codes);
    // The checked request waits for the server's verdict; a combination held by another client
    // comes back as an error.
    xcb_generic_error_t *error = xcb_request_check(m_connection,
        xcb_grab_key_checked(m_connection, false, m_root, modifiers, code, XCB_GRAB_MODE_ASYNC,
            XCB_GRAB_MODE_ASYNC));
    std::free(error);
    return error == nullptr;
}

bool RivalKeyGrab::isFree(uint32_t keysym, uint16_t modifiers)
{
    // A combination this object already holds also counts as free, and is then released.
    if (!grab(keysym, modifiers))
        return false;
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
    xcb_ungrab_key(m_connection, codes[0], m_root, modifiers);
    std::free(codes);
    sync();
    return true;
}

void RivalKeyGrab::releaseAll()
{
    if (!isConnected())
        return;
    xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
    sync();
}

void RivalKeyGrab::sync()
{
    // A round trip: the server has handled every request before its reply.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}
