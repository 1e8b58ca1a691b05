#include "Quillet/App/SingleInstance.h"

#include "Quillet/App/LaunchDisplay.h"
#include "Quillet/Platform/LocalSocket.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <variant>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "instance")

namespace {

constexpr char kSocketName[] = "quillet-instance-";
constexpr int kReadTimeoutMilliseconds = 2000;
// How often a launch looks again while the instance that holds the lock starts or quits.
constexpr int kRetryMilliseconds = 20;

// A launch's message: this header, the number of arguments, then the arguments, each ended by a
// NUL byte (UTF-8; a URL can hold any other character). The instance answers kConfirmation once it
// has the whole message, so the launch knows it was taken; a connection that only probes for a
// live instance says nothing.
constexpr char kMessageHeader[] = "quillet-launch";
constexpr char kConfirmation = '\x06';

QString digest(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// Letters, digits, "." and "-" as they are; any other byte as "_" and two hexadecimal digits, so
// that two names never meet in one.
QString fileNameSafe(const QString &text)
{
    QString safe;
    for (const char c : text.toUtf8()) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')
            safe += QChar::fromLatin1(c);
        else
            safe += QStringLiteral("_%1").arg(
                uint(static_cast<unsigned char>(c)), 2, 16, QLatin1Char('0'));
    }
    return safe;
}

QString x11Name(const QByteArray &display)
{
    const std::optional<LaunchDisplay::X11Display> parsed = LaunchDisplay::parseX11(display);
    if (!parsed)
        return QStringLiteral("x11-unparsed-") + digest(QString::fromLocal8Bit(display));
    QString host = fileNameSafe(parsed->host);
    if (host.size() > 40)
        host = digest(parsed->host);
    return QStringLiteral("x11-") + (host.isEmpty() ? QString() : host + QLatin1Char('-'))
        + QString::number(parsed->number);
}

QString waylandName(const QByteArray &display)
{
    QString path = LaunchDisplay::waylandSocketPath(display, qgetenv("XDG_RUNTIME_DIR"));
    if (path.isEmpty())
        path = QFile::decodeName(display);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    path = canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
    return QStringLiteral("wayland-") + fileNameSafe(QFileInfo(path).fileName()).left(24)
        + QLatin1Char('-') + digest(path);
}

bool isFolderOfThisUser(const QByteArray &folder)
{
    struct stat info
    {
    };
    return ::stat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::getuid();
}

// The user's runtime folder, whatever its mode: a launch that looked elsewhere would not find the
// instance. The socket itself is owner-only and both ends check each other's user. Without
// XDG_RUNTIME_DIR, the folder the login manager makes for the user, which the desktop's launches
// name, or else the one Qt falls back to, which every launch without the variable agrees on.
QString runtimeFolder(QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QString();
    };
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (folder.isEmpty()) {
        const QByteArray login = QByteArray("/run/user/") + QByteArray::number(::getuid());
        if (isFolderOfThisUser(login))
            return QFile::decodeName(login);
        const QString fallback = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!fallback.isEmpty() && isFolderOfThisUser(QFile::encodeName(fallback)))
            return fallback;
        return fail(QStringLiteral("XDG_RUNTIME_DIR is not set and neither %1 nor a folder of "
                                   "this user in %2 can be had")
                        .arg(QFile::decodeName(login), QDir::tempPath()));
    }
    const QString name = LaunchDisplay::printable(QFile::decodeName(folder));
    if (!folder.startsWith('/'))
        return fail(QStringLiteral("the runtime folder XDG_RUNTIME_DIR=\"%1\" is not an absolute "
                                   "path")
                        .arg(name));
    struct stat info
    {
    };
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail(QStringLiteral("the runtime folder \"%1\" does not exist").arg(name));
    if (info.st_uid != ::getuid())
        return fail(QStringLiteral("the runtime folder \"%1\" is not this user's").arg(name));
    return QFile::decodeName(folder);
}

// The other end's user, from the kernel: a connection on the socket file is not proof enough.
bool peerIsThisUser(const LocalSocketConnection &socket)
{
    const std::optional<uid_t> user = socket.peerUser();
    return user && *user == ::getuid();
}

QByteArray encode(const QStringList &arguments)
{
    QByteArray bytes(kMessageHeader, sizeof kMessageHeader); // with its NUL
    bytes += QByteArray::number(arguments.size());
    bytes += '\0';
    for (const QString &argument : arguments) {
        bytes += argument.toUtf8();
        bytes += '\0';
    }
    return bytes;
}

struct Incomplete
{
};
struct Malformed
{
};
using Decoded = std::variant<Incomplete, Malformed, QStringList>;

