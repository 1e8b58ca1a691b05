#include "Quillet/OCR/VisionOCR.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    VisionOCR::limitOpenMPThreads(argv); // OMP_THREAD_LIMIT=1 unless set; before the plugin loads
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillét"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
