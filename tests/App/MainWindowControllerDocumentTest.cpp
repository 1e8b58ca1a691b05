/*
 * Checks how the editor keeps, replaces, restores and drops notes, and how its window fades around
 * a capture. The fixture supplies temporary settings and a temporary data folder; a test builds a
 * controller, drives it through its public calls and L, then compares the state in memory with
 * session.json and active.uuid on disk. Building a controller is also the start of a run, because
 * a session still marked active is recovered, offered or unmarked by the time make() returns.
 * Saves may be queued on a writer, so tests drain them before reading a file, except where the
 * save itself has to be synchronous. Questions are answered by a QuestionAnswerer, which has to
 * exist before the call that may ask.
 */
#include "Quillet/App/MainWindowController.h"

#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/OCR/VisionOCR.h"
#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/UndoManager.h"
#include "Quillet/Recents/SessionStore.h"
#include "Quillet/Settings/UserPreferences.h"

#include "Recents/SessionStoreTesting.h"
#include "Support/MainWindowControllerLifeTesting.h"
#include "Support/TemporaryDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

using L = MainWindowControllerLifeTesting;

// The form used for session folder names and in the log lines. QUuid prints in lower case with
// braces, so without both changes the paths would miss their folders on a case-sensitive file
// system and the expected log lines would not match.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Keeps the controller's order, newest first, so a test can compare positions or look at front().
std::vector<QUuid> recentIds(const MainWindowController &controller)
{
    std::vector<QUuid> ids;
    for (const RecentEntry &entry : controller.recentCaptures())
        ids.push_back(entry.id);
    return ids;
}

// The editor with its real session store in a temporary data folder, as the application makes it.
class MainWindowControllerDocument : public ::testing::Test
{
protected:
    // Whatever the new controller should find on disk, such as the marker, savedAt or a damaged
    // picture, must be in place before this call, and so must the answerer for a recovery
    // question.
    std::unique_ptr<MainWindowController> make()
    {
        auto controller = std::make_unique<MainWindowController>(nullptr);
        // Landing prepares the recognition engine; these tests need none.
        static VisionOCR::Plugin none(QStringLiteral("/nonexistent/libQuilletVision.so"));
        // The plugin is a function-level static, so one object serves all controllers made here
        // and outlives them.
        L::setRecognitionPlugin(*controller, none);
        return controller;
    }

    // One folder per note, holding session.json and base.png. The marker file active.uuid lies
    // beside these folders, not inside them.
    QString sessionFolder(const QUuid &id) const { return home.sessionsPath() + "/" + idText(id); }
    // Reads the disk and knows nothing of the controller, so a queued save must be drained first
    // or the result may be the previous state.
    QJsonObject sessionFile(const QUuid &id) const
    {
        return jsonObjectAt(sessionFolder(id) + "/session.json");
    }
    // Names the note that a next start would recover. Text that does not parse as a uuid, empty
    // text included, becomes a null QUuid and comes back as nullopt, so tests can compare with
    // std::nullopt for "nothing to restore".
    std::optional<QUuid> marker() const
    {
        const QByteArray text = fileBytes(home.sessionsPath() + "/active.uuid").trimmed();
        const QUuid id = QUuid::fromString(QString::fromLatin1(text));
        return id.isNull() ? std::nullopt : std::optional(id);
    }
    // Lets queued saves finish: a synchronous save waits for every save queued before it.
    static void drainSaves(MainWindowController &controller)
    {
        // The fresh id keeps the note under test untouched, but each call adds an entry of its own
        // to the recents. Tests therefore search the list for their ids and do not expect an exact
        // length.
        controller.sessionStore()->saveSync(QUuid::createUuid(), "drain",
            solidPicture(2, 2, 1, 0xff000000), {}, std::nullopt, CanvasPadding {});
        // And the recents notices the writer posted on the way.
        QCoreApplication::processEvents();
    }
    // The session store's folder replaced by a file, so that every save fails; undone by the
    // returned call.
    std::function<void()> breakTheStore()
    {
        // Existing sessions are moved aside whole, so they are back unchanged after the repair.
        // Drain queued saves before calling this, or they fail too. The repair is a plain call and
        // does not run by itself at the end of a scope.
        const QString root = home.sessionsPath();
        EXPECT_TRUE(QDir().rename(root, root + ".aside"));
        EXPECT_TRUE(writeBytes(root, "not a folder"));
        // The root is captured by value because the call outlives this function. The file has to
        // be removed first: QDir::rename does not replace an existing target.
        return [root] {
            QFile::remove(root);
            QDir().rename(root + ".aside", root);
        };
    }
    // A session saved by an earlier run that ended without quitting: still marked active.
    QUuid leftOpenByEarlierRun(const CanvasPadding &padding = CanvasPadding {})
    {
        // This controller goes out of scope without prepareForTermination(), the call that clears
        // the marker on a normal quit. That is what leaves the id in active.uuid, as after a
        // crash.
        auto earlier = make();
        earlier->loadScreenshot(solidPicture(600, 400, 2, 0xff3366cc), std::nullopt, false);
        earlier->canvas()->addLayer(std::make_shared<RectLayer>(QPointF(20, 20), QPointF(120, 90)));
        earlier->canvas()->setCanvasPadding(padding);
        const QUuid id = L::currentSessionID(*earlier);
        // Saved directly and synchronously, because the autosave would come two seconds after the
        // last edit and the controller is gone by then. The layer and the margin are on disk when
        // the id is returned.
        earlier->sessionStore()->saveSync(id, L::currentFilename(*earlier),
            *earlier->canvas()->screenshot(), earlier->canvas()->layers(), std::nullopt,
            earlier->canvas()->canvasPadding());
        return id;
    }
    // Ages a saved session by rewriting its file, so call it after the save has finished and
    // before the make() that reads it. savedAt is in seconds, hence the division: at
    // 1,700,000,000,000 ms, 600 seconds ago is written as 1,699,999,400. With nullopt the key is
    // removed altogether. A failed ASSERT_TRUE leaves this helper but not the calling test.
    void setSavedAt(const QUuid &id, std::optional<double> secondsAgo)
    {
        QJsonObject session = sessionFile(id);
        if (secondsAgo)
            session["savedAt"] = double(QDateTime::currentMSecsSinceEpoch()) / 1000 - *secondsAgo;
        else
            session.remove("savedAt");
        ASSERT_TRUE(
            writeBytes(sessionFolder(id) + "/session.json", QJsonDocument(session).toJson()));
    }

