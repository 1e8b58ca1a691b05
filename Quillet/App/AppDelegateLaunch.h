#pragma once

#include "Quillet/App/AppDelegate.h"

#include <functional>
#include <memory>

class QApplication;

namespace AppDelegateLaunch {

// The whole life of the application after QApplication exists: hands the arguments to a running
// instance and returns 0 when there is one; otherwise migrates the preferences, creates the
// delegate with its coordinator, the tray and the instance socket, runs the launch sequence, opens
// the launch's own URLs and runs the event loop until quit. Returns the loop's exit code, or
// EX_UNAVAILABLE with one line on standard error when it can neither be the instance nor hand over.
// The coordinator is made only by the launch that becomes the instance: it grabs the capture key,
// which a launch that hands over must leave to the instance.
int run(QApplication &app, const std::function<std::unique_ptr<CoordinatorPort>()> &makeCoordinator,
    AppDelegate::WindowFactory makeWindow);

} // namespace AppDelegateLaunch
