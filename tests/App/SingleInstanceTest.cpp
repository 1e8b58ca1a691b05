#include "Quillet/App/SingleInstance.h"
#include "Quillet/App/LaunchDisplay.h"
#include "Quillet/Platform/LocalSocket.h"
#include "Support/CategoryLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString socketIn(const QTemporaryDir &folder)
{
    return folder.filePath(QStringLiteral("quillet-instance"));
}

// What a later launch's claim came to.
struct Launched
{
    bool running = false;
    bool handedOff = false;
    QString error;
};

// A later launch, on a thread of its own: it waits for the running instance, whose replies come
// from this thread's event loop.
std::future<Launched> launchLater(
    const QString &socket, const QStringList &arguments, int timeoutMilliseconds = 30000)
{
    return std::async(std::launch::async, [=] {
        SingleInstance later(socket);
        Launched launched;
        launched.running = later.claim(arguments, &launched.handedOff, timeoutMilliseconds);
        launched.error = later.errorString();
        return launched;
    });
}

// Runs this thread's event loop until the launch is done.
Launched await(std::future<Launched> &launch)
{
    QElapsedTimer clock;
    clock.start();
    while (launch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready
        && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return launch.get();
}

// All that the instance sends on a connection until it closes it; it answers from this thread's
// event loop.
QByteArray replyTo(LocalSocketConnection &socket)
{
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (!socket.atEnd() && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        reply += socket.read(1024);
    }
    EXPECT_TRUE(socket.atEnd());
    return reply;
}

TEST(SingleInstanceTest, LaterLaunchHandsItsArgumentsToTheRunningOne)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_TRUE(running.claim({})) << running.errorString().toStdString();
    QSignalSpy received(&running, &SingleInstance::messageReceived);

    const QStringList arguments { QStringLiteral("x-quillet://annotate?path=/tmp/a b.png"),
        QStringLiteral("ünïcode\nnewline"), QString() };
    auto later = launchLater(socketIn(folder), arguments);
    const Launched launched = await(later);
    EXPECT_FALSE(launched.running);
    EXPECT_TRUE(launched.handedOff) << launched.error.toStdString();
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.first().first().toStringList(), arguments);

    // A plain second launch sends an empty list: the running one shows its window.
    auto plain = launchLater(socketIn(folder), {});
    EXPECT_TRUE(await(plain).handedOff);
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received.last().first().toStringList(), QStringList());
}

