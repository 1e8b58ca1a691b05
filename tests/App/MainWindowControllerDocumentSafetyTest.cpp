#include "Quillet/App/MainWindowController.h"
#include "Quillet/App/ShareHandoffReceiver.h"

#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/OCR/VisionOCR.h"
#include "Quillet/Recents/SessionStore.h"

#include "App/HandoffTesting.h"
#include "Recents/SessionStoreTesting.h"
#include "Support/MainWindowControllerLifeTesting.h"
#include "Support/SmallDisk.h"
#include "Support/TemporaryDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

// What keeps the user's work when saving is slow, fails, or the process dies: the autosave under
// steady editing, failures told to the user, the save at quit and a restore that crashes.

namespace {

using L = MainWindowControllerLifeTesting;

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::shared_ptr<RectLayer> rectAt(int i)
{
    return std::make_shared<RectLayer>(QPointF(10 + i, 10), QPointF(50 + i, 40));
}

class MainWindowControllerDocumentSafety : public ::testing::Test
{
protected:
    static std::unique_ptr<MainWindowController> make()
    {
        auto controller = std::make_unique<MainWindowController>(nullptr);
        static VisionOCR::Plugin none(QStringLiteral("/nonexistent/libQuilletVision.so"));
        L::setRecognitionPlugin(*controller, none);
        return controller;
    }
    QString sessionFolder(const QUuid &id) const { return home.sessionsPath() + "/" + idText(id); }
    int layersOnDisk(const QUuid &id) const
    {
        return jsonObjectAt(sessionFolder(id) + "/session.json")["layers"].toArray().size();
    }
    bool marked(const QUuid &id) const
    {
        return fileBytes(home.sessionsPath() + "/active.uuid").trimmed() == idText(id).toLatin1();
    }
    QString restoringMarker() const { return home.sessionsPath() + "/restoring.uuid"; }

    TemporaryDefaults defaults;
    TemporaryDataHome home;
};

// A store that cannot be written, three ways a user meets it; each undoes itself.
struct BrokenStore
{
    const char *name;
    // Breaks the store folder; empty when this machine cannot (no tmpfs without root).
    std::function<QString(const QString &sessions)> skipReason;
    std::function<bool()> breakIt;
    std::function<bool()> repair;
    QString why; // what the window says after "Couldn't save this note: "
};

} // namespace

TEST_F(MainWindowControllerDocumentSafety, SteadyEditingCannotPutTheAutosaveOffPastTheCeiling)
{
    auto controller = make();
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff112233), std::nullopt, false);
    const QUuid id = L::currentSessionID(*controller);
    QCoreApplication::processEvents();
    QSignalSpy saves(controller->sessionStore(), &SessionStore::quilletRecentsChanged);
    QTest::qWait(100);
    saves.clear();

    // An edit every 0.6 s, each well inside the 2 seconds that used to push the save back: the
    // note is saved while the editing goes on.
    int edits = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 7000) {
        controller->canvas()->addLayer(rectAt(edits++));
        QTest::qWait(600);
    }
    ASSERT_GE(saves.count(), 1) << "no save in 7 s of steady editing";
    const int saved = layersOnDisk(id);
    EXPECT_GT(saved, 0);
    EXPECT_LT(saved, edits);
    // And once the editing stops, the rest follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return layersOnDisk(id) == edits; }, 6000));
}

TEST_F(MainWindowControllerDocumentSafety, SavesAskedForWhileOneRunsBecomeOneMadeWhenItEnds)
{
    auto controller = make();
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff112233), std::nullopt, false);
    const QUuid id = L::currentSessionID(*controller);
    QTest::qWait(100);
    QSignalSpy saves(controller->sessionStore(), &SessionStore::quilletRecentsChanged);

    // The first save runs; its end is told on the event loop, which does not turn meanwhile, so
    // the next three all ask while it runs.
    controller->canvas()->addLayer(rectAt(0));
    L::performAutoSaveNow(*controller);
    for (int i = 1; i <= 3; ++i) {
        controller->canvas()->addLayer(rectAt(i));
        L::performAutoSaveNow(*controller);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return layersOnDisk(id) == 4; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(saves.count(), 2);
    EXPECT_FALSE(L::autoSavePending(*controller));
}

