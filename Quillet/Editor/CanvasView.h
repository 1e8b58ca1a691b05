#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Editor/EditorTool.h"
#include "Quillet/Editor/LayerHandle.h"
#include "Quillet/Editor/RedactProposal.h"
#include "Quillet/Editor/ScreenshotImage.h"
#include "Quillet/Editor/StampGlyph.h"
#include "Quillet/Export/CanvasPadding.h"
#include "Quillet/Platform/RgbaF.h"

#include <QByteArray>
#include <QCursor>
#include <QJsonObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QContextMenuEvent;
class QKeyEvent;
class QMenu;
class QPainter;
class TextLayer;
class TransformableLayer;
class UndoManager;
struct CanvasViewTesting;

// The editing surface: the picture with its margin, the layers in drawing order, the active tool,
// the selection and the current style values. It reports what the window must react to through
// its optional callbacks, always on the main thread.
//
// Canvas space is y up with the picture's lower-left corner at (0, 0) and the margin at negative
// coordinates. The widget is sized to the shown canvas times the zoom (a scroll area holds it);
// one base transform in paintEvent maps canvas points to device pixels.
//
// One class, its code split by concern: CanvasView.cpp (state and geometry), CanvasViewEdits.cpp
// (structural edits and undo), CanvasViewDrawing.cpp (drawing, cursors and hints),
// CanvasViewMouse.cpp (press, drag and release), CanvasViewSelection.cpp (selection, marquee and
// snapping), CanvasViewKeyboard.cpp (keys, text editing and the context menu), CanvasViewCrop.cpp
// (crop and grab-text rectangles) and CanvasViewAutoRedact.cpp (the auto-redaction preview).
class CanvasView final : public QWidget
{
    Q_OBJECT

public:
    // Tools that remember a colour ("toolColor.<raw value>") or a stroke width
    // ("toolWidth.<raw value>") of their own; the other tools share the current values.
    static const QSet<EditorTool> &colorMemoryTools();
    static const QSet<EditorTool> &widthMemoryTools();

    // Kind of crop drag in progress; never stored or sent anywhere.
    struct CropDragNone
    {
        friend bool operator==(const CropDragNone &, const CropDragNone &) = default;
    };
    // The true fields name the edges that move.
    struct CropDragResize
    {
        bool left = false;
        bool right = false;
        bool top = false;
        bool bottom = false;
        friend bool operator==(const CropDragResize &, const CropDragResize &) = default;
    };
    struct CropDragDrawing
    {
        friend bool operator==(const CropDragDrawing &, const CropDragDrawing &) = default;
    };
    struct CropDragMoving
    {
        friend bool operator==(const CropDragMoving &, const CropDragMoving &) = default;
    };
    using CropDrag = std::variant<CropDragNone, CropDragResize, CropDragDrawing, CropDragMoving>;

    // A recognised text line of the auto-redaction preview.
    struct RedactToken
    {
        QRectF rect;
        QString text;
    };

    // A white picture whose pixels are made only when something needs them: the window's stand-by
    // surface, megabytes that most launches never draw on. Until then it is painted as white.
    struct BlankPicture
    {
        QSizeF points;
        double backingScale = 2;
        // The white picture itself, of that size and scale.
        std::function<ScreenshotImage()> pixels;
    };

    explicit CanvasView(const ScreenshotImage &screenshot, QWidget *parent = nullptr);
    explicit CanvasView(BlankPicture blank, QWidget *parent = nullptr);
    ~CanvasView() override;

    // The window's history, owned by the window; without one edits still happen, unrecorded.
    UndoManager *undoManager() const;
    void setUndoManager(UndoManager *undoManager);

    // --- State (read by the window controller) ---

    // A blank picture's pixels are made here, on first reading.
    const std::optional<ScreenshotImage> &screenshot() const;
    // Only asks for a redraw; the window then installs layers and margin.
    void setScreenshot(std::optional<ScreenshotImage> screenshot);
    const CanvasPadding &canvasPadding() const { return m_canvasPadding; }
    const CanvasPadding &liveGrowth() const { return m_liveGrowth; }
    const LayerList &layers() const { return m_layers; }

