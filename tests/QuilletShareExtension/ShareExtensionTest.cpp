/*
 * Runs a private copy of quillet-share as a real process and checks what it leaves behind: exit
 * code, standard error, the PNG handed over in /tmp and the URL given to the application. A shell
 * script placed beside the copy plays the application and records its arguments in a file that the
 * tests poll. New handoff files are found by listing /tmp before and after a run and taking the
 * difference, so two such tests running at once would disturb each other. The first test reuses
 * one folder for all its rounds and rewrites, then removes, the script as it goes, so the order of
 * its blocks matters. The second test checks the desktop entry that offers the program to a file
 * manager.
 */
#include "Quillet/App/QuilletURLValidator.h"
#include "Quillet/App/ShareHandoffReceiver.h"

#include "App/HandoffTesting.h"
#include "Support/ImageFixtures.h"
#include "Support/PictureFormats.h"
#include "Support/TemporaryDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

using namespace HandoffTesting;

namespace {

// Handoff files the program itself wrote: random UUIDs carry version digit 4 (the application's
// tests use 0 for theirs).
QSet<QString> programHandoffFiles()
{
    QSet<QString> paths;
    const QStringList names = QDir(QStringLiteral("/tmp"))
                                  .entryList({ QStringLiteral("quillet-share-*.png") },
                                      QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        const QString path = QStringLiteral("/tmp/") + name;
        // The pattern check comes first so that at(28) is reached for names that matched it.
        // "quillet-share-" takes 14 characters, and the version digit follows 8 + 1 + 4 + 1 = 14
        // characters of the UUID, hence index 28.
        if (QuilletURLValidator::pathMatchesHandoffPattern(path) && name.at(28) == u'4')
            paths.insert(path);
    }
    return paths;
}

// The program copied into a folder of its own, with a stand-in `quillet` beside it that writes the
// arguments it was started with into "opened.txt".
class ShareProgram
{
public:
    // A constructor cannot use the ASSERT macros, which return from the function. Failures here
    // are recorded and the object is still built, so the test has to look for them before it goes
    // on.
    ShareProgram()
    {
        const QString built = QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-share");
        EXPECT_TRUE(QFile::copy(built, program())) << "build quillet-share first";
        QFile stand(m_dir.filePath(QStringLiteral("quillet")));
        EXPECT_TRUE(stand.open(QIODevice::WriteOnly));
        // The arguments go to a temporary name first and are renamed into place. opened() polls
        // for "opened.txt" and reads it as soon as it exists, so writing that name directly could
        // hand it half a list.
        stand.write("#!/bin/sh\n"
                    "here=$(dirname \"$0\")\n"
                    "printf '%s\\n' \"$@\" > \"$here/opened.part\"\n"
                    "mv \"$here/opened.part\" \"$here/opened.txt\"\n");
        // Closing flushes the buffered script, so it is complete on disk before a run can start
        // it.
        stand.close();
        stand.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString program() const { return m_dir.filePath(QStringLiteral("quillet-share")); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    struct Run
    {
        int exitCode = -1;
        QString standardError;
    };
    Run run(const QStringList &arguments)
    {
        // The folder is shared by every round, so a record left from the last run would make a run
        // that starts nothing look like a successful handoff.
        QFile::remove(file(QStringLiteral("opened.txt")));
        QProcess process;
        process.start(program(), arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        return { process.exitCode(), QString::fromUtf8(process.readAllStandardError()) };
    }

    // The arguments the stand-in was started with, waiting a little for the detached start.
    std::optional<QStringList> opened(int waitMs)
    {
        QElapsedTimer clock;
        clock.start();
        QFile text(file(QStringLiteral("opened.txt")));
        // Polls every 20 ms until the file exists or the time is up. With waitMs at 0 it looks
        // once and does not sleep.
        while (!text.exists() && clock.elapsed() < waitMs)
            QThread::msleep(20);
        if (!text.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(text.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
};

QByteArray rotatedJpeg()
{
    // 4 × 2 pixels, stored with orientation 6: upright it is 2 × 4.
    const QByteArray jpeg = ImageFixtures::encode(cornerPicture(4, 2), "JPEG", 95);
    // The orientation is spliced into the finished JPEG, so the stored pixels stay 4 × 2 and just
    // the tag asks for the turn. A program that ignored the tag would hand over 4 × 2 and fail the
    // size check.
    return ImageFixtures::insertJpegSegments(
        jpeg, ImageFixtures::jpegSegment(0xE1, ImageFixtures::exifApp1(6)));
}

struct ShareCase
{
    const char *name;
    QStringList files; // names in the program's folder; "" for a file that is not made
    int exitCode;
    QString standardError;
    // Also serves as the row's success flag: without a size the loop expects no handoff file and
    // no start of the application.
    std::optional<QSize> handedSize; // the handed-over picture's size, when one is handed over
    QColor handedCorner = QColor();
};

// One test for every run of the program: runs in parallel would see each other's handoff files.
TEST(ShareExtension, HandsTheFirstImageOverOrFailsWithoutLeavingAFile)
{
    TemporaryDefaults defaults;
    ShareProgram share;
    ASSERT_FALSE(::testing::Test::HasFailure());
    QImage other = cornerPicture(3, 3);
    // The yellow corner and the 3 × 3 size tell this picture from the 7 × 5 one with a red corner,
    // so the rows with two files show which one was taken.
    other.setPixelColor(0, 0, Qt::yellow);
    QImage wide = cornerPicture(7, 5);
    const QByteArray widePng = pngOf(wide);
    writeFile(share.file(QStringLiteral("picture.png")), widePng);
    writeFile(share.file(QStringLiteral("other.png")), pngOf(other));
    writeFile(share.file(QStringLiteral("photo.jpg")), rotatedJpeg());
    writeFile(share.file(QStringLiteral("no-extension")), widePng);
    writeFile(share.file(QStringLiteral("notes.txt")), "not a picture\n");
    // A PNG signature and header chunk take 8 + 25 = 33 bytes, so 40 bytes keep a whole header and
    // break off 7 bytes into the next chunk. The file still looks like a PNG but has no pixels to
    // decode.
    writeFile(share.file(QStringLiteral("corrupt.png")), widePng.left(40));
    // A vector picture draws the local file it names into whatever shows it.
    writeFile(share.file(QStringLiteral("secret.png")), pngOf(other));
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' "
                           "xmlns:xlink='http://www.w3.org/1999/xlink' width='8' height='8'>"
                           "<image width='8' height='8' xlink:href='"
        + QUrl::fromLocalFile(share.file(QStringLiteral("secret.png"))).toEncoded() + "'/></svg>";
    writeFile(share.file(QStringLiteral("picture.svg")), svg);
    // The same bytes as picture.svg under a PNG name. The name changes the outcome: picture.svg is
    // passed over as no image (EX_DATAERR), while this one counts as an image that cannot be
    // decoded (EX_NOINPUT).
    writeFile(share.file(QStringLiteral("vector-named.png")), svg);
    // A header over the pixel budget, then garbage where the pixel data would be.
    writeFile(share.file(QStringLiteral("huge.png")),
        ImageFixtures::pngHeaderOnly(100000, 100000).left(33) + QByteArray(4096, '\x5a'));
    const QString tooLarge = QStringLiteral("The shared image is too large to open.\n");

    const QString noItems = QStringLiteral("Quillét share extension received no items.\n");
    const QString noImage = QStringLiteral("No image attachment found in the share.\n");
    const QString unreadable = QStringLiteral("The shared image could not be decoded.\n");
    // The first file taken for an image decides the run. Text and SVG files before it are skipped,
    // but a corrupt image is not, so "corrupt.png" fails even with a good picture after it.
    // Expected errors written as {} and as "" mean the same, because QString compares null and
    // empty as equal.
    const QList<ShareCase> cases = {
        { "one PNG", { "picture.png" }, EX_OK, {}, QSize(7, 5), Qt::red },
        { "a JPEG photo, turned upright", { "photo.jpg" }, EX_OK, "", QSize(2, 4) },
        { "an image known by its content", { "no-extension" }, EX_OK, "", QSize(7, 5), Qt::red },
        { "text first, then an image", { "notes.txt", "other.png" }, EX_OK, "", QSize(3, 3),
            Qt::yellow },
        { "two images: the first only", { "other.png", "picture.png" }, EX_OK, "", QSize(3, 3),
            Qt::yellow },
        { "nothing given", {}, EX_USAGE, noItems, std::nullopt },
        { "only text", { "notes.txt" }, EX_DATAERR, noImage, std::nullopt },
        { "a corrupt image", { "corrupt.png" }, EX_NOINPUT, unreadable, std::nullopt },
        { "a corrupt image before a good one", { "corrupt.png", "picture.png" }, EX_NOINPUT,
            unreadable, std::nullopt },
        { "an image's name for a missing file", { "missing.png" }, EX_NOINPUT, unreadable,
            std::nullopt },
        { "a vector picture is no image", { "picture.svg" }, EX_DATAERR, noImage, std::nullopt },
        { "a vector picture after an image", { "picture.svg", "other.png" }, EX_OK, "", QSize(3, 3),
            Qt::yellow },
        { "a vector picture under an image's name", { "vector-named.png" }, EX_NOINPUT, unreadable,
            std::nullopt },
        { "a header over the budget", { "huge.png" }, EX_DATAERR, tooLarge, std::nullopt },
    };

    for (const ShareCase &row : cases) {
        SCOPED_TRACE(row.name);
        QStringList arguments;
        for (const QString &name : row.files)
            arguments.append(share.file(name));
        // Taken just before the run, so files already in /tmp drop out of the difference below.
        const QSet<QString> before = programHandoffFiles();
        const ShareProgram::Run run = share.run(arguments);
        EXPECT_EQ(run.exitCode, row.exitCode);
        // The outcome is the only line: no decoder's own complaint comes before it.
        EXPECT_EQ(run.standardError, row.standardError);

        const QSet<QString> written = programHandoffFiles() - before;
        // The paths are registered before any ASSERT below can leave the test early.
        Cleanup cleanup;
        for (const QString &path : written)
            cleanup.add(path);
        // A success returns as soon as the record appears, so 10 seconds is just an upper limit. A
        // failure has to sit out its whole wait to show that nothing was started, so it gets 300
        // ms.
        const std::optional<QStringList> opened = share.opened(row.handedSize ? 10000 : 300);
        if (!row.handedSize) {
            EXPECT_TRUE(written.isEmpty());
            EXPECT_EQ(opened, std::nullopt);
            continue;
        }

        // Must hold before the set is dereferenced: an empty set has no first element.
        ASSERT_EQ(written.size(), 1);
        const QString path = *written.begin();
        ASSERT_TRUE(opened);
        // Comparing the whole list also proves that the URL was the sole argument.
        EXPECT_EQ(*opened, QStringList { QStringLiteral("x-quillet://annotate?path=") + path });
        // The name's UUID is in upper case, the file the user's alone.
        EXPECT_EQ(path,
            path.toUpper()
                .replace(
                    QStringLiteral("/TMP/QUILLET-SHARE-"), QStringLiteral("/tmp/quillet-share-"))
                .replace(QStringLiteral(".PNG"), QStringLiteral(".png")));
        const FileState state = stateOf(path);
        // The mask drops the file type bits and keeps the permission bits along with setuid,
        // setgid and sticky, so none of those may be set either.
        EXPECT_EQ(state.mode & 07777, mode_t(0600));
        EXPECT_EQ(state.owner, ::getuid());

        // What the application will make of it.
        const std::optional<QString> item = QuilletURLValidator::handoffPathItem(opened->first());
        ASSERT_TRUE(item);
        EXPECT_EQ(*item, path);
        EXPECT_TRUE(QuilletURLValidator::validatedHandoffURL(*item));
        EXPECT_TRUE(state.content.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage handed = QImage::fromData(state.content, "PNG");
        EXPECT_EQ(handed.size(), *row.handedSize);
        // Rows without a colour hold an invalid QColor and skip this. The JPEG row is one: its
        // compression is lossy, so an exact pixel colour cannot be expected.
        if (row.handedCorner.isValid()) {
            EXPECT_EQ(handed.pixelColor(0, 0), row.handedCorner);
        }
    }

    // Every picture format, through the program and then the application's landing of the
    // handoff at backing scales 1 and 2.
    for (const PictureFormats::Sample &sample : PictureFormats::everyFormat()) {
        SCOPED_TRACE(sample.name);
        // The name has no suffix, so each format has to be recognised by its content.
        const QString source = share.file(QStringLiteral("sample"));
        QFile::remove(source);
        writeFile(source, sample.bytes);
        const QSet<QString> before = programHandoffFiles();
        const ShareProgram::Run run = share.run({ source });
        EXPECT_EQ(run.exitCode, EX_OK);
        EXPECT_EQ(run.standardError, QString());
        const QSet<QString> written = programHandoffFiles() - before;
        Cleanup cleanup;
        for (const QString &path : written)
            cleanup.add(path);
        ASSERT_EQ(written.size(), 1);
        ASSERT_TRUE(share.opened(10000));
        const QByteArray handoff = stateOf(*written.begin()).content;
        for (double scale : { 1.0, 2.0 }) {
            SCOPED_TRACE(scale);
            // Each scale lands its own copy of the bytes under a fresh path, so the second landing
            // does not depend on what the first did with its file.
            const QString path = cleanup.add(freshHandoffPath());
            writeFile(path, handoff);
            // Declared before the receiver, whose lander writes to it by reference, so it outlives
            // the receiver.
            std::optional<ScreenshotImage> landed;
            ShareHandoffReceiver receiver;
            receiver.setImportBackingScale([scale] { return scale; });
            receiver.setLander(
                [&](const ScreenshotImage &screenshot, std::optional<int>) {
                    landed = screenshot;
                    return true;
                },
                nullptr);
            receiver.handleQuilletURL(QStringLiteral("x-quillet://annotate?path=") + path);
            // The picture decodes off the window thread and lands from the event loop.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.isLanding(); }, 60000));
            ASSERT_TRUE(landed);
            PictureFormats::expectLanded(*landed, scale, sample);
            PictureFormats::expectShownAndFlattened(*landed, sample);
        }
    }

    // The application's outcome is the share's: one that took the URL (said so on the report
    // descriptor, or handed it over and exited 0, as above) succeeds; one that did not fails the
    // share, and the file goes.
    {
        struct Outcome
        {
            const char *name;
            QByteArray then;
            int exitCode;
            bool fileStays;
        };
        // The first row writes one byte to descriptor 3 and then uses exec, which keeps the
        // shell's process id, so the id in "pid.txt" is that of the running sleep. The last row
        // starts the built application with the display variables removed.
        const QList<Outcome> outcomes = {
            { "the new instance: reports and runs on", "printf '\\006' >&3\nexec sleep 600\n",
                EX_OK, true },
            { "crashes", "kill -SEGV $$\n", EX_UNAVAILABLE, false },
            { "exits 1 without a report", "exit 1\n", EX_UNAVAILABLE, false },
            { "the real application without a display",
                "exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '"
                    + QFile::encodeName(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet"))
                    + "' \"$@\"\n",
                EX_UNAVAILABLE, false },
        };
        for (const Outcome &row : outcomes) {
            SCOPED_TRACE(row.name);
            QFile stand(share.file(QStringLiteral("quillet")));
            // Truncating the existing file keeps the execute permission set by the constructor.
            ASSERT_TRUE(stand.open(QIODevice::WriteOnly | QIODevice::Truncate));
            stand.write("#!/bin/sh\n"
                        "here=$(dirname \"$0\")\n"
                        "printf '%s\\n' \"$@\" > \"$here/opened.txt\"\n"
                        "echo $$ > \"$here/pid.txt\"\n"
                + row.then);
            stand.close();
            const ShareProgram::Run run = share.run({ share.file(QStringLiteral("picture.png")) });
            QFile pid(share.file(QStringLiteral("pid.txt")));
            if (pid.open(QIODevice::ReadOnly))
                ::kill(pid_t(pid.readAll().trimmed().toInt()), SIGKILL);
            EXPECT_EQ(run.exitCode, row.exitCode) << run.standardError.toStdString();
            if (row.exitCode != EX_OK) {
                EXPECT_TRUE(run.standardError.startsWith(
                    QStringLiteral("Quillét did not take the picture: ") + stand.fileName()))
                    << run.standardError.toStdString();
            }
            // No wait is needed: the script writes its arguments before it reports or ends, and
            // the share has finished by now.
            const std::optional<QStringList> opened = share.opened(0);
            ASSERT_TRUE(opened && opened->size() == 1);
            const std::optional<QString> path
                = QuilletURLValidator::handoffPathItem(opened->first());
            ASSERT_TRUE(path);
            EXPECT_EQ(QFile::exists(*path), row.fileStays);
            // No Cleanup watches this loop, so the file that stays after a success is removed by
            // hand.
            QFile::remove(*path);
        }
    }

    // Without the application beside it nobody would take the file: it goes again, and the run
    // fails.
    {
        SCOPED_TRACE("no application to hand over to");
        ASSERT_TRUE(QFile::remove(share.file(QStringLiteral("quillet"))));
        const QSet<QString> before = programHandoffFiles();
        const ShareProgram::Run run = share.run({ share.file(QStringLiteral("picture.png")) });
        EXPECT_EQ(run.exitCode, EX_UNAVAILABLE);
        EXPECT_TRUE(run.standardError.startsWith(share.file(QStringLiteral("quillet")) + u':'))
            << run.standardError.toStdString();
        EXPECT_EQ(programHandoffFiles() - before, QSet<QString>());
    }
}

TEST(ShareExtension, OffersItselfToOpenImagesThroughAValidDesktopEntry)
{
    const QString entry
        = QStringLiteral(QUILLET_SOURCE_DIR "/resources/applications/quillet-share.desktop");
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), { entry });
    // Also false when the tool could not be started at all, which is what the message points to.
    ASSERT_TRUE(validate.waitForFinished(30000)) << "desktop-file-validate is missing";
    EXPECT_EQ(validate.exitCode(), 0);
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(validate.readAll() + validate.readAllStandardError(), QByteArray());

    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // %F passes all selected files in one start, matching a program that takes several paths and
    // picks the first image.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=quillet-share %F")));
    // Stays empty when the entry has no MimeType line. The test then stops below, because the
    // loops over the types would pass without checking anything.
    QStringList types;
    for (const QString &line : lines) {
        if (line.startsWith(u"MimeType="))
            types = line.mid(9).split(u';', Qt::SkipEmptyParts);
    }
    // Every type it offers to open is one this build can decode.
    ASSERT_FALSE(types.isEmpty());
    // The answer depends on the image plugins Qt finds when the test runs.
    const QList<QByteArray> decodable = QImageReader::supportedMimeTypes();
    for (const QString &type : types)
        EXPECT_TRUE(decodable.contains(type.toUtf8())) << type.toStdString();
    EXPECT_TRUE(types.contains(QStringLiteral("image/png")));
    EXPECT_TRUE(types.contains(QStringLiteral("image/jpeg")));
    // A vector picture could bring other files of the user's into the note.
    for (const QString &type : types)
        EXPECT_FALSE(type.startsWith(u"image/svg")) << type.toStdString();
}

} // namespace
