/*
 * Runs the capture service against small shell scripts that stand in for the screenshot tool. A
 * test installs a script with useTool, which records its arguments and then does what the case
 * needs: copy a picture into place, fail, hang or write to standard error. The service starts it,
 * and the test checks the arguments, the outcome, the scale and that the capture folder ends up
 * empty. Displays come from a provider that reads the fixture's list, so a test can change them at
 * any time. The last test also follows process ids, to see that a timed-out tool and its child
 * really end.
 */
#include "Capture/CaptureTesting.h"
#include "Support/XdotoolDriver.h"

#include "Quillet/Capture/CaptureDisplays.h"
#include "Quillet/Capture/CaptureService.h"

#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <csignal>

using namespace CaptureTesting;

namespace {

class CaptureServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tools.isValid());
        // Reads the member at each call, so a change to m_displays takes effect at once. The
        // lambda holds the fixture's address, which is why TearDown has to remove it before the
        // fixture goes away.
        CaptureDisplays::setProvider([this] { return m_displays; });
        // A 600 × 300 picture the fake tools copy into place.
        QImage picture(600, 300, QImage::Format_RGB32);
        // One flat colour, so any pixel can prove that the picture came through unchanged.
        picture.fill(QColor(10, 200, 30));
        ASSERT_TRUE(picture.save(fixture("picture.png")));
        QFile garbage(fixture("garbage.png"));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        // A file that exists but cannot be decoded, for the outcome that differs from having no
        // file at all.
        garbage.write("not a picture at all");
    }
    void TearDown() override
    {
        // The tool path and the display provider are global to the process and would otherwise
        // leak into the next test.
        CaptureService::setToolPath({});
        CaptureDisplays::setProvider({});
    }

    QString fixture(const QString &name) const { return m_tools.filePath(name); }
    QString argsFile() const { return fixture("args.txt"); }
    // A fake tool that records its arguments, one per line, then runs body.
    void useTool(const QByteArray &body)
    {
        // The arguments are written before the body runs, so they are recorded even when the body
        // fails, hangs or kills itself. The path is in single quotes to survive spaces.
        const QByteArray record = "printf '%s\\n' \"$@\" > '" + argsFile().toUtf8() + "'\n";
        CaptureService::setToolPath(
            writeFakeTool(m_tools.path(), QStringLiteral("tool.sh"), record + body));
    }
    // Expects $OUT to hold the output path. The text has no line end, so anything added after it
    // must begin with a newline.
    QByteArray copyPicture() const
    {
        return "cp '" + fixture("picture.png").toUtf8() + "' \"$OUT\"";
    }
    // An empty list means that the tool has not run or got no arguments. Skipping empty parts
    // removes the one after the final newline, but would also hide an empty argument.
    QStringList recordedArguments() const
    {
        QFile file(argsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_tools;
    ScopedRuntimeDir m_runtime;
    QList<CaptureDisplay> m_displays { { QRectF(0, 0, 1512, 982), QRect(0, 0, 1512, 982), 2.0 } };
};

// Blocks the calling thread without running its event loop. It suits only futures that need
// nothing from this thread; the watchdog test below therefore waits in another way.
template <typename T> T wait(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

bool isCase(const CaptureOutcome &outcome, const CaptureError &expected)
{
    if (outcome.ok())
        return false;
    // Empty when the failure is of another kind, such as a launch error, and then no expected case
    // matches.
    const auto error = captureError(outcome.error());
    return error && *error == expected;
}

// Signal 0 delivers nothing and only asks whether the process exists. An ended process that its
// parent has not collected still answers, so the state letter after the name in its stat file is
// checked as well.
bool processGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // A zombie nobody has reaped yet is gone too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

bool waitUntilGone(qint64 pid)
{
    // A signal takes effect some time after it is sent, so the check is repeated for up to 3
    // seconds.
    return waitUntil([pid] { return processGone(pid); }, 3000);
}

} // namespace

TEST_F(CaptureServiceTest, EveryOperationPassesItsArgumentsWithTheOutputPathLast)
{
    struct Case
    {
        const char *name;
        std::function<void()> run;
        QStringList expected;
    };
    // The tool gets whole numbers and a y counted from the other end of the main display, which is
    // 982 high. 982 - (200.2 + 150.5) = 631.3 becomes 631, and 100.7, 300.9 and 150.5 become 100,
    // 300 and 150. Fractions are cut off, not rounded.
    const QRectF rect(100.7, 200.2, 300.9, 150.5);
    const std::vector<Case> cases = {
        { "region", [] { wait(CaptureService::captureRegionViaSystem()); }, { "-i", "-o", "-x" } },
        { "full screen", [] { wait(CaptureService::captureFullScreenViaSystem()); }, { "-x" } },
        { "window", [] { wait(CaptureService::captureWindowViaSystem()); }, { "-iW", "-o", "-x" } },
        { "timed", [] { wait(CaptureService::captureTimedSnapViaSystem(7)); },
            { "-T", "7", "-x" } },
        { "rectangle", [rect] { wait(CaptureService::captureRegionAt(rect, nullptr)); },
            { "-x", "-R", "100,631,300,150" } },
        { "frame", [rect] { wait(CaptureService::captureRegionFrame(rect)); },
            { "-x", "-R", "100,631,300,150" } },
    };
    // Leaves no file, so the captures themselves yield nothing. Only the recorded arguments matter
    // here.
    useTool("exit 0");
    const QRegularExpression output(QRegularExpression::escape(m_runtime.captureFolder())
        + QStringLiteral("/quillet-capture-[0-9A-F]{8}-[0-9A-F]{4}-"
                         "[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous record, so a case whose tool did not start cannot pass on old
        // arguments.
        QFile::remove(argsFile());
        c.run();
        QStringList arguments = recordedArguments();
        ASSERT_EQ(arguments.size(), c.expected.size() + 1);
        // Takes the output path off the list, which leaves just the fixed arguments for the
        // comparison below.
        EXPECT_TRUE(output.match(arguments.takeLast()).hasMatch());
        EXPECT_EQ(arguments, c.expected);
    }
}

TEST_F(CaptureServiceTest, WatchdogsAndMeasuredRectanglesFollowTheOperation)
{
    EXPECT_FALSE(CaptureService::regionViaSystemInvocation().watchdogSeconds);
    EXPECT_FALSE(CaptureService::fullScreenViaSystemInvocation().watchdogSeconds);
    EXPECT_FALSE(CaptureService::windowViaSystemInvocation().watchdogSeconds);
    // The limit is the delay plus 15 seconds: 60 gives 75 and 1 gives 16. A limit without the
    // delay would end a long countdown before the picture is taken.
    EXPECT_EQ(CaptureService::timedSnapViaSystemInvocation(60).watchdogSeconds, 75.0);
    EXPECT_EQ(CaptureService::timedSnapViaSystemInvocation(1).watchdogSeconds, 16.0);
    const QRectF rect(10, 20, 300, 40);
    const auto at = CaptureService::regionAtInvocation(rect);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->watchdogSeconds, 10.0);
    // Keeps the rectangle as the caller gave it, not the flipped and truncated one passed to the
    // tool. Later the scale is measured from it.
    EXPECT_EQ(at->selectedRect, rect);
    const auto frame = CaptureService::regionFrameInvocation(rect);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->watchdogSeconds, 5.0);
    EXPECT_FALSE(frame->selectedRect);
}

