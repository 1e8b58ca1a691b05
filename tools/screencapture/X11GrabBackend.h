#pragma once

#include "GrabBackend.h"

#include <cstdint>

struct xcb_connection_t;

// Reads the root window's pixels over xcb. Marked windows are left out by giving their top-level
// an empty shape for the moment of the grab, so what lies beneath shows, then restoring it.
class X11GrabBackend final : public GrabBackend
{
public:
    X11GrabBackend(xcb_connection_t *connection, uint32_t root);

    QImage grab(const QRect &devicePixels, bool leaveOutMarked, QString *problem) override;
    QList<QRect> windowRects() override;

private:
    QImage grabRoot(const QRect &devicePixels, QString *problem);

    xcb_connection_t *m_connection;
    uint32_t m_root;
    QRect m_rootRect;
    bool m_shapeAvailable = false;
};
