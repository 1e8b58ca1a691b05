/*
 * Builds the editor window around one canvas and keeps the views about it in step. Commands from
 * the top bar, the palette and the canvas's keys arrive through closures that hold the controller
 * weakly; they act on the canvas or the undo manager, or become capture requests. The canvas
 * reports back through callbacks that refresh the palette, readout, pill and undo buttons and
 * schedule an auto-save. Placement starts from the scroll view's geometry, so layoutSubviews sets
 * that before it places what floats over the stage. The canvas must exist before the layout is
 * built, and the views before the canvas callbacks are wired. The window's frame is stored shortly
 * after it moves and is checked against the present screens when restored.
 */
#include "Quillet/App/MainWindowController.h"

#include "Quillet/App/AppDelegate.h"
#include "Quillet/App/AutoRedactController.h"
#include "Quillet/App/CenteringClipView.h"
#include "Quillet/App/CopyGlowView.h"
#include "Quillet/App/CornerReadoutView.h"
#include "Quillet/App/FloatingPillView.h"
#include "Quillet/App/GrabTextPreviewPanel.h"
#include "Quillet/App/HighlighterOptionsView.h"
#include "Quillet/App/LeftToolPaletteView.h"
#include "Quillet/App/SaveOptionsPopover.h"
#include "Quillet/App/ToastPresenter.h"
#include "Quillet/App/ToolOptionsPopover.h"
#include "Quillet/App/TopBarView.h"
#include "Quillet/App/WatermarkView.h"
#include "Quillet/Capture/FileLoader.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Platform/Appearance.h"
#include "Quillet/Platform/PointFont.h"
#include "Quillet/Platform/SessionCapabilities.h"
#include "Quillet/Platform/SystemColors.h"
#include "Quillet/Platform/UndoManager.h"
#include "Quillet/Platform/UserDefaults.h"
#include "Quillet/Recents/SessionStore.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcMain, "main")

namespace {

// A rectangle given with its origin at the lower left of a view of height H, in the view's own
// y-down coordinates.
QRect flipped(double x, double y, double width, double height, int H)
{
    // The top edge is H - y - height: in a view 800 high, a strip 36 high that stands 12 above the
    // foot gets its top at 752. Position and size are rounded separately, so with fractional input
    // the far edge can land a pixel away from its exact place.
    return QRect(int(std::lround(x)), int(std::lround(H - y - height)), int(std::lround(width)),
        int(std::lround(height)));
}

// Eight numbers separated by spaces: the frame, then the available area of its screen.
// usableSavedFrame needs the first four and ignores the rest, so the order of the first four must
// stay as it is.
QString frameText(const QRect &frame, const QRect &screen)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(screen.x())
        .arg(screen.y())
        .arg(screen.width())
        .arg(screen.height());
}

} // namespace

const QString &MainWindowController::frameDefaultsKey()
{
    // Built once on first use and returned by reference. restoreFrame and saveFrame both go
    // through it, and changing the text would orphan the frames already stored.
    static const QString key = QStringLiteral("NSWindow Frame DocumentWindow");
    return key;
}

QString MainWindowController::welcomeText(const QString &captureKey)
{
    return QStringLiteral("Welcome to Quillét.\n\n") + captureKey
        + QStringLiteral(" or the Snap button — capture a region. The ▾ holds the other capture "
                         "modes.\nPaste an image any time with Ctrl+V. Tools are on the left; "
                         "the rest live under ⋯.\nCtrl+, opens Settings.");
}

QString MainWindowController::shortEmptyStateText(const QString &captureKey)
{
    // Replaces the long welcome once the first-launch flag is set; buildLayout makes the choice
    // when it creates the label.
    return QStringLiteral("No screenshot yet — hit Snap (") + captureKey
        + QStringLiteral(") or paste an image (Ctrl+V).");
}

// The order of the steps matters. Stored preferences go to the canvas before its callbacks exist,
// so wireCanvasCallbacks hands the resulting colour, tool and stamp to the palette itself.
// Recovery comes last, when the views and callbacks it may touch are in place.
MainWindowController::MainWindowController(
    CaptureCoordinator *coordinator, std::optional<QString> sessionRootOverride, QObject *parent)
    : QObject(parent)
    , m_sessionStore(std::make_unique<SessionStore>(std::move(sessionRootOverride)))
{
    qCInfo(lcMain) << "MainWindowController.init BEGIN";
    m_coordinator = coordinator;
    m_undoManager = new UndoManager(this);
    // The stand-by surface: white, and at the import scale rather than the screen's, so that what
    // is drawn on it exports at full resolution. Its pixels are made only if it is drawn on,
    // exported or cropped; until then it is painted white.
    m_canvas = new CanvasView(CanvasView::BlankPicture { kStartingCanvasPoints,
        kStartingBackingScale, [] { return FileLoader::blankCanvas(kStartingCanvasPoints); } });
    m_canvas->setUndoManager(m_undoManager);

    createWindow();
    buildLayout();
    applyStoredPreferences();
    layoutSubviews();
    updateEmptyState(false);
    wireCanvasCallbacks();
    attemptRecovery();
    qCInfo(lcMain) << "MainWindowController.init END";
}

