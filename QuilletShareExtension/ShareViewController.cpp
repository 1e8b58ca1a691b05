#include "ShareViewController.h"

#include "Quillet/Capture/RasterDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kHandoffFolder = QStringLiteral("/tmp");
// The application's report descriptor, named as the application reads it.
constexpr char kReportVariable[] = "QUILLET_LAUNCH_REPORT_FD";

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What the application takes from a file: larger files are refused before they are read.
constexpr qint64 kLargestFileBytes = 200 * 1024 * 1024;

// libpng writes its own complaint about a broken file straight to standard error, ahead of the one
// line that is this request's outcome; it goes nowhere while the picture is decoded.
class QuietStandardError
{
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && nothing >= 0)
            ::dup2(nothing, STDERR_FILENO);
        if (nothing >= 0)
            ::close(nothing);
    }
    ~QuietStandardError()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    int m_saved = -1;
};

// The handoff file, created for this user alone: never an existing file, never through a link.
// A file that could not be written completely is removed again.
std::optional<QString> writeExclusively(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int descriptor
        = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step
            = ::write(descriptor, bytes.constData() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            const int error = step < 0 ? errno : EIO;
            ::close(descriptor);
            ::unlink(name.constData());
            return QString::fromLocal8Bit(std::strerror(error));
        }
        written += step;
    }
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(name.constData());
        return QString::fromLocal8Bit(std::strerror(error));
    }
    return std::nullopt;
}

} // namespace

QString ShareViewController::localizedDescription(ShareError error)
{
    switch (error) {
    case ShareError::noItems:
        return QStringLiteral("Quillét share extension received no items.");
    case ShareError::noImage:
        return QStringLiteral("No image attachment found in the share.");
    case ShareError::unreadable:
        return QStringLiteral("The shared image could not be decoded.");
    case ShareError::tooLarge:
        return QStringLiteral("The shared image is too large to open.");
    }
    Q_UNREACHABLE();
}

ShareViewController::Failure ShareViewController::Failure::of(ShareError error)
{
    switch (error) {
    case ShareError::noItems:
        return { localizedDescription(error), EX_USAGE };
    case ShareError::noImage:
        return { localizedDescription(error), EX_DATAERR };
    case ShareError::unreadable:
        return { localizedDescription(error), EX_NOINPUT };
    case ShareError::tooLarge:
        return { localizedDescription(error), EX_DATAERR };
    }
    Q_UNREACHABLE();
}

ShareViewController::ShareViewController(QStringList inputItems, QString applicationDirectory)
    : m_inputItems(std::move(inputItems))
    , m_applicationDirectory(std::move(applicationDirectory))
{ }

int ShareViewController::runHandoff()
{
    const Handoff handoff = extractFirstImageToTempPNG();
    if (const auto *failure = std::get_if<Failure>(&handoff)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(failure->description));
        return failure->exitCode;
    }
    const QString &path = std::get<QString>(handoff);
    if (const std::optional<Failure> failure = openInQuillet(path)) {
        // Nobody would ever read or delete the file: take it back and say so.
        ::unlink(QFile::encodeName(path).constData());
        std::fprintf(stderr, "%s\n", qUtf8Printable(failure->description));
        return failure->exitCode;
    }
    return EX_OK;
}

ShareViewController::Handoff ShareViewController::extractFirstImageToTempPNG()
{
    if (m_inputItems.isEmpty())
        return Failure::of(ShareError::noItems);
    // The first image wins; files after it are not even opened.
    for (const QString &item : m_inputItems) {
        if (std::optional<Handoff> handoff = pngWriteIfImage(item))
            return *handoff;
    }
    return Failure::of(ShareError::noImage);
}