    EditorTool tool() const { return m_tool; }
    // Runs the tool change (crop and grab rectangles, preview, "lastTool", cursor, per-tool
    // style); never fires onToolChanged.
    void setTool(EditorTool tool);

    const std::shared_ptr<AnnotationLayer> &selection() const { return m_selection; }
    const LayerList &coSelection() const { return m_coSelection; }
    // The primary selection followed by the co-selected layers; empty without a primary one.
    LayerList allSelected() const;
    // Whether a layer with the same id is in allSelected().
    bool isSelected(const AnnotationLayer &layer) const;

    const std::optional<QRectF> &marqueeRect() const { return m_marqueeRect; }
    const std::optional<double> &snapGuideX() const { return m_snapGuideX; }
    const std::optional<double> &snapGuideY() const { return m_snapGuideY; }
    const std::optional<QRectF> &cropRect() const { return m_cropRect; }
    const std::optional<QRectF> &grabRect() const { return m_grabRect; }
    const std::shared_ptr<TextLayer> &editingTextLayer() const { return m_editingTextLayer; }
    const std::shared_ptr<AnnotationLayer> &inProgressLayer() const { return m_inProgressLayer; }
    const std::shared_ptr<AnnotationLayer> &dragLayer() const { return m_dragLayer; }
    int64_t nextStampNumber() const { return m_nextStampNumber; }
    const std::vector<RedactProposal> &redactProposals() const { return m_redactProposals; }
    bool autoRedactActive() const { return m_autoRedactActive; }
    // Leaves the auto-redaction preview without adding anything.
    void cancelAutoRedact();

    // --- Current style ---
    // The assign* writes are the plain property writes; the set* operations of the same names
    // below also save the value and restyle the selection.

    const RgbaF &currentStrokeColor() const { return m_currentStrokeColor; }
    // Fires onStrokeColorChanged.
    void assignCurrentStrokeColor(const RgbaF &color);
    double currentLineWidth() const { return m_currentLineWidth; }
    void assignCurrentLineWidth(double width) { m_currentLineWidth = width; }
    double currentTextFontSize() const { return m_currentTextFontSize; }
    void setCurrentTextFontSize(double size) { m_currentTextFontSize = size; }
    bool currentTextHaloEnabled() const { return m_currentTextHaloEnabled; }
    void assignCurrentTextHaloEnabled(bool enabled) { m_currentTextHaloEnabled = enabled; }
    const RgbaF &currentTextHaloColor() const { return m_currentTextHaloColor; }
    void assignCurrentTextHaloColor(const RgbaF &color) { m_currentTextHaloColor = color; }
    double currentHighlighterThickness() const { return m_currentHighlighterThickness; }
    void assignCurrentHighlighterThickness(double value) { m_currentHighlighterThickness = value; }
    double currentHighlighterAlpha() const { return m_currentHighlighterAlpha; }
    void assignCurrentHighlighterAlpha(double value) { m_currentHighlighterAlpha = value; }
    double currentBrushRadius() const { return m_currentBrushRadius; }
    void assignCurrentBrushRadius(double value) { m_currentBrushRadius = value; }
    double currentArrowHeadScale() const { return m_currentArrowHeadScale; }
    void assignCurrentArrowHeadScale(double value) { m_currentArrowHeadScale = value; }
    bool currentArrowDoubleHead() const { return m_currentArrowDoubleHead; }
    void assignCurrentArrowDoubleHead(bool value) { m_currentArrowDoubleHead = value; }
    double currentRectCornerRadius() const { return m_currentRectCornerRadius; }
    void assignCurrentRectCornerRadius(double value) { m_currentRectCornerRadius = value; }
    double currentSpotlightDim() const { return m_currentSpotlightDim; }
    void assignCurrentSpotlightDim(double value) { m_currentSpotlightDim = value; }
    StampGlyph currentStampGlyph() const { return m_currentStampGlyph; }
    // Fires onStampGlyphChanged.
    void assignCurrentStampGlyph(StampGlyph glyph);

