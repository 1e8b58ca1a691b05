/*
 * Creates the application object and hands it to AppDelegateLaunch::run with a coordinator and the
 * main window's factory; the result is the exit code.
 */
#include "Quillet/App/AppDelegateLaunch.h"
#include "Quillet/App/AppDelegateWiring.h"
#include "Quillet/OCR/VisionOCR.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    VisionOCR::limitOpenMPThreads(argv); // OMP_THREAD_LIMIT=1 unless set; before the plugin loads
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    return AppDelegateLaunch::run(
        app, AppDelegateWiring::makeCoordinator(), AppDelegateWiring::makeMainWindow);
}
