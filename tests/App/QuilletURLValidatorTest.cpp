/*
 * Checks the steps that turn a handoff URL into an open picture file. handoffPathItem takes the
 * decoded path out of the URL, pathMatchesHandoffPattern judges how that path is spelled, and
 * validatedHandoffURL opens the file and judges what it is. The steps are tested apart because
 * extraction also returns paths that the pattern then refuses, so a returned path is not yet an
 * accepted one. The string tests need no files; the others make real entries under fresh handoff
 * paths, each registered with a Cleanup, and follow the resulting HandoffFile through reading and
 * removal.
 */
#include "Quillet/App/QuilletURLValidator.h"

#include "App/HandoffTesting.h"
#include "Quillet/Capture/FileLoader.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>

using namespace HandoffTesting;

namespace {

// Mixes digits with upper-case hex letters, so lower-casing it gives a different string that must
// still match. It has 36 characters, the length the 35 and 37 character cases below are measured
// against.
const QString kUuid = QStringLiteral("0A1B2C3D-4E5F-0A7B-8C9D-0E1F2A3B4C5D");
// Built from kUuid during static initialisation, so it has to stay below kUuid in this same file.
const QString kPath = QStringLiteral("/tmp/quillet-share-") + kUuid + QStringLiteral(".png");

// Only the shape of the URL is judged here. Whether the path inside names a handoff file is left
// to the pattern, which is why "/tmp/x" comes back although it is no handoff name.
TEST(QuilletURLValidator, TakesThePathItemOnlyFromTheExactHandoffURL)
{
    const QString valid = QStringLiteral("x-quillet://annotate?path=") + kPath;
    EXPECT_EQ(QuilletURLValidator::handoffPathItem(valid), kPath);
    // The value comes back decoded once, as every URL encoder's output means the same path.
    EXPECT_EQ(QuilletURLValidator::handoffPathItem(u"x-quillet://annotate?path=%2Ftmp%2Fx"),
        QStringLiteral("/tmp/x"));

    // Nearly every entry carries the valid kPath, so the refusal must come from the URL around it.
    // Stray separators count as items too: "?&path=" and a trailing "&" are refused like a second
    // named item.
    const QStringList malformed = {
        // Scheme and host in other letter cases: a URL parser would lower-case them to a match.
        QStringLiteral("X-Quillet://annotate?path=") + kPath,
        QStringLiteral("x-quillet://Annotate?path=") + kPath,
        QStringLiteral("x-quillet://ANNOTATE?path=") + kPath,
        QStringLiteral("https://annotate?path=") + kPath,
        QStringLiteral("x-quillet:annotate?path=") + kPath,
        QStringLiteral("x-quillet:///annotate?path=") + kPath,
        QStringLiteral("x-quillet://annotated?path=") + kPath,
        QStringLiteral("x-quillet://user@annotate?path=") + kPath,
        QStringLiteral("x-quillet://annotate:80?path=") + kPath,
        QStringLiteral("x-quillet://annotate/?path=") + kPath,
        QStringLiteral("x-quillet://annotate/x?path=") + kPath,
        QStringLiteral("x-quillet://annotate?path=") + kPath + QStringLiteral("#top"),
        // Query items: exactly one, named "path", with a value.
        QStringLiteral("x-quillet://annotate"),
        QStringLiteral("x-quillet://annotate?"),
        QStringLiteral("x-quillet://annotate?path"),
        QStringLiteral("x-quillet://annotate?path="),
        QStringLiteral("x-quillet://annotate?Path=") + kPath,
        QStringLiteral("x-quillet://annotate?path=") + kPath + QStringLiteral("&path=") + kPath,
        QStringLiteral("x-quillet://annotate?path=") + kPath + QStringLiteral("&open=1"),
        QStringLiteral("x-quillet://annotate?open=1&path=") + kPath,
        QStringLiteral("x-quillet://annotate?&path=") + kPath,
        QStringLiteral("x-quillet://annotate?path=") + kPath + QStringLiteral("&"),
    };
    // Compared with nullopt rather than tested for emptiness, so an empty string returned for
    // "?path=" would fail as well.
    for (const QString &url : malformed)
        EXPECT_EQ(QuilletURLValidator::handoffPathItem(url), std::nullopt) << url.toStdString();
}

// The path is decoded once, fully, and then judged by the pattern: every encoder's spelling of the
// real name is that name; what decodes to anything else, or still holds an escape after one
// decoding, stays refused.
TEST(QuilletURLValidator, DecodesThePathOnceBeforeItIsMatched)
{
    // One spelling of the path in the URL. `accepted` is the verdict of the pattern alone;
    // extraction has to succeed in both kinds of row.
    struct Case
    {
        const char *name;
        QString value; // as it stands in the URL
        bool accepted;
    };
    // Leaves out the folder and the extension, so that rows can spell the slashes and the dot in
    // their own way.
    const QString name = QStringLiteral("quillet-share-") + kUuid;
    // Each of the four hyphens becomes three characters, which makes the encoded form 44
    // characters long. It matches only if decoding comes before the length and the hyphens are
    // judged.
    const QString encodedUuid = QString(kUuid).replace(u'-', QStringLiteral("%2D"));
    // Decoding once is what separates the rows: "%2Epng" becomes ".png" and is accepted, while
    // "%252Epng" becomes "%2Epng" and is refused, where a second decoding would have let it pass.
    // In the row that encodes every character, the second argument of toPercentEncoding forces
    // escapes for letters, digits, dots and hyphens, which it would otherwise leave as they are.
    const QList<Case> cases = {
        { "as written", kPath, true },
        { "slashes encoded", QStringLiteral("%2Ftmp%2F") + name + QStringLiteral(".png"), true },
        { "lower-case escapes", QStringLiteral("%2ftmp%2f") + name + QStringLiteral("%2epng"),
            true },
        { "every character encoded",
            QString::fromLatin1(kPath.toUtf8().toPercentEncoding(
                QByteArray(), "/-.abcdefghijklmnopqrstuvwxyz0123456789ABCDEF")),
            true },
        { "hyphens encoded",
            QStringLiteral("/tmp/quillet-share-") + encodedUuid + QStringLiteral(".png"), true },
        { "encoded twice", QStringLiteral("%252Ftmp%252F") + name + QStringLiteral(".png"), false },
        { "dot encoded twice", QStringLiteral("/tmp/") + name + QStringLiteral("%252Epng"), false },
        { "dot-dot", QStringLiteral("/tmp/%2E%2E/tmp/") + name + QStringLiteral(".png"), false },
        { "dot-dot as written", QStringLiteral("/tmp/../tmp/") + name + QStringLiteral(".png"),
            false },
        { "NUL before the extension", QStringLiteral("/tmp/") + name + QStringLiteral("%00.png"),
            false },
        { "NUL after it", kPath + QStringLiteral("%00"), false },
        { "line feed after it", kPath + QStringLiteral("%0A"), false },
        { "raw line feed after it", kPath + QStringLiteral("\n"), false },
        { "carriage return", kPath + QStringLiteral("%0D"), false },
        { "space for a hyphen",
            QStringLiteral("/tmp/quillet%20share-") + kUuid + QStringLiteral(".png"), false },
        { "plus is not a space here",
            QStringLiteral("/tmp/quillet+share-") + kUuid + QStringLiteral(".png"), false },
        { "overlong UTF-8 slash", QStringLiteral("%C0%AFtmp%C0%AF") + name + QStringLiteral(".png"),
            false },
        { "full-width solidus",
            QStringLiteral("%EF%BC%8Ftmp%EF%BC%8F") + name + QStringLiteral(".png"), false },
        { "a broken escape", QStringLiteral("%2Gtmp/") + name + QStringLiteral(".png"), false },
        { "a cut escape at the end", kPath + QStringLiteral("%2"), false },
        { "a subfolder, encoded", QStringLiteral("/tmp%2Fsub%2F") + name + QStringLiteral(".png"),
            false },
        { "upper-case extension, encoded",
            QStringLiteral("/tmp/") + name + QStringLiteral("%2EPNG"), false },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<QString> path = QuilletURLValidator::handoffPathItem(
            QStringLiteral("x-quillet://annotate?path=") + row.value);
        // Broken escapes and NUL characters must still come back as a string. A nullopt here would
        // mean that extraction had taken over the pattern's decision.
        ASSERT_TRUE(path);
        EXPECT_EQ(QuilletURLValidator::pathMatchesHandoffPattern(*path), row.accepted)
            << path->toStdString();
        // A match alone would also hold for a different UUID, so accepted rows must decode to the
        // very same path.
        if (row.accepted) {
            EXPECT_EQ(*path, kPath);
        }
    }
}

// The pattern does no decoding of its own. "%2Epng" is refused here although the same spelling
// inside a URL is accepted, because there handoffPathItem has already decoded it.
TEST(QuilletURLValidator, MatchesTheHandoffNameToTheLetter)
{
    const QString lower = kUuid.toLower();
    // The case of the hex digits is free, even mixed within one group. The rest of the name is
    // not, as ".PNG" and "Quillet-share-" among the rejected names show.
    const QStringList accepted = {
        kPath,
        QStringLiteral("/tmp/quillet-share-") + lower + QStringLiteral(".png"),
        QStringLiteral("/tmp/quillet-share-0a1B2c3D-4E5f-0A7B-8c9D-0E1F2A3B4C5d.png"),
    };
    for (const QString &path : accepted)
        EXPECT_TRUE(QuilletURLValidator::pathMatchesHandoffPattern(path)) << path.toStdString();

    // Most entries differ from a valid path in one place, so each guards one part of the pattern.
    // "xpng" fails if the dot is left unescaped, ".png\n" if the end anchor tolerates a final line
    // feed, and the folder entries if the path is normalised before matching. The null string must
    // be refused like the others.
    const QStringList rejected = {
        QStringLiteral("/tmp/quillet-share-0A1B2C3D-4E5F-0A7B-8C9D-0E1F2A3B4C5.png"), // 35
        QStringLiteral("/tmp/quillet-share-0A1B2C3D-4E5F-0A7B-8C9D-0E1F2A3B4C5DE.png"), // 37
        QStringLiteral("/tmp/quillet-share-0A1B2C3D4E5F-0A7B-8C9D-0E1F2A3B4C5D.png"),
        QStringLiteral("/tmp/quillet-share-0A1B2C3D-4E5F-0A7B-8C9D-0E1F2A3B4C5G.png"),
        QStringLiteral("/tmp/quillet-share-{") + kUuid + QStringLiteral("}.png"),
        QStringLiteral("/tmp/quillet-share-") + kUuid + QStringLiteral(".PNG"),
        QStringLiteral("/tmp/quillet-share-") + kUuid + QStringLiteral(".jpg"),
        QStringLiteral("/tmp/quillet-share-") + kUuid + QStringLiteral(".png.txt"),
        QStringLiteral("/tmp/quillet-share-") + kUuid + QStringLiteral(".pngx"),
        QStringLiteral("/tmp/quillet-share-") + kUuid + QStringLiteral(".png\n"),
        QStringLiteral("/tmp/quillet-share-") + kUuid + QStringLiteral("xpng"),
        QStringLiteral("/tmp/Quillet-share-") + kUuid + QStringLiteral(".png"),
        QStringLiteral("/tmp/sub/quillet-share-") + kUuid + QStringLiteral(".png"),
        QStringLiteral("/tmp//quillet-share-") + kUuid + QStringLiteral(".png"),
        QStringLiteral("/tmp/../tmp/quillet-share-") + kUuid + QStringLiteral(".png"),
        QStringLiteral("/var/tmp/quillet-share-") + kUuid + QStringLiteral(".png"),
        QStringLiteral("/private/tmp/quillet-share-") + kUuid + QStringLiteral(".png"),
        QStringLiteral("tmp/quillet-share-") + kUuid + QStringLiteral(".png"),
        QStringLiteral(" /tmp/quillet-share-") + kUuid + QStringLiteral(".png"),
        // Percent-encoded slashes and dots are not the name the share extension writes.
        QStringLiteral("%2Ftmp%2Fquillet-share-") + kUuid + QStringLiteral(".png"),
        QStringLiteral("/tmp%2Fquillet-share-") + kUuid + QStringLiteral(".png"),
        QStringLiteral("/tmp/quillet-share-") + kUuid + QStringLiteral("%2Epng"),
        QStringLiteral("/tmp/quillet-share-") + kUuid + QStringLiteral("%2epng"),
        QString(),
    };
    for (const QString &path : rejected)
        EXPECT_FALSE(QuilletURLValidator::pathMatchesHandoffPattern(path)) << path.toStdString();
}

// Runs the check on another thread, so that a check that blocks fails the test instead of hanging
// it; `unblock` releases whatever it blocked on.
Result<HandoffFile, HandoffRejection> validateWithin(
    const QString &path, std::chrono::seconds limit, const std::function<void()> &unblock)
{
    // The lambda holds its own copy of the path for the worker thread. Whatever the check returns
    // or throws is stored for the future.
    std::packaged_task<Result<HandoffFile, HandoffRejection>()> task(
        [path] { return QuilletURLValidator::validatedHandoffURL(path); });
    // The future has to be taken before the task is moved into the thread, since the moved-from
    // task no longer has a result to share.
    auto result = task.get_future();
    std::thread worker(std::move(task));
    // A thread's join has no time limit, so the waiting is done on the future.
    const bool finished = result.wait_for(limit) == std::future_status::ready;
    if (!finished)
        unblock();
    // Joining comes after unblock, or a blocked check would hang the test here after all. It
    // cannot be left out either: destroying a thread that is still joinable terminates the
    // program.
    worker.join();
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has to return one.
    EXPECT_TRUE(finished) << "the check blocked on " << path.toStdString();
    return result.get();
}

// The positive case for the file check. It also shows that writeFile's default permissions pass,
// which the rejecting tests rely on when they change one property of such a file.
TEST(QuilletURLValidator, AcceptsTheOwnersPrivateRegularFileAndKeepsItOpen)
{
    Cleanup cleanup;
    // The path is registered before the file exists, so an assertion that fails further down still
    // leaves it on the clean-up list.
    const QString path = cleanup.add(freshHandoffPath());
    const QByteArray png = pngOf(cornerPicture());
    writeFile(path, png);
    // Taken before the check, so the device and inode that HandoffFile reports are compared with
    // an independent reading.
    const FileState before = stateOf(path);

    auto file = QuilletURLValidator::validatedHandoffURL(path);
    ASSERT_TRUE(file) << rawValue(file.error()).toStdString();
    EXPECT_EQ(file.value().path(), path);
    EXPECT_EQ(file.value().device(), before.device);
    EXPECT_EQ(file.value().inode(), before.inode);

    // The open file stays readable under its descriptor path after the name is gone.
    ASSERT_EQ(::unlink(encodedName(path).constData()), 0);
    // With the name unlinked, the bytes can only come from the descriptor that `file` holds, so
    // `file` has to outlive this read.
    QFile reopened(file.value().descriptorPath());
    ASSERT_TRUE(reopened.open(QIODevice::ReadOnly));
    EXPECT_EQ(reopened.readAll(), png);
}

// One kind of entry the check must refuse, with the reason it must give. `make` receives a path at
// which nothing exists yet.
struct RejectedFile
{
    const char *name;
    HandoffRejection expected;
    // Makes the entry at `path`; may add more entries to clean up.
    std::function<void(const QString &path, Cleanup &cleanup)> make;
    // Set for rows whose set-up an ordinary user may not perform; they are passed over unless the
    // test runs as root.
    bool needsRoot = false;
};

// Each entry breaks one requirement, so the expected reason is clear whatever order the checks run
// in. Comparing the state before and after also proves that a refusal neither removes nor changes
// the entry.
TEST(QuilletURLValidator, RejectsEveryOtherFileWithoutTouchingIt)
{
    const QByteArray png = pngOf(cornerPicture());
    const QList<RejectedFile> cases = {
        { "missing", HandoffRejection::unopenable, [](const QString &, Cleanup &) {} },
        { "symbolic link to a valid handoff file", HandoffRejection::symbolicLink,
            [&](const QString &path, Cleanup &cleanup) {
                // The target would pass on its own, so a check that followed the link would accept
                // it and fail this row.
                const QString target = cleanup.add(freshHandoffPath());
                writeFile(target, png);
                ASSERT_EQ(
                    ::symlink(encodedName(target).constData(), encodedName(path).constData()), 0);
            } },
        { "directory", HandoffRejection::notRegularFile,
            [](const QString &path, Cleanup &) {
                ASSERT_EQ(::mkdir(encodedName(path).constData(), 0700), 0);
            } },
        { "FIFO", HandoffRejection::notRegularFile,
            [](const QString &path, Cleanup &) {
                // Opening a FIFO for reading normally waits for a writer, and none comes here.
                // This is the row that validateWithin's time limit is for.
                ASSERT_EQ(::mkfifo(encodedName(path).constData(), 0600), 0);
            } },
        { "hard link", HandoffRejection::hardLinked,
            [&](const QString &path, Cleanup &cleanup) {
                writeFile(path, png);
                // The second name raises the link count to 2. The file at `path` is otherwise
                // still a private regular file.
                const QString other = cleanup.add(freshHandoffPath());
                ASSERT_EQ(::link(encodedName(path).constData(), encodedName(other).constData()), 0);
            } },
        { "group-writable", HandoffRejection::writableByOthers,
            [&](const QString &path, Cleanup &) { writeFile(path, png, 0620); } },
        { "world-writable", HandoffRejection::writableByOthers,
            [&](const QString &path, Cleanup &) { writeFile(path, png, 0602); } },
        { "larger than an import may be", HandoffRejection::tooLarge,
            [&](const QString &path, Cleanup &) {
                writeFile(path, png);
                // Growing the file by truncate sets its size without writing the extra bytes. One
                // byte over the limit is the smallest size that must be refused; the test after
                // this one covers the limit itself.
                ASSERT_EQ(::truncate(encodedName(path).constData(),
                              off_t(FileLoader::kLargestFileBytes + 1)),
                    0);
            } },
        { "another user's", HandoffRejection::notOwnedByUser,
            [&](const QString &path, Cleanup &) {
                writeFile(path, png);
                const passwd *nobody = ::getpwnam("nobody");
                ASSERT_NE(nobody, nullptr);
                ASSERT_EQ(
                    ::chown(encodedName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
            },
            true },
    };

    for (const RejectedFile &row : cases) {
        SCOPED_TRACE(row.name);
        // Moves on to the next row instead of using GTEST_SKIP, which would end the whole test and
        // mark it skipped after other rows had run.
        if (row.needsRoot && ::getuid() != 0) {
            std::cerr << "skipped: only root can give a file to another user\n";
            continue;
        }
        // Created anew for each row, so one row's entries do not wait for the end of the whole
        // test to be cleaned up.
        Cleanup cleanup;
        const QString path = cleanup.add(freshHandoffPath());
        row.make(path, cleanup);
        // A failed ASSERT inside `make` only leaves the lambda. Without this test the loop would
        // go on to check an entry that was never set up.
        if (::testing::Test::HasFatalFailure())
            return;
        const FileState before = stateOf(path);

        // Opening the FIFO for both reading and writing supplies the writer that a blocked open
        // waits for, and O_NONBLOCK keeps the release itself from waiting.
        auto result = validateWithin(path, std::chrono::seconds(10),
            [&] { ::close(::open(encodedName(path).constData(), O_RDWR | O_NONBLOCK)); });
        ASSERT_FALSE(result);
        EXPECT_EQ(rawValue(result.error()), rawValue(row.expected));
        EXPECT_EQ(stateOf(path), before);
    }
}

// The limit is inclusive: kLargestFileBytes passes and one byte more is refused as tooLarge. The
// zero bytes that truncate adds after the PNG data do not matter to this check.
TEST(QuilletURLValidator, AcceptsAFileExactlyAtTheByteLimit)
{
    Cleanup cleanup;
    const QString path = cleanup.add(freshHandoffPath());
    writeFile(path, pngOf(cornerPicture()));
    ASSERT_EQ(::truncate(encodedName(path).constData(), off_t(FileLoader::kLargestFileBytes)), 0);
    EXPECT_TRUE(QuilletURLValidator::validatedHandoffURL(path));
}

// removeIfUnchanged must compare the file now under the name with the one that was checked. Going
// by the path alone would delete a file that was never looked at.
TEST(QuilletURLValidator, RemovesTheNameOnlyWhileItNamesTheCheckedFile)
{
    Cleanup cleanup;
    const QString path = cleanup.add(freshHandoffPath());
    writeFile(path, pngOf(cornerPicture()));
    auto file = QuilletURLValidator::validatedHandoffURL(path);
    ASSERT_TRUE(file);

    // Another file moved under the name after the check stays.
    const QString replacement = cleanup.add(freshHandoffPath());
    writeFile(replacement, "replacement");
    // Both files exist until this rename, so their inodes are sure to differ. The name now leads
    // to the replacement, while `file` still stands for the first one.
    ASSERT_EQ(::rename(encodedName(replacement).constData(), encodedName(path).constData()), 0);
    EXPECT_FALSE(file.value().removeIfUnchanged());
    EXPECT_EQ(stateOf(path).content, QByteArray("replacement"));

    // A fresh check of the same path ties the second HandoffFile to the replacement, so this time
    // the removal goes through. The refusal above therefore came from the changed file and not
    // from the path.
    auto second = QuilletURLValidator::validatedHandoffURL(path);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second.value().removeIfUnchanged());
    EXPECT_FALSE(stateOf(path).exists);
}

} // namespace