    // Style setters of the chrome: store, save, restyle the primary selection of the right kind.
    void setCurrentStrokeColor(const RgbaF &color);
    void setCurrentLineWidth(double width);
    void setCurrentTextBackgroundColor(const RgbaF &color);
    void setCurrentTextHaloEnabled(bool enabled);
    void setCurrentHighlighterThickness(double thickness);
    void setCurrentHighlighterAlpha(double alpha);
    void setCurrentArrowHeadScale(double scale);
    void setCurrentArrowDoubleHead(bool doubleHead);
    void setCurrentRectCornerRadius(double radius);
    void setCurrentSpotlightDim(double dim);
    void setCurrentBrushRadius(double radius);
    void setCurrentStampGlyph(StampGlyph glyph);

    // Loads the tool's remembered colour and width.
    void recallToolStyle(EditorTool tool);
    // The tool whose per-tool memory a colour (true) or width (false) change belongs to.
    std::optional<EditorTool> styleOwner(bool colorChange) const;
    static std::optional<EditorTool> toolForLayer(const AnnotationLayer &layer);
    // Writes into the layer's colour or width field when the colour tools own one.
    static bool applyColor(const RgbaF &color, AnnotationLayer &to);
    static bool applyLineWidth(double width, AnnotationLayer &to);

    // --- Geometry, in canvas points ---

    // (0, 0, pointSize) of the picture; the zero rectangle without one.
    QRectF imageRect() const;
    // The picture with the committed margin.
    QRectF canvasRect() const;
    // Committed margin plus live growth, per side, never below zero.
    CanvasPadding effectivePadding() const;
    // The picture with effectivePadding(): the area the widget shows.
    QRectF effectiveCanvasRect() const;
    // Sizes the widget to effectiveCanvasRect() times the zoom.
    void applyCanvasGeometry();
    // Installs a clamped committed margin, drops live growth; no undo, no callback, no log.
    void setCanvasPadding(const CanvasPadding &padding);
    bool toolCanStartOutsideCanvas() const;
    // "canvasAutoGrowDisabled", read afresh on every use.
    static bool autoGrowDisabled();

    // Canvas points per widget unit is 1 / zoom; 1 is 100 %.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // Widget coordinates (y down) to canvas points and back, under the current zoom.
    QPointF canvasPoint(QPointF widgetPoint) const;
    QPointF widgetPoint(QPointF canvasPoint) const;

    // --- Margin growth ---

    void growLiveIfNeeded(QPointF point, bool starting);
    void endLiveGrowth();
    // The committed margin follows the layers.
    void expandIfNeeded();
    // Installs an already clamped margin with log, onCanvasResized and an undo step.
    void commitPadding(const CanvasPadding &padding);

    // Ends text editing without committing anything.
    void exitTextEditing();
    // The hover cursor at the pointer, when the window is active and the pointer is over us.
    void refreshCursor();

    // --- Structural edits (undoable except replaceLayers) ---

    void addLayer(const std::shared_ptr<AnnotationLayer> &layer);
    void removeLayer(const std::shared_ptr<AnnotationLayer> &layer);
    void removeSelected();
    // Installs the whole document without undo; the history of the previous one is discarded.
    void replaceLayers(const LayerList &newLayers);
    void applyRotation(double rotation, const std::shared_ptr<TransformableLayer> &to);
    void flipHorizontal(const std::shared_ptr<TransformableLayer> &layer);
    void flipVertical(const std::shared_ptr<TransformableLayer> &layer);
    void nudgeSelection(const std::shared_ptr<AnnotationLayer> &layer, QPointF by);
    // The arrow keys: every selected layer by the same vector, one undo step for two or more.
    void nudgeAllSelected(QPointF by);
    void applyCrop(const QRectF &rect);
    // The undo of a crop: reinstates picture, layers and margin, registering nothing.
    void replaceScreenshotForUndo(
        const ScreenshotImage &screenshot, const LayerList &layers, const CanvasPadding &padding);

