/*
 * Exercises the autostart entry through real files in a temporary folder. Tests either let
 * registerItem write the entry or place their own text, FIFO or directory at its path, then ask
 * isEnabled what it makes of that. The state lives in the file alone: a LaunchAtLogin made later
 * for the same path sees what an earlier one wrote. Failures come back as a Result whose error is
 * text for the user.
 */
#include "Quillet/Platform/LaunchAtLogin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class LaunchAtLoginFiles : public ::testing::Test
{
protected:
    // Only the path is formed here; the folder does not exist until writeEntry, registerItem or a
    // test makes it.
    QString autostart() const { return dir.filePath(QStringLiteral("autostart")); }
    QString entry() const { return autostart() + QStringLiteral("/quillet.desktop"); }
    LaunchAtLogin item(const QString &executable = QStringLiteral("/usr/bin/quillet")) const
    {
        return LaunchAtLogin(entry(), executable);
    }

    // A failed ASSERT leaves only this helper, and the calling test runs on with whatever the
    // entry held before.
    void writeEntry(const QByteArray &text) const
    {
        QDir().mkpath(autostart());
        QFile file(entry());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // A missing entry reads as empty, so a check that some text is absent also passes when there
    // is no file. The tests therefore check isEnabled as well.
    QByteArray entryText() const
    {
        QFile file(entry());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // GoogleTest builds a new fixture for each test, so each starts with an empty folder, which is
    // deleted with the fixture.
    QTemporaryDir dir;
};

} // namespace

TEST_F(LaunchAtLoginFiles, RegisteringWritesAnEntryForThisBinaryAndUnregisteringRemovesIt)
{
    const LaunchAtLogin login = item();
    EXPECT_FALSE(login.isEnabled());

    ASSERT_TRUE(login.registerItem().ok());
    EXPECT_TRUE(login.isEnabled());
    const QByteArray text = entryText();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.constData();
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    // The path is quoted even though this one has no character that needs it.
    EXPECT_TRUE(text.contains("\nExec=\"/usr/bin/quillet\"\n"));
    EXPECT_FALSE(text.contains("Hidden"));
    // Written through a temporary beside it and renamed: nothing else is left in the folder.
    EXPECT_EQ(QDir(autostart()).entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList { QStringLiteral("quillet.desktop") });

    ASSERT_TRUE(login.unregisterItem().ok());
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(login.isEnabled());
    // Already gone is not an error.
    EXPECT_TRUE(login.unregisterItem().ok());
}

TEST_F(LaunchAtLoginFiles, RegisteringReplacesAnEntryThatWasHiddenOrForAnotherBinary)
{
    writeEntry("[Desktop Entry]\nType=Application\nExec=/opt/other/quillet\nHidden=true\n");
    const LaunchAtLogin login = item();
    ASSERT_FALSE(login.isEnabled());
    ASSERT_TRUE(login.registerItem().ok());
    EXPECT_TRUE(login.isEnabled());
    EXPECT_FALSE(entryText().contains("Hidden"));
}

TEST_F(LaunchAtLoginFiles, OnlyAVisibleEntryStartingThisBinaryCountsAsEnabled)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        bool enabled;
    };
    // The whole program path has to match, so "quillet-old" is another binary although it begins
    // with the same letters. Arguments after the program do not matter, but Exec counts only
    // inside the [Desktop Entry] group, and a quote that never closes gives no program at all.
    const Case cases[] = {
        { "plain", "[Desktop Entry]\nExec=/usr/bin/quillet\n", true },
        { "quoted with arguments", "[Desktop Entry]\nExec=\"/usr/bin/quillet\" --x %u\n", true },
        { "spaces around the equals sign", "[Desktop Entry]\nExec = /usr/bin/quillet\n", true },
        { "hidden", "[Desktop Entry]\nExec=/usr/bin/quillet\nHidden=true\n", false },
        { "switched off in the desktop's settings",
            "[Desktop Entry]\nExec=/usr/bin/quillet\nX-GNOME-Autostart-enabled=false\n", false },
        { "another binary", "[Desktop Entry]\nExec=/usr/bin/quillet-old\n", false },
        { "Exec only in another group",
            "[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/usr/bin/quillet\n",
            false },
        { "no Exec", "[Desktop Entry]\nType=Application\n", false },
        { "unterminated quote", "[Desktop Entry]\nExec=\"/usr/bin/quillet\n", false },
        { "empty", "", false },
    };
    for (const Case &c : cases) {
        writeEntry(c.text);
        EXPECT_EQ(item().isEnabled(), c.enabled) << c.name;
    }
}