std::optional<ShareViewController::Handoff> ShareViewController::pngWriteIfImage(
    const QString &item)
{
    // Judged as a file manager would: by name, and by content when the name says nothing. A
    // missing file with an image's name still counts as an image, and then fails to decode. A
    // vector picture is no image here: it may draw other files into the note.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(item);
    if (!type.name().startsWith(u"image/") || type.name().startsWith(u"image/svg"))
        return std::nullopt;

    const QString destination = kHandoffFolder + QStringLiteral("/quillet-share-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
    const std::variant<QImage, ShareError> image = loadItem(item);
    if (const auto *error = std::get_if<ShareError>(&image))
        return Failure::of(*error);
    const std::optional<QByteArray> png = pngData(std::get<QImage>(image));
    if (!png)
        return Failure::of(ShareError::unreadable);
    if (const std::optional<QString> error = writeExclusively(destination, *png))
        return Failure { *error, EX_CANTCREAT };
    return destination;
}

std::variant<QImage, ShareViewController::ShareError> ShareViewController::loadItem(
    const QString &item)
{
    // The bytes decide what the picture is, and are checked as the application checks a file.
    QFile file(item);
    if (!QFileInfo(item).isFile() || !file.open(QIODevice::ReadOnly))
        return ShareError::unreadable;
    if (file.size() > kLargestFileBytes)
        return ShareError::tooLarge;
    const uchar *data = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    if (!data)
        return ShareError::unreadable;
    const QuietStandardError quiet;
    // A photo's orientation lives in its metadata, which the PNG does not carry: the decode
    // applies it now.
    std::variant<QImage, RasterDecoder::Refusal> decoded
        = RasterDecoder::decode(QByteArrayView(data, qsizetype(file.size())));
    if (const auto *refusal = std::get_if<RasterDecoder::Refusal>(&decoded))
        return *refusal == RasterDecoder::Refusal::tooLarge ? ShareError::tooLarge
                                                            : ShareError::unreadable;
    return std::get<QImage>(std::move(decoded));
}

std::optional<QByteArray> ShareViewController::pngData(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    const QuietStandardError quiet;
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<ShareViewController::Failure> ShareViewController::openInQuillet(
    const QString &pngPath)
{
    QUrl url;
    url.setScheme(QStringLiteral("x-quillet"));
    url.setHost(QStringLiteral("annotate"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("path"), pngPath);
    url.setQuery(query);

    if (!url.isValid())
        return Failure { QStringLiteral("cannot make the handoff URL"), EX_SOFTWARE };
    return startApplication(url.toString(QUrl::FullyEncoded));
}

std::optional<ShareViewController::Failure> ShareViewController::startApplication(
    const QString &url)
{
    // The application beside this program hands the URL to its running instance or becomes that
    // instance, and says on this socket when it has taken the URL; one that fails exits without a
    // word. It outlives this program, in a session of its own, and writes nowhere that our caller
    // (a file manager, a terminal) could close under it.
    const QString program = m_applicationDirectory + QStringLiteral("/quillet");
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return Failure { program + QStringLiteral(": ") + errorText(errno), EX_OSERR };
    constexpr int kReportDescriptor = 3;
    // Above the descriptor it goes to, so that moving it there also clears close-on-exec.
    const int childEnd = ::fcntl(channel[1], F_DUPFD_CLOEXEC, kReportDescriptor + 1);
    ::close(channel[1]);
    if (childEnd < 0) {
        ::close(channel[0]);
        return Failure { program + QStringLiteral(": ") + errorText(errno), EX_OSERR };
    }

    std::vector<QByteArray> environment;
    const QByteArray variable = QByteArray(kReportVariable) + '=';
    for (char **entry = environ; *entry; ++entry) {
        if (!QByteArrayView(*entry).startsWith(variable))
            environment.emplace_back(*entry);
    }
    environment.push_back(variable + QByteArray::number(kReportDescriptor));
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QByteArray programName = QFile::encodeName(program);
    QByteArray argument = url.toUtf8();
    char *argv[] = { programName.data(), argument.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, childEnd, kReportDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned
        = ::posix_spawn(&pid, programName.constData(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childEnd);
    if (spawned != 0) {
        ::close(channel[0]);
        return Failure { program + QStringLiteral(": ") + errorText(spawned), EX_UNAVAILABLE };
    }

    // One byte once the URL is taken; the end of the stream when the application is gone.
    char report = 0;
    ssize_t got = 0;
    do
        got = ::read(channel[0], &report, 1);
    while (got < 0 && errno == EINTR);
    ::close(channel[0]);
    if (got == 1)
        return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return std::nullopt; // a launch that handed over without a report
    const QString how = WIFSIGNALED(status)
        ? QStringLiteral("was killed by signal %1").arg(WTERMSIG(status))
        : QStringLiteral("exited with status %1").arg(WEXITSTATUS(status));
    return Failure { QStringLiteral("Quillét did not take the picture: %1 %2").arg(program, how),
        EX_UNAVAILABLE };
}
