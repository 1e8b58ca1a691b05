#pragma once

#include "Support/CategoryLog.h"

#include "Quillet/Editor/ScreenshotImage.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Shared by the session store's test files (the test globs take only *Test.cpp from here).

// A temporary user data folder for the life of the object: the store's default root lies in it.
class TemporaryDataHome
{
public:
    TemporaryDataHome()
        : m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        , m_previous(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    }
    ~TemporaryDataHome()
    {
        if (m_hadPrevious)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    QString path() const { return m_dir.path(); }
    QString sessionsPath() const { return m_dir.path() + QStringLiteral("/Quillet/sessions"); }

private:
    QTemporaryDir m_dir;
    bool m_hadPrevious;
    QByteArray m_previous;
};

// Lines of the "sessionstore" category as "info: ..." or "error: ...", from any thread.
class SessionStoreLog : public CategoryLog
{
public:
    SessionStoreLog()
        : CategoryLog("sessionstore")
    { }
};

// A picture of w × h pixels filled with one colour, at the scale; no source rectangle.
inline ScreenshotImage solidPicture(int pixelsWide, int pixelsHigh, double scale, QRgb colour)
{
    QImage image(pixelsWide, pixelsHigh, QImage::Format_ARGB32);
    image.fill(colour);
    image.setDevicePixelRatio(scale);
    return ScreenshotImage { image, scale, std::nullopt };
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

inline QJsonObject jsonObjectAt(const QString &path)
{
    return QJsonDocument::fromJson(fileBytes(path)).object();
}

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, this thread (and every thread it starts) obeys file permissions even as root:
// the effective capabilities that override them are dropped and given back at the end.
class ObeyingFilePermissions
{
public:
    ObeyingFilePermissions()
    {
        if (!read(m_saved))
            return;
        __user_cap_data_struct lowered[2] = { m_saved[0], m_saved[1] };
        for (const int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        m_active = write(lowered);
    }
    ~ObeyingFilePermissions()
    {
        if (m_active)
            write(m_saved);
    }
    ObeyingFilePermissions(const ObeyingFilePermissions &) = delete;
    ObeyingFilePermissions &operator=(const ObeyingFilePermissions &) = delete;

private:
    static bool read(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool write(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct m_saved[2] {};
    bool m_active = false;
};