MainWindowController::~MainWindowController()
{
    // A move or resize less than 300 ms old is still waiting on the timer and would be lost. It
    // has to be saved while the window exists, since saveFrame reads the geometry from it.
    if (m_frameSaveTimer && m_frameSaveTimer->isActive())
        saveFrame();
    // Ending normally proves the restore did not crash.
    clearRestoringMarker();
    // The views' callbacks reach into this object: the window and its views go first.
    if (m_window)
        m_window->removeEventFilter(this);
    // A QPointer to this object turns null only in the QObject base destructor, so the weak
    // closures still pass their test at this point. The views therefore have to go while the
    // members those closures use are alive.
    m_window.reset();
}

// Runs before buildLayout, which puts its views into the central widget made here. The window is
// given its default size before restoreFrame, which centres a window of that size when no stored
// frame is usable.
void MainWindowController::createWindow()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(QStringLiteral("Quillét"));
    // A tiling Wayland compositor gives the window its tile whatever its minimum, and Qt would draw
    // a window of the minimum size into the smaller tile, cut off at the right and bottom: there
    // the content follows the size it is given.
    if (SessionCapabilities::current().kind != SessionKind::wayland)
        m_window->setMinimumSize(kMinimumSize);
    // Closing only hides the window; showing it again reuses it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    // The main window takes ownership of this widget, so the views parented to it are destroyed
    // along with the window.
    m_window->setCentralWidget(new QWidget);
    m_window->resize(kContentSize);
    restoreFrame();

    m_frameSaveTimer = new QTimer(this);
    m_frameSaveTimer->setSingleShot(true);
    // Each further move or resize restarts the single-shot timer, so a drag ends in one write:
    // events at 0, 100 and 200 ms save once, at about 500 ms.
    m_frameSaveTimer->setInterval(300);
    connect(m_frameSaveTimer, &QTimer::timeout, this, &MainWindowController::saveFrame);
    // Installed after the timer is made, because the filter starts it, and after restoreFrame, so
    // that placing the window is not taken for a move by the user.
    m_window->installEventFilter(this);
}

