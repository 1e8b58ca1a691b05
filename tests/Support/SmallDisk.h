#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A small file system of its own mounted on a folder (tmpfs, which needs root), that a test can
// fill up, make read-only and free again, as a user's full or read-only disk.
class SmallDisk
{
public:
    SmallDisk(const QString &folder, int kibibytes)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k";
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                        options.constData())
            == 0;
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString folder() const { return m_folder; }

    // Takes every free byte into one file; true when the disk is full afterwards.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(fillerPath()).constData(),
            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == ENOSPC;
        static const char block[4096] = {};
        bool full = false;
        for (;;) {
            if (::write(fd, block, sizeof block) < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
        // The last partial page too.
        while (::write(fd, block, 1) == 1) { }
        ::close(fd);
        return full;
    }
    bool free() { return QFile::remove(fillerPath()); }

    bool setReadOnly(bool readOnly)
    {
        return ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs",
                   MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr)
            == 0;
    }

private:
    QString fillerPath() const { return m_folder + QStringLiteral("/.filler"); }

    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};