    // Context-menu actions; the transform ones act only on a transformable layer.
    void deleteMenuAction();
    void flipHorizontalMenuAction(const std::shared_ptr<AnnotationLayer> &represented);
    void flipVerticalMenuAction(const std::shared_ptr<AnnotationLayer> &represented);
    void resetRotationMenuAction(const std::shared_ptr<AnnotationLayer> &represented);

    // --- Drawing, cursors and hints ---

    // The hint for the current mode, or none.
    std::optional<QString> currentModeHint() const;
    QCursor cursorForCurrentTool() const;
    QCursor hoverCursor(QPointF point) const;
    // Crosshair with the tool's badge, built once per tool and device pixel ratio.
    static QCursor badgedCursor(EditorTool tool, double devicePixelRatio);
    static QCursor rotateCursor(double devicePixelRatio);
    // The cursor images themselves (their devicePixelRatio set), for the cursors above.
    static QImage badgedCursorImage(EditorTool tool, double devicePixelRatio);
    static QImage rotateCursorImage(double devicePixelRatio);

    // --- Auto-redaction preview (CanvasViewAutoRedact.cpp) ---

    // Starts the preview: clears the selection, leaves text editing without committing, shows the
    // proposals and keeps the recognised lines that a click can turn into further proposals.
    void beginAutoRedact(std::vector<RedactProposal> proposals, std::vector<RedactToken> tokens);
    // Ends the preview and adds one black-out box per proposal, on top of every layer, as one undo
    // step; the number of boxes added (none adds no step).
    int64_t commitAutoRedact();
    // The preview is on, or proposals are shown.
    bool isAutoRedacting() const { return !m_redactProposals.empty() || m_autoRedactActive; }
    // The 15-point close button of a proposal, centred on its rectangle's upper-right corner.
    static QRectF redactDismissRect(const RedactProposal &proposal);

    // --- Callbacks ---

    std::function<void(const std::shared_ptr<AnnotationLayer> &)> onSelectionChanged;
    std::function<void(const RgbaF &)> onStrokeColorChanged;
    std::function<void()> onMutation;
    std::function<void()> onCanvasResized;
    std::function<void(EditorTool)> onToolChanged;
    std::function<void(StampGlyph)> onStampGlyphChanged;
    std::function<void()> onZoomIn;
    std::function<void()> onZoomOut;
    std::function<void()> onZoomReset;
    std::function<void()> onPasteImage;
    std::function<void()> onCopy;
    std::function<void()> onSave;
    // The rectangle in canvas points and whether Alt was held.
    std::function<void(const QRectF &, bool)> onGrabTextRegion;
    std::function<void()> onGrabTextAll;
    std::function<void()> onInvokeAutoRedact;
    std::function<void()> onCommitAutoRedact;
    std::function<void(const std::vector<RedactProposal> &)> onRedactProposalsChanged;
    // Arrives later on the main thread, and only when the hint changed.
    std::function<void(const std::optional<QString> &)> onHintChanged;

    QSize sizeHint() const override;

    // The bytes of every field a layer draws from: equal bytes draw equal pixels. Far cheaper than
    // its saved form, so the repaint cache can check every layer on every pass.
    static QByteArray drawnState(const AnnotationLayer &layer);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    friend struct CanvasViewTesting;

    // Assignments that run the observers.
    void setSelection(std::shared_ptr<AnnotationLayer> selection);
    void setCoSelection(LayerList coSelection);
    void setEditingTextLayer(std::shared_ptr<TextLayer> layer);
    void mutated();
    void registerUndo(std::function<void(CanvasView &)> action);
    void setUndoActionName(const QString &name);

