#pragma once

#include "Quillet/Capture/CaptureError.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Platform/Result.h"

#include <QFuture>
#include <QImage>
#include <QRectF>
#include <QStringList>

#include <optional>

class QScreen;

using CaptureOutcome = Result<ScreenshotImage, CaptureFailure>;

// One run of the screenshot tool: its arguments before the output path, the watchdog and the
// rectangle the decoder measures the scale against.
struct CaptureInvocation
{
    QStringList arguments;
    std::optional<double> watchdogSeconds;
    std::optional<QRectF> selectedRect;
};

// Every pixel taken from the screen comes from the screenshot tool, run as a child process that
// writes one PNG. Call the operations from the GUI thread (they read the screen list there); each
// runs the tool off that thread and delivers its result through the future once: continue with
// .then(context, ...) to get back to the context's thread.
namespace CaptureService {

// A tool that ignores the watchdog's SIGTERM gets SIGKILL this long after it.
constexpr double kTerminateGraceSeconds = 1.0;

// bin/quillet-screencapture beside the application, unless another program was set (tests).
QString toolPath();
// Runs another program as the tool; an empty path restores the one beside the application.
void setToolPath(const QString &path);

// With the system tool's own selector, dragging a region (Space for a window; Esc cancels).
QFuture<CaptureOutcome> captureRegionViaSystem();
// The whole primary display.
QFuture<CaptureOutcome> captureFullScreenViaSystem();
// With the selector in window mode: a click takes that window.
QFuture<CaptureOutcome> captureWindowViaSystem();
// The primary display after the tool's own timer of delay seconds (the caller limits it to 1…60).
QFuture<CaptureOutcome> captureTimedSnapViaSystem(int delay);
// A rectangle in global points; the result's source rectangle is that rectangle. The display it
// was selected on does not change the conversion, which is always against the primary display.
QFuture<CaptureOutcome> captureRegionAt(const QRectF &globalRect, QScreen *on);
// One frame of a scrolling capture: the pixels (device pixel ratio 1), or nothing on any failure.
QFuture<std::optional<QImage>> captureRegionFrame(const QRectF &globalRect);

// The argument lists, watchdogs and measured rectangles of the operations above.
CaptureInvocation regionViaSystemInvocation();
CaptureInvocation fullScreenViaSystemInvocation();
CaptureInvocation windowViaSystemInvocation();
CaptureInvocation timedSnapViaSystemInvocation(int delay);
// None when no display is attached.
std::optional<CaptureInvocation> regionAtInvocation(const QRectF &globalRect);
std::optional<CaptureInvocation> regionFrameInvocation(const QRectF &globalRect);

// The core every operation runs, on the calling thread: starts the tool with the arguments and a
// new output path, waits for it (ending it when the watchdog runs out) and decodes the file, which
// is deleted on every path. mainDisplayScale is the scale of a result without a measured rectangle.
CaptureOutcome runScreencapture(const CaptureInvocation &invocation, double mainDisplayScale);

} // namespace CaptureService
