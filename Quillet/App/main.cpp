/*
 * Checks that a display is available before constructing QApplication, then hands control to
 * AppDelegateLaunch::run with the two factories, whose result becomes the exit status.
 */
#include "Quillet/App/AppDelegateLaunch.h"
#include "Quillet/App/AppDelegateWiring.h"
#include "Quillet/App/LaunchDisplay.h"
#include "Quillet/App/SingleInstance.h"
#include "Quillet/Platform/ProcessMemory.h"

#include <QApplication>

#include <cstdio>
#include <sysexits.h>

int main(int argc, char *argv[])
{
    ProcessMemory::configureAllocator();
    LaunchReport::takeFromEnvironment();
    // QApplication aborts when its platform cannot open the display: say why and exit instead.
    if (const std::optional<QString> reason = LaunchDisplay::unavailableReason()) {
        // With no display to show a window on, standard error and the exit status carry the
        // reason.
        std::fprintf(stderr, "quillet: %s\n", qUtf8Printable(*reason));
        return EX_UNAVAILABLE;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    return AppDelegateLaunch::run(
        app, AppDelegateWiring::makeCoordinator, AppDelegateWiring::makeMainWindow);
}
