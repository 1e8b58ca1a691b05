/*
 * Exercises the path of a share handoff from URL to note: a picture file is written, its URL goes
 * to handleQuilletURL, and the callback given to setLander receives the decoded picture. Decoding
 * and landing finish through the event loop, so the tests call waitUntilLanded before they check
 * results. The callback's return value matters: after true the file is deleted, after false it
 * stays. The tests also cover refused and unreadable files, URLs that queue up, and a file swapped
 * during landing. Cleanup objects register the paths that each test creates.
 */
#include "Quillet/App/ShareHandoffReceiver.h"

#include "App/HandoffTesting.h"
#include "Support/ImageFixtures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace HandoffTesting;

namespace {

// A valid handoff decodes off the window thread and lands from the event loop.
void waitUntilLanded(const ShareHandoffReceiver &receiver)
{
    // qWaitFor processes events while it polls, which lets the landing proceed. A timeout after 60
    // seconds fails the test, but the fatal assertion returns only from this helper, so the
    // caller's own checks still run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.isLanding(); }, 60000));
}

QString urlFor(const QString &path)
{
    // The path goes in exactly as given. A caller that wants it percent-encoded, or followed by
    // extra characters, has to prepare it first.
    return QStringLiteral("x-quillet://annotate?path=") + path;
}

// What the window controller was handed, with whether the file was still there at that moment.
struct Landing
{
    ScreenshotImage screenshot;
    bool fileStillThere = false;
};

TEST(ShareHandoffReceiver, LandsAValidHandoffAsANewNoteAndThenDeletesTheFile)
{
    Cleanup cleanup;
    const QString path = cleanup.add(freshHandoffPath());
    // Unequal sides make a swap of width and height show up, and the differently coloured opposite
    // corners, red at (0, 0) and green at (5, 3), reveal a flipped or rotated picture.
    writeFile(path, pngOf(cornerPicture(6, 4)));

    QList<Landing> landings;
    ShareHandoffReceiver receiver;
    receiver.setLander(
        [&](const ScreenshotImage &screenshot, std::optional<int>) {
            // The file's state is read inside the callback, before it returns true. Together with
            // the check after the wait, this pins the order: the picture lands first and the file
            // is deleted afterwards.
            landings.append({ screenshot, stateOf(path).exists });
            return true;
        },
        nullptr);
    AppLog log;
    receiver.handleQuilletURL(urlFor(path));
    waitUntilLanded(receiver);

    ASSERT_EQ(landings.size(), 1);
    const ScreenshotImage &landed = landings[0].screenshot;
    EXPECT_TRUE(landings[0].fileStillThere);
    EXPECT_EQ(landed.image.size(), QSize(6, 4));
    // Without a window, at the primary display's scale: one picture pixel per device pixel.
    const double scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    EXPECT_EQ(landed.backingScale, scale);
    EXPECT_EQ(landed.image.devicePixelRatio(), scale);
    EXPECT_EQ(landed.sourceRect, std::nullopt);
    // At scale 2, for example, the 6 by 4 pixel picture measures 3 by 2 points.
    EXPECT_EQ(landed.pointSize(), QSizeF(6, 4) / scale);
    EXPECT_EQ(landed.image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(landed.image.pixelColor(5, 3), QColor(Qt::green));
    EXPECT_FALSE(stateOf(path).exists);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST(ShareHandoffReceiver, AcceptsLowerCaseDigitsAndAPercentEncodedPathToo)
{
    const QList<std::pair<const char *, std::function<QString(const QString &)>>> spellings = {
        { "lower-case digits", [](const QString &path) { return urlFor(path); } },
        { "percent-encoded path",
            [](const QString &path) {
                // toPercentEncoding also turns each slash into %2F, so the receiver has to decode
                // the value before it can treat it as a path.
                return urlFor(QString::fromLatin1(path.toUtf8().toPercentEncoding()));
            } },
    };
    for (const auto &[name, url] : spellings) {
        SCOPED_TRACE(name);
        Cleanup cleanup;
        const QString path = cleanup.add(freshHandoffPath(false));
        writeFile(path, pngOf(cornerPicture()));
        int landed = 0;
        ShareHandoffReceiver receiver;
        receiver.setLander(
            [&](const ScreenshotImage &, std::optional<int>) {
                ++landed;
                return true;
            },
            nullptr);
        receiver.handleQuilletURL(url(path));
        waitUntilLanded(receiver);
        EXPECT_EQ(landed, 1);
        EXPECT_FALSE(stateOf(path).exists);
    }
}

struct RejectedHandoff
{
    const char *name;
    // Puts something at the path before the URL is handled. The cleanup is passed along so that a
    // row can register further files, as the symbolic link row does for its target.
    std::function<void(const QString &path, Cleanup &cleanup)> make;
    std::function<QString(const QString &path)> url;
    QString expectedLog; // "%1" stands for the path
};

TEST(ShareHandoffReceiver, RejectedAndUnloadableHandoffsLeaveTheFileAndLogWhy)
{
    const QByteArray png = pngOf(cornerPicture());
    // Rows built on this have a good file, so only the URL can be the reason for their refusal.
    const auto validFile = [&](const QString &path, Cleanup &) { writeFile(path, png); };
    const auto plainURL = [](const QString &path) { return urlFor(path); };
    const QString rejected
        = QStringLiteral("handleQuilletURL: REJECTED path %1 (not a share-extension handoff)");
    const QString malformed = QStringLiteral("handleQuilletURL: malformed url");

    const QList<RejectedHandoff> cases = {
        { "host in capitals", validFile,
            [](const QString &path) { return QStringLiteral("x-quillet://ANNOTATE?path=") + path; },
            malformed },
        { "a second path item", validFile,
            [](const QString &path) { return urlFor(path) + QStringLiteral("&path=") + path; },
            malformed },
        { "no path item", validFile,
            [](const QString &) { return QStringLiteral("x-quillet://annotate?file=x"); },
            malformed },
        { "slashes encoded twice", validFile,
            [](const QString &path) {
                // One decoding turns %252F into %2F, not into a slash. The value is therefore
                // still not a usable path, and the log is expected to show it with %2F; a second
                // decoding would wrongly make it valid.
                return urlFor(QString(path).replace(u'/', QStringLiteral("%252F")));
            },
            rejected },
        { "a raw line feed after the name, logged as an escape", validFile,
            [](const QString &path) { return urlFor(path + QStringLiteral("\n")); }, rejected },
        { "symbolic link to a valid handoff file",
            [&](const QString &path, Cleanup &cleanup) {
                // The target is itself a proper handoff file with a decodable picture, which
                // leaves the link as the only ground for refusal.
                const QString target = cleanup.add(freshHandoffPath());
                writeFile(target, png);
                ::symlink(encodedName(target).constData(), encodedName(path).constData());
            },
            plainURL, rejected },
        { "FIFO",
            [](const QString &path, Cleanup &) { ::mkfifo(encodedName(path).constData(), 0600); },
            plainURL, rejected },
        { "world-writable", [&](const QString &path, Cleanup &) { writeFile(path, png, 0666); },
            plainURL, rejected },
        { "empty file", [](const QString &path, Cleanup &) { writeFile(path, {}); }, plainURL,
            QStringLiteral("handleQuilletURL: load failed unreadable") },
        { "not an image",
            [](const QString &path, Cleanup &) { writeFile(path, "just some text\n"); }, plainURL,
            QStringLiteral("handleQuilletURL: load failed unreadable") },
        { "truncated PNG",
            [&](const QString &path, Cleanup &) { writeFile(path, png.left(png.size() / 2)); },
            plainURL, QStringLiteral("handleQuilletURL: load failed unreadable") },
        { "picture beyond the pixel budget",
            [](const QString &path, Cleanup &) {
                // The picture claims 400 million pixels. The result must be tooLarge and not
                // unreadable, so the size has to be judged from the header before the missing
                // pixel data matters. The 64 million pixels of the 8000 by 8000 picture in the
                // last test must still pass.
                writeFile(path, ImageFixtures::pngHeaderOnly(20000, 20000));
            },
            plainURL, QStringLiteral("handleQuilletURL: load failed tooLarge") },
    };

    for (const RejectedHandoff &row : cases) {
        SCOPED_TRACE(row.name);
        Cleanup cleanup;
        const QString path = cleanup.add(freshHandoffPath());
        row.make(path, cleanup);
        const FileState before = stateOf(path);
        // The results of symlink and mkfifo are not checked where they are called. Without this
        // assertion, a row whose setup failed could pass merely because there was nothing to land.
        ASSERT_TRUE(before.exists);

        int landed = 0;
        ShareHandoffReceiver receiver;
        receiver.setLander(
            [&](const ScreenshotImage &, std::optional<int>) {
                ++landed;
                return true;
            },
            nullptr);
        AppLog log;
        const QString url = row.url(path);
        receiver.handleQuilletURL(url);
        waitUntilLanded(receiver);

        EXPECT_EQ(landed, 0);
        // Compares the whole recorded state with the one taken before the URL was handled, so a
        // changed file fails as well as a deleted one.
        EXPECT_EQ(stateOf(path), before);
        // The path as decoded, on one line.
        const QString raw = QString::fromUtf8(QByteArray::fromPercentEncoding(
            url.mid(url.indexOf(u'=') + 1).replace(u'\n', QStringLiteral("\\n")).toUtf8()));
        // Exactly one log line is expected. Its path is whatever follows the first equals sign,
        // decoded once, with a raw line feed written as a backslash and an n. Messages without %1
        // are compared unchanged.
        EXPECT_EQ(log.lines(),
            QStringList { QString(row.expectedLog).replace(QStringLiteral("%1"), raw) });
        EXPECT_EQ(receiver.pendingCount(), 0);
    }
}

TEST(ShareHandoffReceiver, KeepsAFileMovedUnderTheNameWhileTheNoteLanded)
{
    Cleanup cleanup;
    const QString path = cleanup.add(freshHandoffPath());
    writeFile(path, pngOf(cornerPicture()));
    const QString replacement = cleanup.add(freshHandoffPath());

    QList<QColor> corners;
    ShareHandoffReceiver receiver;
    receiver.setLander(
        [&](const ScreenshotImage &screenshot, std::optional<int>) {
            corners.append(screenshot.image.pixelColor(0, 0));
            // The swap happens after decoding but before the receiver may delete. From then on the
            // same name leads to a different file, so deleting by name alone would destroy content
            // that never became a note.
            writeFile(replacement, "someone else's file");
            ::rename(encodedName(replacement).constData(), encodedName(path).constData());
            return true;
        },
        nullptr);
    receiver.handleQuilletURL(urlFor(path));
    waitUntilLanded(receiver);

    EXPECT_EQ(corners, QList<QColor> { QColor(Qt::red) });
    EXPECT_EQ(stateOf(path).content, QByteArray("someone else's file"));
}

// Handoff files whose pictures are told apart by their top-left pixel's red value.
QList<QString> numberedHandoffs(int count, Cleanup &cleanup)
{
    QList<QString> paths;
    for (int i = 0; i < count; ++i) {
        QImage image = cornerPicture();
        // Red values are 10, 20, 30 and so on, which numberOf turns back into 0, 1, 2. A colour
        // channel ends at 255, so this works for at most 25 pictures.
        image.setPixelColor(0, 0, QColor(10 * (i + 1), 0, 0));
        paths.append(cleanup.add(freshHandoffPath()));
        writeFile(paths.last(), pngOf(image));
    }
    return paths;
}

int numberOf(const ScreenshotImage &screenshot)
{
    // Integer division undoes the numbering: red 30 gives 30 / 10 - 1 = 2.
    return screenshot.image.pixelColor(0, 0).red() / 10 - 1;
}

TEST(ShareHandoffReceiver, URLsThatArriveBeforeTheWindowWaitAndLandInOrder)
{
    Cleanup cleanup;
    const QList<QString> paths = numberedHandoffs(3, cleanup);
    ShareHandoffReceiver receiver;
    for (const QString &path : paths)
        receiver.handleQuilletURL(urlFor(path));
    // With no lander set, waiting URLs must not count as landing, or this would run into the
    // timeout. The wait gives the event loop a chance to lose or delete something too early.
    waitUntilLanded(receiver);
    EXPECT_EQ(receiver.pendingCount(), 3);
    for (const QString &path : paths)
        EXPECT_TRUE(stateOf(path).exists);

    QList<int> order;
    // No further URL arrives after this, so setting the lander has to start the queue by itself.
    receiver.setLander(
        [&](const ScreenshotImage &s, std::optional<int>) {
            order.append(numberOf(s));
            return true;
        },
        nullptr);
    waitUntilLanded(receiver);
    EXPECT_EQ(order, (QList<int> { 0, 1, 2 }));
    EXPECT_EQ(receiver.pendingCount(), 0);
    for (const QString &path : paths)
        EXPECT_FALSE(stateOf(path).exists);
}

TEST(ShareHandoffReceiver, ABurstDuringAQuestionLandsAfterItInOrder)
{
    Cleanup cleanup;
    const QList<QString> paths = numberedHandoffs(4, cleanup);
    ShareHandoffReceiver receiver;
    QList<int> order;
    QList<int> pendingWhileAsking;
    receiver.setLander(
        [&](const ScreenshotImage &screenshot, std::optional<int>) {
            // Recorded before the nested event loop starts, so that a picture landing during the
            // question would be seen as a later one and accepted. It would then be missing from
            // the pending count.
            order.append(numberOf(screenshot));
            if (order.size() > 1)
                return true;
            // The window asks whether to replace the unsaved note; the rest of the burst comes in
            // over the instance socket while the question runs its own event loop, and the user
            // declines.
            QEventLoop question;
            // The zero timers fire inside the nested loop, ahead of the 20 ms quit. Each lambda
            // copies i because the loop variable is gone by the time it runs.
            for (int i = 1; i < paths.size(); ++i)
                QTimer::singleShot(
                    0, &receiver, [&, i] { receiver.handleQuilletURL(urlFor(paths[i])); });
            QTimer::singleShot(20, &question, &QEventLoop::quit);
            question.exec();
            pendingWhileAsking.append(receiver.pendingCount());
            return false;
        },
        nullptr);
    receiver.handleQuilletURL(urlFor(paths[0]));
    waitUntilLanded(receiver);

    // URLs 1 to 3 are all still waiting; the one being asked about is not counted as pending.
    EXPECT_EQ(pendingWhileAsking, QList<int> { 3 });
    EXPECT_EQ(order, (QList<int> { 0, 1, 2, 3 }));
    // The declined picture keeps its file, the only copy of what was shared; the others are notes.
    EXPECT_TRUE(stateOf(paths[0]).exists);
    for (int i = 1; i < paths.size(); ++i)
        EXPECT_FALSE(stateOf(paths[i]).exists) << i;
}

// A large picture decodes off the window thread: the event loop runs meanwhile, the window is told
// while each picture decodes, a URL that comes in waits for it, and each file goes only once its
// picture is a note.
TEST(ShareHandoffReceiver, ALargePictureDecodesWhileTheEventLoopRunsAndTheNextWaitsForIt)
{
    Cleanup cleanup;
    const QString large = cleanup.add(freshHandoffPath());
    // 64 million pixels take long enough to decode for the zero timer below to fire first.
    QImage picture(8000, 8000, QImage::Format_RGB32);
    picture.fill(Qt::white);
    writeFile(large, pngOf(picture));
    const QString small = cleanup.add(freshHandoffPath());
    writeFile(small, pngOf(cornerPicture(6, 4)));

    QList<QSize> landed;
    QStringList decoding;
    ShareHandoffReceiver receiver;
    receiver.setLander(
        [&](const ScreenshotImage &screenshot, std::optional<int>) {
            landed.append(screenshot.image.size());
            decoding.append(QStringLiteral("landed"));
            return true;
        },
        nullptr);
    // Writes to the same list as the lander, so the order of indicator changes and landings can be
    // compared.
    receiver.setDecodingShown(
        [&](bool shown) { decoding.append(shown ? QStringLiteral("on") : QStringLiteral("off")); });
    receiver.handleQuilletURL(urlFor(large));
    receiver.handleQuilletURL(urlFor(small));
    // The indicator must be on before handleQuilletURL returns, without help from the event loop.
    // The small picture adds no second entry because its decoding has not begun.
    EXPECT_EQ(decoding, QStringList { "on" });
    EXPECT_TRUE(receiver.isLanding());
    EXPECT_EQ(receiver.pendingCount(), 1);
    bool fired = false;
    // Starts at -1 to tell a timer that never ran from one that ran before any landing, which
    // gives 0.
    qsizetype landedWhenFired = -1;
    QTimer::singleShot(0, &receiver, [&] {
        fired = true;
        landedWhenFired = landed.size();
    });
    waitUntilLanded(receiver);
    EXPECT_TRUE(fired);
    EXPECT_EQ(landedWhenFired, 0);
    EXPECT_EQ(landed, (QList<QSize> { QSize(8000, 8000), QSize(6, 4) }));
    // Each picture gets its own on and off, and off comes before the lander is called, so the
    // indicator is already gone when the note appears.
    EXPECT_EQ(decoding, (QStringList { "on", "off", "landed", "on", "off", "landed" }));
    EXPECT_FALSE(stateOf(large).exists);
    EXPECT_FALSE(stateOf(small).exists);
}

} // namespace