    // GoogleTest builds a new fixture for each test, so settings and sessions do not carry over
    // between tests. Both members outlive the controllers, which are locals of the test bodies.
    TemporaryDefaults defaults;
    TemporaryDataHome home;
};

} // namespace

// A token is the value of the load counter when it was issued, and it is current while the counter
// still has that value. Five issues give 5, the paste raises the counter to 6, and the capture
// that comes back with token 5 must change nothing.
TEST_F(MainWindowControllerDocument, AStaleCaptureIsDroppedWithItsLogLineAndThePastedNoteStays)
{
    auto controller = make();
    int token = 0;
    for (int i = 0; i < 5; ++i)
        token = controller->issueLoadToken();
    ASSERT_EQ(token, 5);
    EXPECT_TRUE(controller->isLoadTokenCurrent(5));
    EXPECT_FALSE(controller->isLoadTokenCurrent(4));

    // A paste takes no token: it raises the counter itself, so the capture in flight is stale.
    const ScreenshotImage pasted = solidPicture(300, 200, 2, 0xff00aa00);
    controller->loadScreenshot(pasted, std::nullopt, false);
    EXPECT_EQ(L::loadGeneration(*controller), 6);
    EXPECT_FALSE(controller->isLoadTokenCurrent(5));
    const QUuid pastedId = L::currentSessionID(*controller);

    MainLog log;
    controller->loadScreenshot(solidPicture(800, 600, 2, 0xffaa0000), 5, true);
    EXPECT_TRUE(log.lines().contains("info: loadScreenshot: dropped stale load (token 5 < 6)"))
        << log.lines().join('\n').toStdString();
    ASSERT_TRUE(controller->canvas()->screenshot());
    // Copies of a QImage share a cache key until one is modified, so equal keys show that the
    // pasted pixels themselves are still on the canvas, not just a picture of the same size.
    EXPECT_EQ(controller->canvas()->screenshot()->image.cacheKey(), pasted.image.cacheKey());
    EXPECT_EQ(L::currentSessionID(*controller), pastedId);
    // A dropped load must not raise the counter either, or it would make a newer capture still in
    // flight stale.
    EXPECT_EQ(L::loadGeneration(*controller), 6);

    // A current token lands.
    const int current = controller->issueLoadToken();
    controller->loadScreenshot(solidPicture(800, 600, 2, 0xffaa0000), current, true);
    EXPECT_NE(L::currentSessionID(*controller), pastedId);
    // 800 x 600 pixels at two pixels per point make 400 x 300 points.
    EXPECT_EQ(controller->canvas()->screenshot()->pointSize(), QSizeF(400, 300));
}

TEST_F(MainWindowControllerDocument, LandingSavesTheOutgoingNoteThenTheNewOneNewestFirst)
{
    auto controller = make();
    EXPECT_FALSE(L::hasRealContent(*controller));
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff112233), std::nullopt, false);
    const QUuid first = L::currentSessionID(*controller);
    EXPECT_TRUE(L::hasRealContent(*controller));
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(L::currentFilename(*controller).startsWith("Screenshot 20"));
    // Read before any drain: the marker is set as part of landing and does not wait for the
    // writer, so a crash straight afterwards still finds the note named.
    EXPECT_EQ(marker(), first);
    drainSaves(*controller);
    // The new note was saved at once, without layers.
    EXPECT_EQ(sessionFile(first)["layers"].toArray().size(), 0);

    // Edits that the autosave has not written yet go out with the swap.
    controller->canvas()->addLayer(std::make_shared<RectLayer>(QPointF(10, 10), QPointF(50, 40)));
    controller->canvas()->setCanvasPadding(CanvasPadding { 10, 20, 30, 40 });
    // A precondition for what follows: the layer and the margin exist only in memory when the swap
    // begins, so finding them on disk later proves that the swap wrote them.
    ASSERT_TRUE(L::autoSavePending(*controller));
    controller->loadScreenshot(solidPicture(200, 100, 1, 0xff445566), std::nullopt, false);
    const QUuid second = L::currentSessionID(*controller);
    EXPECT_NE(second, first);
    EXPECT_FALSE(L::autoSavePending(*controller));

    // No drain on purpose. The outgoing note has to be on disk by the time loadScreenshot returns,
    // since its layers are then gone from the canvas.
    const QJsonObject outgoing = sessionFile(first);
    EXPECT_EQ(outgoing["layers"].toArray().size(), 1);
    EXPECT_EQ(outgoing["canvasPadding"].toArray(), (QJsonArray { 10, 20, 30, 40 }));
    EXPECT_EQ(marker(), second);
    drainSaves(*controller);
    const std::vector<QUuid> recents = recentIds(*controller);
    ASSERT_GE(recents.size(), 3u); // and the drain's own entries
    // Positions in the list stand for age, a smaller iterator being a newer note. If second were
    // absent, at(second) would be end() and the comparison would fail; if first were absent the
    // comparison would still pass, which is why first is also checked against end().
    const auto at = [&](const QUuid &id) { return std::find(recents.begin(), recents.end(), id); };
    EXPECT_LT(at(second), at(first));
    EXPECT_NE(at(first), recents.end());

    // The new note starts bare.
    EXPECT_TRUE(controller->canvas()->layers().empty());
    EXPECT_TRUE(controller->canvas()->canvasPadding().isZero());
    EXPECT_EQ(controller->canvas()->screenshot()->pointSize(), QSizeF(200, 100));
    // Undo steps of the outgoing note refer to layers that are no longer on the canvas, so the
    // history must not survive the swap.
    EXPECT_FALSE(controller->undoManager()->canUndo());
}