void MainWindowController::buildLayout()
{
    QWidget *content = m_window ? m_window->centralWidget() : nullptr;
    if (!content)
        return;
    content->setAutoFillBackground(true);

    // Every closure holds the controller weakly: a callback that arrives late, from a queued
    // event, finds it gone and does nothing.
    const QPointer<MainWindowController> self(this);
    // Wraps an action in a closure that takes no arguments and tests the pointer at the time of
    // the call. The actions receive the controller as a parameter and so need not capture it.
    auto weakly = [self](auto action) {
        return [self, action]() {
            if (self)
                action(*self);
        };
    };
    TopBarView::Callbacks bar;
    bar.onSnap = weakly([](MainWindowController &c) { c.requestCapture(CaptureRequest::region); });
    bar.onWindowCapture
        = weakly([](MainWindowController &c) { c.requestCapture(CaptureRequest::window); });
    bar.onFullScreen
        = weakly([](MainWindowController &c) { c.requestCapture(CaptureRequest::fullScreen); });
    bar.onTimedSnap
        = weakly([](MainWindowController &c) { c.requestCapture(CaptureRequest::timedSnap); });
    bar.onScrollingCapture
        = weakly([](MainWindowController &c) { c.requestCapture(CaptureRequest::scrolling); });
    bar.onOpenImage
        = weakly([](MainWindowController &c) { c.requestCapture(CaptureRequest::openImage); });
    bar.onOpenPDF
        = weakly([](MainWindowController &c) { c.requestCapture(CaptureRequest::openPDF); });
    bar.onBlank = weakly([](MainWindowController &c) { c.requestCapture(CaptureRequest::blank); });
    bar.onPaste = weakly([](MainWindowController &c) { c.requestCapture(CaptureRequest::paste); });
    // Also refreshes the bar directly, besides the refresh that the undo manager's stateChanged
    // signal brings once wireCanvasCallbacks has connected it.
    bar.onUndo = weakly([](MainWindowController &c) {
        c.m_undoManager->undo();
        c.refreshUndoState();
    });
    bar.onRedo = weakly([](MainWindowController &c) {
        c.m_undoManager->redo();
        c.refreshUndoState();
    });
    bar.onSave = weakly([](MainWindowController &c) { c.saveToFile(); });
    bar.onShowSaveOptions = [self](QWidget *anchor) {
        if (self)
            self->saveOptionsPopover().show(anchor);
    };
    bar.onCopy = weakly([](MainWindowController &c) { c.copyToClipboard(); });
    bar.onClear = weakly([](MainWindowController &c) { c.clearCanvasQuick(); });
    bar.onSettings = [] {
        if (AppDelegate *delegate = AppDelegate::shared())
            delegate->openSettings();
    };
    bar.onQuit = [] {
        if (AppDelegate *delegate = AppDelegate::shared())
            delegate->terminate();
    };
    m_topBar = new TopBarView(std::move(bar), content);

    m_leftToolPalette = new LeftToolPaletteView(
        QRect(),
        [self](EditorTool tool) {
            if (!self)
                return;
            // Auto-redaction starts a flow of its own instead of becoming the canvas's tool here,
            // so it leaves before setTool and the canvas keeps the tool it had.
            if (tool == EditorTool::autoRedact) {
                self->startAutoRedact();
                return;
            }
            self->m_canvas->setTool(tool);
            // The press was on the palette; without this the canvas would not get the keys that
            // follow, such as the tool letters.
            self->m_canvas->setFocus(Qt::OtherFocusReason);
            self->updateStatus();
            self->refreshPill();
        },
        [self](EditorTool tool, QWidget *anchor) {
            if (self)
                self->showToolOptions(tool, anchor);
        },
        content);
    m_leftToolPalette->trayPopover()->setFocusReturnTarget(m_canvas);

    m_scrollView = new CenteringClipView(content);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setCanvas(m_canvas);
    m_scrollView->toolCanStartOutsideCanvas
        = [self] { return self && self->m_canvas->toolCanStartOutsideCanvas(); };
    m_scrollView->viewport()->setAutoFillBackground(true);
    // Has to follow the creation of the scroll view: applyAppearance stops after the content's
    // colour when there is none, and the stage would be left uncoloured.
    applyAppearance();

    m_pill = new FloatingPillView(content);
    wirePillCallbacks();

    m_toastPresenter = new ToastPresenter(content, this);

    m_hintBadge = new QLabel(content);
    m_hintBadge->setFont(
        PointFont::make(QApplication::font().family(), 11, content, QFont::Medium));
    m_hintBadge->setAlignment(Qt::AlignCenter);
    m_hintBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hintBadge->hide();
    // Set here rather than with the other canvas callbacks, because the badge it drives has just
    // been made.
    m_canvas->onHintChanged = [self](const std::optional<QString> &hint) {
        if (self)
            self->hintChanged(hint);
    };

    m_emptyStateWatermark = new WatermarkView(content);
    m_emptyStateWatermark->setTint(QColor::fromRgbF(0, 0, 0, 0.07));

    // The text is chosen once, at creation. updateEmptyState sets the flag when a capture arrives,
    // so a user who closes the program without one meets the long welcome again.
    m_emptyStateLabel = new QLabel(
        UserPreferences::hasSeenFirstLaunch() ? shortEmptyStateText() : welcomeText(), content);
    m_emptyStateLabel->setFont(PointFont::make(QApplication::font().family(), 13, content));
    {
        QPalette palette = m_emptyStateLabel->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.42, 0.42, 0.42));
        m_emptyStateLabel->setPalette(palette);
    }
    m_emptyStateLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_emptyStateLabel->setWordWrap(true);
    // Decoration only: a press on it belongs to the canvas underneath.
    m_emptyStateLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_copyGlow = new CopyGlowView(content);
    installChromeShortcuts();

    m_cornerReadout = new CornerReadoutView(content);
    m_cornerReadout->onZoomPreset = [self](double factor) {
        if (self)
            self->setMagnification(factor, true);
    };
    m_cornerReadout->onZoomFit = [self] {
        if (self)
            self->zoomToFit();
    };
    m_cornerReadout->hide();

    m_toolOptionsPopover = new ToolOptionsPopover(content);
    m_toolOptionsPopover->setFocusReturnTarget(m_canvas);

    m_zoomAnimation = new QVariantAnimation(this);
    m_zoomAnimation->setDuration(kZoomAnimationMilliseconds);
    m_zoomAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step goes through applyMagnification, so the point in the middle is kept and
    // the readout follows during the zoom, not just at its end.
    connect(m_zoomAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { applyMagnification(value.toDouble()); });

    // From here on a resize of the content lays the views out again through eventFilter. It comes
    // after the views are made, and the explicit layout that follows covers the size the content
    // already has.
    content->installEventFilter(this);
    layoutSubviews();
}

// The popover reports changes into the controller's own fields, so saving can read them whether or
// not it was ever opened. Its closures hold a plain pointer to the controller, which owns the
// popover.
SaveOptionsPopover &MainWindowController::saveOptionsPopover()
{
    // Made when the chevron first opens it, from the values the controller kept until then.
    if (!m_saveOptionsPopover) {
        m_saveOptionsPopover = std::make_unique<SaveOptionsPopover>(
            [this](const QString &name) { m_currentFilename = name; },
            [this](Format format) { m_currentFormat = format; },
            [this](double quality) { m_currentJpgQuality = quality; });
        m_saveOptionsPopover->setInitialFormat(m_currentFormat);
        m_saveOptionsPopover->updateFilename(m_currentFilename);
    }
    return *m_saveOptionsPopover;
}

