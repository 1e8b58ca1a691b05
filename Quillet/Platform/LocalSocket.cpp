#include "Quillet/Platform/LocalSocket.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <climits>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a server that ran out of descriptors waits before it accepts again.
constexpr int kAcceptRetryMilliseconds = 100;

bool toAddress(const QByteArray &path, sockaddr_un *address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.isEmpty() || path.contains('\0') || size_t(path.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.constData(), size_t(path.size()));
    return true;
}

// True when the descriptor is ready for `events` (or has failed: the call that follows says how)
// before the deadline.
bool waitFor(int descriptor, short events, QDeadlineTimer deadline)
{
    for (;;) {
        pollfd entry { descriptor, events, 0 };
        const qint64 left = deadline.remainingTime(); // -1: no deadline
        const int ready = ::poll(&entry, 1, left < 0 ? -1 : int(std::min<qint64>(left, INT_MAX)));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

QString describe(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

LocalSocketConnection::LocalSocketConnection(int descriptor, bool notify, QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
{
    if (notify) {
        m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &LocalSocketConnection::readyRead);
    }
}

LocalSocketConnection::~LocalSocketConnection()
{
    close();
}

std::unique_ptr<LocalSocketConnection> LocalSocketConnection::connectTo(
    const QString &path, QDeadlineTimer deadline)
{
    sockaddr_un address;
    if (!toAddress(QFile::encodeName(path), &address))
        return nullptr;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return nullptr;
    // A blocking connect bounded by SO_SNDTIMEO: a listener whose queue is full is waited for, a
    // socket file nobody listens on is refused at once.
    for (;;) {
        const qint64 left = deadline.remainingTime();
        timeval timeout {}; // zero: no bound
        if (left >= 0) {
            const qint64 microseconds = std::max<qint64>(left * 1000, 1);
            timeout.tv_sec = time_t(microseconds / 1000000);
            timeout.tv_usec = suseconds_t(microseconds % 1000000);
        }
        ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            || errno == EISCONN)
            break;
        if (errno != EINTR || deadline.hasExpired()) {
            ::close(descriptor);
            return nullptr;
        }
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<LocalSocketConnection>(
        new LocalSocketConnection(descriptor, false, nullptr));
}

std::optional<uid_t> LocalSocketConnection::peerUser() const
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (m_descriptor < 0
        || ::getsockopt(m_descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

QByteArray LocalSocketConnection::read(qint64 maxBytes, QDeadlineTimer deadline)
{
    QByteArray bytes;
    while (isOpen() && !m_atEnd && bytes.size() < maxBytes) {
        char chunk[16 * 1024];
        const size_t wanted = size_t(std::min<qint64>(sizeof chunk, maxBytes - bytes.size()));
        const ssize_t count = ::recv(m_descriptor, chunk, wanted, MSG_DONTWAIT);
        if (count > 0) {
            bytes.append(chunk, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!bytes.isEmpty() || !waitFor(m_descriptor, POLLIN, deadline))
                break;
            continue;
        }
        // The end, or a connection the other end broke: nothing more comes either way, and a
        // notifier left on would fire for ever.
        m_atEnd = true;
        if (m_notifier)
            m_notifier->setEnabled(false);
    }
    return bytes;
}

bool LocalSocketConnection::write(QByteArrayView bytes, QDeadlineTimer deadline)
{
    qsizetype sent = 0;
    while (isOpen() && sent < bytes.size()) {
        // MSG_NOSIGNAL: an end that is gone must not end the application with SIGPIPE.
        const ssize_t count = ::send(m_descriptor, bytes.data() + sent, size_t(bytes.size() - sent),
            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count >= 0) {
            sent += count;
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(m_descriptor, POLLOUT, deadline))
            return false;
    }
    return isOpen() && sent == bytes.size();
}

void LocalSocketConnection::close()
{
    // The loop must stop watching before the number can be reused.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater(); // this may run in its activated()
        m_notifier = nullptr;
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

LocalSocketServer::LocalSocketServer(QObject *parent)
    : QObject(parent)
{ }

LocalSocketServer::~LocalSocketServer()
{
    close();
}

bool LocalSocketServer::listen(const QString &path)
{
    close();
    m_error.clear();
    const QByteArray name = QFile::encodeName(path);
    // Bound in a fresh folder that only this user can enter, made owner-only there, then linked
    // into place: nobody ever finds it with a wider mode (umask would be the whole process's), and
    // link(), unlike rename(), replaces nothing that is in the way.
    QByteArray folder = name + "-XXXXXX";
    sockaddr_un address;
    if (!toAddress(name, &address) || !toAddress(folder + "/s", &address)) {
        m_error = describe(ENAMETOOLONG);
        return false;
    }
    if (!::mkdtemp(folder.data())) {
        m_error = describe(errno);
        return false;
    }
    const QByteArray bound = folder + "/s";
    toAddress(bound, &address);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct stat info
    {
    };
    int error = 0;
    if (descriptor < 0
        || ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(bound.constData(), 0600) != 0 || ::listen(descriptor, SOMAXCONN) != 0
        || ::lstat(bound.constData(), &info) != 0
        || ::link(bound.constData(), name.constData()) != 0)
        error = errno;
    ::unlink(bound.constData());
    ::rmdir(folder.constData());
    if (error) {
        if (descriptor >= 0)
            ::close(descriptor);
        m_error = describe(error);
        return false;
    }
    m_descriptor = descriptor;
    m_path = name;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalSocketServer::acceptPending);
    return true;
}

void LocalSocketServer::close()
{
    if (m_descriptor < 0)
        return;
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    // The file first, while the socket is open and its inode cannot be another file's; and only
    // this server's: another's socket may have taken the name since.
    struct stat info
    {
    };
    if (::lstat(m_path.constData(), &info) == 0 && info.st_dev == m_device
        && info.st_ino == m_inode)
        ::unlink(m_path.constData());
    ::close(m_descriptor);
    m_descriptor = -1;
}

void LocalSocketServer::acceptPending()
{
    while (m_descriptor >= 0) {
        const int descriptor
            = ::accept4(m_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            emit newConnection(new LocalSocketConnection(descriptor, true, this));
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Out of descriptors or memory: look again in a while rather than spin on a socket
            // that stays readable.
            m_notifier->setEnabled(false);
            QTimer::singleShot(kAcceptRetryMilliseconds, this, [this] {
                if (m_notifier)
                    m_notifier->setEnabled(true);
            });
        }
        return;
    }
}