// When the outgoing note cannot be saved the user decides: Cancel keeps it and loses the incoming
// picture; Continue Anyway replaces it.
TEST_F(MainWindowControllerDocument, AFailedSaveBeforeASwapAsksAndCancelKeepsTheOldNote)
{
    auto controller = make();
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff112233), std::nullopt, false);
    const QUuid old = L::currentSessionID(*controller);
    controller->canvas()->addLayer(std::make_shared<RectLayer>(QPointF(10, 10), QPointF(50, 40)));
    // Lets the landing's save reach the folder before it is replaced. The new layer still waits
    // for the autosave, so the swap has something to save and runs into the failure.
    drainSaves(*controller);
    const auto repair = breakTheStore();

    MainLog log;
    {
        // The answerer lives in its own block, so asked() counts the questions of this one swap.
        QuestionAnswerer answerer("Cancel");
        controller->loadScreenshot(solidPicture(100, 100, 1, 0xffffffff), std::nullopt, false);
        ASSERT_EQ(answerer.asked().size(), 1u);
        const QuestionAnswerer::Question &question = answerer.asked()[0];
        EXPECT_EQ(question.icon, QMessageBox::Warning);
        EXPECT_EQ(question.text, "Couldn't save the current capture");
        EXPECT_EQ(question.informativeText,
            "Replacing it now will lose everything you've added. Continue anyway?");
        EXPECT_EQ(question.buttons, (QStringList { "Continue Anyway", "Cancel" }));
    }
    EXPECT_TRUE(log.lines().contains("error: flushBeforeDocumentSwap FAILED for " + idText(old)));
    EXPECT_EQ(L::currentSessionID(*controller), old);
    EXPECT_EQ(controller->canvas()->layers().size(), 1u);
    // Still the old picture: 400 x 300 pixels at scale 2, where the refused one would measure 100
    // x 100.
    EXPECT_EQ(controller->canvas()->screenshot()->pointSize(), QSizeF(200, 150));

    // A reopened entry is held back the same way; here the outgoing picture is one the store
    // cannot encode.
    repair();
    // A second controller on the same data folder provides another note to reopen. It is destroyed
    // before the first controller goes on.
    auto other = make();
    other->loadScreenshot(solidPicture(50, 50, 1, 0xff000000), std::nullopt, false);
    const QUuid reopenable = L::currentSessionID(*other);
    other.reset();
    // Kept to put the picture back afterwards. With the folder repaired, the empty picture is the
    // sole cause of the failure here, and restoring it leaves the broken folder as the sole cause
    // in the last part.
    const ScreenshotImage kept = *controller->canvas()->screenshot();
    controller->canvas()->setScreenshot(ScreenshotImage {});
    {
        QuestionAnswerer answerer("Cancel");
        controller->loadFromRecent(reopenable);
        EXPECT_EQ(answerer.asked().size(), 1u);
    }
    EXPECT_EQ(L::currentSessionID(*controller), old);
    controller->canvas()->setScreenshot(kept);

    const auto repairAgain = breakTheStore();
    {
        QuestionAnswerer answerer("Continue Anyway");
        controller->loadScreenshot(solidPicture(100, 100, 1, 0xffffffff), std::nullopt, false);
        EXPECT_EQ(answerer.asked().size(), 1u);
    }
    // A new id, no layers and the new size together show that the swap went through although the
    // old note could not be written.
    EXPECT_NE(L::currentSessionID(*controller), old);
    EXPECT_TRUE(controller->canvas()->layers().empty());
    EXPECT_EQ(controller->canvas()->screenshot()->pointSize(), QSizeF(100, 100));
    repairAgain();
}

