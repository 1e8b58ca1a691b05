#include "Quillet/App/AppDelegateLaunch.h"
#include "Quillet/App/CenteringClipView.h"
#include "Quillet/App/CornerReadoutView.h"
#include "Quillet/App/HelpGuides.h"
#include "Quillet/App/LeftToolPaletteView.h"
#include "Quillet/App/ToolOptionsPopover.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/OCR/VisionOCR.h"
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Platform/UndoManager.h"

#include <QApplication>
#include <QColorSpace>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QScreen>

#include <algorithm>
#include <cmath>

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

constexpr double kMinimumZoom = 0.05;
constexpr double kMaximumZoom = 8;

// Until the editor window controller exists, this assembles the canvas with its in-window views:
// the tool palette on the left, the centring scroll area, the size and zoom readout in its
// lower-left corner and the zoom keys.
class EditorWindow : public QMainWindow
{
public:
    EditorWindow(double scale)
    {
        setWindowTitle(QStringLiteral("Quillét"));
        resize(1100, 720);
        auto *central = new QWidget(this);
        m_scroll = new CenteringClipView(central);
        m_canvas = new CanvasView(blankPicture(scale));
        m_canvas->setUndoManager(&m_undoManager);
        m_scroll->setCanvas(m_canvas);
        m_scroll->toolCanStartOutsideCanvas
            = [this] { return m_canvas->toolCanStartOutsideCanvas(); };

        m_palette = new LeftToolPaletteView(
            QRect(0, 0, LeftToolPaletteView::kWidth, height()),
            [this](EditorTool tool) {
                m_canvas->setTool(tool);
                m_canvas->setFocus();
            },
            {}, central);
        m_palette->setFixedWidth(LeftToolPaletteView::kWidth);
        m_palette->setActive(m_canvas->tool());
        m_palette->setIndicatorColor(m_canvas->currentStrokeColor());
        m_palette->setStampGlyph(m_canvas->currentStampGlyph());
        m_palette->trayPopover()->setFocusReturnTarget(m_canvas);
        m_canvas->onToolChanged = [this](EditorTool tool) { m_palette->setActive(tool); };
        m_canvas->onStrokeColorChanged
            = [this](const RgbaF &color) { m_palette->setIndicatorColor(color); };
        m_canvas->onStampGlyphChanged
            = [this](StampGlyph glyph) { m_palette->setStampGlyph(glyph); };

        auto *row = new QHBoxLayout(central);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(m_palette);
        row->addWidget(m_scroll, 1);
        setCentralWidget(central);
        m_scroll->installEventFilter(this);

        m_readout = new CornerReadoutView(m_scroll);
        m_readout->onZoomPreset = [this](double zoom) { setZoom(zoom); };
        m_readout->onZoomFit = [this] { zoomToFit(); };
        m_canvas->onZoomIn = [this] { setZoom(m_canvas->zoom() * 1.25); };
        m_canvas->onZoomOut = [this] { setZoom(m_canvas->zoom() / 1.25); };
        m_canvas->onZoomReset = [this] { setZoom(1); };
        m_canvas->onCanvasResized = [this] { updateReadout(); };
        m_canvas->onMutation = [this] { updateReadout(); };
        m_canvas->installKeyEquivalents(this);
        updateReadout();
        m_canvas->setFocus();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The readout keeps to the scroll area's corner, which the row layout sizes.
        if (watched == m_scroll && event->type() == QEvent::Resize)
            placeReadout();
        return QMainWindow::eventFilter(watched, event);
    }

private:
    void setZoom(double zoom)
    {
        m_canvas->setZoom(std::clamp(zoom, kMinimumZoom, kMaximumZoom));
        updateReadout();
    }

    void zoomToFit()
    {
        const QSizeF size = m_canvas->canvasRect().size();
        if (!(size.width() > 0) || !(size.height() > 0))
            return;
        const QSize visible = m_scroll->viewport()->size();
        setZoom(std::min(
            (visible.width() - 56) / size.width(), (visible.height() - 56) / size.height()));
    }

    void updateReadout()
    {
        const CanvasPadding padding = m_canvas->canvasPadding();
        const std::optional<QSizeF> imageSize = padding.isZero()
            ? std::nullopt
            : std::optional<QSizeF>(
                m_canvas->screenshot() ? m_canvas->screenshot()->pointSize() : QSizeF());
        m_readout->update({ .canvasSize = m_canvas->canvasRect().size(),
            .imageSize = imageSize,
            .zoom = m_canvas->zoom() });
        placeReadout();
    }

    void placeReadout()
    {
        m_readout->adjustSize();
        m_readout->move(10, m_scroll->height() - m_readout->height() - 10);
        m_readout->raise();
        m_readout->show();
    }

    UndoManager m_undoManager;
    CenteringClipView *m_scroll = nullptr;
    CanvasView *m_canvas = nullptr;
    CornerReadoutView *m_readout = nullptr;
    LeftToolPaletteView *m_palette = nullptr;
};

// The delegate's view of the stand-in window until the window controller takes its place.
class StandInWindow final : public WindowControllerPort
{
public:
    explicit StandInWindow(double scale)
        : m_window(scale)
    {
        HelpGuides::addHelpActions(&m_window);
    }

    QWidget *window() const override { return const_cast<EditorWindow *>(&m_window); }
    void showWindow() override
    {
        m_window.show();
        m_window.raise();
        m_window.activateWindow();
    }
    void prepareForTermination() override { }
    void discardCurrentNote() override { }
    void loadFromRecent(const QUuid &) override { }
    std::optional<QImage> recentThumbnail(const QUuid &) override { return std::nullopt; }
    void deleteRecent(const QUuid &) override { }
    QList<RecentEntry> recentCaptures() override { return {}; }
    SessionStore *sessionStore() const override { return nullptr; }

private:
    EditorWindow m_window;
};

// Until the capture coordinator exists: the capture shortcut for the settings form, and no
// captures.
class StandInCoordinator final : public CoordinatorPort
{
public:
    void captureRegion() override { }
    void captureFullScreen() override { }
    void openImageFromDisk() override { }
    void openPDFFromDisk() override { }
    void openBlankCanvas() override { }
    void pasteFromClipboard() override { }
    GlobalShortcut *captureShortcut() override { return &m_shortcut; }

private:
    GlobalShortcut m_shortcut { ShortcutName::captureRegion() };
};

} // namespace

int main(int argc, char *argv[])
{
    VisionOCR::limitOpenMPThreads(argv); // OMP_THREAD_LIMIT=1 unless set; before the plugin loads
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));

    const QScreen *screen = QGuiApplication::primaryScreen();
    const double scale = screen && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1;
    return AppDelegateLaunch::run(app, std::make_unique<StandInCoordinator>(),
        [scale](CoordinatorPort *) { return std::make_unique<StandInWindow>(scale); });
}
