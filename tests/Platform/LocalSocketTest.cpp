/*
 * Exercises the local socket server and connection against real socket files in temporary folders.
 * One half checks the file system side: what listening creates, what it must leave untouched and
 * what closing removes. The other half runs both ends of a connection in one thread, so the
 * server's end makes progress through the event loop that the signal spies' waits run, while the
 * client's calls take deadlines.
 */
#include "Quillet/Platform/LocalSocket.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket file nobody listens on any more, as a process that died leaves it.
bool makeStaleSocket(const QString &path)
{
    // Binding creates the file and closing the descriptor does not remove it; with no listen()
    // call, a later connect finds the file but is refused.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The terminator is not copied: the zeroed address supplies it, so the path has to be shorter
    // than sun_path.
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound
        = ::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

// Sockets and dangling links are listed only with QDir::System, and dot files only with
// QDir::Hidden, so leftovers of those kinds show up too.
QStringList entries(const QTemporaryDir &folder)
{
    return QDir(folder.path())
        .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(LocalSocketTest, ListensOwnerOnlyAndNeverOverAnotherFile)
{
    QTemporaryDir folder;
    // Whatever is in the way stays as it was.
    const QString path = folder.filePath(QStringLiteral("socket"));
    struct InTheWay
    {
        const char *what;
        std::function<bool()> make;
    };
    // Each maker runs inside the loop, not here, because all of them create the same path.
    const InTheWay cases[] = {
        { "a file",
            [&] {
                QFile file(path);
                return file.open(QIODevice::WriteOnly) && file.write("kept") == 4;
            } },
        { "a stale socket", [&] { return makeStaleSocket(path); } },
        { "a link to a missing file",
            [&] { return QFile::link(folder.filePath(QStringLiteral("nowhere")), path); } },
    };
    for (const InTheWay &row : cases) {
        ASSERT_TRUE(row.make()) << row.what;
        struct stat before
        {
        };
        // lstat looks at the link itself; stat would follow it to the missing target and fail.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        LocalSocketServer server;
        EXPECT_FALSE(server.listen(path)) << row.what;
        EXPECT_FALSE(server.isListening());
        EXPECT_FALSE(server.errorString().isEmpty());
        struct stat after
        {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0) << row.what;
        // A replaced file would normally show another inode, and a truncated one another size:
        // "kept" would drop from 4 bytes to 0.
        EXPECT_EQ(after.st_ino, before.st_ino) << row.what;
        EXPECT_EQ(after.st_size, before.st_size) << row.what;
        // Nothing of the attempt is left beside it.
        EXPECT_EQ(entries(folder), QStringList { QStringLiteral("socket") }) << row.what;
        // Frees the name for the next row and, after the last, for the server below.
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    }

    LocalSocketServer server;
    ASSERT_TRUE(server.listen(path)) << server.errorString().toStdString();
    struct stat info
    {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(folder), QStringList { QStringLiteral("socket") });
    server.close();
    EXPECT_EQ(entries(folder), QStringList());

    // A file that took the name since is another's, and is not removed with this server.
    ASSERT_TRUE(server.listen(path));
    const QString other = folder.filePath(QStringLiteral("other"));
    ASSERT_TRUE(makeStaleSocket(other));
    // The rename puts a different socket under the server's name, so close() cannot go by the path
    // alone.
    ASSERT_EQ(
        ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    server.close();
    EXPECT_EQ(entries(folder), QStringList { QStringLiteral("socket") });
}

TEST(LocalSocketTest, AConnectionCarriesBytesBothWaysAndSeesItsEnd)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("socket"));
    // Nobody there, or nobody listening any more: refused, not waited for.
    EXPECT_FALSE(LocalSocketConnection::connectTo(path, QDeadlineTimer(QDeadlineTimer::Forever)));
    ASSERT_TRUE(makeStaleSocket(path));
    EXPECT_FALSE(LocalSocketConnection::connectTo(path, QDeadlineTimer(QDeadlineTimer::Forever)));
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);

    LocalSocketServer server;
    ASSERT_TRUE(server.listen(path));
    // The spy is in place before the client connects, and wait() counts only signals emitted while
    // it runs, so the connection has to be announced after connectTo() has returned.
    QSignalSpy accepted(&server, &LocalSocketServer::newConnection);
    const auto client = LocalSocketConnection::connectTo(path, QDeadlineTimer(5000));
    ASSERT_TRUE(client);
    ASSERT_TRUE(accepted.wait(30000));
    auto *connection = accepted.first().first().value<LocalSocketConnection *>();
    ASSERT_TRUE(connection);
    // The server owns the accepted connection, so the test never deletes it.
    EXPECT_EQ(connection->parent(), &server);
    EXPECT_EQ(client->peerUser(), ::getuid());
    EXPECT_EQ(connection->peerUser(), ::getuid());
    // Neither end reaches a program the application starts; the server's never waits.
    for (const int descriptor : { client->descriptor(), connection->descriptor() })
        EXPECT_EQ(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(::fcntl(connection->descriptor(), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
    // An empty read alone does not mean the end: here the peer is merely silent, and atEnd() tells
    // the two apart.
    EXPECT_EQ(connection->read(100), QByteArray());
    EXPECT_FALSE(connection->atEnd());

    QSignalSpy readable(connection, &LocalSocketConnection::readyRead);
    ASSERT_TRUE(client->write("abcdef", QDeadlineTimer(5000)));
    ASSERT_TRUE(readable.wait(30000));
    // The argument is an upper limit: two of the six bytes are taken and the other four stay for
    // the next read.
    EXPECT_EQ(connection->read(2), QByteArray("ab"));
    EXPECT_EQ(connection->read(100), QByteArray("cdef"));
    EXPECT_TRUE(connection->write("reply"));
    EXPECT_EQ(client->read(100, QDeadlineTimer(30000)), QByteArray("reply"));

    client->close();
    EXPECT_FALSE(client->isOpen());
    // The peer's close is announced by readyRead too, though there is nothing left to read.
    ASSERT_TRUE(readable.wait(30000));
    EXPECT_EQ(connection->read(100), QByteArray());
    EXPECT_TRUE(connection->atEnd());
    // Written to an end that is gone: false, and no SIGPIPE ends the test.
    EXPECT_FALSE(connection->write("late"));
}

} // namespace