// The autosave restarts its two-second wait with each edit. Ten edits with nine pauses of 150 ms
// take about 1.35 seconds, less than the wait, so no save may fall between them.
TEST_F(MainWindowControllerDocument, ABurstOfEditsSavesOnceTwoSecondsAfterTheLastEdit)
{
    auto controller = make();
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff112233), std::nullopt, false);
    drainSaves(*controller);
    // Created after the drain, so the saves of the landing are not counted. The recents notice
    // stands for a finished save.
    QSignalSpy saves(controller->sessionStore(), &SessionStore::quilletRecentsChanged);
    const QUuid id = L::currentSessionID(*controller);

    QElapsedTimer clock;
    clock.start();
    qint64 lastEdit = 0;
    for (int i = 0; i < 10; ++i) {
        if (i > 0)
            QTest::qWait(150);
        controller->canvas()->addLayer(
            std::make_shared<RectLayer>(QPointF(10 + i, 10), QPointF(50 + i, 40)));
        lastEdit = clock.elapsed();
    }
    EXPECT_TRUE(saves.isEmpty());
    ASSERT_TRUE(saves.wait(5000));
    const qint64 savedAt = clock.elapsed();
    // Measured from the last edit, not the first. The bound is 50 ms short of two seconds to allow
    // for timer and clock granularity.
    EXPECT_GE(savedAt - lastEdit, 1950);
    // Stays a little longer so that a second save following closely on the first would be counted.
    QTest::qWait(300);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(sessionFile(id)["layers"].toArray().size(), 10);

    // The thumbnail is the flattened note: the layers' strokes are in it.
    const std::optional<QImage> thumbnail = controller->recentThumbnail(id);
    ASSERT_TRUE(thumbnail);
    // 200 x 150 points at the note's two pixels per point.
    EXPECT_EQ(thumbnail->size(), QSize(400, 300));
    // Pixel (200, 150) is the point (100, 75). The rectangles reach no further than x 59 and y 40,
    // so the picture's own colour must show here.
    EXPECT_EQ(thumbnail->pixelColor(200, 150), QColor(0x11, 0x22, 0x33));
}

// The limit applies to points, on both sides, with the margin included. The factor is the smallest
// of 1, 200 / width and 200 / height, so the longer side decides and a small picture keeps its
// size.
TEST_F(MainWindowControllerDocument, TheThumbnailFitsTwoHundredPointsAndIsNeverEnlarged)
{
    struct Case
    {
        QSize pixels;
        double scale;
        CanvasPadding padding;
        QSizeF expected;
    };
    // The second case traced: 8000 x 2000 pixels at scale 2 are 4000 x 1000 points, the factor is
    // 200 / 4000 = 0.05, and the result is 200 x 50 points. In the tall case the height decides:
    // 200 / 400 = 0.5 gives 150 x 200. In the last, 50 points of margin on the left and right
    // widen 100 to 200, which just fits.
    const std::vector<Case> cases = {
        { QSize(4000, 1000), 1, {}, QSizeF(200, 50) },
        { QSize(8000, 2000), 2, {}, QSizeF(200, 50) },
        { QSize(100, 50), 1, {}, QSizeF(100, 50) },
        { QSize(200, 100), 2, {}, QSizeF(100, 50) },
        { QSize(300, 400), 1, {}, QSizeF(150, 200) },
        // The margin is part of what the thumbnail shows.
        { QSize(100, 50), 1, CanvasPadding { 50, 0, 50, 0 }, QSizeF(200, 50) },
    };
    for (const Case &c : cases) {
        const ScreenshotImage picture
            = solidPicture(c.pixels.width(), c.pixels.height(), c.scale, 0xff2040ff);
        const std::optional<QImage> thumbnail
            = MainWindowController::recentThumbnailOf(picture, {}, c.padding, MarginColor::black);
        ASSERT_TRUE(thumbnail) << c.pixels.width();
        EXPECT_EQ(thumbnail->deviceIndependentSize(), c.expected) << c.pixels.width();
        // The thumbnail keeps the pixel density of its picture, so 200 x 50 points at scale 2 are
        // stored as 400 x 100 pixels.
        EXPECT_EQ(thumbnail->devicePixelRatio(), c.scale);
        // The middle lies inside the picture in all cases. With the margin the picture covers x 50
        // to 150 of 200, and the sample is taken at 100.
        const QColor middle
            = thumbnail->pixelColor(thumbnail->width() / 2, thumbnail->height() / 2);
        EXPECT_EQ(middle, QColor(0x20, 0x40, 0xff)) << c.pixels.width();
    }
    const std::optional<QImage> withMargin
        = MainWindowController::recentThumbnailOf(solidPicture(100, 50, 1, 0xff2040ff), {},
            CanvasPadding { 50, 0, 50, 0 }, MarginColor::black);
    // x = 5 falls in the left margin, which spans 0 to 50, so the margin colour passed in must
    // show.
    EXPECT_EQ(withMargin->pixelColor(5, 25), QColor(Qt::black));
}