// Launches at the same moment, each on a thread of its own: one becomes the instance (and moves
// to this thread, whose event loop then answers), the others hand their arguments to it.
TEST(SingleInstanceTest, LaunchesAtOnceEndWithOneInstanceAndTheOthersHandOver)
{
    QTemporaryDir folder;
    QThread *home = QThread::currentThread();
    std::atomic<int> messages = 0;
    struct Outcome
    {
        Launched launched;
        std::unique_ptr<SingleInstance> instance;
    };
    std::vector<std::future<Outcome>> launches;
    for (int i = 0; i < 4; ++i) {
        launches.push_back(std::async(std::launch::async, [&, i] {
            Outcome outcome { {}, std::make_unique<SingleInstance>(socketIn(folder)) };
            QObject::connect(outcome.instance.get(), &SingleInstance::messageReceived,
                [&messages](const QStringList &) { ++messages; });
            Launched &launched = outcome.launched;
            launched.running = outcome.instance->claim({ QString::number(i) }, &launched.handedOff);
            launched.error = outcome.instance->errorString();
            if (launched.running)
                outcome.instance->moveToThread(home);
            else
                outcome.instance.reset();
            return outcome;
        }));
    }
    std::vector<Outcome> outcomes;
    QElapsedTimer clock;
    clock.start();
    for (auto &launch : launches) {
        while (launch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready
            && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        outcomes.push_back(launch.get());
    }
    int running = 0;
    int handedOff = 0;
    for (const Outcome &outcome : outcomes) {
        running += outcome.launched.running;
        handedOff += outcome.launched.handedOff;
        EXPECT_TRUE(outcome.launched.running || outcome.launched.handedOff)
            << outcome.launched.error.toStdString();
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(handedOff, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages, 3);
}

TEST(SingleInstanceTest, ALaunchWaitsForTheInstanceThatIsStillStarting)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    // Holds the lock but does not listen yet, as between taking the lock and listening.
    const QByteArray lockName = QFile::encodeName(socketIn(folder) + QStringLiteral(".lock"));
    const int lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    QSignalSpy received(&running, &SingleInstance::messageReceived);
    auto later = launchLater(socketIn(folder), { QStringLiteral("x-quillet:a") });
    // The later launch keeps asking; the instance now listens and answers.
    EXPECT_EQ(later.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ASSERT_TRUE(running.listen());
    const Launched launched = await(later);
    EXPECT_TRUE(launched.handedOff) << launched.error.toStdString();
    ASSERT_EQ(received.count(), 1);
    ::close(lock);
}

TEST(SingleInstanceTest, ALaunchThatNobodyAnswersStopsInsteadOfBecomingASecondInstance)
{
    QTemporaryDir folder;
    const QByteArray lockName = QFile::encodeName(socketIn(folder) + QStringLiteral(".lock"));
    const int lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    auto later = launchLater(socketIn(folder), {}, 300);
    const Launched launched = later.get();
    EXPECT_FALSE(launched.running);
    EXPECT_FALSE(launched.handedOff);
    EXPECT_EQ(launched.error,
        QStringLiteral("another instance runs on this display but does not answer"));
    EXPECT_FALSE(QFileInfo::exists(socketIn(folder)));
    ::close(lock);

    // Once the holder is gone, the next launch is the instance.
    SingleInstance next(socketIn(folder));
    EXPECT_TRUE(next.claim({}));
}

TEST(SingleInstanceTest, SocketIsOwnerOnlyAndGoesWithTheInstance)
{
    QTemporaryDir folder;
    {
        SingleInstance running(socketIn(folder));
        ASSERT_TRUE(running.claim({}));
        struct stat info
        {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(socketIn(folder)).constData(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
    EXPECT_FALSE(QFileInfo::exists(socketIn(folder)));
    // And its lock with it.
    SingleInstance next(socketIn(folder));
    EXPECT_TRUE(next.claim({}));
}

TEST(SingleInstanceTest, StaleSocketOfACrashedInstanceDoesNotStopANewLaunch)
{
    QTemporaryDir folder;
    // What a crash leaves: a bound socket file nobody listens on any more (and a lock file that
    // nobody holds).
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketIn(folder));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    QFile lock(socketIn(folder) + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();

    SingleInstance fresh(socketIn(folder));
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
    auto later = launchLater(socketIn(folder), { QStringLiteral("x-quillet:a") });
    EXPECT_TRUE(await(later).handedOff);
    EXPECT_EQ(received.count(), 1);
}

TEST(SingleInstanceTest, MalformedOrOversizedMessagesAreDropped)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::messageReceived);
    const QByteArray cases[] = {
        QByteArray("x-quillet:no-header"),
        QByteArray("quillet-launch\0"
                   "2\0"
                   "one\0",
            21), // cut short
        QByteArray("quillet-launch\0"
                   "1\0"
                   "one\0"
                   "two\0",
            25), // more than it said
        QByteArray("quillet-launch\0"
                   "-1\0",
            18),
        QByteArray("quillet-launch\0", 15) + QByteArray(SingleInstance::kMaxMessageBytes, 'a'),
    };
    for (const QByteArray &bytes : cases) {
        const auto socket
            = LocalSocketConnection::connectTo(socketIn(folder), QDeadlineTimer(2000));
        ASSERT_TRUE(socket);
        socket->write(bytes, QDeadlineTimer(2000));
        ::shutdown(socket->descriptor(), SHUT_WR);
        // Neither a confirmation nor a message.
        EXPECT_EQ(replyTo(*socket), QByteArray());
    }
    // A launch whose arguments are too long says so instead of sending them.
    auto tooLong
        = launchLater(socketIn(folder), { QString(int(SingleInstance::kMaxMessageBytes), u'a') });
    const Launched refused = await(tooLong);
    EXPECT_FALSE(refused.handedOff);
    EXPECT_FALSE(refused.running);
    EXPECT_FALSE(refused.error.isEmpty());

    // And the listener keeps working.
    auto later = launchLater(socketIn(folder), { QStringLiteral("x-quillet:ok") });
    EXPECT_TRUE(await(later).handedOff);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.first().first().toStringList(), QStringList { "x-quillet:ok" });
}

// A socket bound at path, not yet listening; -1 when it cannot be.
int boundSocket(const QString &path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// What a launch with this one argument sends.
QByteArray launchMessage(const QByteArray &argument)
{
    return QByteArray("quillet-launch\0"
                      "1\0",
               17)
        + argument + '\0';
}

TEST(SingleInstanceTest, AnInstanceThatTakesTheConnectionButNeverAnswersDoesNotHoldALaunch)
{
    QTemporaryDir folder;
    // Holds the lock and listens, but its loop never comes to the connection.
    const QByteArray lockName = QFile::encodeName(socketIn(folder) + QStringLiteral(".lock"));
    const int lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const int listener = boundSocket(socketIn(folder));
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    SingleInstance later(socketIn(folder));
    bool handedOff = true;
    EXPECT_FALSE(later.claim({ QStringLiteral("x-quillet:a") }, &handedOff, 300));
    EXPECT_FALSE(handedOff);
    EXPECT_EQ(later.errorString(),
        QStringLiteral("another instance runs on this display but does not answer"));
    // It did send its message whole before it waited for the answer.
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    QByteArray sent(1024, '\0');
    sent.resize(::recv(accepted, sent.data(), size_t(sent.size()), MSG_WAITALL));
    EXPECT_EQ(sent, launchMessage("x-quillet:a"));
    ::close(accepted);
    ::close(listener);
    ::close(lock);
}

// Clients that the instance must not wait for: its answers all come from one event loop.
TEST(SingleInstanceTest, ClientsThatStallOrFloodAreDroppedWithoutHoldingUpTheInstance)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::messageReceived);
    CategoryLog log("instance");
    const QByteArray unended = launchMessage("x-quillet:").chopped(1);
    struct Case
    {
        const char *client;
        QByteArray sends;
        const char *reason;
    };
    const Case cases[] = {
        { "connects and says nothing", {}, "not finished in time" },
        { "stops halfway", unended, "not finished in time" },
        { "sends one byte over the limit and never reads",
            unended + QByteArray(SingleInstance::kMaxMessageBytes + 1 - unended.size(), 'a'),
            "too long" },
    };
    std::vector<std::unique_ptr<LocalSocketConnection>> clients;
    for (const Case &row : cases) {
        clients.push_back(LocalSocketConnection::connectTo(socketIn(folder), QDeadlineTimer(5000)));
        ASSERT_TRUE(clients.back()) << row.client;
        EXPECT_TRUE(clients.back()->write(row.sends, QDeadlineTimer(5000))) << row.client;
    }
    // While they hang on, a launch hands over; one whose message is just at the limit too.
    const QString longest(
        int(SingleInstance::kMaxMessageBytes - launchMessage(QByteArray()).size()), u'a');
    ASSERT_EQ(launchMessage(longest.toUtf8()).size(), SingleInstance::kMaxMessageBytes);
    for (const QString &argument : { QStringLiteral("x-quillet:ok"), longest }) {
        auto later = launchLater(socketIn(folder), { argument });
        const Launched launched = await(later);
        EXPECT_TRUE(launched.handedOff) << launched.error.toStdString();
    }
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received.last().first().toStringList(), QStringList { longest });

    // Then each is dropped unanswered, for its own reason.
    QStringList expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(replyTo(*clients[i]), QByteArray()) << cases[i].client;
        expected << QStringLiteral("dropped a message from a later launch: ")
                + QLatin1String(cases[i].reason);
    }
    QStringList logged = log.messages();
    logged.sort();
    expected.sort();
    EXPECT_EQ(logged, expected);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

