// The yardstick of the launch benchmark: the least a Qt program does to put a window on screen.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