// Called while the layout is built and again when the window's palette changes. It sets palettes
// on the content and the viewport, not on the window; setting one on the window from here would
// raise the very event that eventFilter answers with this method.
void MainWindowController::applyAppearance()
{
    // The window's own palette follows the desktop's; the content and the stage take explicit
    // colours, so they are decided from the window.
    const Appearance appearance = appearanceOf(m_window.get());
    QWidget *content = m_window->centralWidget();
    QPalette contentPalette = content->palette();
    contentPalette.setColor(
        QPalette::Window, SystemColors::resolved(SystemColor::windowBackground, appearance));
    content->setPalette(contentPalette);
    if (!m_scrollView)
        return;
    // The stage is near black in both appearances; only the shade differs, about 26 of 255 in dark
    // and 33 otherwise.
    const double white = appearance == Appearance::dark ? 0.10 : 0.13;
    QPalette stagePalette = m_scrollView->viewport()->palette();
    stagePalette.setColor(QPalette::Window, QColor::fromRgbF(white, white, white));
    m_scrollView->viewport()->setPalette(stagePalette);
    // A scroll area's viewport is filled from the Base role by default, so the Window colour set
    // above would not show without this.
    m_scrollView->viewport()->setBackgroundRole(QPalette::Window);
}

// No value hides the badge, while a value replaces its text and brings it to the front. The
// badge's width follows the text, so it is placed anew for each hint.
void MainWindowController::hintChanged(const std::optional<QString> &hint)
{
    if (!m_hintBadge)
        return;
    if (!hint) {
        m_hintBadge->hide();
        return;
    }
    // A style sheet gives the widget a style of its own to build: done when it first shows.
    if (m_hintBadge->styleSheet().isEmpty())
        m_hintBadge->setStyleSheet(QStringLiteral(
            "QLabel { color: white; background-color: rgba(0, 0, 0, 191); border-radius: 11px; }"));
    m_hintBadge->setText(QStringLiteral("  ") + *hint + QStringLiteral("  "));
    // Takes the size from the text and style just set. positionHintBadge keeps the width but fixes
    // the height at 22, so the style's radius of 11 makes round ends.
    m_hintBadge->adjustSize();
    // Shown before it is placed, because positionHintBadge leaves a hidden badge alone.
    m_hintBadge->show();
    m_hintBadge->raise();
    positionHintBadge();
}

// Watches two objects: the content, whose resizes lay out the views, and the window itself, for
// its frame and palette. Events are only observed and go on to their receiver through the base
// class's answer.
bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_window && watched == m_window->centralWidget() && event->type() == QEvent::Resize) {
        windowDidResize();
    } else if (watched == m_window.get()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Geometry given to a window that is not showing does not start the timer.
            if (m_window->isVisible())
                m_frameSaveTimer->start();
            break;
        case QEvent::Hide:
            saveFrame();
            break;
        case QEvent::PaletteChange:
            applyAppearance();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowController::windowDidResize()
{
    layoutSubviews();
}

QRect MainWindowController::stageFrame() const
{
    // In the content's y-down coordinates, and an empty rectangle before the scroll view exists.
    return m_scrollView ? m_scrollView->geometry() : QRect();
}

// Works in the y-up coordinates that flipped() takes: the bar at the top, the palette at the left
// below it, the stage in what remains. Runs on each content resize, and may be called again at
// will since it derives everything from the current size.
void MainWindowController::layoutSubviews()
{
    QWidget *content = m_window ? m_window->centralWidget() : nullptr;
    // The top bar is the first view buildLayout makes, so its absence means there is nothing to
    // lay out.
    if (!content || !m_topBar)
        return;
    const int W = content->width();
    const int H = content->height();
    m_topBar->setGeometry(flipped(0, H - kTopBarHeight, W, kTopBarHeight, H));
    m_leftToolPalette->setGeometry(flipped(0, 0, kPaletteWidth, H - kTopBarHeight, H));
    // Must come before the calls at the end, which read the stage from this geometry.
    m_scrollView->setGeometry(flipped(kPaletteWidth, 0, W - kPaletteWidth, H - kTopBarHeight, H));
    const double stageWidth = W - kPaletteWidth;
    const double stageHeight = H - kTopBarHeight;
    // With a stage 700 high the label covers the lower 385, so it starts 315 below the stage's
    // top. The watermark runs from 240 to 380 below that top. The text's top margin becomes 380 +
    // 8 - 315 = 73, which starts it 8 below the watermark.
    const QRect label = flipped(kPaletteWidth, 0, stageWidth, 0.55 * stageHeight, H);
    const QRect watermark = flipped(kPaletteWidth, stageHeight / 2 - 30, stageWidth, 140, H);
    m_emptyStateLabel->setGeometry(label);
    // The two frames overlap by design; the text starts below the watermark, not over it.
    m_emptyStateLabel->setContentsMargins(
        0, std::max(0, watermark.bottom() + 1 + 8 - label.top()), 0, 0);
    m_emptyStateWatermark->setGeometry(watermark);
    m_copyGlow->setGeometry(m_scrollView->geometry());
    positionPill(m_lastPillWidth);
    positionHintBadge();
    positionCornerReadout();
    positionAutoRedactController();
}

void MainWindowController::positionPill(double width)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative widths.
    // Until a first width has been given, the call from layoutSubviews therefore does nothing.
    if (!(width > 0) || !m_pill)
        return;
    const QRect stage = stageFrame();
    const int H = m_window->centralWidget()->height();
    const double midX = stage.x() + stage.width() / 2.0;
    // The distance from the content's foot to the stage's foot, as flipped() counts upwards. It is
    // 0 when the stage reaches the bottom, and in a content 800 high the pill then has its top at
    // 800 - 12 - 36 = 752.
    const double stageMinY = H - (stage.y() + stage.height());
    m_pill->setGeometry(flipped(std::round(midX - width / 2), stageMinY + 12, width, 36, H));
    m_lastPillWidth = width;
}