TEST(SingleInstanceTest, EveryConnectionsDescriptorIsClosedAgain)
{
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::messageReceived);
    CategoryLog log("instance");
    const int before = openDescriptors();
    // Probes, messages that are not ones, messages cut short, and launches that hand over.
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        for (const QByteArray &bytes :
            { QByteArray(), QByteArray("junk"), launchMessage("x-quillet:").chopped(1) }) {
            auto client = LocalSocketConnection::connectTo(socketIn(folder), QDeadlineTimer(5000));
            ASSERT_TRUE(client);
            EXPECT_TRUE(client->write(bytes, QDeadlineTimer(5000)));
        }
        auto later = launchLater(socketIn(folder), { QString::number(round) });
        EXPECT_TRUE(await(later).handedOff);
    }
    // The instance closes its ends as it comes to them.
    QElapsedTimer clock;
    clock.start();
    while (openDescriptors() != before && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(received.count(), kRounds);
    EXPECT_EQ(log.messages().size(), 2 * kRounds) << log.messages().join('\n').toStdString();
}

// Runs `body` in a child process as the user nobody and returns its process id. Only root can.
pid_t asAnotherUser(const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
            || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    return child;
}

// The child's exit status once it has ended, running this thread's event loop meanwhile.
int exitStatusOf(pid_t child)
{
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (clock.elapsed() > 60000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstanceTest, ASocketOfAnotherUserIsNotTalkedTo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can be another user";
    QTemporaryDir folder;
    // Bound here and listened on by the other user: the kernel names the one that listens.
    const int listener = boundSocket(socketIn(folder));
    ASSERT_GE(listener, 0);
    ASSERT_EQ(
        exitStatusOf(asAnotherUser([listener] { return ::listen(listener, 4) == 0 ? 0 : 1; })), 0);

    const QString refused
        = QStringLiteral("the instance socket %1 is another user's").arg(socketIn(folder));
    SingleInstance later(socketIn(folder));
    EXPECT_FALSE(later.handOff({ QStringLiteral("x-quillet:private") }));
    EXPECT_EQ(later.errorString(), refused);
    // Nor does it take the socket over: it neither runs nor hands over, and stops.
    bool handedOff = true;
    EXPECT_FALSE(later.claim({ QStringLiteral("x-quillet:private") }, &handedOff));
    EXPECT_FALSE(handedOff);
    EXPECT_EQ(later.errorString(), refused);
    // It connected, saw whose socket it was, and said nothing.
    for (int connection = 0; connection < 3; ++connection) {
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0)
            break;
        char byte = 0;
        EXPECT_EQ(::recv(accepted, &byte, 1, 0), 0);
        ::close(accepted);
    }
    ::close(listener);
}