    // Press, drag and release gestures (CanvasViewMouse.cpp); hover in CanvasViewDrawing.cpp.
    void mouseDown(QMouseEvent *event);
    void mouseDragged(QMouseEvent *event);
    void mouseUp(QMouseEvent *event);
    void mouseMoved(QPointF canvasPoint);

    // The pixel layout of the shown canvas at the widget's ratio and the zoom: the fractional-scale
    // rule of the flattener, so margins and picture meet on device pixels.
    struct PixelFrame
    {
        double scale = 1; // device pixels per canvas point
        double devicePixelRatio = 1;
        double pixelWidth = 0;
        double pixelHeight = 0;
        double imageOriginX = 0; // whole pixels from the left
        double imageOriginY = 0; // whole pixels from the bottom
        double imagePixelWidth = 0;
        double imagePixelHeight = 0;
    };
    PixelFrame pixelFrame() const;

    // The soft shadow under a handle disc, made once per scale.
    void drawHandleShadow(QPainter &painter, QPointF at) const;
    void drawHandle(QPainter &painter, QPointF at) const;
    void drawRotationHandle(QPainter &painter, QPointF at) const;
    void drawCropOverlay(QPainter &painter, const QRectF &rect) const;
    void drawCropHandles(QPainter &painter, const QRectF &rect) const;
    void drawTransparencyCheckerboard(QPainter &painter, const QRectF &rect) const;
    // Margin, picture and the first layerCount layers, in device pixels mapped by deviceToTarget.
    void paintContent(QPainter &painter, const QTransform &deviceToTarget,
        const QTransform &canvasToDevice, const PixelFrame &frame, const QRectF &dirtyCanvas,
        size_t layerCount);
    // Layers [first, end) alone, over what the painter's target already holds.
    void paintLayers(QPainter &painter, const QTransform &canvasToTarget, const PixelFrame &frame,
        const QRectF &dirtyCanvas, size_t first, size_t end);
    // After m_screenshot changed to another picture: what was made from the last one goes.
    void pictureReplaced() const;
    // Makes a blank picture's pixels; nothing for any other picture.
    void makeBlankPixels() const;
    // Nothing but the white of a blank picture is shown: no layer, no margin.
    bool showsOnlyBlank() const;
    // Where the picture lies in the frame's device pixels: one per picture pixel at its own
    // density, from the whole-pixel origin.
    static QRectF pictureDeviceRect(const PixelFrame &frame);
    // `dirtyDevice`: the device pixels this pass draws, which is all a magnified picture resamples.
    void drawPicture(QPainter &painter, const PixelFrame &frame, const QRectF &dirtyDevice);
    // The most device pixels the picture is resampled into as a whole and kept (64 MB): past
    // that (a large picture magnified), each pass resamples only the part it draws.
    static constexpr int64_t kLargestScaledPicture = 16 * 1024 * 1024;
    static void drawMagnifiedPart(
        QPainter &painter, const QImage &pixels, const QRectF &device, const QRectF &dirtyDevice);
    // Where the layers start that are drawn afresh on every pass rather than cached.
    size_t liveLayerStart() const;
    // Everything the cached content was drawn from.
    struct ContentSignature
    {
        struct Layer
        {
            const AnnotationLayer *layer = nullptr;
            QByteArray drawn;
            // Where it can change pixels; none when that is everywhere (a spotlight).
            std::optional<QRectF> reach;
        };
        QByteArray frame;
        std::vector<Layer> layers;
    };
    ContentSignature contentSignature(const PixelFrame &frame, size_t liveStart) const;
    // How the settled layers differ between two signatures of the same frame.
    struct ContentChange
    {
        // The canvas area they can change: empty when nothing differs, none when that is
        // everywhere.
        std::optional<QRectF> reach;
        // The lowest layer that differs (the count of layers when none does); everything beneath
        // it is as it was.
        size_t first = 0;
        // Whether that layer alone differs, in a list of the same layers in the same order.
        bool onlyFirst = false;
    };
    static ContentChange contentChange(const ContentSignature &before, const ContentSignature &now);
    void drawOverlays(QPainter &painter);
    void publishHint(const std::optional<QString> &hint);
    // The auto-redaction preview, drawn over everything else.
    void drawRedactProposals(QPainter &painter);
    // The common end of the preview: no proposals, no lines, flag off, an empty report; no redraw.
    void endAutoRedactState();
    // Keeps the auto-redaction step's name through undo and redo, which the re-added layers
    // would otherwise rename (CanvasViewAutoRedact.cpp).
    void registerAutoRedactNameHead(const QString &name);
    void registerAutoRedactNameTail(const QString &name);
    // The preview's share of the press and key dispatch, the only place either is handled; true
    // when the preview took the event. A press comes in canvas points after the dispatch's common
    // start (focus, click point, live growth, text editing); keys come after text editing, and
    // the preview swallows all of them (CanvasViewAutoRedact.cpp).
    bool autoRedactMouseDown(QPointF p);
    bool autoRedactKeyDown(QKeyEvent *event);
    // A press during the preview, p in canvas points: the first proposal whose close button is
    // near p goes; otherwise a recognised line under p that no proposal covers becomes one.
    void handleRedactProposalClick(QPointF p);

