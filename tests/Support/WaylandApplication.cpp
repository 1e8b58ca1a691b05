/*
 * Drives an application on a sway session from outside, through command-line tools for windows,
 * input, the clipboard and D-Bus. Those tools are run by output, one process per call, in the
 * session's environment. WaylandApplication launches the program in a user's environment linked to
 * the compositor's socket, and finds its windows by process and title. TrayHost runs waybar for as
 * long as the object lives, and learns from the D-Bus watcher when the tray is up.
 */
#include "Support/WaylandApplication.h"

#include "Support/WaylandTesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace WaylandTesting {

namespace {

// Waits at most 10 seconds. ok becomes true only if the program finished, did not crash and
// returned 0; one that cannot be started counts as failed too. Whatever was printed is returned in
// either case, so a caller that cares has to look at ok.
QByteArray output(const QString &program, const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(sessionEnvironment());
    process.start(program, arguments);
    const bool finished = process.waitForFinished(10000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

QRect rectOf(const QJsonObject &object)
{
    return QRect(object.value(QStringLiteral("x")).toInt(),
        object.value(QStringLiteral("y")).toInt(), object.value(QStringLiteral("width")).toInt(),
        object.value(QStringLiteral("height")).toInt());
}

// Walks the tree depth first. A node with a positive pid is recorded as a window, and its children
// are visited either way. floating passes down, so a tiled child within a floating container
// counts as floating too.
void collect(const QJsonObject &node, bool floating, QList<SwayWindow> &windows)
{
    if (const qint64 pid = node.value(QStringLiteral("pid")).toInteger(); pid > 0) {
        SwayWindow window;
        window.pid = pid;
        window.appId = node.value(QStringLiteral("app_id")).toString();
        window.name = node.value(QStringLiteral("name")).toString();
        window.rect = rectOf(node.value(QStringLiteral("rect")).toObject());
        window.visible = node.value(QStringLiteral("visible")).toBool();
        window.focused = node.value(QStringLiteral("focused")).toBool();
        window.floating = floating;
        windows.append(window);
    }
    for (const QJsonValue child : node.value(QStringLiteral("nodes")).toArray())
        collect(child.toObject(), floating, windows);
    for (const QJsonValue child : node.value(QStringLiteral("floating_nodes")).toArray())
        collect(child.toObject(), true, windows);
}

bool pointer(const QPoint &from, const QPoint &to)
{
    const QRect layout = outputLayout();
    // An empty layout means that no active output was reported, so there is nowhere to point.
    if (layout.isEmpty())
        return false;
    // The helper gets the layout's size and positions relative to its top-left corner. With the
    // corner at (100, 0), the point (150, 20) is sent as (50, 20).
    const QPoint a = from - layout.topLeft(), b = to - layout.topLeft();
    bool ok = false;
    output(QStringLiteral(QUILLET_BUILD_DIR "/tests/quillet_wayland_pointer"),
        { QStringLiteral("drag"), QString::number(layout.width()), QString::number(layout.height()),
            QString::number(a.x()), QString::number(a.y()), QString::number(b.x()),
            QString::number(b.y()) },
        &ok);
    return ok;
}

} // namespace

QList<SwayWindow> swayWindows()
{
    QList<SwayWindow> windows;
    const QByteArray tree
        = output(QStringLiteral("swaymsg"), { QStringLiteral("-t"), QStringLiteral("get_tree") });
    // If swaymsg prints no valid JSON, the object is empty and so is the list.
    collect(QJsonDocument::fromJson(tree).object(), false, windows);
    return windows;
}

QRect outputLayout()
{
    QRect layout;
    const QByteArray outputs = output(
        QStringLiteral("swaymsg"), { QStringLiteral("-t"), QStringLiteral("get_outputs") });
    for (const QJsonValue value : QJsonDocument::fromJson(outputs).array()) {
        const QJsonObject object = value.toObject();
        // Uniting with a null rectangle gives the other one, so the first active output sets the
        // layout. Outputs of 1280 x 720 at (0, 0) and (1280, 0) give 2560 x 720.
        if (object.value(QStringLiteral("active")).toBool())
            layout |= rectOf(object.value(QStringLiteral("rect")).toObject());
    }
    return layout;
}

bool click(const QPoint &point)
{
    return pointer(point, point);
}

bool drag(const QPoint &from, const QPoint &to)
{
    return pointer(from, to);
}

bool type(const QStringList &arguments)
{
    bool ok = false;
    // wtype carries out its arguments in order, so the sleep of 300 milliseconds has to come
    // before the caller's.
    output(QStringLiteral("wtype"),
        QStringList { QStringLiteral("-s"), QStringLiteral("300") } + arguments, &ok);
    return ok;
}

QByteArray pasted(const QString &type)
{
    bool ok = false;
    const QByteArray bytes = output(QStringLiteral("wl-paste"),
        { QStringLiteral("--no-newline"), QStringLiteral("-t"), type }, &ok);
    // Bytes printed before a failure are dropped, so a caller never gets half the data.
    return ok ? bytes : QByteArray();
}

WaylandApplication::WaylandApplication(
    const ApplicationTesting::FreshUser &user, const QStringList &arguments)
    : ApplicationTesting::Launch(environment(user), arguments)
{ }

QProcessEnvironment WaylandApplication::environment(const ApplicationTesting::FreshUser &user)
{
    QProcessEnvironment environment = user.environment(sessionEnvironment());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // The compositor's socket is in the session's runtime folder; the user's own folder gets a
    // link to it under the same name, as a login would have it there.
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    // WAYLAND_DISPLAY may be a name within the runtime folder or an absolute path. Either way the
    // link takes the last part: wayland-1 and /run/wayland-1 both give wayland-1.
    const QString socket = QFileInfo(display).isAbsolute()
        ? display
        : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + display;
    const QString name = QFileInfo(display).fileName();
    const QString link = user.path("runtime") + QLatin1Char('/') + name;
    // A second launch for the same user finds the link in place and keeps it.
    if (!QFileInfo(link).isSymLink())
        QFile::link(socket, link);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), name);
    // Qt's Wayland platform leaves its protocol objects and the clipboard's data to the end of
    // the process; the leak checker would fail every run for them.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
    return environment;
}

