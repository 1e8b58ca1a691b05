/*
 * Wraps Linux descriptor-relative calls so that the session store can read, write, swap and delete
 * by name inside folders it holds open. A caller opens the root with openFolder(), steps into a
 * note with openFolderAt(), and passes those descriptors to the other functions, which borrow them
 * without closing them. Failures come back as false, an empty optional or a closed Descriptor,
 * with the cause left in errno, the only state shared between calls. Cleanup steps that could
 * overwrite errno therefore save and restore it.
 */
#include "Quillet/Recents/SessionFiles.h"

#include "Quillet/Platform/DescriptorWrite.h"

#include <QFile>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace SessionFiles {

namespace {

const QString kTemporaryPrefix = QStringLiteral(".tmp-");

// On Unix the result is UTF-8 bytes. Its constData() is valid only while the array lives, so a
// temporary serves for one call and a local for several.
QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

// Any name the store uses is one path component; "." and ".." would name other folders.
bool isPlainName(const QByteArray &name)
{
    // A name with an embedded NUL is refused because the C calls stop there: "a\0b" would act on
    // "a".
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
        && !name.contains('\0');
}

// Depth is bounded: the store's folders are one level deep, and a hostile tree must not
// exhaust the stack.
constexpr int kMaximumRemovalDepth = 16;

bool removeTreeAtDepth(int folder, const QByteArray &name, int depth)
{
    // Tried first without looking at the type: files and links go in this one call, and only a
    // folder fails with EISDIR (EPERM on some systems) and continues below.
    if (::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    // The named entry is depth 0, so a folder at depth 16 is refused while files there are still
    // unlinked. Its ancestors then stay too, since they are not empty.
    if (depth >= kMaximumRemovalDepth)
        return false;
    int fd = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // A folder of ours made unreadable: opened to us again, never through a link.
        struct stat info;
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(info.st_mode) && ::fchmodat(folder, name.constData(), 0700, 0) == 0)
            fd = ::openat(
                folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // A folder that vanished since the unlink attempt counts as removed.
    if (fd < 0)
        return errno == ENOENT;
    // A folder made read-only (0500) keeps its entries; it is ours to empty, so it is opened up.
    if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        ::fchmod(fd, 0700);
    // On success the stream owns fd and closedir() closes it; only the failure path closes it
    // directly.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent *entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child == "." || child == "..")
            continue;
        // The recursive call stands before "&& ok" so that one entry that cannot be removed does
        // not stop its siblings from being tried.
        ok = removeTreeAtDepth(::dirfd(dir), child, depth + 1) && ok;
    }
    ::closedir(dir);
    if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return ok;
    return false;
}

} // namespace

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

int Descriptor::release()
{
    const int fd = m_fd;
    // Clearing the field hands the duty to close to the caller; the destructor then does nothing.
    m_fd = -1;
    return fd;
}

// Call it directly after the failure, before another call can change errno.
QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

