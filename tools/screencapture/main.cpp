// quillet-screencapture: grabs the screen into a PNG, with the argument forms the capture runner
// passes (output path last). Exit 0 with the file written, 1 when the user cancelled, 2 for bad
// arguments, 3 when the display cannot be read, 4 when the file cannot be written.

#include "AtomicOutput.h"
#include "GrabBackend.h"
#include "ScreencaptureArguments.h"
#include "Selector.h"
#include "WaylandGrabBackend.h"

#include "Quillet/Capture/CaptureDisplays.h"
#include "Quillet/Capture/ScreenGrabLayout.h"
#include "Quillet/Export/ExportGeometry.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

enum ExitCode {
    written = 0,
    cancelledByUser = 1,
    badArguments = 2,
    displayFailure = 3,
    writeFailure = 4
};

int complain(int code, const QString &message)
{
    std::fprintf(stderr, "quillet-screencapture: %s\n", qPrintable(message));
    return code;
}

void sleepSeconds(int seconds)
{
    timespec left { seconds, 0 };
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

// Qt aborts the process when it cannot open the display; find out first and fail cleanly.
bool displayReachable(QString *problem)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        *problem = QStringLiteral("no X display: DISPLAY is not set");
        return false;
    }
    xcb_connection_t *probe = xcb_connect(nullptr, nullptr);
    const bool ok = probe && !xcb_connection_has_error(probe);
    if (probe)
        xcb_disconnect(probe);
    if (!ok)
        *problem = QStringLiteral("cannot open X display %1").arg(qEnvironmentVariable("DISPLAY"));
    return ok;
}

QRect desktopDeviceRect(const QList<CaptureDisplay> &displays)
{
    QRect all;
    for (const CaptureDisplay &d : displays)
        all |= QRect(d.geometry.topLeft(), (QSizeF(d.geometry.size()) * d.backingScale).toSize());
    return QRect(QPoint(0, 0), all.bottomRight() + QPoint(1, 1));
}

} // namespace

int main(int argc, char **argv)
{
    AtomicOutput::installSignalCleanup();

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString problem;
    const auto request = ScreencaptureArguments::parse(arguments, &problem);
    if (!request)
        return complain(badArguments,
            problem
                + QStringLiteral("\nusage: quillet-screencapture -x OUT | -x -R "
                                 "x,y,w,h OUT | -T n -x OUT | -i -o -x OUT | "
                                 "-iW -o -x OUT"));

    if (request->mode == ScreencaptureArguments::Mode::timed)
        sleepSeconds(request->delaySeconds);

    // The session decides where the pixels come from, not the caller's own platform choice
    // (often offscreen in tests). On Wayland Qt itself cannot grab, so the backend talks to the
    // compositor and the portal.
    std::unique_ptr<GrabBackend> backend;
    std::unique_ptr<QCoreApplication> app;
    if (isWaylandSession()) {
        // No platform plugin at all: the pixels are painted into images only, and starting one
        // costs more than the grab.
        app = std::make_unique<QCoreApplication>(argc, argv);
        backend = WaylandGrabBackend::connect(&problem);
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (!displayReachable(&problem))
            return complain(displayFailure, problem);
        app = std::make_unique<QGuiApplication>(argc, argv);
        backend = GrabBackend::create(&problem);
    }
    if (!backend)
        return complain(displayFailure, problem);
    const QList<CaptureDisplay> displays = backend->displays();
    if (displays.isEmpty())
        return complain(displayFailure, QStringLiteral("no display attached"));

    QImage picture;
    if (request->mode == ScreencaptureArguments::Mode::interactive) {
        GrabBackend::Selection own
            = backend->selectInteractively(request->startInWindowMode, &problem);
        switch (own.outcome) {
        case GrabBackend::SelectionOutcome::chosen:
            picture = own.picture;
            break;
        case GrabBackend::SelectionOutcome::cancelled:
            return cancelledByUser;
        case GrabBackend::SelectionOutcome::failed:
            return complain(displayFailure, problem);
        case GrabBackend::SelectionOutcome::notOffered: {
            QImage frozen = backend->grab(desktopDeviceRect(displays), false, &problem);
            if (frozen.isNull())
                return complain(displayFailure, problem);
            Selector selector(
                std::move(frozen), displays, backend->windowRects(), request->startInWindowMode);
            const auto chosen = selector.run();
            if (!chosen)
                return cancelledByUser;
            picture = *chosen;
            break;
        }
        }
    } else {
        const QRect primary = displays.first().geometry;
        const QRectF points = request->mode == ScreencaptureArguments::Mode::rect
            ? QRectF(request->rect.translated(primary.topLeft()))
            : QRectF(primary);
        const ScreenGrabLayout layout = ScreenGrabLayout::forRect(points, displays);
        // The same pixel budget as every picture the application accepts.
        if (qint64(layout.outputSize.width()) * layout.outputSize.height()
            > ExportGeometry::kPixelBudget)
            return complain(badArguments, QStringLiteral("the rectangle is too large to grab"));
        picture = backend->grabPoints(points, displays, true, &problem);
        if (picture.isNull())
            return complain(displayFailure,
                problem.isEmpty() ? QStringLiteral("the rectangle lies on no display") : problem);
    }

    if (!AtomicOutput::writePng(picture, request->outputPath, &problem))
        return complain(writeFailure, problem);
    return written;
}