TEST_F(MainWindowControllerDocument, ANoteSavedWithinADayIsRestoredSilentlyWithItsMarginAndLayers)
{
    const QUuid id = leftOpenByEarlierRun(CanvasPadding { 16, 8, 16, 24 });
    // Ten minutes, well inside the day within which no question is asked.
    setSavedAt(id, 10 * 60);

    // Present to prove that nothing is asked. Should a question appear, it is answered and counted
    // and does not block the test.
    QuestionAnswerer answerer("Recover");
    auto controller = make();
    EXPECT_TRUE(answerer.asked().empty());
    EXPECT_TRUE(L::hasRealContent(*controller));
    EXPECT_EQ(L::currentSessionID(*controller), id);
    CanvasView *canvas = controller->canvas();
    ASSERT_TRUE(canvas->screenshot());
    EXPECT_EQ(canvas->screenshot()->pointSize(), QSizeF(300, 200));
    EXPECT_EQ(canvas->screenshot()->image.pixelColor(10, 10), QColor(0x33, 0x66, 0xcc));
    ASSERT_EQ(canvas->layers().size(), 1u);
    // Compared with the bounds of a fresh layer made from the same points, so the test does not
    // depend on how RectLayer computes them.
    EXPECT_EQ(canvas->layers()[0]->bounds(), RectLayer(QPointF(20, 20), QPointF(120, 90)).bounds());
    EXPECT_EQ(canvas->canvasPadding(), (CanvasPadding { 16, 8, 16, 24 }));
    EXPECT_TRUE(L::currentFilename(*controller).startsWith("Screenshot "));
    EXPECT_EQ(controller->window()->windowTitle(), "Quillét — Recovered last session ✓");
    // Neither shown nor saved here; still marked for the next crash.
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_FALSE(L::autoSavePending(*controller));
    EXPECT_EQ(marker(), id);
    // Waits 200 ms past the length of the flash, then expects the plain title again.
    QTest::qWait(MainWindowController::kTitleFlashMilliseconds + 200);
    EXPECT_EQ(controller->window()->windowTitle(), "Quillét");
}

// Past one day the user is asked before anything is restored. Recover loads the note and leaves it
// marked; Discard clears the marker and leaves the canvas without a note, but the session stays in
// the recents and can be reopened from there.
TEST_F(MainWindowControllerDocument, AnOlderNoteIsOfferedWithItsAgeAndDiscardKeepsItInTheRecents)
{
    struct Case
    {
        std::optional<double> secondsAgo;
        const char *answer;
        const char *age;
    };
    // 30 hours is over the one-day limit and still reads as "yesterday". The extra minute keeps
    // the third case clear of the five-day boundary.
    const std::vector<Case> cases = {
        { 30 * 3600, "Discard", "yesterday" },
        { 30 * 3600, "Recover", "yesterday" },
        { 5 * 86400 + 60, "Recover", "5 days ago" },
        // A session file without a date counts as very old.
        { std::nullopt, "Discard", "years ago" },
    };
    for (const Case &c : cases) {
        // The cases share one data folder, so each makes a new session with its own id.
        const QUuid id = leftOpenByEarlierRun();
        setSavedAt(id, c.secondsAgo);
        QuestionAnswerer answerer(c.answer);
        auto controller = make();
        ASSERT_EQ(answerer.asked().size(), 1u) << c.answer << c.age;
        const QuestionAnswerer::Question &question = answerer.asked()[0];
        EXPECT_EQ(question.text, "Recover unsaved session?");
        EXPECT_TRUE(question.informativeText.startsWith("Quillét has an unfinished session from "));
        EXPECT_TRUE(question.informativeText.endsWith(QString(c.age) + ". Recover it now?"))
            << question.informativeText.toStdString();
        EXPECT_EQ(question.buttons, (QStringList { "Recover", "Discard" }));

        const bool recovered = QString(c.answer) == "Recover";
        EXPECT_EQ(L::hasRealContent(*controller), recovered);
        EXPECT_EQ(controller->canvas()->layers().size(), recovered ? 1u : 0u);
        // Only a silent restore flashes the title.
        EXPECT_EQ(controller->window()->windowTitle(), "Quillét");
        EXPECT_EQ(marker(), recovered ? std::optional(id) : std::nullopt);
        const std::vector<QUuid> recents = recentIds(*controller);
        EXPECT_NE(std::find(recents.begin(), recents.end(), id), recents.end());
        // A recovered note is still marked here. Without this, the controller that prepares the
        // next case would itself find a session to recover and could ask a question of its own.
        controller->sessionStore()->unmarkActive();
    }
}

// The session was saved moments ago, so it takes the silent path, and then its picture cannot be
// read. The controller starts empty, asks nothing, and clears the marker so that the next start
// does not try the same session again.
TEST_F(MainWindowControllerDocument, ARecoverableNoteThatDoesNotLoadIsUnmarkedSilently)
{
    const QUuid id = leftOpenByEarlierRun();
    ASSERT_TRUE(writeBytes(sessionFolder(id) + "/base.png", "not a picture"));
    QuestionAnswerer answerer("Recover");
    auto controller = make();
    EXPECT_TRUE(answerer.asked().empty());
    EXPECT_FALSE(L::hasRealContent(*controller));
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_EQ(controller->window()->windowTitle(), "Quillét");
}

