#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// What the desktop session lets Quillet do, for the menus and settings that offer it. An X11
// session gives everything; Wayland cannot place a click-through frame on the screen nor let a
// client grab a key for itself.
enum class SessionKind { x11, wayland };

struct SessionCapability
{
    bool available = true;
    QString reason; // why not, short enough for a tooltip or a caption; empty when available
};

struct SessionCapabilities
{
    SessionKind kind = SessionKind::x11;
    SessionCapability scrollingCapture;
    SessionCapability globalShortcut;
    // Whether a window can be made translucent as a whole; Wayland's has no such request, so
    // window fades there are instant.
    bool windowOpacity = true;

    static SessionCapabilities forSession(SessionKind kind);

    // The running application's session (Qt's platform), unless a test set another.
    static SessionCapabilities current();
    static void setCurrentForTesting(std::optional<SessionKind> kind);
};

// Qt's platform name to the session: "wayland" (and its variants such as "wayland-egl") is
// Wayland; everything else, the offscreen test platform included, behaves as X11.
SessionKind sessionKindFromPlatformName(QStringView platformName);
