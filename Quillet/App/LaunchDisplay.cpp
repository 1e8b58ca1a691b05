/*
 * Finds out whether a graphical start can work, by trying the displays named in the environment.
 * unavailableReason() lists the platforms Qt would try, tests the X server or Wayland socket
 * behind each, and returns nothing at the first that can be used or else a one-line message. The
 * probes close their connection again and keep no state. The parsing, path and escaping helpers
 * can be used on their own.
 */
#include "Quillet/App/LaunchDisplay.h"

#include <QFile>
#include <QList>

#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace LaunchDisplay {

namespace {

// The server answers and has the screen the name asks for (Qt gives up on a missing one).
bool x11Answers(const QByteArray &display)
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(display.constData(), &screen);
    // xcb_connect() returns an object even on failure, so the error is asked for first and the
    // object is released either way. Screens count from 0: ":0.1" sets screen to 1 and needs at
    // least two roots.
    const bool answers = xcb_connection_has_error(connection) == 0
        && screen < xcb_setup_roots_length(xcb_get_setup(connection));
    xcb_disconnect(connection);
    return answers;
}

bool waylandAnswers(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    // An empty path means there is no socket to try. The name must be shorter than the array so
    // that a zero byte from the cleared struct still ends it.
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Accepting the connection is enough; no Wayland message is exchanged.
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

// The platform plugins Qt will try, in order: QT_QPA_PLATFORM's list, else what it picks for the
// desktop session (Wayland for a Wayland session, X11 otherwise).
QList<QByteArray> platformCandidates()
{
    QList<QByteArray> candidates;
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (!chosen.isEmpty()) {
        // "wayland-egl;xcb:option" gives "wayland-egl" and "xcb". A list set here replaces the
        // guess from the session entirely.
        for (const QByteArray &entry : chosen.split(';'))
            candidates.append(entry.split(':').first().trimmed()); // "name:options"
        return candidates;
    }
    const bool waylandSession = qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (waylandSession)
        candidates.append("wayland");
    candidates.append("xcb");
    // Better to let Qt try a compositor it may not pick than to refuse a launch that would run.
    if (!waylandSession && !qgetenv("WAYLAND_DISPLAY").isEmpty())
        candidates.append("wayland");
    return candidates;
}

} // namespace

std::optional<X11Display> parseX11(const QByteArray &display)
{
    char *host = nullptr;
    int number = 0;
    int screen = 0;
    // The empty name is caught first because xcb would read DISPLAY in its place. On success xcb
    // allocates the host, which is freed below; the screen number is dropped, so "box:10.1" gives
    // host "box" and number 10.
    if (display.isEmpty() || !xcb_parse_display(display.constData(), &host, &number, &screen))
        return std::nullopt;
    X11Display parsed { QString::fromLocal8Bit(host), number };
    std::free(host);
    if (parsed.host == QLatin1String("unix"))
        parsed.host.clear(); // "unix:0" is the local socket that ":0" also names
    return parsed;
}

QString waylandSocketPath(const QByteArray &display, const QByteArray &runtimeFolder)
{
    const QByteArray name = display.isEmpty() ? QByteArray("wayland-0") : display;
    if (name.startsWith('/'))
        return QFile::decodeName(name);
    // A relative name means nothing without the folder. With "/run/user/1000", the name
    // "wayland-1" becomes "/run/user/1000/wayland-1".
    if (runtimeFolder.isEmpty())
        return {};
    return QFile::decodeName(runtimeFolder) + QLatin1Char('/') + QFile::decodeName(name);
}

std::optional<QString> unavailableReason()
{
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QList<QByteArray> candidates = platformCandidates();
    for (const QByteArray &platform : candidates) {
        if (platform == "xcb") {
            if (!x11.isEmpty() && x11Answers(x11))
                return std::nullopt;
        } else if (platform.startsWith("wayland")) {
            // WAYLAND_SOCKET names a connection already opened by the parent process, so there is
            // no path to probe.
            if (!qgetenv("WAYLAND_SOCKET").isEmpty()
                || waylandAnswers(waylandSocketPath(wayland, qgetenv("XDG_RUNTIME_DIR"))))
                return std::nullopt;
        } else {
            return std::nullopt; // offscreen, vnc and the like need no display of ours to check
        }
    }
    if (x11.isEmpty() && wayland.isEmpty())
        return QStringLiteral("no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set");
    // Only the first candidate is reported, as the platform preferred. The list has at least one
    // entry, since splitting a non-empty string yields one and the other branch appends "xcb".
    if (candidates.first().startsWith("wayland"))
        return QStringLiteral("cannot connect to the Wayland display \"%1\"")
            .arg(printable(waylandSocketPath(wayland, qgetenv("XDG_RUNTIME_DIR"))));
    if (x11.isEmpty())
        return QStringLiteral("no X display to open: DISPLAY is not set");
    return QStringLiteral("cannot open the X display \"%1\"")
        .arg(printable(QString::fromLocal8Bit(x11)));
}

QString printable(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // Goes by UTF-16 unit, so surrogate pairs pass through unchanged. Control characters and line
    // separators become hex of at least two digits, such as \x{1b}, which keeps the message on one
    // line; doubling the backslash keeps real ones distinct from escapes.
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (code == u'\n')
            escaped += QStringLiteral("\\n");
        else if (code == u'\r')
            escaped += QStringLiteral("\\r");
        else if (code == u'\t')
            escaped += QStringLiteral("\\t");
        else if (code < 0x20 || (code >= 0x7f && code < 0xa0) || code == 0x2028 || code == 0x2029)
            escaped += QStringLiteral("\\x{%1}").arg(int(code), 2, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

} // namespace LaunchDisplay