TEST_F(CaptureServiceTest, OutcomesAreDecidedInOrderAndTheFileIsAlwaysDeleted)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        std::optional<double> watchdog;
        std::optional<CaptureError> expected; // none: a picture
    };
    const QByteArray garbage = "cp '" + fixture("garbage.png").toUtf8() + "' \"$OUT\"";
    // A watchdog expiry comes first and beats even a finished picture. Next is the exit status: 3
    // fails with or without a file, and a crash is reported as -1. Without a file, 0 and 1 both
    // mean cancelled. Only after a clean exit does the content decide, so garbage with exit 5 is a
    // failed run and garbage with exit 0 is no image.
    const std::vector<Case> cases = {
        { "picture", copyPicture(), {}, {} },
        { "no file, failed", "exit 3", {}, CaptureSubprocessFailed { 3 } },
        { "no file, cancelled", "exit 1", {}, CaptureCancelled {} },
        { "no file, success", "exit 0", {}, CaptureCancelled {} },
        { "no file, crashed", "kill -SEGV $$", {}, CaptureSubprocessFailed { -1 } },
        { "file, failed", copyPicture() + "\nexit 3", {}, CaptureSubprocessFailed { 3 } },
        { "garbage, failed", garbage + "\nexit 5", {}, CaptureSubprocessFailed { 5 } },
        { "garbage", garbage, {}, CaptureNoImage {} },
        { "empty file", ": > \"$OUT\"", {}, CaptureNoImage {} },
        { "picture, then too slow", copyPicture() + "\nsleep 5", 0.3, CaptureWatchdogExpired {} },
        { "in time", "sleep 0.2\n" + copyPicture(), 5.0, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useTool(c.body);
        const CaptureOutcome outcome = CaptureService::runScreencapture(
            { { QStringLiteral("-x") }, c.watchdog, std::nullopt }, 2.0);
        if (c.expected) {
            EXPECT_TRUE(isCase(outcome, *c.expected)) << qPrintable(
                outcome.ok() ? QStringLiteral("a picture") : rawValue(outcome.error()));
        } else {
            ASSERT_TRUE(outcome.ok()) << qPrintable(rawValue(outcome.error()));
            EXPECT_EQ(outcome.value().image.size(), QSize(600, 300));
        }
        // Holds for successes too: the picture is in memory by then and its file is already
        // deleted.
        EXPECT_EQ(entries(m_runtime.captureFolder()), QStringList());
    }
}

