#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// bin/quillet as a user starts it, for the end-to-end tests on X11 and on Wayland: a user of its
// own with empty folders, the application's log as it comes, and what it left on disk.
namespace ApplicationTesting {

// What a program printed, trimmed, once it has finished (or after 5 s).
QString outputOf(const QString &program, const QStringList &arguments);

QString quilletPath();
QString sharePath();

// Polls without an event loop of its own until the condition holds or the time is up.
bool eventually(const std::function<bool()> &condition, int milliseconds = 15000);

// The first of the lines that starts with the prefix; -1 when none does.
qsizetype indexOf(const QStringList &lines, const QString &prefix);

// A user with nothing yet: empty configuration, data, cache and runtime folders of its own, and
// an opener standing in for the desktop's, so that a guide or folder never starts a real program.
class FreshUser
{
public:
    FreshUser();

    QString path(const char *folder) const;

    // `base` with this user's folders, the opener first on PATH and the sanitizer settings the
    // application needs; the platform is the caller's to choose.
    QProcessEnvironment environment(
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // What the opener was asked to open, in order.
    QStringList opened() const;
    QJsonObject preferences() const;
    // The session file of the note marked active; empty when there is none (yet).
    QJsonObject activeSession() const;

private:
    QTemporaryDir m_home;
};

// One run of the application, its log lines collected as they come.
class Launch
{
public:
    Launch(const QProcessEnvironment &environment, const QStringList &arguments = {});
    virtual ~Launch();
    Launch(const Launch &) = delete;
    Launch &operator=(const Launch &) = delete;

    QProcess &process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    QStringList lines();
    QString log() { return lines().join(QLatin1Char('\n')); }
    bool waitForLine(const QString &line, int milliseconds = 15000);
    bool waitForLineStarting(const QString &prefix, int milliseconds = 15000);
    // Asks the application to end as a logout does (SIGTERM); true when it exited 0 in time.
    bool quit(int milliseconds = 15000);

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace ApplicationTesting