    // Stored fields, in the order of the design table. The picture is mutable for a blank one,
    // whose pixels come on first reading (m_blankPixels until then; its image is null).
    mutable std::optional<ScreenshotImage> m_screenshot;
    mutable std::function<ScreenshotImage()> m_blankPixels;
    CanvasPadding m_canvasPadding;
    CanvasPadding m_liveGrowth;
    LayerList m_layers;
    EditorTool m_tool = EditorTool::select;
    std::shared_ptr<AnnotationLayer> m_selection;
    LayerList m_coSelection;
    std::optional<QPointF> m_marqueeAnchor;
    std::optional<QRectF> m_marqueeRect;
    std::optional<QString> m_springKeyChar;
    std::optional<EditorTool> m_springPriorTool;
    std::chrono::steady_clock::time_point m_springKeyDownAt
        = std::chrono::steady_clock::time_point::min();
    double m_springHoldThreshold = 0.35; // seconds
    // The last release of a held tool letter, kept until the next key press: a press with its
    // time stamp is the second half of a server repeat that Qt took for a real release.
    struct SpringRelease
    {
        QString key;
        std::optional<EditorTool> priorTool;
        std::chrono::steady_clock::time_point downAt;
        quint64 timestamp = 0;
    };
    std::optional<SpringRelease> m_springRelease;
    QPointF m_snapAdjustment { 0, 0 };
    std::optional<double> m_snapGuideX;
    std::optional<double> m_snapGuideY;
    double m_snapThreshold = 6;
    RgbaF m_currentStrokeColor { 0.92, 0.18, 0.18, 1 };
    double m_currentLineWidth = 3.5;
    double m_currentTextFontSize = 20;
    bool m_currentTextHaloEnabled = true;
    RgbaF m_currentTextHaloColor { 0, 0, 0, 0.7 };
    double m_currentHighlighterThickness = 14;
    double m_currentHighlighterAlpha = 0.38;
    double m_currentBrushRadius = 22;
    double m_currentArrowHeadScale = 1;
    bool m_currentArrowDoubleHead = false;
    double m_currentRectCornerRadius = 0;
    double m_currentSpotlightDim = 0.55;
    StampGlyph m_currentStampGlyph = StampGlyph::check;
    int64_t m_nextStampNumber = 1;
    std::shared_ptr<TextLayer> m_editingTextLayer;
    std::optional<QPointF> m_createStart;
    std::shared_ptr<AnnotationLayer> m_inProgressLayer;
    std::shared_ptr<AnnotationLayer> m_dragLayer;
    LayerHandle m_dragHandle = LayerHandle::body;
    std::optional<QPointF> m_dragLastPoint;
    std::optional<QPointF> m_rotationPivot;
    double m_rotationStartAngle = 0; // radians
    double m_rotationStartValue = 0; // radians
    std::optional<QRectF> m_cropRect;
    std::optional<QPointF> m_cropAnchor;
    CropDrag m_cropDrag = CropDragNone {};
    QRectF m_cropRectAtDragStart { 0, 0, 0, 0 };
    std::optional<QPointF> m_lastClickPoint;
    std::optional<QRectF> m_grabRect;
    std::optional<QPointF> m_grabAnchor;
    std::vector<RedactProposal> m_redactProposals;
    std::vector<RedactToken> m_redactTokens;
    bool m_autoRedactActive = false;
    // Outer level absent: nothing published yet; inner absent: the last hint was none.
    std::optional<std::optional<QString>> m_lastPublishedHint;
    // Qt's mouse tracking stands in for the hover tracking area.
    bool m_hoverTracking = false;