// The tool names the cause of a failure on its standard error; it reaches the log, one line each.
TEST_F(CaptureServiceTest, TheToolsErrorsAreLogged)
{
    // A message handler is a plain function pointer, so the lambda cannot capture and has to reach
    // the list as a static. The list survives a repeated run of the test, hence the clear().
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
              if (type == QtWarningMsg)
                  warnings.append(m);
          });
    useTool("echo 'cannot open display :77' >&2\necho >&2\necho 'second line' >&2\nexit 3");
    const CaptureOutcome outcome
        = CaptureService::runScreencapture({ { QStringLiteral("-x") }, {}, std::nullopt }, 2.0);
    // Puts the old handler back before the checks, so it is restored whatever they find.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(isCase(outcome, CaptureSubprocessFailed { 3 }));
    // The blank line in between is dropped, and each remaining line gets the tool's name in front.
    EXPECT_EQ(warnings,
        (QStringList { QStringLiteral("screencapture: cannot open display :77"),
            QStringLiteral("screencapture: second line") }));
}

TEST_F(CaptureServiceTest, ARectangleCaptureMeasuresItsScaleFromThePixels)
{
    useTool(copyPicture());
    const QRectF rect(-250.5, 40, 300, 150);
    const CaptureOutcome outcome = wait(CaptureService::captureRegionAt(rect, nullptr));
    ASSERT_TRUE(outcome.ok());
    // 600 pixels across a rectangle 300 wide give 2. The fractional and negative x plays no part
    // in the scale and comes back unchanged in sourceRect.
    EXPECT_EQ(outcome.value().backingScale, 2.0);
    EXPECT_EQ(outcome.value().sourceRect, rect);
    EXPECT_EQ(outcome.value().pointSize(), QSizeF(300, 150));
    EXPECT_EQ(outcome.value().image.devicePixelRatio(), 2.0);
    // The display's own scale does not enter: a 300-point rectangle in 600 pixels is 2.
    m_displays.first().backingScale = 1.0;
    const CaptureOutcome again = wait(CaptureService::captureRegionAt(rect, nullptr));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().backingScale, 2.0);
}

TEST_F(CaptureServiceTest, WholeScreenCapturesCarryTheMainDisplayScale)
{
    useTool(copyPicture());
    m_displays.first().backingScale = 1.5;
    CaptureOutcome outcome = wait(CaptureService::captureFullScreenViaSystem());
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().backingScale, 1.5);
    EXPECT_FALSE(outcome.value().sourceRect);
    // 600 / 1.5 = 400 and 300 / 1.5 = 200. With no rectangle to measure against, the scale has to
    // come from the display.
    EXPECT_EQ(outcome.value().pointSize(), QSizeF(400, 200));

    m_displays.clear();
    outcome = wait(CaptureService::captureWindowViaSystem());
    ASSERT_TRUE(outcome.ok());
    // With no display to ask, the scale falls back to 2.
    EXPECT_EQ(outcome.value().backingScale, 2.0);
}

TEST_F(CaptureServiceTest, WithoutADisplayRectangleCapturesNeverStartTheTool)
{
    useTool(copyPicture());
    m_displays.clear();
    // Flipping y needs the height of the main display, so without one the request fails before a
    // command line can be built.
    EXPECT_TRUE(isCase(
        wait(CaptureService::captureRegionAt(QRectF(0, 0, 10, 10), nullptr)), CaptureNoImage {}));
    EXPECT_FALSE(wait(CaptureService::captureRegionFrame(QRectF(0, 0, 10, 10))));
    // The script's first act is to write this file, so its absence proves that the tool was not
    // started.
    EXPECT_FALSE(QFile::exists(argsFile()));
}