void MainWindowController::positionHintBadge()
{
    // A hidden badge can keep an old place, because hintChanged shows and places it again with the
    // next hint.
    if (!m_hintBadge || m_hintBadge->isHidden())
        return;
    const QRect stage = stageFrame();
    const int width = m_hintBadge->width();
    const double midX = stage.x() + stage.width() / 2.0;
    QRect badge(int(std::round(midX - width / 2.0)), stage.y() + 10, width, 22);
    // In a narrow window the centred badge would cover the auto-redaction bar's title: it steps
    // down below the bar instead.
    if (m_autoRedactController && m_autoRedactController->isVisible()
        && badge.intersects(m_autoRedactController->geometry()))
        badge.moveTop(m_autoRedactController->geometry().bottom() + 1 + 8);
    m_hintBadge->setGeometry(badge);
}

void MainWindowController::positionCornerReadout()
{
    if (!m_cornerReadout)
        return;
    const QRect stage = stageFrame();
    // The width depends on the text shown, so this runs after each update of the readout as well
    // as after a resize. Rounding up keeps a fraction of a pixel from cutting the text.
    const int width = int(std::ceil(m_cornerReadout->requiredWidth()));
    m_cornerReadout->setGeometry(stage.x() + 10,
        stage.y() + stage.height() - 10 - CornerReadoutView::kHeight, width,
        CornerReadoutView::kHeight);
    m_cornerReadout->raise();
}

void MainWindowController::positionAutoRedactController()
{
    if (!m_autoRedactController)
        return;
    const QRect stage = stageFrame();
    QWidget *bar = m_autoRedactController;
    // The bar keeps its own size and is only moved, with its right and top edges 14 inside the
    // stage.
    bar->move(stage.x() + stage.width() - bar->width() - 14, stage.y() + 14);
    // The badge steps aside according to where the bar is, so it has to be placed again once the
    // bar has moved.
    positionHintBadge();
}

// Stored values become the canvas's starting settings. Where a loader returns no value, the canvas
// keeps the one it was made with.
void MainWindowController::applyStoredPreferences()
{
    const UserDefaults &defaults = UserDefaults::standard();
    const std::optional<QString> format = defaults.string(UserPreferences::Key::defaultImageFormat);
    // An empty optional equals neither string, so a missing or unknown format leaves the current
    // one as it is, and the dereference inside has a value to read.
    if (format == QStringLiteral("png") || format == QStringLiteral("jpg")) {
        m_currentFormat = *format == QStringLiteral("jpg") ? Format::jpg : Format::png;
        if (m_saveOptionsPopover)
            m_saveOptionsPopover->setInitialFormat(m_currentFormat);
    }
    if (const auto color = UserPreferences::loadStrokeColor())
        m_canvas->assignCurrentStrokeColor(*color);
    if (const auto width = UserPreferences::loadLineWidth())
        m_canvas->assignCurrentLineWidth(*width);
    if (const auto size = UserPreferences::loadTextFontSize())
        m_canvas->setCurrentTextFontSize(*size);
    m_canvas->assignCurrentTextHaloEnabled(UserPreferences::loadTextHaloEnabled());
    m_canvas->assignCurrentTextHaloColor(UserPreferences::loadTextHaloColor());
    m_canvas->assignCurrentBrushRadius(UserPreferences::loadBrushRadius());
    m_canvas->assignCurrentHighlighterThickness(HighlighterOptionsView::snap(
        UserPreferences::loadHighlighterThickness(), UserPreferences::highlighterThicknessOptions));
    m_canvas->assignCurrentHighlighterAlpha(HighlighterOptionsView::snap(
        UserPreferences::loadHighlighterAlpha(), UserPreferences::highlighterAlphaOptions));
    m_canvas->assignCurrentArrowHeadScale(HighlighterOptionsView::snap(
        UserPreferences::loadArrowHeadScale(), UserPreferences::arrowHeadScaleOptions));
    m_canvas->assignCurrentArrowDoubleHead(
        defaults.boolean(UserPreferences::Key::arrowDoubleHead).value_or(false));
    m_canvas->assignCurrentRectCornerRadius(HighlighterOptionsView::snap(
        UserPreferences::loadRectCornerRadius(), UserPreferences::rectCornerRadiusOptions));
    m_canvas->assignCurrentSpotlightDim(UserPreferences::loadSpotlightDim());
}