Decoded decode(const QByteArray &bytes)
{
    const QByteArrayView header(kMessageHeader, sizeof kMessageHeader);
    if (bytes.size() < header.size())
        return header.startsWith(bytes) ? Decoded(Incomplete {}) : Decoded(Malformed {});
    if (!bytes.startsWith(header))
        return Malformed {};
    const qsizetype countEnd = bytes.indexOf('\0', header.size());
    if (countEnd < 0)
        return bytes.size() - header.size() > 8 ? Decoded(Malformed {}) : Decoded(Incomplete {});
    bool valid = false;
    const QByteArrayView countText(bytes.constData() + header.size(), countEnd - header.size());
    const qsizetype count = countText.toLongLong(&valid);
    if (!valid || count < 0 || count > SingleInstance::kMaxMessageBytes
        || !std::all_of(
            countText.begin(), countText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Malformed {};
    QStringList arguments;
    qsizetype start = countEnd + 1;
    while (arguments.size() < count) {
        const qsizetype end = bytes.indexOf('\0', start);
        if (end < 0)
            return Incomplete {};
        arguments.append(QString::fromUtf8(bytes.constData() + start, end - start));
        start = end + 1;
    }
    if (start != bytes.size())
        return Malformed {};
    return arguments;
}

int g_launchReport = -1;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{ }

SingleInstance::~SingleInstance()
{
    // The socket goes first, then the lock: a launch in between waits for the lock, not a reply.
    if (m_server)
        m_server->close(); // removes the socket file
    if (m_lock >= 0)
        ::close(m_lock);
}

QString SingleInstance::displayName()
{
    const QString platform = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::platformName()
        : QString();
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (platform.startsWith(QLatin1String("wayland")))
        return waylandName(wayland);
    if (platform == QLatin1String("xcb"))
        return x11Name(x11);
    // Another platform (offscreen): the display the environment names.
    if (!wayland.isEmpty())
        return waylandName(wayland);
    if (!x11.isEmpty())
        return x11Name(x11);
    return QStringLiteral("none");
}

QString SingleInstance::defaultSocketPath(QString *error)
{
    const QString folder = runtimeFolder(error);
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + QLatin1String(kSocketName) + displayName();
}

SingleInstance::Delivery SingleInstance::deliver(
    const QStringList &arguments, int timeoutMilliseconds)
{
    const QByteArray message = encode(arguments);
    if (message.size() > kMaxMessageBytes) {
        m_error = QStringLiteral("the arguments are too long to hand to the running instance");
        return Delivery::refused;
    }
    const QDeadlineTimer deadline(std::max(timeoutMilliseconds, 0));
    // A local connection is made or refused at once; it does not wait for the instance's loop.
    const std::unique_ptr<LocalSocketConnection> socket = LocalSocketConnection::connectTo(
        m_socketPath, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), 2000)));
    if (!socket)
        return Delivery::nobodyListening;
    if (!peerIsThisUser(*socket)) {
        m_error = QStringLiteral("the instance socket %1 is another user's")
                      .arg(LaunchDisplay::printable(m_socketPath));
        return Delivery::refused;
    }
    socket->write(message, deadline);
    const QByteArray answer = socket->read(1, deadline);
    if (answer.size() != 1)
        return Delivery::nobodyListening; // closed unanswered: the instance is quitting
    if (answer.front() != kConfirmation) {
        m_error = QStringLiteral("the running instance gave an answer of another kind");
        return Delivery::refused;
    }
    return Delivery::confirmed;
}

bool SingleInstance::handOff(const QStringList &arguments, int timeoutMilliseconds)
{
    m_error.clear();
    if (m_socketPath.isEmpty())
        return false;
    return deliver(arguments, timeoutMilliseconds) == Delivery::confirmed;
}