TEST_F(CaptureServiceTest, AFrameIsThePixelsOrNothing)
{
    useTool(copyPicture());
    const auto frame = wait(CaptureService::captureRegionFrame(QRectF(0, 0, 300, 150)));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), QSize(600, 300));
    // Unlike captureRegionAt, a frame carries no scale: its size is counted in raw pixels.
    EXPECT_EQ(frame->devicePixelRatio(), 1.0);
    EXPECT_EQ(frame->pixelColor(5, 5), QColor(10, 200, 30));

    // The picture is complete, but the exit status still rejects it, and a frame reports no
    // reason, just an empty result.
    useTool(copyPicture() + "\nexit 1");
    EXPECT_FALSE(wait(CaptureService::captureRegionFrame(QRectF(0, 0, 300, 150))));
}

TEST_F(CaptureServiceTest, ALaunchFailureIsPassedOnAndLeavesNoFile)
{
    CaptureService::setToolPath(fixture("no-such-tool"));
    const CaptureOutcome outcome = wait(CaptureService::captureFullScreenViaSystem());
    ASSERT_FALSE(outcome.ok());
    // The error is a variant, and a tool that cannot start has its own type in it, apart from the
    // capture errors that isCase compares.
    EXPECT_TRUE(std::holds_alternative<CaptureLaunchError>(outcome.error()));
    EXPECT_FALSE(rawValue(outcome.error()).isEmpty());
    EXPECT_EQ(entries(m_runtime.captureFolder()), QStringList());
}

TEST_F(CaptureServiceTest, WithoutAWatchdogTheRunnerWaitsForTheTool)
{
    useTool("sleep 1.2\n" + copyPicture());
    QElapsedTimer clock;
    clock.start();
    const CaptureOutcome outcome = wait(CaptureService::captureRegionViaSystem());
    EXPECT_TRUE(outcome.ok());
    // The picture arrives only after the sleep, so success already shows that the runner waited.
    // The clock rules out an answer given early.
    EXPECT_GE(clock.elapsed(), 1200);
}

TEST_F(CaptureServiceTest, TheWatchdogEndsAToolThatIgnoresTerminationAndEverythingItStarted)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        bool needsKill;
    };
    // $$ is the script's own process id and $! below is that of the sleep it starts, so the file
    // ends up with two lines.
    const QByteArray pids = "echo $$ > '" + fixture("pids").toUtf8() + "'\n";
    // An ignored signal stays ignored in child processes, so in the second case the sleep does not
    // react to SIGTERM either. The endless loop keeps the script itself alive until it is killed.
    const std::vector<Case> cases = {
        { "stops on SIGTERM",
            pids + "sleep 30 & echo $! >> '" + fixture("pids").toUtf8() + "'\nwait", false },
        { "ignores SIGTERM",
            "trap '' TERM\n" + pids + "sleep 30 & echo $! >> '" + fixture("pids").toUtf8()
                + "'\nwhile :; do wait; done",
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useTool(c.body);
        int completions = 0;
        QElapsedTimer clock;
        clock.start();
        // Runs on a pool thread, which leaves this thread free to process events while it waits.
        QFuture<CaptureOutcome> future = QtConcurrent::run([] {
            return CaptureService::runScreencapture(
                { { QStringLiteral("-x") }, 0.5, std::nullopt }, 2.0);
        });
        // Starts as a different error from the expected one, so a continuation that did not run
        // cannot pass.
        CaptureOutcome outcome = CaptureOutcome::failure(CaptureError(CaptureNoImage {}));
        // Naming qApp as the context makes the continuation run on the main thread, so the counter
        // and the outcome need no lock.
        auto done = future.then(qApp, [&](CaptureOutcome result) {
            ++completions;
            outcome = std::move(result);
        });
        ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 10000));
        // Leaves time for a wrong second completion to arrive before the count is checked.
        QTest::qWait(200);
        const qint64 elapsed = clock.elapsed();
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(isCase(outcome, CaptureWatchdogExpired {}));
        // The limit is 500 ms, and a tool that ignores SIGTERM gets 1000 ms more before it is
        // killed, so that case takes at least 1500. One that obeys must finish sooner, and its
        // time includes the 200 ms wait above.
        if (c.needsKill)
            EXPECT_GE(elapsed, 500 + 1000);
        else
            EXPECT_LT(elapsed, 500 + 1000);
        QFile file(fixture("pids"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> started = file.readAll().split('\n');
        file.close();
        file.remove();
        int checked = 0;
        for (const QByteArray &pid : started) {
            if (pid.trimmed().isEmpty())
                continue;
            ++checked;
            EXPECT_TRUE(waitUntilGone(pid.trimmed().toLongLong())) << pid.constData();
        }
        // Without this count an empty or cut-off file would let the loop pass with nothing
        // checked.
        EXPECT_EQ(checked, 2);
        EXPECT_EQ(entries(m_runtime.captureFolder()), QStringList());
    }
}
