#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The file operations of the session store, on open folder descriptors. Every name is opened
// relative to a folder the store already holds and never through a symbolic link, so a link
// planted in the store cannot lead a read, a write or a deletion outside it, and two files read
// through one descriptor come from the same folder even while the writer swaps folders.
namespace SessionFiles {

// An owned descriptor, closed when it goes.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor();
    Descriptor(Descriptor &&other) noexcept
        : m_fd(other.release())
    { }
    Descriptor &operator=(Descriptor &&other) noexcept;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release();

private:
    int m_fd = -1;
};

// The text of the last failed call's errno.
QString lastError();

// A folder by absolute path; the last component must not be a link.
Descriptor openFolder(const QString &path);
Descriptor openFolderAt(int folder, const QString &name);
// Whether the name in the parent no longer leads to the folder opened from it: a save has
// swapped the folder out (and may be removing it), or a deletion has moved it away.
bool isReplaced(int parent, const QString &name, int folder);
// A regular file of at most maxBytes bytes, opened for reading; nothing otherwise.
Descriptor openRegularFileAt(int folder, const QString &name, qint64 maxBytes);
std::optional<QByteArray> readFileAt(int folder, const QString &name, qint64 maxBytes);
bool existsAt(int folder, const QString &name);

// A new file with these bytes, flushed to the disk before it returns. False (with errno set) when
// the name exists or any step fails; a partial file is removed.
bool writeNewFileAt(int folder, const QString &name, const QByteArray &bytes);
// Replaces the name with a file of these bytes in one rename, so readers see the old or the new
// text; a link under the name is replaced, never written through.
bool replaceFileAt(int folder, const QString &name, const QByteArray &bytes);
// Whether a name is one of replaceFileAt()'s temporary files, which an interrupted process
// leaves behind.
bool isTemporaryName(const QString &name);
// The same file under the same name in another folder: a hard link, or a copy where the file
// system has none. False when the source is missing or no regular file.
bool linkOrCopyAt(int fromFolder, int toFolder, const QString &name);
// Removes a name and, when it is a real folder, everything below it; a folder made read-only is
// opened up first. Links are removed, never followed. Missing is success.
bool removeTreeAt(int folder, const QString &name);

// Swaps two names in one step. False with errno EINVAL or ENOSYS where the file system cannot.
bool exchangeAt(int folder, const QString &first, const QString &second);
// Renames; when noReplace, an existing target makes it fail (EEXIST).
bool renameAt(int folder, const QString &from, const QString &to, bool noReplace);
bool syncFolder(int folder);

} // namespace SessionFiles