// Connects what the canvas reports to the rest of the window. The views must exist by now, since
// the palette is both wired and filled here, and the window must too, for the key equivalents.
void MainWindowController::wireCanvasCallbacks()
{
    const QPointer<MainWindowController> self(this);
    m_canvas->onMutation = [self] {
        if (!self)
            return;
        // A mutation is what schedules the auto-save; changes of tool, selection, colour or stamp
        // alone do not.
        self->scheduleAutoSave();
        self->updateStatus();
        self->refreshUndoState();
    };
    // Undo and redo from anywhere (the keys, the bar) reach the bar's buttons.
    connect(
        m_undoManager, &UndoManager::stateChanged, this, &MainWindowController::refreshUndoState);
    m_canvas->onCanvasResized = [self] {
        if (self)
            self->updateStatus();
    };
    m_canvas->onToolChanged = [self](EditorTool tool) {
        if (!self)
            return;
        self->m_leftToolPalette->setActive(tool);
        self->updateStatus();
        self->refreshPill();
    };
    m_canvas->onSelectionChanged = [self](const std::shared_ptr<AnnotationLayer> &) {
        if (self)
            self->refreshPill();
    };
    m_canvas->onStrokeColorChanged = [self](const RgbaF &color) {
        if (self)
            self->m_leftToolPalette->setIndicatorColor(color);
    };
    m_leftToolPalette->onColorIndicatorTap = [self](QWidget *anchor) {
        if (self)
            self->showColorOptions(anchor);
    };
    // The canvas got its stored settings before these callbacks were set, so nothing has reported
    // them to the palette. These calls bring it up to date once; the callbacks do so afterwards.
    m_leftToolPalette->setIndicatorColor(m_canvas->currentStrokeColor());
    m_leftToolPalette->setActive(m_canvas->tool());
    m_leftToolPalette->setStampGlyph(m_canvas->currentStampGlyph());
    m_canvas->onStampGlyphChanged = [self](StampGlyph glyph) {
        if (!self)
            return;
        self->m_leftToolPalette->setStampGlyph(glyph);
        self->updateStatus();
    };
    m_canvas->onZoomIn = [self] {
        if (self)
            self->setMagnification(zoomedIn(self->magnification()), true);
    };
    m_canvas->onZoomOut = [self] {
        if (self)
            self->setMagnification(zoomedOut(self->magnification()), true);
    };
    m_canvas->onZoomReset = [self] {
        if (self)
            self->setMagnification(1.0, true);
    };
    m_canvas->onPasteImage = [self] {
        if (self)
            self->requestCapture(CaptureRequest::paste);
    };
    m_canvas->onCopy = [self] {
        if (self)
            self->copyToClipboard();
    };
    m_canvas->onSave = [self] {
        if (self)
            self->saveToFile();
    };
    m_canvas->onGrabTextRegion = [self](const QRectF &rect, bool straightToClipboard) {
        if (self)
            self->grabTextRegion(rect, straightToClipboard);
    };
    m_canvas->onGrabTextAll = [self] {
        if (self)
            self->grabTextAll();
    };
    m_canvas->onInvokeAutoRedact = [self] {
        if (self)
            self->startAutoRedact();
    };
    m_canvas->onCommitAutoRedact = [self] {
        if (self)
            self->commitAutoRedactFlow();
    };
    m_canvas->onRedactProposalsChanged = [self](const std::vector<RedactProposal> &proposals) {
        if (self)
            self->autoRedactProposalsChanged(proposals);
    };
    m_canvas->installKeyEquivalents(m_window.get());
    refreshUndoState();
}

// --- Zoom and fitting ---

double MainWindowController::zoomedIn(double magnification)
{
    // Stepping in multiplies and stepping out divides by the same factor, so one of each returns
    // to the start unless a limit cut a step short.
    return std::min(kMaximumMagnification, magnification * kZoomStep);
}

double MainWindowController::zoomedOut(double magnification)
{
    return std::max(kMinimumMagnification, magnification / kZoomStep);
}

double MainWindowController::magnification() const
{
    return m_canvas->zoom();
}

// The entry for zoom requests: it bounds the value, then either jumps to it or animates towards
// it. A request made during an animation replaces it.
void MainWindowController::setMagnification(double magnification, bool animated)
{
    // Tested before the clamp because std::clamp hands NaN back unchanged, and infinity would turn
    // into a limit as though it had been asked for.
    if (!std::isfinite(magnification))
        return;
    magnification = std::clamp(magnification, kMinimumMagnification, kMaximumMagnification);
    // A running animation would otherwise overwrite the new value at its next step.
    m_zoomAnimation->stop();
    if (!animated || !m_window || !m_window->isVisible()) {
        applyMagnification(magnification);
        return;
    }
    // Starts from the zoom reached so far, so interrupting an animation causes no jump.
    m_zoomAnimation->setStartValue(this->magnification());
    m_zoomAnimation->setEndValue(magnification);
    m_zoomAnimation->start();
}

