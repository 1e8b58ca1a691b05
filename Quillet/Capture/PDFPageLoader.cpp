/*
 * Turns the first page of a PDF into a screenshot by running a separate renderer program and
 * reading back the pixel file it leaves. There are two routes: loadFirstPage() hands the work to a
 * PageJob driven by signals, and loadPDFFirstPage() blocks its caller. Both reserve a file name,
 * set up the child with prepare() and pass a child that ended by itself to collect(), which maps
 * its exit code to an outcome. On a timeout both kill the child, wait for its end and only then
 * delete its files.
 */
#include "Quillet/Capture/PDFPageLoader.h"

#include "Quillet/Capture/CaptureTempFiles.h"
#include "Quillet/Capture/PDFPageRender.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPDFPage, "fileloader")

namespace {

// Held for each use of the string behind chosenToolPath(), which hands out a bare reference.
QMutex toolPathLock;
QString &chosenToolPath()
{
    static QString path;
    return path;
}

PDFPageOutcome fail(FileLoaderError error)
{
    return PDFPageOutcome::failure(error);
}

ScreenshotImage imported(QImage page)
{
    // At scale 2 a page of 1224 × 1584 pixels measures 612 × 792 points.
    page.setDevicePixelRatio(FileLoader::kImportBackingScale);
    return ScreenshotImage { std::move(page), FileLoader::kImportBackingScale, std::nullopt };
}

// The pixel file's path in the capture folder: the capture name with a suffix of its own.
std::optional<QString> newPixelPath()
{
    // For example, "quillet-capture-<UUID>.png" becomes "quillet-capture-<UUID>.pdfpage" in the
    // same folder.
    std::optional<QString> path = CaptureTempFiles::newCaptureURL();
    if (path)
        path = QFileInfo(*path).path() + u'/' + QFileInfo(*path).completeBaseName()
            + QStringLiteral(".pdfpage");
    return path;
}

void removePixelFiles(const QString &pixels)
{
    CaptureTempFiles::remove(pixels);
    CaptureTempFiles::remove(PDFPageRender::partialPath(pixels));
}

void prepare(QProcess &process, const QString &pdf, const QString &pixels)
{
    process.setProgram(PDFPageLoader::toolPath());
    process.setArguments({ pdf, pixels });
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // The renderer has nothing to say but a sanitizer's report, which belongs in our own log.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child between fork and exec, so only async-signal-safe calls belong here. The
    // child becomes leader of a group whose id equals its pid, which is what lets killGroup()
    // address the group by the negated pid.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

// The renderer holds nothing worth saving: the group goes at once, its pixel file with it. The
// child itself is named too, in case it has not made its group yet.
void killGroup(const QProcess &process)
{
    // The pid is 0 when no child is running, and kill(0, SIGKILL) would hit our own process group,
    // hence the test.
    if (const qint64 group = process.processId(); group > 0) {
        ::kill(-pid_t(group), SIGKILL);
        ::kill(pid_t(group), SIGKILL);
    }
}

PDFPageOutcome collect(const QProcess &process, const QString &pdf, const QString &pixels)
{
    using PDFPageRender::ExitCode;
    const bool crashed = process.exitStatus() != QProcess::NormalExit;
    const int code = process.exitCode();
    // Unreadable unless a branch below says otherwise, so a crash, an unknown status and a broken
    // pixel file all end the same way.
    PDFPageOutcome outcome = fail(FileLoaderError::unreadable);
    if (!crashed && code == int(ExitCode::rendered)) {
        if (std::optional<QImage> page = PDFPageRender::readPixels(pixels))
            outcome = imported(std::move(*page));
        else
            qCWarning(lcPDFPage) << "the renderer's picture of" << pdf << "is not readable";
    } else if (!crashed && code == int(ExitCode::tooLarge)) {
        outcome = fail(FileLoaderError::tooLarge);
    } else if (crashed || code != int(ExitCode::unreadable)) {
        // The renderer's own "unreadable" status is an ordinary answer and is not logged; a signal
        // or an unexpected status is.
        const QString how
            = crashed ? QStringLiteral("by a signal") : QStringLiteral("with status %1").arg(code);
        qCWarning(lcPDFPage) << "the renderer of" << pdf << "ended" << qPrintable(how);
    }
    removePixelFiles(pixels);
    return outcome;
}

// One render in flight: the child, its deadline and the completion, owned by the caller's context.
class PageJob final : public QObject
{
public:
    PageJob(const QString &pdf, const QString &pixels, std::chrono::milliseconds deadline,
        PDFPageLoader::Completion completion, QObject *context)
        : QObject(context)
        , m_pdf(pdf)
        , m_pixels(pixels)
        , m_completion(std::move(completion))
    {
        prepare(m_process, pdf, pixels);
        connect(&m_process, &QProcess::finished, this, [this] {
            // A killed child also arrives here. Testing the flag first keeps collect() from
            // logging a second warning, and refuses a page whose child finished just as the
            // deadline passed.
            if (m_timedOut) {
                removePixelFiles(m_pixels);
                finish(fail(FileLoaderError::unreadable));
                return;
            }
            finish(collect(m_process, m_pdf, m_pixels));
        });
        // A child that never started emits no finished signal, so this is its only way to an
        // outcome. Other errors, such as a crash, are left to the finished handler.
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            qCWarning(lcPDFPage) << "cannot start" << m_process.program() << ":"
                                 << m_process.errorString();
            finish(fail(FileLoaderError::unreadable));
        });
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(deadline);
        connect(&m_deadline, &QTimer::timeout, this, [this, deadline] {
            qCWarning(lcPDFPage) << "the first page of" << m_pdf << "did not render within"
                                 << deadline.count() << "ms; refused";
            // Set before the kill so that the finished handler sees it; that handler, not this
            // one, reports the outcome.
            m_timedOut = true;
            killGroup(m_process);
        });
        m_process.start();
        m_deadline.start();
    }

