#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/OCR/VisionOCR.h"
#include "Quillet/Platform/UndoManager.h"

#include <QApplication>
#include <QColorSpace>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>

namespace {

// The stand-by picture the window starts with: white, 1000 × 600 points at the screen's density.
ScreenshotImage blankPicture(double scale)
{
    QImage image(int(std::lround(1000 * scale)), int(std::lround(600 * scale)),
        QImage::Format_ARGB32_Premultiplied);
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Qt::white);
    image.setDevicePixelRatio(scale);
    return ScreenshotImage { image, scale, std::nullopt };
}

} // namespace

int main(int argc, char *argv[])
{
    VisionOCR::limitOpenMPThreads(argv); // OMP_THREAD_LIMIT=1 unless set; before the plugin loads
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillét"));
    window.resize(1100, 720);

    UndoManager undoManager;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double scale = screen ? screen->devicePixelRatio() : 1;
    auto *scrollArea = new QScrollArea(&window);
    scrollArea->setAlignment(Qt::AlignCenter);
    auto *canvas = new CanvasView(blankPicture(scale > 0 ? scale : 1));
    canvas->setUndoManager(&undoManager);
    scrollArea->setWidget(canvas);
    window.setCentralWidget(scrollArea);
    canvas->setFocus();

    window.show();
    return app.exec();
}
