/*
 * Runs a built program as a child process under a throwaway home folder and reads back what it
 * printed and stored. FreshUser lays out the folders and turns them into an environment, Launch
 * starts the application with it and gathers its output, and the FreshUser readers then look at
 * the files left behind. Waiting is done by polling through eventually(), as no event loop has to
 * be running. The FreshUser must outlive the Launch, because its temporary folder is deleted with
 * it.
 */
#include "Support/ApplicationLaunch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <csignal>

#include <sys/stat.h>

namespace ApplicationTesting {

// Standard error stays in its own channel and is not part of the result. A program that cannot be
// started gives an empty string, just like one that prints nothing.
QString outputOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString quilletPath()
{
    return QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet");
}

QString sharePath()
{
    return QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-share");
}

// The condition is tested before the clock, so it runs at least once even with a limit of 0. The
// limit is looked at between tests, so a slow condition can overrun it.
bool eventually(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QThread::msleep(50);
    }
    return true;
}

qsizetype indexOf(const QStringList &lines, const QString &prefix)
{
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (lines[index].startsWith(prefix))
            return index;
    }
    return -1;
}

FreshUser::FreshUser()
{
    // The runtime folder is then narrowed to mode 0700, because the XDG base directory
    // specification demands that its owner alone has access.
    for (const char *name : { "config", "data", "cache", "runtime", "bin" })
        QDir(m_home.path()).mkdir(QString::fromLatin1(name));
    ::chmod(QFile::encodeName(path("runtime")).constData(), 0700);
    QFile suppressions(m_home.filePath(QStringLiteral("lsan.supp")));
    suppressions.open(QIODevice::WriteOnly);
    suppressions.write("leak:libdbus-1.so\n");
    suppressions.close();
    // The script appends its first argument as one line to opened.txt in its own folder, which is
    // the file opened() reads.
    QFile opener(path("bin") + QStringLiteral("/xdg-open"));
    opener.open(QIODevice::WriteOnly);
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n");
    opener.close();
    // Without the execute bit a search of PATH would pass the script over. The file is closed by
    // now, since Linux refuses to run a file that is still open for writing.
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString FreshUser::path(const char *folder) const
{
    return m_home.filePath(QString::fromLatin1(folder));
}

// The parameter is a copy, so the caller's environment stays as it was.
QProcessEnvironment FreshUser::environment(QProcessEnvironment environment) const
{
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
    // The old PATH is read before insert() replaces it. The rest of it stays behind the user's own
    // folder, so other programs are still found.
    environment.insert(QStringLiteral("PATH"),
        path("bin") + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    // Rules inherited from the developer's shell could hide or add log lines that a test waits
    // for.
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    // The sanitized build checks the application for leaks at exit, except the buffer libdbus
    // keeps for the life of the process (as the tests' own suppressions do).
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions=") + m_home.filePath(QStringLiteral("lsan.supp")));
    return environment;
}

// The file appears with the first opening, so an empty list means nothing was opened yet. Skipping
// empty parts drops the one after the final newline.
QStringList FreshUser::opened() const
{
    QFile file(path("bin") + QStringLiteral("/opened.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Text that does not parse as a JSON object gives an empty object too, the same as a missing file.
QJsonObject FreshUser::preferences() const
{
    QFile file(path("config") + QStringLiteral("/Quillet/preferences.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Takes two steps: active.uuid holds the name of a session folder, and session.json is read from
// there. The name is trimmed so that a line ending does not become part of the path.
QJsonObject FreshUser::activeSession() const
{
    const QString sessions = path("data") + QStringLiteral("/Quillet/sessions");
    QFile marker(sessions + QStringLiteral("/active.uuid"));
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    QFile file(sessions + QLatin1Char('/') + QString::fromLatin1(marker.readAll().trimmed())
        + QStringLiteral("/session.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Environment and channel mode take effect at start, so they are set first. Merging puts standard
// error into the same stream, where lines() finds it.
Launch::Launch(const QProcessEnvironment &environment, const QStringList &arguments)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(quilletPath(), arguments);
    m_process.waitForStarted(5000);
}

// Waiting after the kill lets the child be reaped before QProcess is destroyed, and keeps it from
// still using its home folder when that is deleted.
Launch::~Launch()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Splits the whole output again on each call, so a line that arrived in two pieces is whole the
// next time. The last entry can be a line still being written.
QStringList Launch::lines()
{
    // Without an event loop QProcess only reads the pipe while it waits.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(0))
        m_output += m_process.readAll();
    // Once the process has ended the loop above does not run, and this read fetches what was still
    // buffered.
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Compares whole lines and searches from the start of the log, so a line printed before the call
// counts at once. The short wait inside gives new output a chance to arrive before each look.
bool Launch::waitForLine(const QString &line, int milliseconds)
{
    return eventually(
        [&] {
            m_process.waitForReadyRead(20);
            return lines().contains(line);
        },
        milliseconds);
}

bool Launch::waitForLineStarting(const QString &prefix, int milliseconds)
{
    return eventually(
        [&] {
            m_process.waitForReadyRead(20);
            return indexOf(lines(), prefix) >= 0;
        },
        milliseconds);
}

bool Launch::quit(int milliseconds)
{
    // A process that ended by itself counts as a failure, whatever its exit code. The check also
    // keeps kill() from getting process id 0, which would signal the test's own process group.
    if (m_process.state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(milliseconds))
        return false;
    // Keeps what the application printed while shutting down.
    lines();
    // A process that SIGTERM simply terminates is reported as CrashExit, so true means the
    // application handled the signal and returned 0.
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

} // namespace ApplicationTesting