void MainWindowController::applyMagnification(double magnification)
{
    magnification = std::clamp(magnification, kMinimumMagnification, kMaximumMagnification);
    // Nothing would move, so the scroll positions and the readout are left untouched as well.
    if (magnification == m_canvas->zoom())
        return;
    // The point in the middle of what shows stays in the middle, as a magnifying scroll view
    // keeps it.
    QScrollBar *horizontal = m_scrollView->horizontalScrollBar();
    QScrollBar *vertical = m_scrollView->verticalScrollBar();
    const QSize viewport = m_scrollView->viewport()->size();
    const QSize before = m_canvas->size();
    // The middle of the viewport as a fraction of the canvas. With a canvas 1000 wide, a viewport
    // of 400 and a scroll position of 300 it is (300 + 200) / 1000 = 0.5; if the zoom doubles the
    // width to 2000, the new position is 0.5 * 2000 - 200 = 800.
    const double fx = before.width() > 0
        ? (horizontal->value() + viewport.width() / 2.0) / before.width()
        : 0.5;
    const double fy = before.height() > 0
        ? (vertical->value() + viewport.height() / 2.0) / before.height()
        : 0.5;
    // The sizes are read on either side of this call, so the fractions must be taken before it and
    // turned back into positions after it.
    m_canvas->setZoom(magnification);
    const QSize after = m_canvas->size();
    // A scroll bar holds its value within its range, so a canvas smaller than the viewport, which
    // gives a negative position here, ends at the bar's minimum.
    horizontal->setValue(int(std::lround(fx * after.width() - viewport.width() / 2.0)));
    vertical->setValue(int(std::lround(fy * after.height() - viewport.height() / 2.0)));
    magnificationChanged();
}

void MainWindowController::magnificationChanged()
{
    m_cornerReadout->update({ .zoom = magnification() });
    positionCornerReadout();
}

void MainWindowController::zoomToFit()
{
    // Empty without a picture.
    const QSizeF picture = m_canvas->imageRect().size();
    if (!(picture.width() > 0) || !(picture.height() > 0))
        return;
    // The margin is shown too: fitting the picture alone leaves a note with a margin overflowing.
    const QSizeF size = m_canvas->canvasRect().size();
    // The size of the whole scroll view, not of its viewport, so scroll bars that happen to show
    // do not change the result.
    const QSize bounds = m_scrollView->size();
    // Leaves 56 free in each direction. A canvas of 1200 by 600 in a view of 1000 by 700 gives 944
    // / 1200 = 0.787 and 644 / 600 = 1.073, and the smaller wins. Unlike windowFit this has no cap
    // at 1, so a small picture is enlarged.
    const double fit
        = std::min((bounds.width() - 56) / size.width(), (bounds.height() - 56) / size.height());
    setMagnification(std::max(kMinimumMagnification, std::min(fit, kMaximumMagnification)), true);
}

MainWindowController::WindowFit MainWindowController::windowFit(
    QSizeF imageSize, const QRect &visibleFrame)
{
    // Finds a window for the picture, centred in the available area, and the zoom that shows it
    // there. On an area of 1920 by 1080, a picture of 4000 by 1000 gets a window of 1728 by 972,
    // if the minimum size is smaller than that. The zoom is the lesser of 1616 / 4000 = 0.404 and
    // 868 / 1000 = 0.868.
    const double w = imageSize.width();
    const double h = imageSize.height();
    double windowWidth = std::min(0.9 * visibleFrame.width(), w + 112);
    double windowHeight = std::min(0.9 * visibleFrame.height(), h + 104);
    // The minimum is applied after the limit of nine tenths and so wins on a small screen, where
    // the window may then be larger than the available area.
    windowWidth = std::max(windowWidth, double(kMinimumSize.width()));
    windowHeight = std::max(windowHeight, double(kMinimumSize.height()));
    const double midX = visibleFrame.x() + visibleFrame.width() / 2.0;
    const double midY = visibleFrame.y() + visibleFrame.height() / 2.0;
    WindowFit fit;
    fit.frame
        = QRect(int(std::lround(midX - windowWidth / 2)), int(std::lround(midY - windowHeight / 2)),
            int(std::lround(windowWidth)), int(std::lround(windowHeight)));
    // The margins taken off are the same 112 and 104 that were added above, so a picture whose
    // window was neither capped nor raised to the minimum comes out at exactly 1. A side of 1 or
    // less divides by 1, which keeps an empty picture from dividing by zero.
    const double fitW = (windowWidth - 56 - 56) / (w > 1 ? w : 1);
    const double fitH = (windowHeight - 48 - 56) / (h > 1 ? h : 1);
    // The 1.0 keeps a small picture at its own size in a window held open by the minimum.
    fit.magnification = std::max(kMinimumMagnification, std::min({ fitW, fitH, 1.0 }));
    return fit;
}

void MainWindowController::autoFitWindow(QSizeF imageSize)
{
    QScreen *screen = m_window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const WindowFit fit = windowFit(imageSize, screen->availableGeometry());
    m_window->setGeometry(fit.frame);
    // The layout follows the new size before the fit is computed against it.
    layoutSubviews();
    // Applied at once, so the picture does not appear at the old zoom and then glide to the new
    // one.
    setMagnification(fit.magnification, false);
}

