/*
 * Decides what to offer from one fact, the session kind, which comes from Qt's platform name or
 * from a test's override. Nothing is cached: each call to current() builds a fresh value.
 */
#include "Quillet/Platform/SessionCapabilities.h"

#include <QGuiApplication>

namespace {

// While set, this takes precedence over the real platform in current(); passing nullopt to the
// setter clears it.
std::optional<SessionKind> g_testingKind;

} // namespace

SessionKind sessionKindFromPlatformName(QStringView platformName)
{
    return platformName.startsWith(u"wayland") ? SessionKind::wayland : SessionKind::x11;
}

SessionCapabilities SessionCapabilities::forSession(SessionKind kind)
{
    // The member defaults grant everything, so X11 needs no branch and Wayland only takes away.
    SessionCapabilities capabilities;
    capabilities.kind = kind;
    if (kind == SessionKind::wayland) {
        capabilities.scrollingCapture = { false,
            QStringLiteral("Not available on Wayland: scrolling capture needs a frame placed on "
                           "the screen.") };
        // The binding grabs the key through X11; Wayland offers global keys only through the
        // GlobalShortcuts portal, which Debian's desktop backends do not provide.
        capabilities.globalShortcut = { false,
            QStringLiteral("Not available on Wayland: a global hotkey needs the desktop's "
                           "GlobalShortcuts portal.") };
        capabilities.windowOpacity = false;
    }
    return capabilities;
}

SessionCapabilities SessionCapabilities::current()
{
    if (g_testingKind)
        return forSession(*g_testingKind);
    // With no application object yet the name is empty, which counts as X11.
    return forSession(sessionKindFromPlatformName(QGuiApplication::platformName()));
}

void SessionCapabilities::setCurrentForTesting(std::optional<SessionKind> kind)
{
    g_testingKind = kind;
}