TEST_F(MainWindowControllerDocument, AQuitSavesTheNoteWithItsMarginAndReopeningShowsItAgain)
{
    // Declared outside the block because the id has to outlive the first controller. The block
    // ends the first run before the second begins.
    QUuid id;
    {
        auto controller = make();
        controller->loadScreenshot(solidPicture(400, 300, 2, 0xff808080), std::nullopt, false);
        id = L::currentSessionID(*controller);
        controller->canvas()->setCanvasPadding(CanvasPadding { 30, 30, 30, 30 });
        // A layer in the margin, left of the picture.
        controller->canvas()->addLayer(
            std::make_shared<RectLayer>(QPointF(-25, 10), QPointF(-5, 60)));
        // Writes the pending edits before it returns and then clears the marker, in contrast to a
        // controller that is simply destroyed.
        controller->prepareForTermination();
        EXPECT_FALSE(L::autoSavePending(*controller));
        EXPECT_EQ(marker(), std::nullopt);
    }
    // A normal quit leaves nothing to restore.
    auto controller = make();
    EXPECT_FALSE(L::hasRealContent(*controller));

    QuestionAnswerer answerer("Cancel");
    // The note measures 260 x 210 points with its margin, 200 x 150 plus 30 on each side, yet
    // reopening it must not resize the window.
    const QSize sizeBefore = controller->window()->size();
    controller->loadFromRecent(id);
    EXPECT_TRUE(answerer.asked().empty());
    EXPECT_TRUE(L::hasRealContent(*controller));
    EXPECT_EQ(L::currentSessionID(*controller), id);
    EXPECT_EQ(controller->canvas()->canvasPadding(), (CanvasPadding { 30, 30, 30, 30 }));
    ASSERT_EQ(controller->canvas()->layers().size(), 1u);
    EXPECT_EQ(controller->canvas()->layers()[0]->bounds(),
        RectLayer(QPointF(-25, 10), QPointF(-5, 60)).bounds());
    EXPECT_EQ(marker(), id);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->window()->size(), sizeBefore);
    // A new controller counts from 0. Reopening raises the counter by one, as a paste does, so a
    // capture still in flight becomes stale.
    EXPECT_EQ(L::loadGeneration(*controller), 1);

    // An entry that cannot be loaded is logged; the note stays.
    MainLog log;
    const QUuid missing = QUuid::createUuid();
    controller->loadFromRecent(missing);
    EXPECT_TRUE(log.lines().contains("error: loadFromRecent: failed to load " + idText(missing)));
    EXPECT_EQ(L::currentSessionID(*controller), id);
    // A failed reopening leaves the counter alone, so it does not invalidate a capture on its way.
    EXPECT_EQ(L::loadGeneration(*controller), 1);
}

TEST_F(MainWindowControllerDocument, ReopeningARecentSavesTheOutgoingNoteFirst)
{
    auto controller = make();
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff808080), std::nullopt, false);
    const QUuid first = L::currentSessionID(*controller);
    controller->loadScreenshot(solidPicture(200, 200, 2, 0xff101010), std::nullopt, false);
    const QUuid second = L::currentSessionID(*controller);
    controller->canvas()->addLayer(std::make_shared<RectLayer>(QPointF(1, 1), QPointF(9, 9)));

    // Nothing is drained before this call, so reopening has to cope with saves still queued. The
    // layer just added to the second note must be on disk when the call returns.
    controller->loadFromRecent(first);
    EXPECT_EQ(L::currentSessionID(*controller), first);
    EXPECT_EQ(controller->canvas()->screenshot()->pointSize(), QSizeF(200, 150));
    EXPECT_EQ(sessionFile(second)["layers"].toArray().size(), 1);
    EXPECT_EQ(marker(), first);
}

// A note already on disk as shown is not written again when another takes its place, so the new
// one does not wait for the writer; a rename alone still goes out with the swap.
TEST_F(MainWindowControllerDocument, ASwapRewritesOnlyANoteChangedSinceItsLastSave)
{
    auto controller = make();
    // Gives 0 when the folder does not exist. The caller has to rule out 0 before comparing, or
    // two missing folders would pass as the same one.
    const auto folderInode = [&](const QUuid &id) {
        struct stat info;
        return ::stat(QFile::encodeName(sessionFolder(id)).constData(), &info) == 0 ? info.st_ino
                                                                                    : ino_t(0);
    };
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff808080), std::nullopt, false);
    const QUuid first = L::currentSessionID(*controller);
    // Without the drain the first note might not be on disk yet when the swap comes, and the test
    // would not show that an up-to-date note is skipped.
    drainSaves(*controller);
    const ino_t saved = folderInode(first);
    ASSERT_NE(saved, ino_t(0));

    controller->loadScreenshot(solidPicture(200, 200, 2, 0xff101010), std::nullopt, false);
    const QUuid second = L::currentSessionID(*controller);
    // Gives a needless second save of the first note time to happen, so that the comparison below
    // would notice it.
    drainSaves(*controller);
    // Each save writes a fresh folder that takes the note's name: the same folder means no save.
    EXPECT_EQ(folderInode(first), saved);

    // Changes the name and nothing on the canvas, so the check for changes has to look at more
    // than layers and margin.
    L::rename(*controller, "Renamed");
    controller->loadScreenshot(solidPicture(100, 100, 1, 0xff202020), std::nullopt, false);
    EXPECT_EQ(sessionFile(second)["filename"].toString(), "Renamed");
}

// Choosing the note already on the canvas in the recents keeps what was drawn since its last save.
TEST_F(MainWindowControllerDocument, ReopeningTheNoteOnTheCanvasKeepsItsUnsavedEdits)
{
    auto controller = make();
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff808080), std::nullopt, false);
    const QUuid id = L::currentSessionID(*controller);
    // The version on disk now has no layers. Loading it over the canvas would lose the rectangle
    // added next.
    drainSaves(*controller);
    controller->canvas()->addLayer(std::make_shared<RectLayer>(QPointF(1, 1), QPointF(9, 9)));

    controller->loadFromRecent(id);
    EXPECT_EQ(L::currentSessionID(*controller), id);
    EXPECT_EQ(controller->canvas()->layers().size(), 1u);
    // The edit is still waiting for its save, so choosing the entry must not cancel the autosave.
    // The termination below then writes it.
    EXPECT_TRUE(L::autoSavePending(*controller));
    controller->prepareForTermination();
    EXPECT_EQ(sessionFile(id)["layers"].toArray().size(), 1);
}

