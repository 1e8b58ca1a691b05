#include "Quillet/App/MainWindowController.h"

namespace {
const char *requestName(int request)
{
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
    // The coordinator's entry points are called from here once it is part of the application.
    qCInfo(lcMain) << "capture request" << requestName(int(request));
}
