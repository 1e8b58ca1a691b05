/*
 * Drives a PDF load through its full path: a child process renders the first page, leaves the
 * pixels in a file, and a completion hands back an image or an error. Most tests go through
 * loadAndWait, which starts a load, runs the event loop until the completion lands and returns a
 * count with the outcome. To see a renderer misbehave, the fixture swaps in a shell script that
 * notes its pid in a file, which processGone reads once the load is over. The tool path is shared
 * by the whole process, so it has to be set back after each test. The last test leaves the child
 * out and checks the pixel file by itself.
 */
#include "Quillet/Capture/PDFPageLoader.h"

#include "Quillet/Capture/PDFPageRender.h"

#include "Capture/CaptureTesting.h"
#include "Support/ImageFixtures.h"
#include "Support/PixelAssertions.h"
#include "Support/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace ImageFixtures;

namespace {

// What one load delivered, and how often.
struct Delivery
{
    // A count and not a flag, so that a completion that ran twice shows as 2.
    int calls = 0;
    // Empty until the completion ran; after that it holds a page or an error. Tests therefore
    // check two layers, first that something came and then what it was.
    std::optional<PDFPageOutcome> outcome;
};

// Waits for the completion itself; the bound is only there so that a lost completion fails.
std::shared_ptr<Delivery> loadAndWait(const QString &path, QObject *context,
    std::chrono::milliseconds deadline = FileLoader::kPDFRenderDeadline)
{
    // The completion shares ownership, so one that arrives after the wait has given up still
    // writes to live memory and not to a stack frame that is gone.
    auto delivery = std::make_shared<Delivery>();
    PDFPageLoader::loadFirstPage(
        path, context,
        [delivery](PDFPageOutcome outcome) {
            ++delivery->calls;
            delivery->outcome = std::move(outcome);
        },
        deadline);
    // A load has to report through the event loop even when it fails at once, so the count is
    // still 0 here.
    EXPECT_EQ(delivery->calls, 0) << "the completion ran before the call returned";
    EXPECT_TRUE(QTest::qWaitFor([&] { return delivery->calls > 0; }, 120000));
    return delivery;
}

// A process that has ended: gone, or a zombie waiting for a parent that is not ours.
bool processGone(const QString &pidFile)
{
    // A missing or empty pid file gives false: the script did not get as far as writing its pid,
    // so nothing is known about its end.
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = file.readAll().trimmed();
    if (pid.isEmpty())
        return false;
    // A pid without an entry under /proc no longer exists, which is the plain case of being gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray fields = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. In "42 (sleep) Z 1" the last ')' is at index 9 and the state letter at 9
    // + 2 = 11.
    const qsizetype close = fields.lastIndexOf(')');
    // If the process vanished between opening and reading, the text may be empty; close is then -1
    // and the answer is false.
    return close >= 0 && fields.mid(close + 2, 1) == "Z";
}

// The renderer's children of this process.
QList<qint64> renderers()
{
    return ProcessTable::childrenNamed(QCoreApplication::applicationPid(), "quillet-pdfpage");
}

class PDFPageLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        // Runs even when an ASSERT ended the test body early, so the next test starts with the
        // real renderer whatever happened here.
        PDFPageLoader::setToolPath(QStringLiteral(QUILLET_BUILD_DIR "/bin/quillet-pdfpage"));
        // Every path removes the pixel file and its partial twin.
        EXPECT_EQ(CaptureTesting::entries(runtime.captureFolder()), QStringList());
    }

    // Returns the path even when writing failed; the failure is recorded by EXPECT, since ASSERT
    // cannot be used in a function that returns a value.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // The body is shell text. The scripts in these tests count on $OUT naming the pixel file and
    // on "$OUT.part" for its partial twin. The script is the tool for the next load as soon as
    // this returns.
    QString fakeRenderer(const QString &name, const QByteArray &body)
    {
        const QString path = CaptureTesting::writeFakeTool(dir.path(), name, body);
        PDFPageLoader::setToolPath(path);
        return path;
    }

    CaptureTesting::ScopedRuntimeDir runtime;
    // PDFs, scripts and pid files go here and not into the runtime folder, so whatever is listed
    // in the capture folder was left by a load.
    QTemporaryDir dir;
    // Tests look for children under it afterwards, as a sign of a load that was not fully taken
    // down.
    QObject context;
};

} // namespace