    // Platform state beside the design's fields.
    QPointer<UndoManager> m_undoManager;
    double m_zoom = 1;
    // Scaled copies of the picture and of the layers' rendering, kept between passes.
    struct RenderCache;
    std::unique_ptr<RenderCache> m_renderCache;

    // Mouse interaction (CanvasViewMouse.cpp)
public:
    // The end of a drag from `from`: the pointer's distance along the nearest of the eight
    // 45-degree directions.
    static QPointF shiftSnap45(QPointF from, QPointF to);
    // The corner opposite `from` of the square whose side is the drag's larger extent, in the
    // drag's quadrant (a difference of 0 counts as positive).
    static QPointF shiftSquarify(QPointF from, QPointF to);

protected:
    // The second press of a double click arrives here instead of mousePressEvent.
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The layer and handle under the pointer.
    struct HandleHit
    {
        std::shared_ptr<AnnotationLayer> layer;
        LayerHandle handle = LayerHandle::body;
    };
    // The first layer from the top whose handles answer within 9 points: the press, the context
    // menu and the hover all ask this.
    std::optional<HandleHit> hitTopmostHandle(QPointF at) const;
    // A creation tool draws on the empty inside of an unselected hollow shape.
    bool prefersCreateOverGrab(const HandleHit &hit, QPointF at) const;
    void mousePressAt(QPointF p, Qt::KeyboardModifiers modifiers, int clickCount);
    void mouseDraggedTo(QPointF p, Qt::KeyboardModifiers modifiers);
    void mouseReleasedAt(QPointF p, Qt::KeyboardModifiers modifiers);
    void grabLayer(const HandleHit &hit, QPointF p, Qt::KeyboardModifiers modifiers);
    void beginCreation(QPointF p);
    void continueCreation(QPointF p, Qt::KeyboardModifiers modifiers);
    void endLayerDrag();
    void endCreation();
    // A left press whose release has not arrived yet; a popup that opens mid-drag swallows the
    // release, and the next press then ends the gesture first.
    bool m_leftButtonGesture = false;
    QPointF m_lastGesturePoint;
    Qt::KeyboardModifiers m_lastGestureModifiers;

    // Selection, marquee and snapping (CanvasViewSelection.cpp)
public:
    struct SnapCandidates
    {
        std::vector<double> xs; // vertical lines
        std::vector<double> ys; // horizontal lines
    };
    struct SnapMatch
    {
        double correction = 0;
        std::optional<double> guide;
    };
    // The lines a group moved without `excluding` may snap to: the other layers' edges and
    // centres, then the picture's centre lines.
    SnapCandidates snapCandidates(const LayerList &excluding) const;
    // The smallest move within the threshold that puts one of the values on a candidate; ties go
    // to the earlier value, then the earlier candidate.
    static SnapMatch snapCorrection(
        const std::vector<double> &values, const std::vector<double> &candidates, double threshold);

private:
    // The selection a plain press on a layer makes; a press on a member keeps the group.
    void pressSelect(const std::shared_ptr<AnnotationLayer> &layer);
    // Shift-press on a layer's body.
    void toggleMembership(const std::shared_ptr<AnnotationLayer> &layer);
    void marqueeMouseDown(QPointF p);
    void marqueeMouseDragged(QPointF p);
    void marqueeMouseUp();
    // What a body drag of dragLayer moves: the selected group when it is a member, else itself.
    LayerList movingSet() const;
    void snappedBodyMove(QPointF by, Qt::KeyboardModifiers modifiers);
    void clearSnapState();