TEST_F(MainWindowControllerDocumentSafety, AFailingAutosaveIsToldOnceRetriedAndItsRecoveryTold)
{
    const QString sessions = home.sessionsPath();
    std::unique_ptr<SmallDisk> disk;
    const std::vector<BrokenStore> cases {
        { "store folder replaced by a file", [](const QString &) { return QString(); },
            [&] {
                return QDir().rename(sessions, sessions + ".aside")
                    && writeBytes(sessions, "not a folder");
            },
            [&] { return QFile::remove(sessions) && QDir().rename(sessions + ".aside", sessions); },
            "cannot create " + sessions },
        { "full disk",
            [&](const QString &folder) {
                disk = std::make_unique<SmallDisk>(folder, 8192);
                return disk->mounted() ? QString() : "no tmpfs here: " + disk->error();
            },
            [&] { return disk->fill(); }, [&] { return disk->free(); }, "No space left on device" },
        { "read-only disk",
            [&](const QString &folder) {
                disk = std::make_unique<SmallDisk>(folder, 8192);
                return disk->mounted() ? QString() : "no tmpfs here: " + disk->error();
            },
            [&] { return disk->setReadOnly(true); }, [&] { return disk->setReadOnly(false); },
            "Read-only file system" },
    };
    for (const BrokenStore &broken : cases) {
        SCOPED_TRACE(broken.name);
        disk.reset();
        QDir(home.path()).removeRecursively();
        const QString reason = broken.skipReason(home.path() + "/Quillet");
        if (!reason.isEmpty()) {
            std::cout << broken.name << " skipped: " << reason.toStdString() << "\n";
            continue;
        }
        auto controller = make();
        controller->loadScreenshot(solidPicture(400, 300, 2, 0xff112233), std::nullopt, false);
        const QUuid id = L::currentSessionID(*controller);
        ASSERT_TRUE(QTest::qWaitFor([&] { return layersOnDisk(id) == 0 && marked(id); }, 5000));
        QTest::qWait(50);
        ASSERT_TRUE(broken.breakIt());

        std::optional<MainLog> log;
        log.emplace();
        controller->canvas()->addLayer(rectAt(0));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shownToastText(*controller).startsWith("Couldn't save"); }, 5000));
        EXPECT_EQ(shownToastText(*controller), "Couldn't save this note: " + broken.why);
        EXPECT_TRUE(
            log->lines().contains("error: autosave: the note could not be saved: " + broken.why))
            << log->lines().join('\n').toStdString();

        // The next edit tries again at once; the failure is not told a second time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownToastText(*controller).isEmpty(); }, 5000));
        log.emplace();
        controller->canvas()->addLayer(rectAt(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return log->lines().size() >= 1; }, 5000));
        EXPECT_EQ(log->lines(),
            QStringList { "error: autosave: the note could not be saved: " + broken.why });
        EXPECT_TRUE(shownToastText(*controller).isEmpty());

        // Without another edit, the retry on the timer saves once the disk is back, and says so.
        ASSERT_TRUE(broken.repair());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shownToastText(*controller) == "Note saved again"; }, 15000));
        EXPECT_TRUE(log->lines().contains("info: autosave: the note is saved again"));
        EXPECT_EQ(layersOnDisk(id), 2);
        controller.reset();
    }
}

