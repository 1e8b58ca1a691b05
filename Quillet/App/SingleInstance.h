#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

Q_DECLARE_LOGGING_CATEGORY(lcInstance)

// One running Quillet per user. The first launch listens on a local socket in the user's runtime
// folder; a later launch hands its arguments (the URLs the desktop asked it to open, possibly none)
// to it and exits. Only this user can reach the socket: it sits in an owner-only folder, is made
// owner-only itself, and a connection from another user is dropped.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // A message is at most this long; a longer one is dropped whole.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

    // socketPath: defaultSocketPath() unless a test chooses another.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/quillet-instance-<display> ("quillet-instance--0" for DISPLAY=:0) when the
    // runtime folder is a real owner-only folder of this user, else the same name in
    // /tmp/quillet-<uid>, created owner-only. Empty when neither can be had safely.
    static QString defaultSocketPath();

    const QString &socketPath() const { return m_socketPath; }

    // Sends the arguments to a running instance. True when one took them: this launch should exit.
    bool handOff(const QStringList &arguments, int timeoutMilliseconds = 2000);
    // Starts listening. A socket left by an instance that is gone is removed first. False when the
    // socket cannot be made (another instance won the race, or the folder is unusable).
    bool listen();
    bool isListening() const;

    // Both steps under a lock, so that two launches at once end with one listener: true when this
    // process is the running instance; false when it handed its arguments on or cannot listen.
    // handedOff tells the two apart.
    bool claim(const QStringList &arguments, bool *handedOff = nullptr);

signals:
    // A later launch's arguments, in its order; empty for a plain second launch.
    void messageReceived(const QStringList &arguments);

private:
    void acceptConnections();

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
