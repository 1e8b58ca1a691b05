#include "Quillet/App/AppDelegateLaunch.h"
#include "Quillet/App/AppDelegateWiring.h"
#include "Quillet/App/LaunchDisplay.h"
#include "Quillet/App/SingleInstance.h"

#include <QApplication>

#include <cstdio>
#include <malloc.h>
#include <sysexits.h>

int main(int argc, char *argv[])
{
    // Pictures are megabytes each: glibc would otherwise raise its mmap threshold after the first
    // one is freed and keep every later picture's pages in its heap once they are let go.
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    LaunchReport::takeFromEnvironment();
    // QApplication aborts when its platform cannot open the display: say why and exit instead.
    if (const std::optional<QString> reason = LaunchDisplay::unavailableReason()) {
        std::fprintf(stderr, "quillet: %s\n", qUtf8Printable(*reason));
        return EX_UNAVAILABLE;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    return AppDelegateLaunch::run(
        app, AppDelegateWiring::makeCoordinator, AppDelegateWiring::makeMainWindow);
}