Descriptor openFolder(const QString &path)
{
    return Descriptor(
        ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Descriptor openFolderAt(int folder, const QString &name)
{
    const QByteArray local = encoded(name);
    if (!isPlainName(local)) {
        errno = EINVAL;
        return {};
    }
    return Descriptor(
        ::openat(folder, local.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool isReplaced(int parent, const QString &name, int folder)
{
    struct stat opened;
    struct stat now;
    if (::fstat(folder, &opened) != 0)
        return true;
    if (::fstatat(parent, encoded(name).constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno != ENOENT;
    // An inode number is unique only within one device, so both must match for the same folder.
    return opened.st_dev != now.st_dev || opened.st_ino != now.st_ino;
}

Descriptor openRegularFileAt(int folder, const QString &name, qint64 maxBytes)
{
    const QByteArray local = encoded(name);
    if (!isPlainName(local)) {
        errno = EINVAL;
        return {};
    }
    // O_NONBLOCK so that a FIFO planted under the name cannot hang the open.
    Descriptor fd(
        ::openat(folder, local.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen())
        return {};
    struct stat info;
    // Checked on the open descriptor, not the name, so the file examined is the one later read. A
    // size of exactly maxBytes passes.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) {
        errno = EFBIG;
        return {};
    }
    // The flag was needed only for the open; callers get a descriptor with ordinary blocking
    // reads.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::optional<QByteArray> readFileAt(int folder, const QString &name, qint64 maxBytes)
{
    const Descriptor fd = openRegularFileAt(folder, name, maxBytes);
    if (!fd.isOpen())
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // End of file. An empty file gives an empty array, distinct from the nullopt of a failure.
        if (got == 0)
            return bytes;
        // The file may grow after the size check; the bound holds for what is read too.
        if (bytes.size() + got > maxBytes) {
            // With maxBytes 100000, a first read of 65536 and a second of 34465 make 100001, so
            // the whole read is refused rather than cut.
            errno = EFBIG;
            return std::nullopt;
        }
        bytes.append(buffer, got);
    }
}

bool existsAt(int folder, const QString &name)
{
    struct stat info;
    // The entry itself is examined, so a link whose target is missing still exists here.
    return ::fstatat(folder, encoded(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool writeNewFileAt(int folder, const QString &name, const QByteArray &bytes)
{
    const QByteArray local = encoded(name);
    // O_EXCL makes an existing name fail instead of being truncated, so the unlink below only ever
    // removes a file created here.
    const int fd = ::openat(
        folder, local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool ok
        = DescriptorWrite::writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    // Kept before close() and unlinkat(), either of which may change it.
    const int savedErrno = errno;
    ::close(fd);
    if (!ok) {
        ::unlinkat(folder, local.constData(), 0);
        errno = savedErrno;
    }
    return ok;
}

bool replaceFileAt(int folder, const QString &name, const QByteArray &bytes)
{
    // Made in the same folder so that the rename stays within one file system. For "recents.json"
    // and a random value of 31 the name is ".tmp-recents.json-1f".
    const QString temporary = kTemporaryPrefix + name + QLatin1Char('-')
        + QString::number(QRandomGenerator::global()->generate64(), 16);
    if (!writeNewFileAt(folder, temporary, bytes))
        return false;
    if (::renameat(folder, encoded(temporary).constData(), folder, encoded(name).constData())
        != 0) {
        const int savedErrno = errno;
        ::unlinkat(folder, encoded(temporary).constData(), 0);
        errno = savedErrno;
        return false;
    }
    return true;
}

bool isTemporaryName(const QString &name)
{
    return name.startsWith(kTemporaryPrefix);
}

bool linkOrCopyAt(int fromFolder, int toFolder, const QString &name)
{
    const QByteArray local = encoded(name);
    if (::linkat(fromFolder, local.constData(), toFolder, local.constData(), 0) == 0)
        return true;
    // A copy would fail for the same reasons, and returning here keeps errno intact: performSave()
    // tells a missing snapshot (ENOENT) from a real failure by it.
    if (errno == ENOENT || errno == EEXIST)
        return false;
    constexpr qint64 unbounded = std::numeric_limits<qint64>::max();
    const std::optional<QByteArray> bytes = readFileAt(fromFolder, name, unbounded);
    return bytes && writeNewFileAt(toFolder, name, *bytes);
}

bool removeTreeAt(int folder, const QString &name)
{
    const QByteArray local = encoded(name);
    if (!isPlainName(local)) {
        errno = EINVAL;
        return false;
    }
    return removeTreeAtDepth(folder, local, 0);
}

bool exchangeAt(int folder, const QString &first, const QString &second)
{
    // Both names must exist. After a save's exchange the staging name holds the previous folder,
    // which the caller then removes.
    return ::renameat2(folder, encoded(first).constData(), folder, encoded(second).constData(),
               RENAME_EXCHANGE)
        == 0;
}

bool renameAt(int folder, const QString &from, const QString &to, bool noReplace)
{
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    if (noReplace) {
        if (::renameat2(folder, source.constData(), folder, target.constData(), RENAME_NOREPLACE)
            == 0)
            return true;
        // Only these two errors mean the flag is unsupported; others, EEXIST among them, are the
        // real answer.
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without the flag: the store's writer is the only one renaming here, so
        // looking first is enough.
        struct stat info;
        if (::fstatat(folder, target.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return false;
        }
    }
    return ::renameat(folder, source.constData(), folder, target.constData()) == 0;
}

bool syncFolder(int folder)
{
    // Flushes the folder's entries, not the contents of its files. A save syncs the staging folder
    // before the rename and the root after it.
    return ::fsync(folder) == 0;
}

} // namespace SessionFiles
