#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    ::setenv("OMP_THREAD_LIMIT", "1", 0); // unless the user set it; before the OCR plugin loads
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillét"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