TEST_F(PDFPageLoaderTest, TheFirstPageOfARealPdfLandsAtTwoPixelsAPoint)
{
    const auto loaded = loadAndWait(writeLetterPdf(dir.filePath("letter.pdf")), &context);
    EXPECT_EQ(loaded->calls, 1);
    ASSERT_TRUE(loaded->outcome && *loaded->outcome);
    const ScreenshotImage &page = loaded->outcome->value();
    // A Letter page measures 612 by 792 points, so two pixels a point make 1224 by 1584, and
    // pointSize has to divide that back.
    EXPECT_EQ(page.image.size(), QSize(1224, 1584));
    EXPECT_EQ(page.backingScale, 2);
    EXPECT_EQ(page.image.devicePixelRatio(), 2);
    EXPECT_EQ(page.pointSize(), QSizeF(612, 792));
    EXPECT_FALSE(page.sourceRect);
    // Pixel (400, 200) is point (200, 100) on the page. The white samples around it and near the
    // far corner show that the red stays where the page has it.
    EXPECT_TRUE(pixelNear(page.image, QPoint(400, 200), QColor(255, 0, 0)));
    for (QPoint white : { QPoint(100, 100), QPoint(400, 400), QPoint(1200, 1500) })
        EXPECT_TRUE(pixelNear(page.image, white, Qt::white, 0)) << white.x() << "," << white.y();
}

// A PDF from a Debian documentation package, as another program wrote it.
TEST_F(PDFPageLoaderTest, APdfFromTheSystemDocumentationLands)
{
    const QString path = ImageFixtures::documentationPdf();
    if (path.isEmpty())
        GTEST_SKIP() << "shared-mime-info's documentation is not installed";
    // The expected size is read from the same file in this process, so the test holds for
    // whichever release of the document is installed.
    QSize expected;
    {
        QPdfDocument document;
        ASSERT_EQ(document.load(path), QPdfDocument::Error::None);
        expected = (document.pagePointSize(0) * 2).toSize();
    }
    const auto loaded = loadAndWait(path, &context);
    ASSERT_TRUE(loaded->outcome && *loaded->outcome);
    const QImage &page = loaded->outcome->value().image;
    EXPECT_EQ(page.size(), expected);
    // Black title text on white paper.
    EXPECT_TRUE(pixelNear(page, QPoint(2, 2), Qt::white, 0));
    // Every second pixel of every second row is looked at, a quarter of the page. More than 100
    // dark samples mean that text was drawn and not just blank paper.
    int dark = 0;
    for (int y = 0; y < page.height(); y += 2) {
        for (int x = 0; x < page.width(); x += 2)
            dark += qGray(page.pixel(x, y)) < 64;
    }
    EXPECT_GT(dark, 100);
}

