#include "Quillet/App/AppDelegateLaunch.h"
#include "Quillet/App/AppDelegateWiring.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    return AppDelegateLaunch::run(
        app, AppDelegateWiring::makeCoordinator(), AppDelegateWiring::makeMainWindow);
}
