/*
 * Holds the state behind the editing canvas: the picture, its margins, the selection, the tool and
 * the current styles. Points are in canvas space with y up; pixelFrame turns them into whole
 * device pixels, and both the widget's size and the pointer conversions come from it. During a
 * drag the margins grow through m_liveGrowth, which is temporary, while expandIfNeeded commits the
 * margins the layers need as an undoable step. Style setters store the value, save it as a
 * preference and then apply it to the selected layer, calling mutated when a layer took it.
 */
#include "Quillet/Editor/CanvasView.h"

#include "Quillet/Editor/CanvasLayerKinds.h"
#include "Quillet/Editor/CanvasViewRenderCache.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Export/ImageFilters.h"
#include "Quillet/Export/PaddingValidator.h"
#include "Quillet/Platform/Geometry.h"
#include "Quillet/Platform/UndoManager.h"
#include "Quillet/Platform/UserDefaults.h"
#include "Quillet/Settings/UserPreferences.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include <malloc.h>

Q_LOGGING_CATEGORY(canvasLog, "canvas-expand")

namespace {

QString arrayText(const CanvasPadding &padding)
{
    QStringList parts;
    for (const int64_t side : padding.array())
        parts << QString::number(side);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The live-growth step: 0 inside, else the smallest multiple of 16 at least ceil(d) + 24.
int64_t growthStep(double distance)
{
    // Written as a negation so that NaN also ends here and never reaches the integer cast.
    if (!(distance > 0))
        return 0;
    // A point 5 outside needs 29 and gets 32; one 9 outside needs 33 and gets 48. The spare room
    // keeps the next small moves of a drag from resizing the canvas again.
    const int64_t needed = int64_t(std::ceil(distance)) + 24;
    return (needed + 15) / 16 * 16;
}

// The committed margin's need: nothing for half a point or less, else ceil(d) + 24.
int64_t marginNeed(double distance)
{
    // A layer that sticks out by 0.5 gets no margin, one that sticks out by 0.6 gets 1 + 24 = 25.
    // Unlike the live step this is not rounded to sixteens.
    if (!(distance > 0.5))
        return 0;
    return int64_t(std::ceil(distance)) + 24;
}

} // namespace

CanvasView::CanvasView(const ScreenshotImage &screenshot, QWidget *parent)
    : QWidget(parent)
    , m_screenshot(screenshot)
    , m_renderCache(std::make_unique<RenderCache>())
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background for such a widget, so painting has to cover every pixel of
    // it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive without a pressed button too.
    setMouseTracking(true);
    m_hoverTracking = true;
    const QSizeF size = screenshot.pointSize();
    setFixedSize(
        std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
    // The size set above is in points only; this replaces it with one that follows the screen's
    // pixel ratio.
    applyCanvasGeometry();
}

// Starts with a null image that carries just the scale and the size in points, which is enough to
// lay out the widget. The function that makes the pixels is kept and runs only when somebody asks
// for the picture.
CanvasView::CanvasView(BlankPicture blank, QWidget *parent)
    : CanvasView(
        ScreenshotImage { QImage(), blank.backingScale, QRectF(QPointF(), blank.points) }, parent)
{
    m_blankPixels = std::move(blank.pixels);
}

// Defined here because the owning pointer needs the complete RenderCache type to delete it.
CanvasView::~CanvasView() = default;

// Asking for the picture is what creates the pixels of a blank one, so showsOnlyBlank can change
// from true to false through this call alone.
const std::optional<ScreenshotImage> &CanvasView::screenshot() const
{
    makeBlankPixels();
    return m_screenshot;
}

void CanvasView::makeBlankPixels() const
{
    if (!m_blankPixels)
        return;
    // The maker is taken out before it runs, so it runs once, and a call to screenshot() from
    // inside it would not start it again.
    m_screenshot = std::exchange(m_blankPixels, nullptr)();
    pictureReplaced();
}

bool CanvasView::showsOnlyBlank() const
{
    // Uses the effective margins, so a canvas that has grown only for the current drag no longer
    // counts as blank.
    return m_blankPixels && m_layers.empty() && !m_inProgressLayer && effectivePadding().isZero();
}

UndoManager *CanvasView::undoManager() const
{
    return m_undoManager;
}

void CanvasView::setUndoManager(UndoManager *undoManager)
{
    m_undoManager = undoManager;
}

// Replaces the picture and what was derived from it. Margins and widget size stay as they are
// until setCanvasPadding or another caller runs applyCanvasGeometry.
void CanvasView::setScreenshot(std::optional<ScreenshotImage> screenshot)
{
    m_screenshot = std::move(screenshot);
    // Has to follow the assignment, because the image key to keep is read from the new picture. It
    // also drops a pending blank, which would otherwise overwrite this picture at the next
    // screenshot() call.
    pictureReplaced();
    // Once the note's swap is over (undo steps, the store's copies) glibc hands the freed pages
    // back instead of keeping them.
    QTimer::singleShot(0, this, [] { ::malloc_trim(0); });
    update();
}

void CanvasView::pictureReplaced() const
{
    // What was drawn from the previous picture goes with it, and so do its blurred and pixelated
    // copies, which no later picture can use.
    m_blankPixels = nullptr;
    *m_renderCache = RenderCache {};
    // Blurred copies are looked up by image, so those of other pictures can go. Without a picture
    // the key is 0, the key a null QImage has as well.
    ImageFilters::keepOnlyPicture(m_screenshot ? m_screenshot->image.cacheKey() : 0);
}

// --- Geometry ---

QRectF CanvasView::imageRect() const
{
    if (!m_screenshot)
        return QRectF(0, 0, 0, 0);
    return QRectF(QPointF(0, 0), m_screenshot->pointSize());
}

static QRectF paddedRect(const QRectF &image, const CanvasPadding &padding)
{
    // With y up, the left and bottom margins lie at negative coordinates and the picture keeps its
    // origin at zero. A 100 × 80 picture with margins left 10, bottom 20, right 30 and top 5 gives
    // the rectangle at (-10, -20), 140 wide and 105 high.
    return QRectF(-double(padding.left), -double(padding.bottom),
        image.width() + double(padding.left) + double(padding.right),
        image.height() + double(padding.bottom) + double(padding.top));
}

QRectF CanvasView::canvasRect() const
{
    if (!m_screenshot)
        return QRectF(0, 0, 0, 0);
    // Counts the committed margins only; effectiveCanvasRect adds the growth of a running drag.
    return paddedRect(imageRect(), m_canvasPadding);
}

CanvasPadding CanvasView::effectivePadding() const
{
    return CanvasPadding(m_canvasPadding.left + m_liveGrowth.left,
        m_canvasPadding.bottom + m_liveGrowth.bottom, m_canvasPadding.right + m_liveGrowth.right,
        m_canvasPadding.top + m_liveGrowth.top);
}

QRectF CanvasView::effectiveCanvasRect() const
{
    if (!m_screenshot)
        return QRectF(0, 0, 0, 0);
    return paddedRect(imageRect(), effectivePadding());
}

// The one place where points become device pixels. Sizing and both pointer conversions use its
// rounded values, so they agree on where the picture lies.
CanvasView::PixelFrame CanvasView::pixelFrame() const
{
    PixelFrame frame;
    frame.devicePixelRatio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1;
    frame.scale = frame.devicePixelRatio * m_zoom;
    const double s = frame.scale;
    const CanvasPadding padding = effectivePadding();
    const QSizeF size = m_screenshot ? m_screenshot->pointSize() : QSizeF();
    // A margin side of m points is round(m × s) pixels; the picture round(w × s) from a whole-pixel
    // origin.
    frame.imageOriginX = std::round(double(padding.left) * s);
    // Measured from the lower edge, as canvas y is; the conversions subtract it from pixelHeight
    // to get a distance from the top.
    frame.imageOriginY = std::round(double(padding.bottom) * s);
    frame.imagePixelWidth = std::round(size.width() * s);
    frame.imagePixelHeight = std::round(size.height() * s);
    // Sums the rounded parts rather than rounding the sum. At scale 0.5, margins of 1 on both
    // sides of a 101 point picture take 1 + 51 + 1 = 53 pixels, while the sum of 51.5 would round
    // to 52 and cut one off.
    frame.pixelWidth
        = frame.imageOriginX + frame.imagePixelWidth + std::round(double(padding.right) * s);
    frame.pixelHeight
        = frame.imageOriginY + frame.imagePixelHeight + std::round(double(padding.top) * s);
    return frame;
}

void CanvasView::applyCanvasGeometry()
{
    if (!m_screenshot)
        return;
    const PixelFrame frame = pixelFrame();
    // Rounds up so that the last device pixel fits: 126 pixels at ratio 1.25 are 100.8, so 101.
    // The tiny subtraction keeps division noise just above a whole number from adding a unit, and
    // the minimum of 1 holds at very small zooms.
    const int width = std::max(1, int(std::ceil(frame.pixelWidth / frame.devicePixelRatio - 1e-9)));
    const int height
        = std::max(1, int(std::ceil(frame.pixelHeight / frame.devicePixelRatio - 1e-9)));
    if (size() != QSize(width, height))
        setFixedSize(width, height);
    update();
}

bool CanvasView::event(QEvent *event)
{
    // On another screen the ratio may differ, and with it the whole pixels the margins take.
    if (event->type() == QEvent::ScreenChangeInternal)
        applyCanvasGeometry();
    return QWidget::event(event);
}

QSize CanvasView::sizeHint() const
{
    return size();
}

void CanvasView::setZoom(double zoom)
{
    if (!std::isfinite(zoom) || zoom <= 0)
        return;
    // Far enough either way for any picture the budget allows, and far from overflowing a widget.
    zoom = std::clamp(zoom, 0.01, 32.0);
    // Compared after clamping, so zooming on past a limit does no further layout.
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    applyCanvasGeometry();
}

QPointF CanvasView::canvasPoint(QPointF widgetPoint) const
{
    const PixelFrame frame = pixelFrame();
    const double px = widgetPoint.x() * frame.devicePixelRatio;
    const double py = widgetPoint.y() * frame.devicePixelRatio;
    // Widget y runs down and canvas y up. At ratio 2 and zoom 1, a 100 point high picture with a
    // bottom margin of 10 has pixelHeight 220 and imageOriginY 20: widget y 0 gives 100, the top
    // of the picture, and widget y 110 gives -10, the lower end of the margin.
    return QPointF((px - frame.imageOriginX) / frame.scale,
        (frame.pixelHeight - frame.imageOriginY - py) / frame.scale);
}

// The exact inverse of canvasPoint apart from floating-point rounding; change the two together.
QPointF CanvasView::widgetPoint(QPointF canvasPoint) const
{
    const PixelFrame frame = pixelFrame();
    const double px = canvasPoint.x() * frame.scale + frame.imageOriginX;
    const double py = frame.pixelHeight - frame.imageOriginY - canvasPoint.y() * frame.scale;
    return QPointF(px / frame.devicePixelRatio, py / frame.devicePixelRatio);
}

// Sets the margins directly: no undo step and no onCanvasResized, unlike commitPadding. Growth
// from a running drag is discarded, and without a picture the margins can only be zero.
void CanvasView::setCanvasPadding(const CanvasPadding &padding)
{
    if (!m_screenshot) {
        m_canvasPadding = CanvasPadding::zero();
        return;
    }
    m_canvasPadding
        = PaddingValidator::clamp(padding, m_screenshot->pointSize(), m_screenshot->backingScale);
    m_liveGrowth = CanvasPadding::zero();
    applyCanvasGeometry();
}

bool CanvasView::autoGrowDisabled()
{
    // Read from the defaults at each call, so a changed setting takes effect at once. When it was
    // never set, growing is on.
    return UserDefaults::standard()
        .boolean(UserPreferences::Key::canvasAutoGrowDisabled)
        .value_or(false);
}

bool CanvasView::toolCanStartOutsideCanvas() const
{
    if (!m_screenshot || autoGrowDisabled())
        return false;
    // The tools listed here never start outside the picture's canvas; a tool missing from the list
    // may.
    switch (m_tool) {
    case EditorTool::select:
    case EditorTool::crop:
    case EditorTool::grabText:
    case EditorTool::autoRedact:
        return false;
    default:
        return true;
    }
}

// --- Margin growth ---

void CanvasView::growLiveIfNeeded(QPointF point, bool starting)
{
    if (autoGrowDisabled() || !m_screenshot)
        return;
    // A press may grow the canvas before a layer exists. After that, growth needs a layer being
    // dragged or drawn, so plain pointer moves do not resize anything.
    if (!starting && !m_dragLayer && !m_inProgressLayer)
        return;
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return;
    const QRectF shown = effectiveCanvasRect();
    if (cg::contains(shown, point))
        return;
    // Far-off points cannot grow beyond what the clamp allows anyway; keep the arithmetic small.
    const auto capped = [](double d) { return std::min(d, 1e12); };
    // Distances are measured from the canvas as already grown, so each step adds to the earlier
    // growth. With no margin, x = -5 grows the left side by 32; a later x = -40 is 8 beyond that
    // edge and brings it to 64.
    const CanvasPadding grown(m_liveGrowth.left + growthStep(capped(cg::minX(shown) - point.x())),
        m_liveGrowth.bottom + growthStep(capped(cg::minY(shown) - point.y())),
        m_liveGrowth.right + growthStep(capped(point.x() - cg::maxX(shown))),
        m_liveGrowth.top + growthStep(capped(point.y() - cg::maxY(shown))));
    const CanvasPadding total(m_canvasPadding.left + grown.left,
        m_canvasPadding.bottom + grown.bottom, m_canvasPadding.right + grown.right,
        m_canvasPadding.top + grown.top);
    // The limit holds for the whole margin, so committed and live parts are clamped together, and
    // the committed part is taken off again to leave the new growth.
    const CanvasPadding clamped
        = PaddingValidator::clamp(total, m_screenshot->pointSize(), m_screenshot->backingScale);
    const CanvasPadding live(clamped.left - m_canvasPadding.left,
        clamped.bottom - m_canvasPadding.bottom, clamped.right - m_canvasPadding.right,
        clamped.top - m_canvasPadding.top);
    // True when the limit leaves no more room; dragging further out then causes no layout.
    if (live == m_liveGrowth)
        return;
    m_liveGrowth = live;
    applyCanvasGeometry();
}

// Drops the temporary margins only. What the finished layers need is worked out separately by
// expandIfNeeded.
void CanvasView::endLiveGrowth()
{
    if (m_liveGrowth.isZero())
        return;
    m_liveGrowth = CanvasPadding::zero();
    applyCanvasGeometry();
}

// Works out the margins afresh from all layers instead of adding to the present ones, so they also
// shrink when a layer moves back in or is removed.
void CanvasView::expandIfNeeded()
{
    if (autoGrowDisabled() || !m_screenshot)
        return;
    if (m_layers.empty()) {
        commitPadding(CanvasPadding::zero());
        return;
    }
    QRectF united = cg::nullRect();
    for (const auto &layer : m_layers)
        united = cg::unionRect(united, layer->worldBounds());
    // Layers without any extent say nothing about the margins, so these stay.
    if (cg::isNull(united))
        return;
    const QSizeF size = m_screenshot->pointSize();
    // Layer boxes may hold infinite or NaN edges; those count as no need, and huge ones are cut
    // before the integer cast.
    const auto capped = [](double d) { return std::isfinite(d) ? std::min(d, 1e12) : 0.0; };
    // Each side is measured from the picture, not from the present canvas. For a picture 100 wide,
    // a box from -10.2 to 130 needs 11 + 24 = 35 on the left and 30 + 24 = 54 on the right.
    const CanvasPadding needed(marginNeed(capped(0 - cg::minX(united))),
        marginNeed(capped(0 - cg::minY(united))),
        marginNeed(capped(cg::maxX(united) - size.width())),
        marginNeed(capped(cg::maxY(united) - size.height())));
    commitPadding(PaddingValidator::clamp(needed, size, m_screenshot->backingScale));
}

void CanvasView::commitPadding(const CanvasPadding &padding)
{
    // Unchanged margins return early, or an edit inside the canvas would leave an undo step that
    // does nothing.
    if (padding == m_canvasPadding)
        return;
    const CanvasPadding old = m_canvasPadding;
    m_canvasPadding = padding;
    applyCanvasGeometry();
    // Called after the new layout, so the listener already finds the widget at its new size.
    if (onCanvasResized)
        onCanvasResized();
    qCInfo(canvasLog).noquote().nospace()
        << "canvas-expand: padding " << arrayText(old) << " -> " << arrayText(padding);
    // Undoing goes through this same function, which registers the opposite change in turn and so
    // makes redo work.
    registerUndo([old](CanvasView &canvas) { canvas.commitPadding(old); });
}

// --- Selection ---

LayerList CanvasView::allSelected() const
{
    LayerList all;
    // The co-selection counts only beside a primary layer; the primary comes first in the result.
    if (!m_selection)
        return all;
    all.push_back(m_selection);
    all.insert(all.end(), m_coSelection.begin(), m_coSelection.end());
    return all;
}

bool CanvasView::isSelected(const AnnotationLayer &layer) const
{
    if (!m_selection)
        return false;
    // Compares ids, which are unique for each layer object and never change.
    if (m_selection->id() == layer.id())
        return true;
    for (const auto &other : m_coSelection) {
        if (other->id() == layer.id())
            return true;
    }
    return false;
}

void CanvasView::setSelection(std::shared_ptr<AnnotationLayer> selection)
{
    m_selection = std::move(selection);
    update();
    // Clearing the primary layer ends text editing and empties the co-selection, since neither may
    // outlast it.
    if (!m_selection) {
        exitTextEditing();
        setCoSelection({});
    } else if (std::any_of(m_coSelection.begin(), m_coSelection.end(),
                   [&](const auto &each) { return each->id() == m_selection->id(); })) {
        // A layer is selected once: a co-selected layer that becomes primary leaves the others,
        // or a nudge would move it twice and a delete record its removal twice.
        LayerList others = m_coSelection;
        std::erase_if(others, [&](const auto &each) { return each->id() == m_selection->id(); });
        setCoSelection(std::move(others));
    }
    if (onSelectionChanged)
        onSelectionChanged(m_selection);
}

void CanvasView::setCoSelection(LayerList coSelection)
{
    m_coSelection = std::move(coSelection);
    update();
}

void CanvasView::setEditingTextLayer(std::shared_ptr<TextLayer> layer)
{
    // The old layer loses its caret before the new one gets it. In this order, setting the same
    // layer again still leaves its caret on.
    CanvasLayerKinds::setDrawsEditingCursor(m_editingTextLayer, false);
    m_editingTextLayer = std::move(layer);
    CanvasLayerKinds::setDrawsEditingCursor(m_editingTextLayer, true);
    update();
}

void CanvasView::exitTextEditing()
{
    // An empty text is no annotation: leaving it by any road (a cleared selection, a marquee, the
    // preview) drops it as finishing it would, instead of leaving an invisible layer behind.
    if (m_editingTextLayer && m_editingTextLayer->text.isEmpty()) {
        commitTextEditing();
        return;
    }
    CanvasLayerKinds::setDrawsEditingCursor(m_editingTextLayer, false);
    setEditingTextLayer(nullptr);
}

// --- Tool and style ---

const QSet<EditorTool> &CanvasView::colorMemoryTools()
{
    static const QSet<EditorTool> tools { EditorTool::arrow, EditorTool::rect,  EditorTool::ellipse,
                                          EditorTool::line,  EditorTool::pen,   EditorTool::text,
                                          EditorTool::stamp, EditorTool::numberedStamp };
    return tools;
}

const QSet<EditorTool> &CanvasView::widthMemoryTools()
{
    static const QSet<EditorTool> tools { EditorTool::arrow, EditorTool::rect, EditorTool::ellipse,
                                          EditorTool::line, EditorTool::pen };
    return tools;
}

void CanvasView::setTool(EditorTool tool)
{
    const EditorTool previous = m_tool;
    m_tool = tool;
    if (tool == EditorTool::crop) {
        // Choosing crop again keeps a rectangle already drawn; a first choice starts from the
        // picture without its margins.
        if (!m_cropRect && m_screenshot) {
            m_cropRect = imageRect();
            update();
        }
    } else {
        m_cropRect.reset();
        m_cropDrag = CropDragNone {};
    }
    if (tool != EditorTool::grabText) {
        m_grabRect.reset();
        m_grabAnchor.reset();
    }
    // Runs for any choice of tool while auto-redaction is active, its own tool included.
    if (m_autoRedactActive)
        cancelAutoRedact();
    update();
    UserPreferences::saveTool(tool);
    refreshCursor();
    // Only a real change recalls the remembered style, so picking the active tool again does not
    // override the current one.
    if (tool != previous)
        recallToolStyle(tool);
}

// Changes the current colour without saving it or touching the selection. Recalling a tool's
// colour relies on that: switching tools must not recolour the selected layer.
void CanvasView::assignCurrentStrokeColor(const RgbaF &color)
{
    m_currentStrokeColor = color;
    if (onStrokeColorChanged)
        onStrokeColorChanged(color);
}

void CanvasView::assignCurrentStampGlyph(StampGlyph glyph)
{
    m_currentStampGlyph = glyph;
    if (onStampGlyphChanged)
        onStampGlyphChanged(glyph);
}

void CanvasView::recallToolStyle(EditorTool tool)
{
    // A tool with nothing stored takes over the current style of the previous tool.
    if (colorMemoryTools().contains(tool)) {
        if (const auto color = UserPreferences::loadToolColor(tool))
            assignCurrentStrokeColor(*color);
    }
    if (widthMemoryTools().contains(tool)) {
        if (const auto width = UserPreferences::loadToolWidth(tool))
            m_currentLineWidth = *width;
    }
}

// Decides which tool remembers a style change. The selected layer's tool comes first: recolouring
// a rectangle while the arrow tool is active is remembered for rect. If that tool has no such
// memory, as with the width of a text, the active tool is used when it has one.
std::optional<EditorTool> CanvasView::styleOwner(bool colorChange) const
{
    const QSet<EditorTool> &memory = colorChange ? colorMemoryTools() : widthMemoryTools();
    if (m_selection) {
        if (const auto owner = toolForLayer(*m_selection); owner && memory.contains(*owner))
            return owner;
    }
    if (memory.contains(m_tool))
        return m_tool;
    return std::nullopt;
}

std::optional<EditorTool> CanvasView::toolForLayer(const AnnotationLayer &layer)
{
    switch (layer.kind()) {
    case LayerKind::arrow:
        return EditorTool::arrow;
    case LayerKind::rect:
        return EditorTool::rect;
    case LayerKind::ellipse:
        return EditorTool::ellipse;
    case LayerKind::line:
        return EditorTool::line;
    case LayerKind::pen:
        return EditorTool::pen;
    case LayerKind::text:
        return EditorTool::text;
    case LayerKind::stamp:
        return EditorTool::stamp;
    case LayerKind::numberedStamp:
        return EditorTool::numberedStamp;
    case LayerKind::spotlight:
        return EditorTool::spotlight;
    // Kinds such as blur and highlighter have no owner here, so styleOwner falls back to the
    // active tool.
    default:
        return std::nullopt;
    }
}

bool CanvasView::applyColor(const RgbaF &color, AnnotationLayer &to)
{
    return CanvasLayerKinds::applyColor(color, to);
}

bool CanvasView::applyLineWidth(double width, AnnotationLayer &to)
{
    return CanvasLayerKinds::applyLineWidth(width, to);
}

// To be called only after a layer has changed; a new default style alone is no change to the note.
void CanvasView::mutated()
{
    update();
    if (onMutation)
        onMutation();
}

// Saves the colour twice, as the general one and for the owning tool, then recolours the primary
// selected layer. Co-selected layers keep theirs.
void CanvasView::setCurrentStrokeColor(const RgbaF &color)
{
    assignCurrentStrokeColor(color);
    UserPreferences::saveStrokeColor(color);
    if (const auto owner = styleOwner(true))
        UserPreferences::saveToolColor(color, *owner);
    if (m_selection && applyColor(color, *m_selection))
        mutated();
}

// Assigned without a callback, unlike the colour, because no listener is told of width changes
// here.
void CanvasView::setCurrentLineWidth(double width)
{
    m_currentLineWidth = width;
    UserPreferences::saveLineWidth(width);
    if (const auto owner = styleOwner(false))
        UserPreferences::saveToolWidth(width, *owner);
    if (m_selection && applyLineWidth(width, *m_selection))
        mutated();
}

// The colour goes into the haloColor of the selected text and is reported as an edit even when it
// is the same as before.
void CanvasView::setCurrentTextBackgroundColor(const RgbaF &color)
{
    m_currentTextHaloColor = color;
    UserPreferences::saveTextHaloColor(color);
    if (m_selection && CanvasLayerKinds::applyTextHaloColor(color, *m_selection))
        mutated();
}

void CanvasView::setCurrentTextHaloEnabled(bool enabled)
{
    m_currentTextHaloEnabled = enabled;
    UserPreferences::saveTextHaloEnabled(enabled);
    bool changed = false;
    // Applies to every text in the note, selected or not. The call stands before the "or" so that
    // it still runs for later layers once one has changed.
    for (const auto &layer : m_layers)
        changed = CanvasLayerKinds::applyTextHaloEnabled(enabled, *layer) || changed;
    if (changed)
        mutated();
}

// Kept apart from m_currentLineWidth, so changing the highlighter does not affect the pen and
// shape widths.
void CanvasView::setCurrentHighlighterThickness(double thickness)
{
    m_currentHighlighterThickness = thickness;
    UserPreferences::saveHighlighterThickness(thickness);
    if (m_selection && CanvasLayerKinds::applyHighlighterThickness(thickness, *m_selection))
        mutated();
}

void CanvasView::setCurrentHighlighterAlpha(double alpha)
{
    m_currentHighlighterAlpha = alpha;
    UserPreferences::saveHighlighterAlpha(alpha);
    if (m_selection && CanvasLayerKinds::applyHighlighterAlpha(alpha, *m_selection))
        mutated();
}

void CanvasView::setCurrentArrowHeadScale(double scale)
{
    m_currentArrowHeadScale = scale;
    UserPreferences::saveArrowHeadScale(scale);
    if (m_selection && CanvasLayerKinds::applyArrowHeadScale(scale, *m_selection))
        mutated();
}

void CanvasView::setCurrentArrowDoubleHead(bool doubleHead)
{
    m_currentArrowDoubleHead = doubleHead;
    UserPreferences::saveArrowDoubleHead(doubleHead);
    if (m_selection && CanvasLayerKinds::applyArrowDoubleHead(doubleHead, *m_selection))
        mutated();
}

void CanvasView::setCurrentRectCornerRadius(double radius)
{
    m_currentRectCornerRadius = radius;
    UserPreferences::saveRectCornerRadius(radius);
    if (m_selection && CanvasLayerKinds::applyRectCornerRadius(radius, *m_selection))
        mutated();
}

void CanvasView::setCurrentSpotlightDim(double dim)
{
    m_currentSpotlightDim = dim;
    UserPreferences::saveSpotlightDim(dim);
    if (m_selection && CanvasLayerKinds::applySpotlightDim(dim, *m_selection))
        mutated();
}

// One radius serves both blur and pixelate, for new strokes and for a selected one.
void CanvasView::setCurrentBrushRadius(double radius)
{
    m_currentBrushRadius = radius;
    UserPreferences::saveBrushRadius(radius);
    if (m_selection && CanvasLayerKinds::applyBrushRadius(radius, *m_selection))
        mutated();
}

// Saves no preference here; it only sets the current glyph, tells the listener and updates a
// selected stamp.
void CanvasView::setCurrentStampGlyph(StampGlyph glyph)
{
    assignCurrentStampGlyph(glyph);
    // Unlike the other setters, only a stamp that actually changes counts as an edit.
    if (m_selection && CanvasLayerKinds::applyStampGlyph(glyph, *m_selection))
        mutated();
}