// The regression input crashes Qt's PDF library itself; truncated and garbage files are refused
// by it. Each is the same error to the user.
TEST_F(PDFPageLoaderTest, PdfsTheRendererCannotOpenOrDiesOnAreUnreadable)
{
    QFile crashing(QStringLiteral(QUILLET_SOURCE_DIR "/tests/Fixtures/pdf-first-page-crash.pdf"));
    ASSERT_TRUE(crashing.open(QIODevice::ReadOnly));
    const QByteArray letter = [&] {
        QFile file(writeLetterPdf(dir.filePath("whole.pdf")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    // Half a PDF lacks the cross-reference data and trailer at its end, while the garbage and the
    // empty file have no PDF structure at all.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        { "crash.pdf", crashing.readAll() },
        { "truncated.pdf", letter.left(letter.size() / 2) },
        { "garbage.pdf", QByteArray(4096, '\x9c') },
        { "empty.pdf", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = loadAndWait(write(QString::fromLatin1(c.name), c.bytes), &context);
        EXPECT_EQ(loaded->calls, 1);
        // Both checks end the test on failure, as the lines after them would otherwise read an
        // empty optional or ask a success for its error.
        ASSERT_TRUE(loaded->outcome);
        ASSERT_FALSE(*loaded->outcome);
        EXPECT_EQ(loaded->outcome->error(), FileLoaderError::unreadable);
    }
}

// Whatever becomes of the renderer, the user gets the PDF error and nothing keeps running.
TEST_F(PDFPageLoaderTest, ARendererThatCrashesHangsOrRunsOutOfMemoryIsThePdfError)
{
    const QString pdf = writeLetterPdf(dir.filePath("letter.pdf"));
    const QString pid = dir.filePath("pid");
    const QString helper = dir.filePath("helper");
    // $$ is the shell's own pid. Each script writes it before it misbehaves, so the file is there
    // even if the next command kills the shell.
    const QByteArray pids = "echo $$ >'" + QFile::encodeName(pid) + "'\n";
    // $! is the pid of the latest background job, so this has to come right after the command that
    // starts the helper.
    const QByteArray helperPid = "echo $! >'" + QFile::encodeName(helper) + "'\n";
    const struct
    {
        const char *name;
        QByteArray body;
        FileLoaderError expected;
        // Set where the script starts a process of its own, which has to end together with it.
        bool leavesHelper;
    } cases[] = {
        { "crash", pids + "kill -SEGV $$", FileLoaderError::unreadable, false },
        // What a failed allocation under the address-space limit ends in.
        { "out of memory", pids + "kill -ABRT $$", FileLoaderError::unreadable, false },
        { "hang with a helper and half a file",
            pids + "echo partial >\"$OUT.part\"\nsleep 1000 &\n" + helperPid + "wait",
            FileLoaderError::unreadable, true },
        { "hang ignoring SIGTERM", pids + "trap '' TERM\nwhile :; do :; done",
            FileLoaderError::unreadable, false },
        { "success without a file", pids + "exit 0", FileLoaderError::unreadable, false },
        { "pixels that are not ours", pids + "echo QPDFPAGE-but-not-really >\"$OUT\"",
            FileLoaderError::unreadable, false },
        { "unknown status", pids + "exit 77", FileLoaderError::unreadable, false },
        { "page over the budget", pids + "exit 4", FileLoaderError::tooLarge, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A pid file from the previous case names a process that is already dead, and would let
        // this case pass even if its script had not started.
        QFile::remove(pid);
        QFile::remove(helper);
        fakeRenderer(QStringLiteral("renderer"), c.body);
        // The two hanging scripts end only through this deadline; the others exit or die by
        // themselves. The one that ignores SIGTERM can be ended only by a signal that cannot be
        // trapped.
        const auto loaded = loadAndWait(pdf, &context, std::chrono::milliseconds(500));
        EXPECT_EQ(loaded->calls, 1);
        ASSERT_TRUE(loaded->outcome);
        ASSERT_FALSE(*loaded->outcome);
        // Status 4 is the one case that gives tooLarge. Status 77, a signal, and a 0 without
        // usable pixels all give unreadable.
        EXPECT_EQ(loaded->outcome->error(), c.expected);
        // Checked with no further waiting, so the renderer has to be ended before the completion
        // runs and not some time later.
        EXPECT_TRUE(processGone(pid));
        if (c.leavesHelper) {
            EXPECT_TRUE(processGone(helper));
        }
        // Looked at within the loop, so the trace names the case that left a file behind.
        EXPECT_EQ(CaptureTesting::entries(runtime.captureFolder()), QStringList());
    }
    // No child of ours is left behind.
    EXPECT_TRUE(context.findChildren<QObject *>().isEmpty());
}

TEST_F(PDFPageLoaderTest, AMissingRendererIsThePdfError)
{
    // No process can start from this path, so the error comes without any exit status to read, and
    // still only after the call has returned.
    PDFPageLoader::setToolPath(dir.filePath("no-such-renderer"));
    const auto loaded = loadAndWait(writeLetterPdf(dir.filePath("letter.pdf")), &context);
    ASSERT_TRUE(loaded->outcome);
    ASSERT_FALSE(*loaded->outcome);
    EXPECT_EQ(loaded->outcome->error(), FileLoaderError::unreadable);
}

// A page whose content inflates to millions of drawing operators holds the real renderer for
// about a minute: it is ended at the deadline, and the event loop ran all the while.
TEST_F(PDFPageLoaderTest, APageThatDoesNotRenderInTimeIsEndedAndTheWindowWentOn)
{
    // The line is 34 bytes long, so 16 MiB takes about 493,000 copies of it. Each has five
    // operators, which makes some 2.5 million in all.
    QByteArray operators;
    const QByteArray zigzag = "0 0 m 612 792 l 0 792 l 612 0 l S\n";
    while (operators.size() < 16 * 1024 * 1024)
        operators += zigzag;
    const QByteArray content = zlib(operators);
    operators.clear();
    // The references rely on the order of this list: the catalog is object 1, the page tree 2, the
    // page 3 and its content stream 4.
    const QString path = write(QStringLiteral("slow.pdf"),
        pdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
            pdfStream("/Filter /FlateDecode", content) }));

    bool timerRan = false;
    // A zero timer fires once the event loop turns, and it is the wait inside loadAndWait that
    // turns it.
    QTimer::singleShot(0, [&] { timerRan = true; });
    const auto loaded = loadAndWait(path, &context, std::chrono::milliseconds(300));
    ASSERT_TRUE(loaded->outcome);
    ASSERT_FALSE(*loaded->outcome);
    EXPECT_EQ(loaded->outcome->error(), FileLoaderError::unreadable);
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(context.findChildren<QObject *>().isEmpty());
    // The real renderer writes no pid file, so the process table is searched for it.
    EXPECT_TRUE(renderers().isEmpty());
}

// The soft limit on a process's address space, in bytes; none when there is no limit (yet).
std::optional<qint64> addressSpaceLimit(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (!line.startsWith("Max address space"))
            continue;
        bool ok = false;
        // The row has a name column of 25 characters, then the soft limit, the hard limit and the
        // unit. Cutting the name and folding the spaces leaves the soft limit as the first word;
        // "unlimited" does not parse as a number and gives none.
        const qint64 soft = line.mid(25).simplified().split(' ').first().toLongLong(&ok);
        return ok ? std::optional<qint64>(soft) : std::nullopt;
    }
    return std::nullopt;
}

// A renderer that allocates without bound fails its allocation instead of taking the machine's
// memory: the real one holds a limit of its own while it works on a page.
TEST_F(PDFPageLoaderTest, TheRendererWorksUnderAnAddressSpaceLimit)
{
    QByteArray operators;
    while (operators.size() < 16 * 1024 * 1024)
        operators += "0 0 m 612 792 l 0 792 l 612 0 l S\n";
    const QString path = write(QStringLiteral("slow.pdf"),
        pdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
            pdfStream("/Filter /FlateDecode", zlib(operators)) }));
    operators.clear();
    // A context of its own, so that destroying it can end the renderer in the middle of the test.
    auto window = std::make_unique<QObject>();
    // Ten minutes is well past the 60 seconds waited below, so the deadline does not end the
    // renderer before its limit was read.
    PDFPageLoader::loadFirstPage(
        path, window.get(), [](PDFPageOutcome) {}, std::chrono::milliseconds(600000));
    std::optional<qint64> limit;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The child can be listed before it has set its limit, so both are polled together.
            // The size check also keeps first() from being called on an empty list.
            const QList<qint64> running = renderers();
            return running.size() == 1 && (limit = addressSpaceLimit(running.first()));
        },
        60000));
    // An address-space limit counts code and libraries as well as the page's own memory, so it is
    // compared as greater and not as equal.
    EXPECT_GT(*limit, PDFPageRender::kRenderMemoryBytes);
    window.reset();
    EXPECT_TRUE(renderers().isEmpty());
}