TEST_F(LaunchAtLoginFiles, ThingsThatAreNotARegularFileReadAsDisabled)
{
    QDir().mkpath(autostart());
    // A FIFO must not hang the settings window as it opens.
    ASSERT_EQ(::mkfifo(QFile::encodeName(entry()).constData(), 0600), 0);
    EXPECT_FALSE(item().isEnabled());
    // The FIFO has to go first, since a directory cannot be made under a name already in use.
    ASSERT_TRUE(QFile::remove(entry()));

    ASSERT_TRUE(QDir().mkpath(entry()));
    EXPECT_FALSE(item().isEnabled());
}

TEST_F(LaunchAtLoginFiles, PathsThatNeedQuotingRoundTrip)
{
    // Inside a quoted Exec argument the double quote, backtick, dollar sign and backslash need
    // escaping, and a percent sign starts a field code such as %u unless doubled. The tab and the
    // non-ASCII letter must also survive being written and read back.
    const QString paths[] = {
        QStringLiteral("/opt/Quillét Apps/bin/quillet"),
        QStringLiteral("/opt/a\"b/quillet"),
        QStringLiteral("/opt/$HOME/`x`/quillet"),
        QStringLiteral("/opt/back\\slash/quillet"),
        QStringLiteral("/opt/100%/%u/quillet"),
        QStringLiteral("/opt/tab\there/quillet"),
    };
    for (const QString &path : paths) {
        const LaunchAtLogin login = item(path);
        ASSERT_TRUE(login.registerItem().ok()) << path.toStdString();
        EXPECT_TRUE(login.isEnabled()) << path.toStdString() << "\n" << entryText().constData();
        // Guards against a reader that accepts anything: the entry just written must not count for
        // a different path.
        EXPECT_FALSE(item(QStringLiteral("/opt/quillet")).isEnabled()) << path.toStdString();
        // The entry stays one line per key.
        EXPECT_EQ(entryText().count('\n'), 6) << path.toStdString();
    }
}

TEST_F(LaunchAtLoginFiles, AnAutostartFolderThatCannotBeMadeIsReportedWithTheSystemsText)
{
    // A file where the folder should be stops even a privileged user.
    QFile blocker(autostart());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const Result<std::monostate, QString> registered = item().registerItem();
    ASSERT_FALSE(registered.ok());
    // The message has to name the entry's path as well as give the system's reason; the texts for
    // ENOTDIR and ENOENT are both accepted.
    EXPECT_TRUE(registered.error().contains(entry())) << registered.error().toStdString();
    EXPECT_TRUE(registered.error().contains(QStringLiteral("Not a directory"))
        || registered.error().contains(QStringLiteral("No such file")))
        << registered.error().toStdString();
    EXPECT_FALSE(item().isEnabled());
}

TEST_F(LaunchAtLoginFiles, AnEntryThatCannotBeRemovedIsReported)
{
    // A directory with something in it stands at the entry's path, because neither unlinking nor a
    // plain rmdir can remove that.
    ASSERT_TRUE(QDir().mkpath(entry() + QStringLiteral("/inside")));
    const Result<std::monostate, QString> removed = item().unregisterItem();
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().contains(entry())) << removed.error().toStdString();
}

TEST(LaunchAtLogin, TheDefaultEntryLivesInTheConfigurationFoldersAutostart)
{
    // Relies on XDG_CONFIG_HOME being set for the test run; unset, it would read as empty and the
    // expected path would start at "/autostart".
    const QString expected = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))
        + QStringLiteral("/autostart/quillet.desktop");
    EXPECT_EQ(LaunchAtLogin::defaultEntryPath(), expected);
}
