#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

class LocalSocketConnection;
class LocalSocketServer;

Q_DECLARE_LOGGING_CATEGORY(lcInstance)

// One running Quillet per user and display. The running instance holds a lock for its whole life
// and listens on a local socket in the user's runtime folder; a later launch finds the lock taken
// and hands its arguments (the URLs the desktop asked it to open, possibly none) to the instance,
// which confirms them; then the launch exits. A launch that can neither become the instance nor
// hand over stops: two instances would edit the same note. Only this user can reach the socket: a
// connection from another user is dropped, and a socket of another user is not talked to.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // A message is at most this long; a longer one is dropped whole.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

    // socketPath: defaultSocketPath() unless a test chooses another.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/quillet-instance-<display>, <display> being the display as the window
    // system resolves it: "x11-83" for DISPLAY ":83", ":83.0" or "unix:83.1", "x11-host-83" for a
    // remote host's, "wayland-<name>-<digest of the socket's full path>" on Wayland. Without
    // XDG_RUNTIME_DIR, the folder the login manager makes for the user (/run/user/<uid>), else
    // Qt's own fallback (/tmp/runtime-<user>). Empty, with the reason in `error`, when the folder
    // named is missing or not this user's: the socket is never put elsewhere, where another
    // launch would not look for it.
    static QString defaultSocketPath(QString *error);
    static QString defaultSocketPath() { return defaultSocketPath(nullptr); }
    // The <display> part above, for the display the application's platform is on.
    static QString displayName();

    const QString &socketPath() const { return m_socketPath; }
    // Why the last claim() or handOff() failed.
    const QString &errorString() const { return m_error; }

    // Sends the arguments to the running instance and waits for it to confirm them. True when it
    // did: this launch should exit.
    bool handOff(const QStringList &arguments, int timeoutMilliseconds = 30000);
    // Starts listening. A socket left by an instance that is gone is removed first. False when the
    // socket cannot be made (another instance listens there, or the folder is unusable).
    bool listen();
    bool isListening() const;

    // True when this process is the running instance now: it holds the instance lock and listens.
    // False when it handed its arguments on (handedOff) or must stop (errorString()): the lock is
    // held by an instance that does not take them within the time, or the folder is unusable.
    // Two launches at once end with one instance and one handoff.
    bool claim(
        const QStringList &arguments, bool *handedOff = nullptr, int timeoutMilliseconds = 30000);

signals:
    // A later launch's arguments, in its order; empty for a plain second launch.
    void messageReceived(const QStringList &arguments);

private:
    enum class Delivery { confirmed, nobodyListening, refused };
    Delivery deliver(const QStringList &arguments, int timeoutMilliseconds);
    void acceptConnection(LocalSocketConnection *socket);

    QString m_socketPath;
    QString m_error;
    LocalSocketServer *m_server = nullptr;
    int m_lock = -1;
};

// The launch's outcome for the program that started it (the share extension), which passes a
// socket as QUILLET_LAUNCH_REPORT_FD and waits on it: one byte once the launch's URLs have been
// taken (handed over, or opened by this instance). A launch that fails closes it unwritten, by
// exiting.
namespace LaunchReport {
inline constexpr char kVariable[] = "QUILLET_LAUNCH_REPORT_FD";
// Takes the descriptor out of the environment, so that no child process sees or inherits it.
// Called first thing in main().
void takeFromEnvironment();
// Writes the byte and closes the descriptor; nothing when there is none.
void taken();
} // namespace LaunchReport
