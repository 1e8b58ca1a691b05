/*
 * Turns each kind of capture into an argument list, runs the external tool with it and converts
 * the file it writes into an image or a typed failure. The public operations build an invocation
 * and read the display scale on the calling thread, then queue runScreencapture on a private
 * thread pool. That function owns the whole run: temporary path, child process, optional watchdog,
 * decoding and removal of the file. The chosen tool path is the one setting shared between
 * threads, and a mutex guards it.
 */
#include "Quillet/Capture/CaptureService.h"

#include "Quillet/Capture/CaptureDisplays.h"
#include "Quillet/Capture/CaptureTempFiles.h"
#include "Quillet/Capture/ScreencaptureCoordinates.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QThreadPool>
#include <QtConcurrent>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCaptureTool, "capture")

namespace {

// Guards chosenToolPath(), which pool threads read through toolPath() while another thread may be
// setting it.
QMutex toolPathLock;
QString &chosenToolPath()
{
    static QString path;
    return path;
}

// Interactive captures can block a thread for as long as the user takes; keep them off the
// global pool that recognition and thumbnails share.
QThreadPool &capturePool()
{
    // Held by pointer and never deleted, because a QThreadPool's destructor waits for its running
    // tasks, and one of those may be waiting for the user. A fifth simultaneous capture queues
    // until a thread is free.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

CaptureOutcome fail(CaptureError error)
{
    return CaptureOutcome::failure(CaptureFailure(std::move(error)));
}

// 5.0 becomes 5000. Negative input becomes 0, so it can't turn into the -1 that QProcess takes as
// "wait forever", and huge values stop at the largest int.
int milliseconds(double seconds)
{
    return int(std::clamp(seconds * 1000.0, 0.0, double(std::numeric_limits<int>::max())));
}

// The primary display comes first in the list; 2.0 stands in when the list is empty.
double mainDisplayScale(const QList<CaptureDisplay> &displays)
{
    return displays.isEmpty() ? 2.0 : displays.first().backingScale;
}

// Ends the tool and everything it started: it runs in a process group of its own.
void endProcessGroup(QProcess &process, pid_t group)
{
    ::kill(-group, SIGTERM);
    // The tool gets the grace period to exit after SIGTERM. SIGKILL can't be ignored, so the
    // unlimited wait after it only has to collect the ended process.
    if (!process.waitForFinished(milliseconds(CaptureService::kTerminateGraceSeconds))) {
        ::kill(-group, SIGKILL);
        process.waitForFinished(-1);
    }
    // Children that outlived the tool itself.
    ::kill(-group, SIGKILL);
}

// What the tool said on its standard error (an X or write failure names its cause there), bounded
// so that a runaway tool cannot flood the log.
void logToolErrors(QProcess &process)
{
    constexpr qsizetype kMostBytes = 4096;
    const QByteArray said = process.readAllStandardError().left(kMostBytes);
    for (const QByteArray &line : said.split('\n')) {
        if (!line.trimmed().isEmpty())
            qCWarning(lcCaptureTool, "screencapture: %s", line.trimmed().constData());
    }
}

// Judges the run by the file first and the exit status second. Without a file, exit 1 is a cancel
// and exit 3 is subprocessFailed(3); with a file, exit 1 is subprocessFailed(1). A crash is
// reported as -1, since its exit code has no meaning.
CaptureOutcome decode(const QString &path, const QProcess &process,
    const CaptureInvocation &invocation, double scaleWithoutRect)
{
    const bool crashed = process.exitStatus() != QProcess::NormalExit;
    if (!QFile::exists(path)) {
        // Exit 1 is the user's cancel (0 without a file is the system tool's); any other status
        // is a failure of the tool, and reporting it as a cancel would hide it from the user.
        if (crashed || (process.exitCode() != 0 && process.exitCode() != 1))
            return fail(CaptureSubprocessFailed { int32_t(crashed ? -1 : process.exitCode()) });
        return fail(CaptureCancelled {});
    }
    if (crashed || process.exitCode() != 0)
        return fail(CaptureSubprocessFailed { int32_t(crashed ? -1 : process.exitCode()) });

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(CaptureNoImage {});
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return CaptureOutcome::failure(CaptureReadError { file.errorString() });
    QImage image = QImage::fromData(bytes);
    if (image.isNull() || image.width() <= 0)
        return fail(CaptureNoImage {});

    ScreenshotImage result;
    // With a selected rectangle the scale is measured from the image's pixel width against the
    // rectangle's width, so it doesn't depend on the primary display's scale. Otherwise the
    // caller's scale is used.
    if (invocation.selectedRect) {
        result.backingScale = ScreencaptureCoordinates::measuredScale(
            image.width(), invocation.selectedRect->width());
        result.sourceRect = invocation.selectedRect;
    } else {
        result.backingScale = scaleWithoutRect;
    }
    image = ScreenshotImage::canvasPixels(std::move(image));
    image.setDevicePixelRatio(result.backingScale);
    result.image = std::move(image);
    return result;
}

QFuture<CaptureOutcome> runInBackground(CaptureInvocation invocation)
{
    // Qt's screen list belongs to the GUI thread; read it here, before leaving it.
    const double scale = mainDisplayScale(CaptureDisplays::displays());
    // The invocation and scale are captured by value, so the worker needs nothing from the
    // caller's stack.
    return QtConcurrent::run(&capturePool(), [invocation = std::move(invocation), scale] {
        return CaptureService::runScreencapture(invocation, scale);
    });
}

// The tool's rectangle is always converted against the primary display's frame. `selected` is
// separate so that a caller can choose whether decode() measures the scale and records a source
// rectangle.
std::optional<CaptureInvocation> rectangleInvocation(const QRectF &globalRect,
    const QList<CaptureDisplay> &displays, double watchdog, std::optional<QRectF> selected)
{
    if (displays.isEmpty())
        return std::nullopt;
    const QRectF toolRect
        = ScreencaptureCoordinates::screencaptureRect(globalRect, displays.first().frame);
    return CaptureInvocation { { QStringLiteral("-x"), QStringLiteral("-R"),
                                   ScreencaptureCoordinates::screencaptureRectText(toolRect) },
        watchdog, selected };
}

} // namespace

namespace CaptureService {

QString toolPath()
{
    {
        // The path is copied while the lock is held, so a concurrent setToolPath() can't change it
        // midway.
        QMutexLocker locker(&toolPathLock);
        if (!chosenToolPath().isEmpty())
            return chosenToolPath();
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quillet-screencapture");
}

void setToolPath(const QString &path)
{
    QMutexLocker locker(&toolPathLock);
    chosenToolPath() = path;
}

CaptureInvocation regionViaSystemInvocation()
{
    // No watchdog: the user may take any length of time to select.
    return { { QStringLiteral("-i"), QStringLiteral("-o"), QStringLiteral("-x") }, {}, {} };
}

CaptureInvocation fullScreenViaSystemInvocation()
{
    return { { QStringLiteral("-x") }, {}, {} };
}

CaptureInvocation windowViaSystemInvocation()
{
    return { { QStringLiteral("-iW"), QStringLiteral("-o"), QStringLiteral("-x") }, {}, {} };
}

CaptureInvocation timedSnapViaSystemInvocation(int delay)
{
    // The watchdog has to outlast the tool's own countdown: a delay of 10 gives 25 seconds.
    return { { QStringLiteral("-T"), QString::number(delay), QStringLiteral("-x") },
        double(delay) + 15.0, {} };
}

std::optional<CaptureInvocation> regionAtInvocation(const QRectF &globalRect)
{
    return rectangleInvocation(globalRect, CaptureDisplays::displays(), 10.0, globalRect);
}

std::optional<CaptureInvocation> regionFrameInvocation(const QRectF &globalRect)
{
    // Passing no selected rectangle means the frame is decoded at the primary display's scale,
    // which captureRegionFrame() then resets to 1.
    return rectangleInvocation(globalRect, CaptureDisplays::displays(), 5.0, std::nullopt);
}

QFuture<CaptureOutcome> captureRegionViaSystem()
{
    return runInBackground(regionViaSystemInvocation());
}

QFuture<CaptureOutcome> captureFullScreenViaSystem()
{
    return runInBackground(fullScreenViaSystemInvocation());
}

QFuture<CaptureOutcome> captureWindowViaSystem()
{
    return runInBackground(windowViaSystemInvocation());
}

QFuture<CaptureOutcome> captureTimedSnapViaSystem(int delay)
{
    return runInBackground(timedSnapViaSystemInvocation(delay));
}

QFuture<CaptureOutcome> captureRegionAt(const QRectF &globalRect, QScreen *)
{
    auto invocation = regionAtInvocation(globalRect);
    // With no display attached the tool isn't started; the caller gets a future that has already
    // finished with the failure.
    if (!invocation)
        return QtFuture::makeReadyFuture(fail(CaptureNoImage {}));
    return runInBackground(std::move(*invocation));
}

QFuture<std::optional<QImage>> captureRegionFrame(const QRectF &globalRect)
{
    auto invocation = regionFrameInvocation(globalRect);
    if (!invocation)
        return QtFuture::makeReadyFuture(std::optional<QImage>());
    // Read before the work is queued, for the same thread reason as in runInBackground().
    const double scale = mainDisplayScale(CaptureDisplays::displays());
    return QtConcurrent::run(&capturePool(), [invocation = std::move(*invocation), scale] {
        CaptureOutcome outcome = runScreencapture(invocation, scale);
        if (!outcome)
            return std::optional<QImage>();
        QImage pixels = std::move(outcome).value().image;
        pixels.setDevicePixelRatio(1);
        return std::optional<QImage>(std::move(pixels));
    });
}

// Blocks the calling thread until the tool has ended, which without a watchdog can be as long as
// the user takes.
CaptureOutcome runScreencapture(const CaptureInvocation &invocation, double mainDisplayScale)
{
    const std::optional<QString> path = CaptureTempFiles::newCaptureURL();
    // A refused folder is never written through: the run ends as if the tool wrote nothing.
    if (!path)
        return fail(CaptureCancelled {});

    QProcess process;
    process.setProgram(toolPath());
    // The output path must come last, after the invocation's own arguments.
    process.setArguments(invocation.arguments + QStringList { *path });
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Runs in the child before the tool is executed. It makes the child leader of a new group
    // whose id is its own pid, so signalling that group reaches the tool and its children but not
    // the application.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(-1)) {
        CaptureTempFiles::remove(*path);
        return CaptureOutcome::failure(CaptureLaunchError { process.errorString() });
    }
    // Taken while the process is known to have started: processId() returns 0 once it has ended,
    // and signalling group 0 would hit the application's own group.
    const pid_t group = pid_t(process.processId());

    bool timedOut = false;
    if (invocation.watchdogSeconds) {
        // waitForFinished() also returns false when the process has already ended, so the state is
        // checked before calling it a timeout.
        if (!process.waitForFinished(milliseconds(*invocation.watchdogSeconds))
            && process.state() != QProcess::NotRunning) {
            timedOut = true;
            endProcessGroup(process, group);
        }
    } else {
        process.waitForFinished(-1);
    }

    logToolErrors(process);
    // After a timeout the file is not decoded, even if the tool had written one.
    CaptureOutcome outcome = timedOut ? fail(CaptureWatchdogExpired {})
                                      : decode(*path, process, invocation, mainDisplayScale);
    // decode() has read the bytes into memory by now, so the image doesn't need the file.
    CaptureTempFiles::remove(*path);
    return outcome;
}

} // namespace CaptureService
