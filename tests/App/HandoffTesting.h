#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Handoff files are real files in /tmp under the real name pattern. Their UUIDs carry version
// digit 0, never the 4 of a random UUID, so that the share extension's test can tell the files its
// program writes from these.
namespace HandoffTesting {

inline QString freshHandoffPath(bool upperCase = true)
{
    QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    uuid[14] = u'0';
    return QStringLiteral("/tmp/quillet-share-") + (upperCase ? uuid.toUpper() : uuid.toLower())
        + QStringLiteral(".png");
}

inline QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small picture whose corners tell orientation and scaling apart.
inline QImage cornerPicture(int width = 6, int height = 4)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(20, 40, 200));
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(width - 1, height - 1, Qt::green);
    return image;
}

inline QByteArray encodedName(const QString &path)
{
    return QFile::encodeName(path);
}

// Writes the file with exactly this mode (the umask is not consulted).
inline void writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0600)
{
    const int fd = ::open(encodedName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
    ASSERT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
}

// Everything a check could disturb: the name's own entry (not followed), the data and, for a link,
// where it points.
struct FileState
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    off_t size = 0;
    QByteArray content;
    QByteArray linkTarget;

    bool operator==(const FileState &) const = default;
};

inline FileState stateOf(const QString &path)
{
    FileState state;
    struct stat status = {};
    if (::lstat(encodedName(path).constData(), &status) != 0)
        return state;
    state = { true, status.st_dev, status.st_ino, status.st_mode, status.st_nlink, status.st_uid,
        status.st_size, {}, {} };
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(encodedName(path).constData(), target, sizeof target);
        state.linkTarget = QByteArray(target, int(std::max<ssize_t>(length, 0)));
    } else if (S_ISREG(status.st_mode) && status.st_size < 1024 * 1024) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            state.content = file.readAll();
    }
    return state;
}

inline void removeEntry(const QString &path)
{
    const QByteArray name = encodedName(path);
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0)
        return;
    if (S_ISDIR(status.st_mode))
        ::rmdir(name.constData());
    else
        ::unlink(name.constData());
}

// Removes the named entries at the end of a test, whatever happened to them.
class Cleanup
{
public:
    ~Cleanup()
    {
        for (const QString &path : m_paths)
            removeEntry(path);
    }
    const QString &add(const QString &path)
    {
        m_paths.append(path);
        return path;
    }

private:
    QStringList m_paths;
};

// The warnings of the logging category "app" while this object lives.
class AppLog
{
public:
    AppLog() { m_previous = qInstallMessageHandler(&AppLog::handle); }
    ~AppLog()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&mutex());
        storage().clear();
    }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex());
        return storage();
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && QByteArray(context.category) == "app") {
            QMutexLocker lock(&mutex());
            storage().append(message);
        }
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &storage()
    {
        static QStringList s;
        return s;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace HandoffTesting