// Discard asks, and then drops the edits since the last save. The quick clear asks nothing, so it
// saves them first. Both leave the canvas empty and the session unmarked, with its entry in the
// recents.
TEST_F(MainWindowControllerDocument, DiscardAsksAndClearDoesNotBothKeepTheNoteInTheRecents)
{
    auto controller = make();
    {
        // Without a note neither does anything.
        QuestionAnswerer answerer("Discard");
        controller->discardCurrentNote();
        L::clearCanvasQuick(*controller);
        EXPECT_TRUE(answerer.asked().empty());
        // The canvas of a new editor holds a picture although there is no note, while after a
        // discard it holds none. Use hasRealContent, not the presence of a picture, to tell
        // whether there is a note.
        EXPECT_TRUE(controller->canvas()->screenshot());
    }

    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff808080), std::nullopt, false);
    const QUuid first = L::currentSessionID(*controller);
    {
        QuestionAnswerer answerer("Cancel");
        controller->discardCurrentNote();
        ASSERT_EQ(answerer.asked().size(), 1u);
        EXPECT_EQ(answerer.asked()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(answerer.asked()[0].text, "Discard current note?");
        EXPECT_EQ(answerer.asked()[0].informativeText,
            "The screenshot and everything you added will be removed.");
        EXPECT_EQ(answerer.asked()[0].buttons, (QStringList { "Discard", "Cancel" }));
        EXPECT_TRUE(L::hasRealContent(*controller));
        // Cancel must leave the marker too, or a crash later on would lose the note that was kept.
        EXPECT_EQ(marker(), first);
    }
    {
        controller->canvas()->addLayer(std::make_shared<RectLayer>(QPointF(1, 1), QPointF(9, 9)));
        QuestionAnswerer answerer("Discard");
        controller->discardCurrentNote();
        EXPECT_EQ(answerer.asked().size(), 1u);
        EXPECT_FALSE(L::hasRealContent(*controller));
        EXPECT_FALSE(controller->canvas()->screenshot());
        EXPECT_TRUE(controller->canvas()->layers().empty());
        EXPECT_EQ(marker(), std::nullopt);
        EXPECT_FALSE(controller->undoManager()->canUndo());
        // The pending autosave finds nothing to save.
        QTest::qWait(2300);
        drainSaves(*controller);
        // The entry shows the state saved at landing, without the rectangle. Had the autosave or
        // the discard still written the note, there would be one layer here.
        EXPECT_EQ(sessionFile(first)["layers"].toArray().size(), 0);
    }

    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff808080), std::nullopt, false);
    const QUuid second = L::currentSessionID(*controller);
    controller->canvas()->addLayer(std::make_shared<RectLayer>(QPointF(1, 1), QPointF(9, 9)));
    {
        QuestionAnswerer answerer("Discard");
        L::clearCanvasQuick(*controller);
        EXPECT_TRUE(answerer.asked().empty());
    }
    // Saved at once, with the edit the autosave had not written yet.
    EXPECT_EQ(sessionFile(second)["layers"].toArray().size(), 1);
    EXPECT_FALSE(L::autoSavePending(*controller));
    EXPECT_FALSE(L::hasRealContent(*controller));
    EXPECT_FALSE(controller->canvas()->screenshot());
    EXPECT_EQ(marker(), std::nullopt);
    const std::vector<QUuid> recents = recentIds(*controller);
    EXPECT_NE(std::find(recents.begin(), recents.end(), first), recents.end());
    EXPECT_NE(std::find(recents.begin(), recents.end(), second), recents.end());
}

TEST_F(
    MainWindowControllerDocument, DeletingTheCurrentNotesEntryUnmarksItAndTheNextSaveBringsItBack)
{
    auto controller = make();
    controller->loadScreenshot(solidPicture(400, 300, 2, 0xff808080), std::nullopt, false);
    const QUuid id = L::currentSessionID(*controller);
    // A landing save still in the queue would write the session again after the deletion, and the
    // entry would return without an edit.
    drainSaves(*controller);
    controller->deleteRecent(id);
    EXPECT_EQ(marker(), std::nullopt);
    std::vector<QUuid> recents = recentIds(*controller);
    EXPECT_EQ(std::find(recents.begin(), recents.end(), id), recents.end());
    // Deleting the entry removes what is stored, not what is being edited. The note stays on the
    // canvas with the same id, so its next save recreates the same entry.
    EXPECT_TRUE(L::hasRealContent(*controller));
    EXPECT_EQ(L::currentSessionID(*controller), id);

    controller->canvas()->addLayer(std::make_shared<RectLayer>(QPointF(1, 1), QPointF(9, 9)));
    // Polls for up to five seconds, since the autosave starts two seconds after the edit. The
    // entry comes back at the front because it is now the newest.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            recents = recentIds(*controller);
            return !recents.empty() && recents.front() == id;
        },
        5000));

    // Deleting another entry leaves the marker alone.
    controller->sessionStore()->markActive(id);
    controller->deleteRecent(QUuid::createUuid());
    EXPECT_EQ(marker(), id);
}