TEST_F(MainWindowControllerDocumentSafety, AQuitWhoseSaveFailsKeepsTheNoteMarkedAndAsksFirst)
{
    auto controller = make();
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff112233), std::nullopt, false);
    const QUuid id = L::currentSessionID(*controller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return marked(id) && layersOnDisk(id) == 0; }, 5000));
    QTest::qWait(50);
    const QString sessions = home.sessionsPath();
    ASSERT_TRUE(QDir().rename(sessions, sessions + ".aside"));
    ASSERT_TRUE(writeBytes(sessions, "not a folder"));
    controller->canvas()->addLayer(rectAt(0));

    // The window shows: the user is asked, and Cancel keeps the application running.
    ASSERT_TRUE(controller->window()->isVisible());
    {
        QuestionAnswerer answerer("Cancel");
        EXPECT_FALSE(controller->shouldTerminate());
        ASSERT_EQ(answerer.asked().size(), 1u);
        EXPECT_EQ(answerer.asked()[0].text, "Couldn't save the current note");
        EXPECT_EQ(answerer.asked()[0].informativeText,
            "Quitting now will lose the changes since it was last saved (cannot create " + sessions
                + "). Quit anyway?");
        EXPECT_EQ(answerer.asked()[0].buttons, (QStringList { "Quit Anyway", "Cancel" }));
    }
    {
        QuestionAnswerer answerer("Quit Anyway");
        EXPECT_TRUE(controller->shouldTerminate());
        EXPECT_EQ(answerer.asked().size(), 1u);
    }
    MainLog log;
    controller->prepareForTermination();
    EXPECT_TRUE(log.lines().contains("error: prepareForTermination: the note could not be saved; "
                                     "it stays marked for the next launch"));
    ASSERT_TRUE(QFile::remove(sessions));
    ASSERT_TRUE(QDir().rename(sessions + ".aside", sessions));
    EXPECT_TRUE(marked(id));

    // Hidden, nobody is asked; a save that works unmarks the note as before.
    controller->window()->hide();
    {
        QuestionAnswerer answerer("Cancel");
        EXPECT_TRUE(controller->shouldTerminate());
        EXPECT_TRUE(answerer.asked().empty());
    }
    controller->prepareForTermination();
    EXPECT_FALSE(marked(id));
    EXPECT_EQ(layersOnDisk(id), 1);
}

TEST_F(MainWindowControllerDocumentSafety, ASharedPictureDeclinedForAnUnsavedNoteIsNotLanded)
{
    auto controller = make();
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff112233), std::nullopt, false);
    controller->canvas()->addLayer(rectAt(0));
    QTest::qWait(50);
    const QString sessions = home.sessionsPath();
    ASSERT_TRUE(QDir().rename(sessions, sessions + ".aside"));
    ASSERT_TRUE(writeBytes(sessions, "not a folder"));
    {
        QuestionAnswerer answerer("Cancel");
        EXPECT_FALSE(controller->loadSharedImage(solidPicture(10, 10, 1, 0xffffffff)));
    }
    {
        QuestionAnswerer answerer("Continue Anyway");
        EXPECT_TRUE(controller->loadSharedImage(solidPicture(10, 10, 1, 0xffffffff)));
    }
    QFile::remove(sessions);
    QDir().rename(sessions + ".aside", sessions);
}

// A capture begun while a shared picture decodes wins: the share, overtaken, is not landed over
// the capture's note and keeps its file, so it can be shared again.
TEST_F(MainWindowControllerDocumentSafety, ACaptureBegunWhileAShareDecodesIsNotOvertakenByIt)
{
    using namespace HandoffTesting;
    auto controller = make();
    ShareHandoffReceiver receiver;
    receiver.setLoadTokens([&] { return controller->issueLoadToken(); });
    QList<bool> landings;
    receiver.setLander(
        [&](const ScreenshotImage &screenshot, std::optional<int> token) {
            landings.append(controller->loadSharedImage(screenshot, token));
            return landings.last();
        },
        nullptr);
    Cleanup cleanup;
    const QString path = cleanup.add(freshHandoffPath());
    writeFile(path, pngOf(cornerPicture(6, 4)));
    receiver.handleQuilletURL(QStringLiteral("x-quillet://annotate?path=") + path);
    ASSERT_TRUE(receiver.isLanding());

    // The decode lands from the event loop, so the capture lands first.
    const int capture = controller->issueLoadToken();
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff112233), capture, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.isLanding(); }, 60000));
    EXPECT_EQ(landings, QList<bool> { false });
    EXPECT_EQ(controller->canvas()->screenshot()->pointSize(), QSizeF(200, 150));
    EXPECT_TRUE(stateOf(path).exists);
}