// A window closed while its page renders takes the renderer with it, and hears nothing back.
TEST_F(PDFPageLoaderTest, DestroyingTheContextEndsTheRendererAndDropsTheCompletion)
{
    const QString pid = dir.filePath("pid");
    const QString started = dir.filePath("started");
    // The order matters: once the "started" file exists, the pid and the partial file do too. exec
    // lets sleep take over the shell's pid, so the noted pid is the process that has to die.
    fakeRenderer(QStringLiteral("renderer"),
        "echo $$ >'" + QFile::encodeName(pid) + "'\necho partial >\"$OUT.part\"\n: >'"
            + QFile::encodeName(started) + "'\nexec sleep 1000");
    auto window = std::make_unique<QObject>();
    int calls = 0;
    PDFPageLoader::loadFirstPage(
        writeLetterPdf(dir.filePath("letter.pdf")), window.get(), [&](PDFPageOutcome) { ++calls; },
        std::chrono::milliseconds(600000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, 60000));
    window.reset();
    EXPECT_TRUE(processGone(pid));
    // Gives a completion that was already queued its chance to run before the count is compared
    // with 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

// The waiting form, for callers without a window: the same child and the same errors.
TEST_F(PDFPageLoaderTest, TheWaitingLoadUsesTheSameRenderer)
{
    const auto page = FileLoader::loadPDFFirstPage(writeLetterPdf(dir.filePath("letter.pdf")));
    ASSERT_TRUE(page);
    EXPECT_EQ(page.value().image.size(), QSize(1224, 1584));
    EXPECT_TRUE(pixelNear(page.value().image, QPoint(400, 200), QColor(255, 0, 0)));

    const QString pid = dir.filePath("pid");
    fakeRenderer(QStringLiteral("renderer"),
        "echo $$ >'" + QFile::encodeName(pid) + "'\necho partial >\"$OUT.part\"\nexec sleep 1000");
    // The PDF is still there from the first half. The call returns only when the load is over, so
    // the script's end can be checked right away.
    const auto hung
        = FileLoader::loadPDFFirstPage(dir.filePath("letter.pdf"), std::chrono::milliseconds(300));
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), FileLoaderError::unreadable);
    EXPECT_TRUE(processGone(pid));
}