    // Keyboard, text editing and context menu (CanvasViewKeyboard.cpp)
public:
    // The Ctrl key equivalents, as window-level actions of `window` (the editor window, or any
    // widget holding the canvas) made once per window and owned by the canvas. The window must
    // bind none of these keys itself: Qt fires neither of two actions on one key.
    enum class KeyEquivalent { zoomIn, zoomOut, zoomReset, paste, undo, redo, copy, save };
    void installKeyEquivalents(QWidget *window);
    // What a key equivalent does; false when it yields (a text field elsewhere is being edited).
    bool performKeyEquivalent(KeyEquivalent equivalent);
    // The arrow keys' nudge: 1 point, 10 with Shift; none for any other key.
    static std::optional<QPointF> nudgeDelta(const QKeyEvent *event);
    // A text layer in the current text style, as typing and the text tool make one.
    std::shared_ptr<TextLayer> makeTextLayer(QPointF origin, const QString &text) const;
    void createTextLayerFromTyping(const QString &initial);
    void routeTextEditingKey(QKeyEvent *event, const std::shared_ptr<TextLayer> &target);
    void insertText(const QString &text, const std::shared_ptr<TextLayer> &into);
    // Ends text editing; a text layer left empty goes, and so does the step that added it.
    void commitTextEditing();
    // The context menu of the layer whose handles answer at a canvas point, which it selects;
    // null over empty canvas.
    std::unique_ptr<QMenu> menuFor(QPointF point);
    std::unique_ptr<QMenu> buildTransformMenu(const std::shared_ptr<TransformableLayer> &layer);
    // The text-editing steps of a press: the caret inside the edited text, committing when the
    // press is outside it, and a double-click that edits a text layer. True when the press is
    // used up.
    bool textEditingMouseDown(QPointF p, int clickCount);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Tab belongs to the text being edited.
    bool focusNextPrevChild(bool next) override;

private:
    void keyDown(QKeyEvent *event);
    void keyUp(QKeyEvent *event);
    // Assigns the tool and reports it, as a key switches tools.
    void switchToolFromKey(EditorTool tool);
    // Whether a text field of the window other than the canvas has the keyboard focus.
    bool textFieldEdits() const;
    std::vector<QPointer<QWidget>> m_keyEquivalentWindows;

    // Crop and grab-text rectangles (CanvasViewCrop.cpp)
public:
    // The crop and grab-text branches of the press, drag and release, in canvas points.
    void cropMouseDown(QPointF p, Qt::KeyboardModifiers modifiers, int clickCount);
    void cropMouseDragged(QPointF p, Qt::KeyboardModifiers modifiers);
    // Qt's release has no click count: the release reads the one of its press.
    void cropMouseUp(QPointF p, Qt::KeyboardModifiers modifiers);
    void grabTextMouseDown(QPointF p, Qt::KeyboardModifiers modifiers);
    void grabTextMouseDragged(QPointF p, Qt::KeyboardModifiers modifiers);
    void grabTextMouseUp(QPointF p, Qt::KeyboardModifiers modifiers);

private:
    int m_cropPressClickCount = 0;
    // The pending rectangle when a new one began to be drawn: what a drawn rectangle too small to
    // keep gives way to.
    std::optional<QRectF> m_cropRectBeforeDrawing;
};