    ~PageJob() override
    {
        // The context went first: the child goes too, and nothing is reported.
        QObject::disconnect(&m_process, nullptr, this, nullptr);
        // The signals are cut by now, since waiting would otherwise emit finished into a
        // half-destroyed job. Waiting for the killed child also means it can't write its files
        // after they are removed below.
        if (m_process.state() != QProcess::NotRunning) {
            killGroup(m_process);
            m_process.waitForFinished(-1);
        }
        removePixelFiles(m_pixels);
    }

private:
    // Delivered from the event loop, never from inside the process's own signal, and by a job
    // that no longer belongs to the context: the completion may destroy the context.
    void finish(PDFPageOutcome outcome)
    {
        // The first outcome wins; a filled m_outcome marks the job as finished, and the completion
        // runs at most once.
        if (m_outcome)
            return;
        m_deadline.stop();
        m_outcome = std::move(outcome);
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Without a parent, the job survives if the completion deletes the context. If the
                // context goes before this queued call runs, the job dies as its child and Qt
                // discards the call.
                setParent(nullptr);
                deleteLater();
                PDFPageLoader::Completion completion = std::move(m_completion);
                completion(std::move(*m_outcome));
            },
            Qt::QueuedConnection);
    }

    QString m_pdf;
    QString m_pixels;
    PDFPageLoader::Completion m_completion;
    QProcess m_process;
    QTimer m_deadline;
    std::optional<PDFPageOutcome> m_outcome;
    bool m_timedOut = false;
};

} // namespace

namespace PDFPageLoader {

QString toolPath()
{
    {
        QMutexLocker locker(&toolPathLock);
        if (!chosenToolPath().isEmpty())
            return chosenToolPath();
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quillet-pdfpage");
}

void setToolPath(const QString &path)
{
    QMutexLocker locker(&toolPathLock);
    chosenToolPath() = path;
}

void loadFirstPage(const QString &path, QObject *context, Completion completion,
    std::chrono::milliseconds deadline)
{
    const std::optional<QString> pixels = newPixelPath();
    if (!pixels) {
        // A refused capture folder is never written through.
        QTimer::singleShot(0, context, [completion = std::move(completion)] {
            completion(fail(FileLoaderError::unreadable));
        });
        return;
    }
    // Not leaked: the job is the context's child and deletes itself after reporting. The context
    // must therefore live in the calling thread.
    new PageJob(path, *pixels, deadline, std::move(completion), context);
}

} // namespace PDFPageLoader

namespace FileLoader {

Result<ScreenshotImage, FileLoaderError> loadPDFFirstPage(const QString &path)
{
    return loadPDFFirstPage(path, kPDFRenderDeadline);
}

Result<ScreenshotImage, FileLoaderError> loadPDFFirstPage(
    const QString &path, std::chrono::milliseconds deadline)
{
    const std::optional<QString> pixels = newPixelPath();
    if (!pixels)
        return Failure(FileLoaderError::unreadable);
    QProcess process;
    prepare(process, path, *pixels);
    process.start();
    // Waits for the start without limit, so the deadline below counts from a running child.
    if (!process.waitForStarted(-1)) {
        qCWarning(lcPDFPage) << "cannot start" << process.program() << ":" << process.errorString();
        removePixelFiles(*pixels);
        return Failure(FileLoaderError::unreadable);
    }
    // waitForFinished() also returns false for a child that has already ended, so the state tells
    // that case, which goes on to collect(), from a real timeout.
    if (!process.waitForFinished(int(deadline.count()))
        && process.state() != QProcess::NotRunning) {
        qCWarning(lcPDFPage) << "the first page of" << path << "did not render within"
                             << deadline.count() << "ms; refused";
        killGroup(process);
        process.waitForFinished(-1);
        removePixelFiles(*pixels);
        return Failure(FileLoaderError::unreadable);
    }
    return collect(process, path, *pixels);
}

} // namespace FileLoader