bool SingleInstance::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    if (!m_server) {
        m_server = new LocalSocketServer(this);
        connect(
            m_server, &LocalSocketServer::newConnection, this, &SingleInstance::acceptConnection);
    }
    if (m_server->isListening())
        return true;
    // The socket is never put over a file in the way, and a live instance is asked first; a file
    // nobody answers on is what a crashed instance leaves behind.
    if (QFileInfo::exists(m_socketPath) || QFileInfo(m_socketPath).isSymLink()) {
        if (LocalSocketConnection::connectTo(m_socketPath, QDeadlineTimer(500))) {
            m_error = QStringLiteral("another instance listens on %1")
                          .arg(LaunchDisplay::printable(m_socketPath));
            return false;
        }
        QFile::remove(m_socketPath);
    }
    if (m_server->listen(m_socketPath))
        return true;
    m_error = QStringLiteral("cannot listen on %1: %2")
                  .arg(LaunchDisplay::printable(m_socketPath), m_server->errorString());
    return false;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::claim(const QStringList &arguments, bool *handedOff, int timeoutMilliseconds)
{
    if (handedOff)
        *handedOff = false;
    m_error.clear();
    if (m_lock >= 0)
        return listen();
    if (m_socketPath.isEmpty()) {
        QString reason;
        defaultSocketPath(&reason);
        m_error = reason.isEmpty() ? QStringLiteral("no place for the instance socket") : reason;
        return false;
    }
    // The lock is the instance: the kernel lets it go when the process ends, however it ends.
    const QByteArray lockName = QFile::encodeName(m_socketPath + QStringLiteral(".lock"));
    const int lock
        = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    struct stat info
    {
    };
    if (lock < 0 || ::fstat(lock, &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_uid != ::getuid()) {
        m_error = QStringLiteral("cannot use the instance lock %1: %2")
                      .arg(LaunchDisplay::printable(QFile::decodeName(lockName)),
                          QString::fromLocal8Bit(std::strerror(lock < 0 ? errno : EPERM)));
        if (lock >= 0)
            ::close(lock);
        return false;
    }

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            m_lock = lock;
            if (listen())
                return true;
            m_lock = -1;
            ::close(lock);
            // One that listens without the lock (started by an older build) is still the instance.
            const Delivery delivery = deliver(arguments, timeoutMilliseconds);
            if (handedOff)
                *handedOff = delivery == Delivery::confirmed;
            return false;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = QStringLiteral("cannot take the instance lock: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(lock);
            return false;
        }
        const int remaining = int(std::max<qint64>(timeoutMilliseconds - clock.elapsed(), 0));
        const Delivery delivery = deliver(arguments, remaining);
        if (delivery != Delivery::nobodyListening) {
            ::close(lock);
            if (handedOff)
                *handedOff = delivery == Delivery::confirmed;
            return false;
        }
        if (clock.elapsed() >= timeoutMilliseconds) {
            m_error = QStringLiteral("another instance runs on this display but does not answer");
            ::close(lock);
            return false;
        }
        // The instance holding the lock is starting (its socket comes next) or quitting (its lock
        // goes soon).
        QThread::msleep(kRetryMilliseconds);
    }
}

void SingleInstance::acceptConnection(LocalSocketConnection *socket)
{
    auto finish = [socket] {
        socket->close();
        socket->deleteLater();
    };
    if (!peerIsThisUser(*socket)) {
        qCWarning(lcInstance, "dropped a connection from another user");
        return finish();
    }
    // A message that overruns its size or its time, or is not one, is dropped.
    struct Incoming
    {
        QByteArray bytes;
        bool finished = false;
    };
    auto incoming = std::make_shared<Incoming>();
    auto drop = [incoming, finish](const char *why) {
        if (incoming->finished)
            return;
        incoming->finished = true;
        qCWarning(lcInstance, "dropped a message from a later launch: %s", why);
        finish();
    };
    connect(
        socket, &LocalSocketConnection::readyRead, this, [this, socket, incoming, drop, finish] {
            if (incoming->finished)
                return;
            // Never more than one byte past the limit is kept.
            incoming->bytes.append(socket->read(kMaxMessageBytes + 1 - incoming->bytes.size()));
            if (incoming->bytes.size() > kMaxMessageBytes)
                return drop("too long");
            const Decoded decoded = decode(incoming->bytes);
            if (std::holds_alternative<Malformed>(decoded))
                return drop("malformed");
            if (std::holds_alternative<Incomplete>(decoded)) {
                if (!socket->atEnd())
                    return;
                if (!incoming->bytes.isEmpty())
                    return drop("cut short");
                incoming->finished = true; // a probe
                return finish();
            }
            incoming->finished = true;
            socket->write(QByteArrayView(&kConfirmation, 1));
            finish();
            // Last: what the arguments start may run an event loop of its own.
            emit messageReceived(std::get<QStringList>(decoded));
        });
    auto *timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [drop] { drop("not finished in time"); });
    timeout->start(kReadTimeoutMilliseconds);
}

namespace LaunchReport {

void takeFromEnvironment()
{
    const QByteArray value = qgetenv(kVariable);
    if (value.isNull())
        return;
    qunsetenv(kVariable);
    bool valid = false;
    const int descriptor = value.toInt(&valid);
    struct stat info
    {
    };
    if (!valid || descriptor < 3 || ::fstat(descriptor, &info) != 0 || !S_ISSOCK(info.st_mode))
        return;
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    g_launchReport = descriptor;
}

void taken()
{
    if (g_launchReport < 0)
        return;
    // MSG_NOSIGNAL: a starter that is gone must not end the application with SIGPIPE.
    ::send(g_launchReport, &kConfirmation, 1, MSG_NOSIGNAL);
    ::close(g_launchReport);
    g_launchReport = -1;
}

} // namespace LaunchReport