TEST(SingleInstanceTest, AConnectionFromAnotherUserIsDropped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can be another user";
    QTemporaryDir folder;
    SingleInstance running(socketIn(folder));
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::messageReceived);
    CategoryLog log("instance");
    // As if the modes let the other user through: the kernel's word on the peer still keeps it out.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socketIn(folder)).constData(), 0666), 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socketIn(folder));
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const QByteArray message = launchMessage("x-quillet:other");
    const int status = exitStatusOf(asAnotherUser([&] {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return 2;
        ::send(descriptor, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
        char answer = 0;
        return ::recv(descriptor, &answer, 1, 0) == 1 ? 1 : 0;
    }));
    EXPECT_EQ(status, 0) << "2: could not connect, 1: was answered";
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(
        log.messages(), QStringList { QStringLiteral("dropped a connection from another user") });
}

// Sets environment variables for one test and puts them back.
class Environment
{
public:
    ~Environment()
    {
        for (auto saved = m_saved.cbegin(); saved != m_saved.cend(); ++saved) {
            if (saved.value().isNull())
                ::unsetenv(saved.key().constData());
            else
                ::setenv(saved.key().constData(), saved.value().constData(), 1);
        }
    }
    void set(const char *name, const QByteArray &value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qgetenv(name));
        if (value.isNull())
            ::unsetenv(name);
        else
            ::setenv(name, value.constData(), 1);
    }

private:
    QMap<QByteArray, QByteArray> m_saved;
};

TEST(SingleInstanceTest, OneDisplayIsOneInstanceHoweverItsNameIsWritten)
{
    Environment environment;
    environment.set("WAYLAND_DISPLAY", QByteArray());
    struct Case
    {
        const char *display;
        const char *name;
    };
    const Case cases[] = {
        { ":83", "x11-83" },
        { ":83.0", "x11-83" },
        { ":83.1", "x11-83" },
        { "unix:83", "x11-83" },
        { "unix/:83.0", "x11-83" },
        { "localhost:83", "x11-localhost-83" },
        { "tcp/localhost:83.0", "x11-localhost-83" },
        { "host.example:10.0", "x11-host.example-10" },
        { "[::1]:2", "x11-_5b_3a_3a1_5d-2" },
        { ":8", "x11-8" },
    };
    for (const Case &row : cases) {
        environment.set("DISPLAY", row.display);
        EXPECT_EQ(SingleInstance::displayName(), QString::fromLatin1(row.name)) << row.display;
    }
    environment.set("DISPLAY", "not a display");
    EXPECT_TRUE(SingleInstance::displayName().startsWith(QStringLiteral("x11-unparsed-")));
}

TEST(SingleInstanceTest, OnWaylandTheInstanceIsNamedByTheSocketsFullPath)
{
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    Environment environment;
    environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    environment.set("DISPLAY", ":5");
    environment.set("WAYLAND_DISPLAY", "wayland-1");
    const QString relative = SingleInstance::displayName();
    EXPECT_TRUE(relative.startsWith(QStringLiteral("wayland-wayland-1-")))
        << relative.toStdString();
    environment.set("WAYLAND_DISPLAY", QFile::encodeName(runtime.filePath("wayland-1")));
    EXPECT_EQ(SingleInstance::displayName(), relative);
    environment.set("WAYLAND_DISPLAY", QFile::encodeName(runtime.filePath("./wayland-1")));
    EXPECT_EQ(SingleInstance::displayName(), relative);
    // Another compositor, and one of the same name under another user's folder, are others.
    environment.set("WAYLAND_DISPLAY", "wayland-2");
    EXPECT_NE(SingleInstance::displayName(), relative);
    environment.set("WAYLAND_DISPLAY", "/elsewhere/wayland-1");
    EXPECT_NE(SingleInstance::displayName(), relative);
    EXPECT_TRUE(SingleInstance::displayName().startsWith(QStringLiteral("wayland-wayland-1-")));
}

