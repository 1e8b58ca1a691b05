#pragma once

#include <QImage>
#include <QString>

// Writes the PNG beside its final path and renames it into place, so the path never shows a
// partial file. A termination signal at any moment removes the half-written file before exiting.
namespace AtomicOutput {

// Installs the handlers for SIGTERM, SIGINT and SIGHUP; call once at start.
void installSignalCleanup();

// Blocks those signals while the caller changes something it must put back (a hidden window).
class SignalBlock
{
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock &) = delete;
    SignalBlock &operator=(const SignalBlock &) = delete;
};

// True when the PNG is in place; otherwise problem says why and nothing is left behind.
bool writePng(const QImage &image, const QString &path, QString *problem);

} // namespace AtomicOutput
