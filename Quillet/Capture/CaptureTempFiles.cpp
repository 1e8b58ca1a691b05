/*
 * Keeps the screenshot files in a folder that only the current user can enter. Making a new path
 * first creates the folder if needed and checks it through an open descriptor; sweeping runs the
 * same check before deleting anything. No state is kept between calls: the folder's location is
 * worked out from the environment each time.
 */
#include "Quillet/Capture/CaptureTempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

Q_LOGGING_CATEGORY(lcCaptureFiles, "capture")

namespace {

// Sole owner of a descriptor, closed on every return path; a negative value means none. Copying is
// disabled because two owners would close the same number twice.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Opens the folder itself, never through a link, and checks that it is ours.
int openOwnFolder(const QByteArray &path, bool logRefusal)
{
    // The checks below use this descriptor, not the path, so they hold for the folder actually
    // opened even if the name is later pointed elsewhere.
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing folder is normal for a sweep before the first capture, so it is not logged.
        if (logRefusal && errno != ENOENT) {
            struct stat link;
            if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode))
                qCWarning(lcCaptureFiles, "capture folder %s is a symbolic link; refusing it",
                    path.constData());
            else
                qCWarning(lcCaptureFiles, "capture folder %s is not a usable directory: %s",
                    path.constData(), strerror(errno));
        }
        return -1;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (logRefusal)
            qCWarning(lcCaptureFiles, "capture folder %s is not a directory", path.constData());
        return -1;
    }
    if (info.st_uid != ::geteuid()) {
        if (logRefusal)
            qCWarning(lcCaptureFiles, "capture folder %s belongs to uid %u, not to us; refusing it",
                path.constData(), unsigned(info.st_uid));
        return -1;
    }
    // The mask includes the setuid, setgid and sticky bits: 0755 and 02700 are both reset to 0700.
    if ((info.st_mode & 07777) != 0700)
        ::fchmod(fd.get(), 0700);
    return fd.release();
}

// Deletes everything inside the open folder without following a link anywhere.
void emptyFolder(int folder, int depth)
{
    // closedir closes the descriptor it was given, so the listing gets a duplicate and the
    // caller's stays open for unlinkat.
    DIR *listing = ::fdopendir(::dup(folder));
    if (!listing)
        return;
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (::unlinkat(folder, name, 0) == 0)
            continue;
        // Linux answers EISDIR for a directory and POSIX names EPERM; after any other error the
        // entry is skipped.
        if (errno != EISDIR && errno != EPERM)
            continue;
        // Bounds the recursion and the descriptors held open. Folders nested deeper keep their
        // contents, and removing them then fails because they are not empty.
        if (depth < 32) {
            FileDescriptor inner(
                ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner.get() >= 0)
                emptyFolder(inner.get(), depth + 1);
        }
        ::unlinkat(folder, name, AT_REMOVEDIR);
    }
    ::closedir(listing);
}

} // namespace

namespace CaptureTempFiles {

QString directory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime) + QStringLiteral("/QuilletCaptures");
    // The uid keeps users apart in the shared /tmp: uid 1000 gets QuilletCaptures-1000.
    return QStringLiteral("/tmp/QuilletCaptures-%1").arg(::geteuid());
}

bool ensureDirectory()
{
    const QString folder = directory();
    const QByteArray path = QFile::encodeName(folder);
    // Creates only the parents; the last folder is left to mkdir, which sets its mode at creation.
    QDir().mkpath(QFileInfo(folder).path());
    // mkdir never follows a link at the last component: an existing link is left to the check.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcCaptureFiles, "capture folder %s cannot be created: %s", path.constData(),
            strerror(errno));
        return false;
    }
    // Needed even after a successful mkdir or EEXIST, which says only that something has that
    // name.
    FileDescriptor fd(openOwnFolder(path, true));
    return fd.get() >= 0;
}

std::optional<QString> newCaptureURL()
{
    if (!ensureDirectory())
        return std::nullopt;
    // Only a name is made here, not a file, so a cancelled capture may leave nothing to delete.
    return directory() + QStringLiteral("/quillet-capture-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
}

void remove(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

void sweepStaleFiles()
{
    FileDescriptor folder(openOwnFolder(QFile::encodeName(directory()), true));
    if (folder.get() >= 0)
        emptyFolder(folder.get(), 0);
}

} // namespace CaptureTempFiles