// --- Empty state, status, undo ---

void MainWindowController::updateEmptyState(bool hasCapture)
{
    // The label and the watermark show and hide together. Only a call with a capture marks the
    // first launch as seen; the constructor's call with false does not.
    m_emptyStateLabel->setVisible(!hasCapture);
    m_emptyStateWatermark->setVisible(!hasCapture);
    if (hasCapture)
        UserPreferences::markFirstLaunchSeen();
    refreshPill();
}

void MainWindowController::updateStatus()
{
    // The stand-by surface does not count as content, so no size is shown for it.
    if (!m_hasRealContent || !m_canvas->screenshot()) {
        m_cornerReadout->hide();
        return;
    }
    const std::optional<ScreenshotImage> &screenshot = m_canvas->screenshot();
    m_cornerReadout->show();
    // The picture's own size is passed only when padding makes the canvas differ from it; without
    // padding the canvas size alone says it all.
    const std::optional<QSizeF> imageSize = m_canvas->canvasPadding().isZero()
        ? std::nullopt
        : std::optional<QSizeF>(screenshot->pointSize());
    m_cornerReadout->update({ .canvasSize = m_canvas->canvasRect().size(),
        .imageSize = imageSize,
        .zoom = magnification() });
    positionCornerReadout();
}

void MainWindowController::refreshUndoState()
{
    if (!m_topBar)
        return;
    m_topBar->updateUndoRedo(m_undoManager->canUndo(), m_undoManager->canRedo());
}

// --- The window's frame ---

std::optional<QRect> MainWindowController::usableSavedFrame(const QString &saved)
{
    // Reads the text that frameText writes: "100 80 900 700 0 0 1920 1040" gives a frame at 100,
    // 80 of 900 by 700. Fewer than four parts, a part that is not a whole number, or an empty size
    // drops the whole frame.
    const QStringList parts = saved.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    QRect frame(values[0], values[1], values[2], values[3]);
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    // The screen that holds most of the frame; a frame on no screen that still exists is dropped.
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect overlap = screen->availableGeometry().intersected(frame);
        const qint64 area = qint64(overlap.width()) * overlap.height();
        // An area of 0 does not beat the starting value, so screens that miss the frame are passed
        // over. On a tie the screen listed first stays.
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best)
        return std::nullopt;
    const QRect available = best->availableGeometry();
    // std::clamp needs its upper bound to be no less than its lower one. On a screen smaller than
    // the minimum size the inner max sees to that, and the frame takes the minimum.
    frame.setWidth(std::clamp(
        frame.width(), kMinimumSize.width(), std::max(kMinimumSize.width(), available.width())));
    frame.setHeight(std::clamp(frame.height(), kMinimumSize.height(),
        std::max(kMinimumSize.height(), available.height())));
    // Wholly on that screen where it fits, its top-left corner first.
    frame.moveLeft(std::max(available.left(),
        std::min(frame.left(), available.left() + available.width() - frame.width())));
    // The inner min pulls the frame back from the far edge, and the outer max then protects the
    // near one. Across, on a screen from 0 to 1920, a frame 900 wide at 1500 moves to 1020; one
    // wider than the screen starts at its left edge and overflows at the right.
    frame.moveTop(std::max(available.top(),
        std::min(frame.top(), available.top() + available.height() - frame.height())));
    return frame;
}

void MainWindowController::restoreFrame()
{
    const std::optional<QString> saved = UserDefaults::standard().string(frameDefaultsKey());
    if (const std::optional<QRect> frame = saved ? usableSavedFrame(*saved) : std::nullopt) {
        // geometry() and setGeometry() both leave out the title bar and borders, so saving and
        // restoring over and over does not shift the window by their size.
        m_window->setGeometry(*frame);
        return;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Without a usable stored frame the window keeps the size createWindow gave it and goes to the
    // middle of the primary screen.
    QRect frame(QPoint(), m_window->size());
    frame.moveCenter(screen->availableGeometry().center());
    m_window->setGeometry(frame);
}

void MainWindowController::saveFrame()
{
    // A change still waiting is saved even when the window has just been hidden.
    const bool pending = m_frameSaveTimer->isActive();
    m_frameSaveTimer->stop();
    // A minimised or full-screen window is not stored, so the last ordinary frame stays in the
    // defaults for the next start.
    if (!m_window || (!m_window->isVisible() && !pending)
        || (m_window->windowState() & (Qt::WindowMinimized | Qt::WindowFullScreen)))
        return;
    QScreen *screen = m_window->screen();
    const QString text
        = frameText(m_window->geometry(), screen ? screen->availableGeometry() : QRect());
    UserDefaults &defaults = UserDefaults::standard();
    // An unchanged frame is not written again, for instance when the window is hidden just after
    // the timer has saved it.
    if (defaults.string(frameDefaultsKey()) != text)
        defaults.setString(frameDefaultsKey(), text);
}
