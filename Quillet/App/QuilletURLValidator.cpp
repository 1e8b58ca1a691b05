#include "Quillet/App/QuilletURLValidator.h"

#include "Quillet/Capture/FileLoader.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

HandoffFile::HandoffFile(QString path, int descriptor, dev_t device, ino_t inode)
    : m_path(std::move(path))
    , m_descriptor(descriptor)
    , m_device(device)
    , m_inode(inode)
{ }

HandoffFile::~HandoffFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

HandoffFile::HandoffFile(HandoffFile &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_device(other.m_device)
    , m_inode(other.m_inode)
{ }

HandoffFile &HandoffFile::operator=(HandoffFile &&other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_path = std::move(other.m_path);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

QString HandoffFile::descriptorPath() const
{
    return QStringLiteral("/proc/self/fd/%1").arg(m_descriptor);
}

bool HandoffFile::removeIfUnchanged() const
{
    // In the sticky /tmp only this user (or root) can move a file of this user, so nobody else can
    // slip another file under the name between this look and the unlink.
    const QByteArray name = QFile::encodeName(m_path);
    struct stat now = {};
    if (::lstat(name.constData(), &now) != 0)
        return false;
    if (now.st_dev != m_device || now.st_ino != m_inode)
        return false;
    return ::unlink(name.constData()) == 0;
}

QString rawValue(HandoffRejection rejection)
{
    switch (rejection) {
    case HandoffRejection::pattern:
        return QStringLiteral("pattern");
    case HandoffRejection::symbolicLink:
        return QStringLiteral("symbolicLink");
    case HandoffRejection::unopenable:
        return QStringLiteral("unopenable");
    case HandoffRejection::notRegularFile:
        return QStringLiteral("notRegularFile");
    case HandoffRejection::notOwnedByUser:
        return QStringLiteral("notOwnedByUser");
    case HandoffRejection::hardLinked:
        return QStringLiteral("hardLinked");
    case HandoffRejection::writableByOthers:
        return QStringLiteral("writableByOthers");
    case HandoffRejection::tooLarge:
        return QStringLiteral("tooLarge");
    }
    Q_UNREACHABLE();
}

namespace QuilletURLValidator {

std::optional<QString> handoffPathItem(QStringView url)
{
    const QString prefix = kScheme.toString() + QStringLiteral("://") + kHost.toString();
    if (!url.startsWith(prefix))
        return std::nullopt;
    // Right after the host comes the query: anything else would be a longer host, a user, a port
    // or a path, none of which the share extension writes.
    const QStringView rest = url.mid(prefix.size());
    if (!rest.startsWith(u'?') || rest.contains(u'#'))
        return std::nullopt;

    std::optional<QString> value;
    for (const QStringView item : rest.mid(1).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0 || item.first(equals) != kPathItem || value)
            return std::nullopt;
        value = item.mid(equals + 1).toString();
    }
    if (!value || value->isEmpty())
        return std::nullopt;
    // What any URL encoder writes for the path ("%2Ftmp%2F...") is the same path. Invalid UTF-8
    // becomes U+FFFD, which the pattern refuses like "%00", "%0A" or "..".
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value->toUtf8()));
}

bool pathMatchesHandoffPattern(QStringView path)
{
    // anchoredPattern ends in \z: a plain "$" would also match before a trailing line feed.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("/tmp/quillet-share-[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
                       "[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.png")));
    return pattern.match(path).hasMatch();
}

Result<HandoffFile, HandoffRejection> validatedHandoffURL(const QString &fromPath)
{
    if (!pathMatchesHandoffPattern(fromPath))
        return Failure(HandoffRejection::pattern);

    // The pattern allows no "/" after the folder, so the file's own name is the only component a
    // link could sit on, and O_NOFOLLOW refuses that one. O_NONBLOCK keeps a FIFO from stalling
    // the open; every check below is on the file this opened, never on the name again.
    const QByteArray name = QFile::encodeName(fromPath);
    const int descriptor
        = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return Failure(
            errno == ELOOP ? HandoffRejection::symbolicLink : HandoffRejection::unopenable);
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0) {
        ::close(descriptor);
        return Failure(HandoffRejection::unopenable);
    }
    HandoffFile file(fromPath, descriptor, status.st_dev, status.st_ino); // closes on rejection

    if (!S_ISREG(status.st_mode))
        return Failure(HandoffRejection::notRegularFile);
    if (status.st_uid != ::getuid())
        return Failure(HandoffRejection::notOwnedByUser);
    if (status.st_nlink != 1)
        return Failure(HandoffRejection::hardLinked);
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return Failure(HandoffRejection::writableByOthers);
    if (status.st_size > FileLoader::kLargestFileBytes)
        return Failure(HandoffRejection::tooLarge);
    return Result<HandoffFile, HandoffRejection>(std::move(file));
}

} // namespace QuilletURLValidator
