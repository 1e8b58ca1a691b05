#include "Quillet/Recents/SessionStore.h"

#include "Quillet/Recents/SessionId.h"
#include "Recents/SessionStoreCrashNote.h"
#include "Recents/SessionStoreTesting.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace {

const QString kWriter = QStringLiteral(QUILLET_BUILD_DIR "/tests/quillet_session_crash_writer");

// A child saves one note in a loop and is killed with SIGKILL at a random moment, again and
// again. After every kill the note on disk is whole: its picture, layers, margin and name come
// from one save, and the recents still list it.
TEST(SessionStoreCrash, EveryKillLeavesAWholeNoteAndTheRecents)
{
    TemporaryDataHome data;
    const QString base = data.path() + QStringLiteral("/store");
    const QUuid id = QUuid::createUuid();
    {
        using namespace SessionStoreCrashNote;
        SessionStore store(base);
        ASSERT_TRUE(
            store.saveSync(id, filename(0), picture(0), layers(0), std::nullopt, padding(0)));
    }

    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);
    constexpr int kills = 200;
    std::set<int> versionsSeen;
    int lastVersion = 0;
    for (int kill = 0; kill < kills; ++kill) {
        QProcess child;
        child.setProgram(kWriter);
        child.setArguments({ base, SessionId::text(id), QString::number((kill + 1) * 100000) });
        child.start();
        ASSERT_TRUE(child.waitForStarted(10000)) << kill;
        ASSERT_TRUE(child.waitForReadyRead(20000)) << "the writer never got going, kill " << kill;
        QThread::usleep(random.bounded(30000));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

        SessionStore store(base);
        const std::optional<SessionStore::LoadedSession> loaded = store.loadSession(id);
        ASSERT_TRUE(loaded) << "kill " << kill;
        bool isNumber = false;
        const int n = loaded->filename.toInt(&isNumber);
        ASSERT_TRUE(isNumber) << loaded->filename.toStdString();
        {
            using namespace SessionStoreCrashNote;
            const QImage &image = loaded->screenshot.image;
            EXPECT_EQ(image.size(), pixelSize(pictureVersion(n)))
                << "kill " << kill << ", version " << n;
            EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), colour(pictureVersion(n)))
                << "kill " << kill << ", version " << n;
            EXPECT_EQ(loaded->screenshot.pointSize(), picture(n).pointSize());
            EXPECT_EQ(loaded->layers.size(), layers(n).size());
            EXPECT_EQ(loaded->padding, padding(n));
        }
        const QList<RecentEntry> recents = store.recents();
        ASSERT_EQ(recents.size(), 1) << "kill " << kill;
        EXPECT_EQ(recents[0].id, id);
        EXPECT_FALSE(QFileInfo::exists(store.root() + QStringLiteral("/recents.json.corrupt")));
        versionsSeen.insert(n);
        lastVersion = n;
    }
    // The kills landed while the child was saving, not before its first save.
    EXPECT_GT(versionsSeen.size(), size_t(kills / 2));
    EXPECT_GT(lastVersion, 0);

    // Nothing but the note and the store's own files is left behind.
    SessionStore store(base);
    QStringList left
        = QDir(store.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    QStringList expected(
        { SessionId::text(id), QStringLiteral("active.lock"), QStringLiteral("recents.json") });
    expected.sort();
    EXPECT_EQ(left, expected);
}

} // namespace
