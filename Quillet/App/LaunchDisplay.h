#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The display a launch is for, as the window system's client libraries read the environment.
namespace LaunchDisplay {

// The X display named by `display` as the client library resolves it: the host ("" for this
// machine's local socket, which "unix" and a "unix/" protocol also name) and the display number;
// the screen is dropped, since every screen of one server is one desktop. Nothing for a name the
// library cannot parse.
struct X11Display
{
    QString host;
    int number = 0;
};
std::optional<X11Display> parseX11(const QByteArray &display);

// The absolute path of the Wayland compositor's socket named by `display` (WAYLAND_DISPLAY, whose
// default is "wayland-0"): a relative name lives in `runtimeFolder`, as libwayland looks it up.
QString waylandSocketPath(const QByteArray &display, const QByteArray &runtimeFolder);

// Why this process cannot open the display its platform plugin would use, or nothing when it can
// (or when the platform is not a window system's, such as "offscreen"). Asked before the
// QApplication exists, whose constructor would abort instead.
std::optional<QString> unavailableReason();

// The text with its control characters written as escapes ("\n", "\x{1b}") and backslashes doubled,
// so that a value from outside stays on its one log line.
QString printable(const QString &text);

} // namespace LaunchDisplay