std::optional<SwayWindow> WaylandApplication::window(const QString &title)
{
    for (const SwayWindow &window : swayWindows()) {
        // Another process may show a window with the same title, so the pid has to match as well.
        if (window.pid == pid() && window.name == title && window.visible)
            return window;
    }
    return std::nullopt;
}

bool WaylandApplication::waitForWindow(const QString &title, int milliseconds)
{
    return ApplicationTesting::eventually([&] { return window(title).has_value(); }, milliseconds);
}

bool WaylandApplication::waitForNoWindow(const QString &title, int milliseconds)
{
    // This also holds before the window has appeared, so a test of closing should first wait for
    // the window to be there.
    return ApplicationTesting::eventually([&] { return !window(title).has_value(); }, milliseconds);
}

std::optional<QString> callDBus(const QString &destination, const QString &objectPath,
    const QString &method, const QStringList &arguments)
{
    bool ok = false;
    // dbus-send wants the object path, then the method with its interface in front, then the
    // arguments. The reply is its printed text, which callers search as text.
    const QByteArray reply = output(QStringLiteral("dbus-send"),
        QStringList { QStringLiteral("--session"), QStringLiteral("--print-reply"),
            QStringLiteral("--dest=") + destination, objectPath, method }
            + arguments,
        &ok);
    if (!ok)
        return std::nullopt;
    return QString::fromUtf8(reply);
}

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

std::optional<QString> watcherProperty(const QString &name)
{
    // Get takes the interface and then the property. The watcher's interface has the same name as
    // its bus name, so kWatcher serves for both.
    return callDBus(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties.Get"),
        { QStringLiteral("string:") + kWatcher, QStringLiteral("string:") + name });
}

} // namespace

// Writes waybar's configuration and style into the temporary folder before starting it with them.
// If waybar does not start or no host registers in time, the object still exists, with ready()
// false.
TrayHost::TrayHost()
{
    QFile config(m_folder.filePath(QStringLiteral("config")));
    config.open(QIODevice::WriteOnly);
    // Not exclusive, so that the windows under it keep the whole output.
    config.write(R"({ "layer": "top", "position": "top", "height": 24, "exclusive": false,
  "output": "HEADLESS-1", "modules-right": ["tray"], "tray": { "icon-size": 16 } })");
    config.close();
    QFile style(m_folder.filePath(QStringLiteral("style.css")));
    style.open(QIODevice::WriteOnly);
    style.write("window#waybar { background: #333333; }\n");
    style.close();
    m_process.setProcessEnvironment(sessionEnvironment());
    // Merged so that log() shows errors along with normal output.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("waybar"),
        { QStringLiteral("-c"), config.fileName(), QStringLiteral("-s"), style.fileName() });
    if (!m_process.waitForStarted(5000))
        return;
    m_ready = ApplicationTesting::eventually(
        [] {
            // No reply counts as not yet, because the watcher may reach the bus only some time
            // after waybar starts.
            const std::optional<QString> reply
                = watcherProperty(QStringLiteral("IsStatusNotifierHostRegistered"));
            return reply && reply->contains(QStringLiteral("boolean true"));
        },
        10000);
}

TrayHost::~TrayHost()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Asks waybar to quit and forces it after 3 seconds. Waiting here means the process has
        // normally ended before the folder with its configuration is removed.
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString TrayHost::log() const
{
    // Reading consumes the output, so each call returns only what came since the last one. It also
    // changes the process object, hence the cast in a const method.
    return QString::fromUtf8(const_cast<QProcess &>(m_process).readAll());
}

QStringList TrayHost::registeredItems()
{
    QStringList items;
    const std::optional<QString> reply
        = watcherProperty(QStringLiteral("RegisteredStatusNotifierItems"));
    if (!reply)
        return items;
    static const QRegularExpression item(QStringLiteral(R"re(string "([^"]+)")re"));
    // Takes the quoted text of each string in the printed array: string ":1.42/StatusNotifierItem"
    // gives :1.42/StatusNotifierItem.
    for (auto match = item.globalMatch(*reply); match.hasNext();)
        items << match.next().captured(1);
    return items;
}

} // namespace WaylandTesting
