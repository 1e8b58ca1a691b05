#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/stat.h>

// An environment of its own for a program a benchmark starts: on X, with empty XDG folders, so that
// no running Quillet takes the launch over and no earlier note is restored.
struct FreshUser
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    FreshUser()
    {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char *name :
            { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
            const QString folder = home.filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            environment.insert(QString::fromLatin1(name), folder);
        }
    }
};