// Run only in the child of the test below: the editor dies while it restores the note.
TEST_F(MainWindowControllerDocumentSafety, ChildDiesWhileRestoring)
{
    const QByteArray dataHome = qgetenv("QUILLET_TEST_DIE_WHILE_RESTORING");
    if (dataHome.isEmpty())
        GTEST_SKIP() << "runs in the child of ACrashWhileRestoringMakesTheNextStartAsk";
    // The parent's data folder, where the note waits.
    qputenv("XDG_DATA_HOME", dataHome);
    QLoggingCategory::setFilterRules(QStringLiteral("main.info=true"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        if (message.startsWith(QStringLiteral("attemptRecovery: restoring")))
            std::abort();
    });
    auto controller = make();
    ADD_FAILURE() << "the restore did not begin";
}

TEST_F(MainWindowControllerDocumentSafety, ACrashWhileRestoringMakesTheNextStartAsk)
{
    QUuid id;
    {
        auto earlier = make();
        earlier->loadScreenshot(solidPicture(400, 300, 2, 0xff3366cc), std::nullopt, false);
        earlier->canvas()->addLayer(rectAt(0));
        id = L::currentSessionID(*earlier);
        ASSERT_TRUE(earlier->sessionStore()->saveSync(id, "Harbour",
            *earlier->canvas()->screenshot(), earlier->canvas()->layers(), std::nullopt, {}));
    }
    ASSERT_TRUE(marked(id));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUILLET_TEST_DIE_WHILE_RESTORING", home.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { "--gtest_filter=MainWindowControllerDocumentSafety.ChildDiesWhileRestoring" });
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
    EXPECT_TRUE(QFile::exists(restoringMarker()));

    // Saved seconds ago, yet not restored silently: the user is asked, and Discard keeps the note
    // in the recents.
    {
        QuestionAnswerer answerer("Discard");
        auto controller = make();
        ASSERT_EQ(answerer.asked().size(), 1u);
        EXPECT_EQ(answerer.asked()[0].text, "Recover unsaved session?");
        EXPECT_TRUE(answerer.asked()[0].informativeText.startsWith(
            "Quillét quit unexpectedly while it was opening the session from "))
            << answerer.asked()[0].informativeText.toStdString();
        EXPECT_FALSE(L::hasRealContent(*controller));
        EXPECT_FALSE(marked(id));
        EXPECT_FALSE(QFile::exists(restoringMarker()));
        ASSERT_EQ(controller->recentCaptures().size(), 1);
        EXPECT_EQ(controller->recentCaptures()[0].id, id);
    }

    // Died again, then the user tries once more: restored, and the marker goes once the canvas
    // has painted the note.
    SessionStore(std::nullopt).markActive(id);
    child.start(QCoreApplication::applicationFilePath(),
        { "--gtest_filter=MainWindowControllerDocumentSafety.ChildDiesWhileRestoring" });
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
    QuestionAnswerer answerer("Recover");
    auto controller = make();
    ASSERT_EQ(answerer.asked().size(), 1u);
    EXPECT_TRUE(L::hasRealContent(*controller));
    EXPECT_EQ(L::currentSessionID(*controller), id);
    EXPECT_EQ(controller->canvas()->layers().size(), 1u);
    EXPECT_TRUE(QFile::exists(restoringMarker()));
    controller->showWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(restoringMarker()); }, 5000));
    EXPECT_TRUE(marked(id));
}
