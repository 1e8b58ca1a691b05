#include "Quillet/App/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <memory>

#include <cctype>
#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "instance")

namespace {

constexpr char kSocketName[] = "quillet-instance";

// One instance per desktop session: a second X server (or Wayland display) of the same user gets
// its own, so the windows open on the display the launch came from.
QString socketName()
{
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("DISPLAY");
    QString name = QLatin1String(kSocketName);
    if (display.isEmpty())
        return name;
    QString suffix;
    for (const char c : display)
        suffix
            += QChar::fromLatin1(std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '-');
    return name + QLatin1Char('-') + suffix.left(64);
}
constexpr int kReadTimeoutMilliseconds = 2000;

// A directory (not a link) owned by this user that nobody else can enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The peer's user, from the kernel: a connection on the socket file is not proof enough.
bool peerIsThisUser(QLocalSocket *socket)
{
    struct ucred credentials
    {
    };
    socklen_t length = sizeof credentials;
    if (::getsockopt(
            int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length)
        != 0)
        return false;
    return credentials.uid == ::getuid();
}

// A launch's message opens with this, so a connection that only probes for a live instance says
// nothing.
constexpr char kMessageHeader[] = "quillet-launch";

// Arguments travel as UTF-8, each ended by a NUL byte, since a URL can hold any other character.
QByteArray encode(const QStringList &arguments)
{
    QByteArray bytes(kMessageHeader, sizeof kMessageHeader); // with its NUL
    for (const QString &argument : arguments) {
        bytes += argument.toUtf8();
        bytes += '\0';
    }
    return bytes;
}

std::optional<QStringList> decode(const QByteArray &bytes)
{
    const QByteArrayView header(kMessageHeader, sizeof kMessageHeader);
    if (!bytes.startsWith(header) || !bytes.endsWith('\0'))
        return std::nullopt;
    QStringList arguments;
    qsizetype start = header.size();
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\0', start);
        arguments.append(QString::fromUtf8(bytes.constData() + start, end - start));
        start = end + 1;
    }
    return arguments;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{ }

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

QString SingleInstance::defaultSocketPath()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return QFile::decodeName(runtime) + QLatin1Char('/') + socketName();

    const QByteArray fallback = QByteArray("/tmp/quillet-") + QByteArray::number(::getuid());
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(fallback)) {
        qCWarning(
            lcInstance, "refusing %s: not a private folder of this user", fallback.constData());
        return {};
    }
    return QFile::decodeName(fallback) + QLatin1Char('/') + socketName();
}

bool SingleInstance::handOff(const QStringList &arguments, int timeoutMilliseconds)
{
    if (m_socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    const QByteArray message = encode(arguments);
    if (message.size() > kMaxMessageBytes) {
        qCWarning(lcInstance, "arguments too long to hand to the running instance");
        return true; // an instance runs: a second one must not start either
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMilliseconds);
    return true;
}

bool SingleInstance::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    }
    if (m_server->isListening())
        return true;
    // Qt moves a fresh socket over whatever file is in the way, so a live instance is asked first;
    // a file nobody answers on is what a crashed instance leaves behind.
    if (QFileInfo::exists(m_socketPath) || QFileInfo(m_socketPath).isSymLink()) {
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return false;
        }
        QLocalServer::removeServer(m_socketPath);
    }
    if (m_server->listen(m_socketPath))
        return true;
    qCWarning(lcInstance, "cannot listen on %s: %s", qUtf8Printable(m_socketPath),
        qUtf8Printable(m_server->errorString()));
    return false;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::claim(const QStringList &arguments, bool *handedOff)
{
    if (handedOff)
        *handedOff = false;
    if (m_socketPath.isEmpty())
        return false;
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(0); // a lock whose process is gone is stale at once
    if (!lock.tryLock(5000)) {
        qCWarning(lcInstance, "cannot take %s.lock", qUtf8Printable(m_socketPath));
        return false;
    }
    if (handOff(arguments)) {
        if (handedOff)
            *handedOff = true;
        return false;
    }
    return listen();
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            qCWarning(lcInstance, "dropped a connection from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The message is whole when the sender closes its end; one that overruns its size or its
        // time is dropped.
        struct Incoming
        {
            QByteArray bytes;
            bool dropped = false;
        };
        auto incoming = std::make_shared<Incoming>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, incoming] {
            incoming->bytes.append(socket->readAll());
            if (incoming->bytes.size() > kMaxMessageBytes) {
                incoming->dropped = true;
                socket->abort();
            }
        });
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket, incoming] {
            incoming->dropped = true;
            socket->abort();
        });
        timeout->start(kReadTimeoutMilliseconds);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, incoming] {
            socket->deleteLater();
            if (!incoming->dropped)
                incoming->bytes.append(socket->readAll());
            const std::optional<QStringList> arguments
                = incoming->dropped || incoming->bytes.size() > kMaxMessageBytes
                ? std::nullopt
                : decode(incoming->bytes);
            if (incoming->bytes.isEmpty() && !incoming->dropped)
                return; // a probe
            if (!arguments) {
                qCWarning(lcInstance, "dropped a malformed message from a later launch");
                return;
            }
            emit messageReceived(*arguments);
        });
    }
}