// Static functions with the time passed in, so neither a fixture nor a controller is needed.
TEST(MainWindowControllerDocumentNames, TheDefaultFilenameAndTheAgeInTheQuestion)
{
    // Single-digit parts show the padding: 9:05:03 on 2 March becomes 2026-03-02 09.05.03, with
    // dots in the time.
    const QDateTime at(QDate(2026, 3, 2), QTime(9, 5, 3));
    EXPECT_EQ(MainWindowController::defaultFilename(at), "Screenshot 2026-03-02 09.05.03");

    struct Case
    {
        qint64 secondsAgo;
        const char *text;
    };
    // The entries sit on both sides of the steps between units. 47 hours is still "yesterday" and
    // 48 hours is "2 days ago"; 8 days is past a week and 40 days past a month. Values are rounded
    // down, so 90 seconds is one minute, and a count of one has its own wording for days and
    // longer units.
    const std::vector<Case> cases = {
        { 25 * 3600, "yesterday" },
        { 47 * 3600, "yesterday" },
        { 2 * 86400, "2 days ago" },
        { 8 * 86400, "last week" },
        { 21 * 86400, "3 weeks ago" },
        { 40 * 86400, "last month" },
        { 100 * 86400, "3 months ago" },
        { 400 * 86400, "last year" },
        { 3 * 365 * 86400, "3 years ago" },
        { 2 * 3600, "2 hours ago" },
        { 3600, "1 hour ago" },
        { 90, "1 minute ago" },
    };
    // Taken once and used for both arguments, so the difference is exactly secondsAgo however long
    // the loop runs.
    const QDateTime now = QDateTime::currentDateTime();
    for (const Case &c : cases)
        EXPECT_EQ(MainWindowController::relativeDateText(now.addSecs(-c.secondsAgo), now), c.text)
            << c.secondsAgo;
}

TEST_F(MainWindowControllerDocument, TheWindowFadesOutAndInAroundACapture)
{
    auto controller = make();
    QMainWindow *window = controller->window();

    // Hidden: ordered out and the completion at once.
    int completions = 0;
    controller->fadeOutForCapture([&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(window->isVisible());
    // A missing completion must be accepted.
    controller->fadeOutForCapture(nullptr);

    // Visible: the completion waits for the fade, and the window comes back opaque but hidden.
    controller->showWindow();
    // The fade applies to a visible window, so the test waits until the window system has really
    // shown it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    controller->fadeOutForCapture([&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(window->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(completions, 2, 2000);
    EXPECT_FALSE(window->isVisible());
    // The opacity is put back while the window is hidden; otherwise the next plain show would
    // bring up an invisible window.
    EXPECT_EQ(window->windowOpacity(), 1.0);

    // A visible, opaque window is only brought forward.
    controller->showAfterCapture();
    EXPECT_TRUE(window->isVisible());
    // Without prepareForCaptureLanding() before it there is nothing to animate: the opacity stays
    // at 1 and no landingScale widget is made.
    controller->fadeInAfterCapture();
    EXPECT_EQ(window->windowOpacity(), 1.0);
    EXPECT_EQ(window->centralWidget()->findChildren<QWidget *>("landingScale").size(), 0);

    // After the landing is prepared the window grows in from 98 % and fades in.
    controller->prepareForCaptureLanding();
    // Fully transparent before it is shown, so the window does not flash at full strength before
    // the fade starts.
    EXPECT_EQ(window->windowOpacity(), 0.0);
    controller->fadeInAfterCapture();
    EXPECT_TRUE(window->isVisible());
    EXPECT_LT(window->windowOpacity(), 1.0);
    // The landingScale widget exists while the window grows in. Counting it tells whether the
    // animation is running, and a count of 0 afterwards shows that it was cleaned up.
    EXPECT_EQ(window->centralWidget()->findChildren<QWidget *>("landingScale").size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(window->windowOpacity(), 1.0, 2000);
    // Polled separately from the opacity, as the widget need not vanish at the same moment.
    QTRY_COMPARE_WITH_TIMEOUT(
        window->centralWidget()->findChildren<QWidget *>("landingScale").size(), 0, 2000);

    controller->hideForCapture();
    EXPECT_FALSE(window->isVisible());
}

// Wayland windows have no opacity: the window is never made translucent there (each attempt
// would only log a warning), yet what follows a fade still waits for its time.
TEST_F(MainWindowControllerDocument, WithoutWindowOpacityTheFadesKeepOnlyTheirTime)
{
    // The override is global to the process. The destructor lifts it even when an ASSERT leaves
    // the test early, and since the object is declared before the controller it is destroyed after
    // it, so the controller spends its whole life under the Wayland setting.
    struct OnWayland
    {
        OnWayland() { SessionCapabilities::setCurrentForTesting(SessionKind::wayland); }
        ~OnWayland() { SessionCapabilities::setCurrentForTesting(std::nullopt); }
    } session;
    auto controller = make();
    QMainWindow *window = controller->window();
    controller->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    int completions = 0;
    controller->fadeOutForCapture([&] { ++completions; });
    // The completion must not come at once just because there is no fade to see; the window stays
    // up until the time has passed.
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(window->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 2000);
    EXPECT_FALSE(window->isVisible());

    controller->prepareForCaptureLanding();
    // In the test above the same call takes the opacity to 0. Here it has to stay at 1 through
    // preparation, fade-in and the end of the landing.
    EXPECT_EQ(window->windowOpacity(), 1.0);
    controller->fadeInAfterCapture();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowOpacity(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(
        window->centralWidget()->findChildren<QWidget *>("landingScale").size(), 0, 2000);
    EXPECT_EQ(window->windowOpacity(), 1.0);
}