// The pixel file comes from another process: anything but what the renderer writes is refused.
TEST(PDFPageRenderTest, PixelFilesAreCheckedBeforeUse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage page(30, 20, QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(10, 200, 30));
    // One odd pixel in the last column of the last row shows up a picture that was flipped or lost
    // its end.
    page.setPixelColor(29, 19, QColor(250, 5, 5));
    const QString good = dir.filePath("good");
    ASSERT_TRUE(PDFPageRender::writePixels(page, good));
    // After a successful write only the final name is left.
    EXPECT_FALSE(QFile::exists(PDFPageRender::partialPath(good)));
    const std::optional<QImage> back = PDFPageRender::readPixels(good);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, page);

    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QByteArray huge = bytes;
    // The first 8 bytes are the magic, the size follows with the width in bytes 8 to 11, and the
    // pixels begin at byte 16. Replacing in place keeps the file's length, so only the size field
    // is wrong.
    huge.replace(8, 8, QByteArray("\xff\xff\x00\x00\xff\xff\x00\x00", 8));
    QByteArray zeroWide = bytes;
    zeroWide.replace(8, 4, QByteArray(4, '\0'));
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        { "short by a byte", bytes.chopped(1) },
        { "a byte too many", bytes + 'x' },
        { "wrong magic", "XPDFPAGE" + bytes.mid(8) },
        { "over the pixel budget", huge },
        { "no width", zeroWide },
        { "header only", bytes.left(16) },
        { "empty", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(path, c.bytes));
        EXPECT_FALSE(PDFPageRender::readPixels(path));
    }
    EXPECT_FALSE(PDFPageRender::readPixels(dir.filePath("missing")));
}
