#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>

// Helpers shared by the capture tests: a private capture folder, fake screenshot tools written as
// shell scripts, and the real tool from the build.
namespace CaptureTesting {

// Points $XDG_RUNTIME_DIR (and so the capture folder) into a fresh temporary folder.
class ScopedRuntimeDir
{
public:
    ScopedRuntimeDir()
    {
        m_previous = qgetenv("XDG_RUNTIME_DIR");
        m_hadPrevious = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    ~ScopedRuntimeDir()
    {
        if (m_hadPrevious)
            qputenv("XDG_RUNTIME_DIR", m_previous);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    QString path() const { return m_dir.path(); }
    QString captureFolder() const { return m_dir.path() + QStringLiteral("/QuilletCaptures"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// Writes an executable /bin/sh script; OUT is its last argument.
inline QString writeFakeTool(const QString &folder, const QString &name, const QByteArray &body)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\nfor OUT in \"$@\"; do :; done\n" + body + "\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Entries of a folder, without . and .. and including hidden ones; empty when it does not exist.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

inline QString toolPath()
{
    return QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-screencapture");
}

struct ToolRun
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray standardError;
    qint64 milliseconds = 0;
};

// Runs the real tool while this process keeps handling its events (its windows must repaint).
inline ToolRun runTool(const QStringList &arguments,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
    int timeoutMs = 20000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(toolPath(), arguments);
    process.waitForStarted(5000);
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(10);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return { process.exitCode(), process.exitStatus() == QProcess::CrashExit,
        process.readAllStandardError(), clock.elapsed() };
}

} // namespace CaptureTesting
