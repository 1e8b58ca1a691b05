/*
 * Turns a capture or import request into the one matching call on the coordinator, and gives the
 * window its feedback while a picture opens. Nothing comes back from those calls here; a picture
 * lands later through the CaptureReceiver side of the controller.
 */
#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/CaptureCoordinator.h"
#include "Quillet/App/ToastPresenter.h"

#include <QMainWindow>

namespace {
const char *requestName(int request)
{
    // Indexed by the enumerator's value, so the order must match CaptureRequest: timedSnap is 3
    // and reads names[3]. A kind inserted in the enum alone would shift the logged names after it.
    static const char *const names[] = { "region", "window", "fullScreen", "timedSnap", "scrolling",
        "openImage", "openPDF", "blank", "paste" };
    return request >= 0 && request < int(std::size(names)) ? names[request] : "unknown";
}
} // namespace

// Every capture and import runs in the capture coordinator; without one the entries do nothing.
void MainWindowController::requestCapture(CaptureRequest request)
{
    if (!m_coordinator) {
        qCInfo(lcMain) << "capture request" << requestName(int(request))
                       << "ignored: no capture coordinator";
        return;
    }
    switch (request) {
    case CaptureRequest::region:
        m_coordinator->captureRegion();
        return;
    case CaptureRequest::window:
        m_coordinator->captureWindow();
        return;
    case CaptureRequest::fullScreen:
        m_coordinator->captureFullScreen();
        return;
    case CaptureRequest::timedSnap:
        m_coordinator->captureTimedSnap();
        return;
    case CaptureRequest::scrolling:
        m_coordinator->captureScrolling();
        return;
    case CaptureRequest::openImage:
        m_coordinator->openImageFromDisk();
        return;
    case CaptureRequest::openPDF:
        m_coordinator->openPDFFromDisk();
        return;
    case CaptureRequest::blank:
        m_coordinator->openBlankCanvas();
        return;
    case CaptureRequest::paste:
        m_coordinator->pasteFromClipboard();
        return;
    }
}

// Calls are not counted: a single false restores the pointer however many trues came before, and
// it leaves the toast alone.
void MainWindowController::showOpeningPicture(bool opening)
{
    if (!m_window)
        return;
    if (!opening) {
        m_window->unsetCursor();
        return;
    }
    m_toastPresenter->show(QStringLiteral("Opening picture…"), true);
    m_window->setCursor(Qt::BusyCursor);
}
