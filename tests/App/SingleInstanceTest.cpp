/*
 * Checks how launches of one user find each other through a local socket in a folder. The first
 * launch claims the path and listens; a later one connects, passes its argument list across, and
 * the listener reports that list by signal. The tests build both sides in one process, so a
 * message arrives only while the event loop runs, which is what the spy's wait() is for. Except
 * where the default path is tested, sockets live in a temporary folder, away from a real session.
 */
#include "Quillet/App/SingleInstance.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString socketIn(const QTemporaryDir &folder)
{
    return folder.filePath(QStringLiteral("quillet-instance"));
}

TEST(SingleInstanceTest, LaterLaunchHandsItsArgumentsToTheRunningOne)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_TRUE(running.claim({}));
    QSignalSpy received(&running, &SingleInstance::messageReceived);

    // A space, a newline, non-ASCII text and an empty entry would each break a careless separator
    // or encoding. A null QString compares equal to an empty one, so the check below is about the
    // entry surviving, not about its nullness.
    const QStringList arguments { QStringLiteral("x-quillet://annotate?path=/tmp/a b.png"),
        QStringLiteral("ünïcode\nnewline"), QString() };
    SingleInstance later(socketIn(folder));
    bool handedOff = false;
    EXPECT_FALSE(later.claim(arguments, &handedOff));
    EXPECT_TRUE(handedOff);
    // wait() counts signals emitted during the wait, so the spy must exist beforehand and delivery
    // has to happen here, not inside claim().
    ASSERT_TRUE(received.wait(3000));
    EXPECT_EQ(received.first().first().toStringList(), arguments);

    // A plain second launch sends an empty list: the running one shows its window.
    EXPECT_TRUE(later.handOff({}));
    ASSERT_TRUE(received.wait(3000));
    EXPECT_EQ(received.last().first().toStringList(), QStringList());
}

TEST(SingleInstanceTest, SocketIsOwnerOnlyAndGoesWithTheInstance)
{
    QTemporaryDir folder;
    {
        SingleInstance running(socketIn(folder));
        ASSERT_TRUE(running.listen());
        struct stat info
        {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(socketIn(folder)).constData(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // 077 covers all group and other bits: 0600 leaves 0, while 0755 would leave 055.
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
    // The inner scope has destroyed the instance while the folder still exists, so a missing file
    // is the instance's own doing.
    EXPECT_FALSE(QFileInfo::exists(socketIn(folder)));
}

TEST(SingleInstanceTest, StaleSocketOfACrashedInstanceDoesNotStopANewLaunch)
{
    QTemporaryDir folder;
    // What a crash leaves: a bound socket file nobody listens on any more.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The zeroed struct supplies the terminating null that the copy of the path below leaves out.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketIn(folder));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // bind() creates the file and close() does not remove it. Without listen(), a connection to it
    // is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(socketIn(folder)));

    SingleInstance fresh(socketIn(folder));
    // Starts as true so that the check below proves claim() wrote false.
    bool handedOff = true;
    EXPECT_TRUE(fresh.claim({ QStringLiteral("x-quillet://x") }, &handedOff));
    EXPECT_FALSE(handedOff);
    EXPECT_TRUE(fresh.isListening());
}

TEST(SingleInstanceTest, SecondListenerDoesNotTakeOverALiveSocket)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_TRUE(running.listen());
    SingleInstance rival(socketIn(folder));
    EXPECT_FALSE(rival.listen());
    // The first one still answers.
    QSignalSpy received(&running, &SingleInstance::messageReceived);
    // The temporary sender is destroyed when this statement ends, so the message must still arrive
    // after its sender is gone.
    EXPECT_TRUE(SingleInstance(socketIn(folder)).handOff({ QStringLiteral("x-quillet:a") }));
    EXPECT_TRUE(received.wait(3000));
}

TEST(SingleInstanceTest, MalformedOrOversizedMessagesAreDropped)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::messageReceived);
    // The first case is short but unterminated. The second is properly terminated, so its size
    // alone, 11 bytes over the limit, must get it dropped.
    const QByteArray cases[] = {
        QByteArray("x-quillet:no-terminator"),
        QByteArray(SingleInstance::kMaxMessageBytes + 10, 'a') + '\0',
    };
    for (const QByteArray &bytes : cases) {
        QLocalSocket socket;
        socket.connectToServer(socketIn(folder));
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
        // With nothing left to send, the socket may already be unconnected, and waiting for a
        // disconnect would then fail.
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(2000);
    }
    // This wait is meant to time out; meanwhile it runs the event loop that lets the listener read
    // both messages.
    EXPECT_FALSE(received.wait(500));
    EXPECT_EQ(received.count(), 0);
    // And the listener keeps working.
    EXPECT_TRUE(SingleInstance(socketIn(folder)).handOff({ QStringLiteral("x-quillet:ok") }));
    ASSERT_TRUE(received.wait(3000));
    EXPECT_EQ(received.first().first().toStringList(), QStringList { "x-quillet:ok" });
}

TEST(SingleInstanceTest, RuntimeFolderMustBeAPrivateFolderOfThisUser)
{
    QTemporaryDir runtime;
    // The environment belongs to the whole process. The checks below use EXPECT, not ASSERT, so a
    // failure still reaches the restoring code at the end.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray path = QFile::encodeName(runtime.path());
    ::setenv("XDG_RUNTIME_DIR", path.constData(), 1);
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    const QByteArray savedWayland = qgetenv("WAYLAND_DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", ":7.0", 1);
    ::chmod(path.constData(), 0700);
    // The display becomes part of the file name with its colon turned into a dash: ":7.0" gives
    // "-7.0" after "quillet-instance-".
    EXPECT_EQ(SingleInstance::defaultSocketPath(), runtime.filePath("quillet-instance--7.0"));
    // A folder others can enter is not used: the socket goes to our own folder in /tmp instead.
    ::chmod(path.constData(), 0755);
    const QString fallback = SingleInstance::defaultSocketPath();
    EXPECT_EQ(fallback, QStringLiteral("/tmp/quillet-%1/quillet-instance--7.0").arg(::getuid()));
    // Another display of the same user is another session.
    ::setenv("WAYLAND_DISPLAY", "wayland/1", 1);
    // DISPLAY is still set, so this also shows that WAYLAND_DISPLAY wins. Its slash becomes a
    // dash, which keeps the name a single path component.
    EXPECT_TRUE(SingleInstance::defaultSocketPath().endsWith(
        QStringLiteral("/quillet-instance-wayland-1")));
    const std::pair<const char *, QByteArray> displays[]
        = { { "DISPLAY", savedDisplay }, { "WAYLAND_DISPLAY", savedWayland } };
    for (const auto &[name, value] : displays) {
        // A null value means the variable was unset, which differs from set but empty, so it is
        // removed again.
        if (value.isNull())
            ::unsetenv(name);
        else
            ::setenv(name, value.constData(), 1);
    }
    if (saved.isNull())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", saved.constData(), 1);
}

} // namespace
