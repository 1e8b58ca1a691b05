/*
 * Encodes a picture in memory, writes it to a temporary file and renames that over the target. The
 * temporary name and a flag are shared with the signal handler, and SignalBlock guards the steps
 * that change them, while the long write itself stays interruptible. There is a single name
 * buffer, so only one write may be in progress at a time.
 */
#include "AtomicOutput.h"

#include "Quillet/Export/PngEncoder.h"
#include "Quillet/Platform/DescriptorWrite.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The half-written file, for the signal handler: a fixed buffer, no allocation.
char pendingPath[4096];
volatile sig_atomic_t pendingSet = 0;

// Calls only unlink and _exit, which are allowed in a signal handler; SIGTERM, number 15, ends
// with status 143.
void removePendingAndExit(int signalNumber)
{
    if (pendingSet)
        ::unlink(pendingPath);
    ::_exit(128 + signalNumber);
}

const int kCleanupSignals[] = { SIGTERM, SIGINT, SIGHUP };

sigset_t cleanupSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals)
        sigaddset(&set, s);
    return set;
}

} // namespace

namespace AtomicOutput {

void installSignalCleanup()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removePendingAndExit;
    sigemptyset(&action.sa_mask);
    // Keeps a second cleanup signal from interrupting the handler.
    for (int s : kCleanupSignals)
        sigaddset(&action.sa_mask, s);
    for (int s : kCleanupSignals)
        ::sigaction(s, &action, nullptr);
}

SignalBlock::SignalBlock()
{
    const sigset_t set = cleanupSignalSet();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

// A signal that arrived meanwhile is delivered here. All three are unblocked whatever the mask was
// before, so blocks do not nest.
SignalBlock::~SignalBlock()
{
    const sigset_t set = cleanupSignalSet();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool writePng(const QImage &image, const QString &path, QString *problem)
{
    const std::optional<QByteArray> encoded = PngEncoder::encode(image, PngEncoder::Effort::fast);
    if (!encoded) {
        *problem = QStringLiteral("cannot encode the picture");
        return false;
    }
    const QByteArray &bytes = *encoded;

    const QFileInfo target(path);
    const QByteArray finalPath = QFile::encodeName(target.absoluteFilePath());
    // Same directory as the target, so the rename stays on one filesystem: /tmp/a.png gives
    // /tmp/.a.png.XXXXXX.
    const QByteArray pattern = QFile::encodeName(target.absolutePath() + QStringLiteral("/.")
        + target.fileName() + QStringLiteral(".XXXXXX"));
    // The terminating zero needs a byte too, so 4095 is the longest that fits.
    if (size_t(pattern.size()) >= sizeof pendingPath) {
        *problem = QStringLiteral("output path too long");
        return false;
    }
    int fd;
    {
        // The handler must never see a name that is not (yet) a file of ours.
        SignalBlock block;
        std::memcpy(pendingPath, pattern.constData(), size_t(pattern.size()) + 1);
        // Replaces the XXXXXX inside pendingPath itself, so the buffer then holds the real name.
        fd = ::mkostemp(pendingPath, O_CLOEXEC);
        if (fd < 0) {
            *problem = QStringLiteral("cannot create %1: %2")
                           .arg(QString::fromLocal8Bit(pattern),
                               QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        pendingSet = 1;
    }
    const bool written = DescriptorWrite::writeAll(fd, bytes.constData(), bytes.size());
    // Saved because close may overwrite the reason a write failed.
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    // Held to the return, so the rename and clearing the flag look like one step to the handler.
    SignalBlock block;
    if (!written || !closed || ::rename(pendingPath, finalPath.constData()) != 0) {
        const int error = written && closed ? errno : savedErrno;
        ::unlink(pendingPath);
        pendingSet = 0;
        *problem = QStringLiteral("cannot write %1: %2")
                       .arg(path, QString::fromLocal8Bit(strerror(error)));
        return false;
    }
    pendingSet = 0;
    return true;
}

} // namespace AtomicOutput
