#include "Quillet/App/QuilletURLValidator.h"

#include "App/HandoffTesting.h"
#include "Support/ApplicationLaunch.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <sysexits.h>

using namespace HandoffTesting;

namespace {

// quillet-share in a folder of its own, beside a `quillet` that notes the URL it was given and
// then does what its script says.
class ShareBesideApplication
{
public:
    explicit ShareBesideApplication(const QByteArray &then)
    {
        EXPECT_TRUE(QFile::copy(ApplicationTesting::sharePath(), program()));
        QFile stand(m_dir.filePath(QStringLiteral("quillet")));
        EXPECT_TRUE(stand.open(QIODevice::WriteOnly));
        stand.write("#!/bin/sh\n"
                    "here=$(dirname \"$0\")\n"
                    "printf '%s' \"$1\" > \"$here/url.txt\"\n"
                    "echo $$ > \"$here/pid.txt\"\n"
            + then);
        stand.close();
        stand.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_picture = m_dir.filePath(QStringLiteral("picture.png"));
        writeFile(m_picture, pngOf(cornerPicture()));
    }
    ~ShareBesideApplication()
    {
        QFile pid(m_dir.filePath(QStringLiteral("pid.txt")));
        if (pid.open(QIODevice::ReadOnly))
            ::kill(pid_t(pid.readAll().trimmed().toInt()), SIGKILL);
        if (!m_handoff.isEmpty())
            QFile::remove(m_handoff);
    }

    QString program() const { return m_dir.filePath(QStringLiteral("quillet-share")); }

    struct Run
    {
        int exitCode = -1;
        QString standardError;
    };
    Run share(const QProcessEnvironment &environment)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program(), { m_picture });
        EXPECT_TRUE(process.waitForFinished(60000));
        // The handoff file the application was told about.
        QFile url(m_dir.filePath(QStringLiteral("url.txt")));
        if (url.open(QIODevice::ReadOnly)) {
            m_handoff = QuilletURLValidator::handoffPathItem(QString::fromUtf8(url.readAll()))
                            .value_or(QString());
        }
        return { process.exitCode(), QString::fromUtf8(process.readAllStandardError()) };
    }
    const QString &handoff() const { return m_handoff; }

private:
    QTemporaryDir m_dir;
    QString m_picture;
    QString m_handoff;
};

TEST(ShareLaunch, AnApplicationThatCannotTakeThePictureFailsTheShareAndTheFileGoes)
{
    // The real application, without a display to open.
    ShareBesideApplication share(
        "exec '" + QFile::encodeName(ApplicationTesting::quilletPath()) + "' \"$@\"\n");
    ApplicationTesting::FreshUser user;
    QProcessEnvironment environment = user.environment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    const auto run = share.share(environment);
    EXPECT_EQ(run.exitCode, EX_UNAVAILABLE);
    EXPECT_TRUE(run.standardError.startsWith(QStringLiteral("Quillét did not take the picture: ")))
        << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.endsWith(QStringLiteral(" exited with status 69\n")))
        << run.standardError.toStdString();
    ASSERT_FALSE(share.handoff().isEmpty());
    EXPECT_FALSE(QFile::exists(share.handoff()));
}

TEST(ShareLaunch, ApplicationsThatEndOrReportDecideTheOutcome)
{
    struct Case
    {
        const char *name;
        QByteArray then;
        int exitCode;
        bool fileStays;
    };
    const QList<Case> cases = {
        // A launch that handed over and exited 0 (an application without the report).
        { "hands over and exits 0", "exit 0\n", EX_OK, true },
        // The new instance: it reports, then lives on. The share does not wait for it to end.
        { "reports and runs on", "printf '\\006' >&3\nexec sleep 600\n", EX_OK, true },
        { "crashes", "kill -SEGV $$\n", EX_UNAVAILABLE, false },
        { "exits 1 without a report", "exit 1\n", EX_UNAVAILABLE, false },
        // The descriptor is its alone: a child process it starts does not hold the share up.
        { "leaves a child behind and fails", "sleep 600 3>&- &\nexit 2\n", EX_UNAVAILABLE, false },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        ShareBesideApplication share(row.then);
        const auto run = share.share(QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(run.exitCode, row.exitCode) << run.standardError.toStdString();
        ASSERT_FALSE(share.handoff().isEmpty());
        EXPECT_EQ(QFile::exists(share.handoff()), row.fileStays);
    }
}

} // namespace