TEST(SingleInstanceTest, TheSocketStaysInTheRuntimeFolderWhateverItsMode)
{
    QTemporaryDir runtime;
    const QByteArray path = QFile::encodeName(runtime.path());
    Environment environment;
    environment.set("XDG_RUNTIME_DIR", path);
    environment.set("WAYLAND_DISPLAY", QByteArray());
    environment.set("DISPLAY", ":7.0");
    QString error;
    for (const mode_t mode : { 0700, 0750, 0755, 01777 }) {
        ::chmod(path.constData(), mode);
        EXPECT_EQ(
            SingleInstance::defaultSocketPath(&error), runtime.filePath("quillet-instance-x11-7"))
            << std::oct << mode;
    }
    ::chmod(path.constData(), 0700);

    // No place that every launch would agree on: no socket, and the reason.
    struct Refused
    {
        QByteArray folder;
        const char *reason;
    };
    const Refused refused[] = {
        { path + "/missing", "does not exist" }, { "relative/folder", "is not an absolute path" },
        { "/", "is not this user's" }, // root's own folder is checked by owner, and we are not root
    };
    for (const Refused &row : refused) {
        if (row.folder == "/" && ::getuid() == 0)
            continue;
        environment.set("XDG_RUNTIME_DIR", row.folder);
        error.clear();
        EXPECT_EQ(SingleInstance::defaultSocketPath(&error), QString()) << row.folder.constData();
        EXPECT_TRUE(error.contains(QLatin1String(row.reason))) << error.toStdString();
        SingleInstance instance(SingleInstance::defaultSocketPath());
        EXPECT_FALSE(instance.claim({}));
        EXPECT_EQ(instance.errorString(), error);
    }

    // Unset, it is the folder the login manager makes for the user, else the one Qt falls back
    // to: every launch without the variable meets there.
    environment.set("XDG_RUNTIME_DIR", QByteArray());
    const QString loginFolder = QStringLiteral("/run/user/%1").arg(::getuid());
    const QString expected
        = QFileInfo(loginFolder).isDir() && QFileInfo(loginFolder).ownerId() == ::getuid()
        ? loginFolder
        : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    EXPECT_EQ(
        SingleInstance::defaultSocketPath(), expected + QStringLiteral("/quillet-instance-x11-7"));
}

TEST(SingleInstanceTest, TheLaunchReportIsTakenOutOfTheEnvironmentAndSentOnce)
{
    int channel[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, channel), 0);
    Environment environment;
    environment.set(LaunchReport::kVariable, QByteArray::number(channel[1]));
    LaunchReport::takeFromEnvironment();
    EXPECT_TRUE(qgetenv(LaunchReport::kVariable).isNull());
    EXPECT_EQ(::fcntl(channel[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    LaunchReport::taken();
    LaunchReport::taken();
    char bytes[4] = {};
    EXPECT_EQ(::read(channel[0], bytes, sizeof bytes), 1); // then the end: the descriptor is closed
    EXPECT_EQ(::read(channel[0], bytes, sizeof bytes), 0);
    ::close(channel[0]);

    // A descriptor that is not a socket is left alone.
    environment.set(LaunchReport::kVariable, "1");
    LaunchReport::takeFromEnvironment();
    LaunchReport::taken();
    EXPECT_NE(::fcntl(1, F_GETFD), -1);
}

TEST(SingleInstanceTest, ValuesFromOutsideStayOnTheirLogLine)
{
    EXPECT_EQ(LaunchDisplay::printable(QStringLiteral("/tmp/a\nb\r\tc\\d\x1b")),
        QStringLiteral("/tmp/a\\nb\\r\\tc\\\\d\\x{1b}"));
    EXPECT_EQ(LaunchDisplay::printable(QStringLiteral("ünï code")), QStringLiteral("ünï code"));
    EXPECT_EQ(LaunchDisplay::printable(QString(QChar(0x2028))), QStringLiteral("\\x{2028}"));
}

} // namespace
