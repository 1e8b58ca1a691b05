/*
 * Turns left-button events into canvas gestures: a press starts one, drags feed it and a release
 * ends it. The event handlers convert positions with canvasPoint and hand plain points to
 * mousePressAt, mouseDraggedTo and mouseReleasedAt, which choose a branch from the current tool
 * and from the gesture fields that are set. A running gesture is recorded in m_dragLayer,
 * m_marqueeAnchor or m_inProgressLayer. The next drag is routed by whatever is still set, so a
 * release has to clear these fields. Layers being drawn stay out of the layer list until
 * endCreation accepts them, while text and stamps are added on the press.
 */
#include "Quillet/Editor/CanvasView.h"

#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Platform/Geometry.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <cmath>
#include <limits>
#include <numbers>

// Press, drag and release gestures. Hover (no button held) is handled with the drawing, where the
// cursors are made. Only the left button edits; the others are left to the context menu and the
// scroll area.

namespace {

constexpr double kHandleTolerance = 9;
// Least width and least height, both required, for a dragged-out layer to be kept; pen and
// highlighter strokes are exempt in endCreation.
constexpr double kCommitMinimum = 4;
// 45 degrees in radians, the spacing of the directions that Shift allows for arrows and lines.
constexpr double kAngleStep = std::numbers::pi / 4;

// Keypad and group-switch flags ride along with some keys and mean nothing here.
Qt::KeyboardModifiers gestureModifiers(const QMouseEvent *event)
{
    return event->modifiers()
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// Null both for an empty pointer and for a layer of another class, so callers need a single test.
// Being a dynamic_cast, it would also accept a class derived from Layer.
template <typename Layer> Layer *exactly(const std::shared_ptr<AnnotationLayer> &layer)
{
    return dynamic_cast<Layer *>(layer.get());
}

} // namespace

void CanvasView::mousePressEvent(QMouseEvent *event)
{
    // Taken and dropped: passed up, the scroll area beside the canvas would hand it back.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    mouseDown(event);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so it has to
// start a gesture too. mouseDown tells the two apart by the event type.
void CanvasView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    mouseDown(event);
}

void CanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    mouseUp(event);
}

void CanvasView::mouseDown(QMouseEvent *event)
{
    event->accept();
    const QPointF p = canvasPoint(event->position());
    const Qt::KeyboardModifiers modifiers = gestureModifiers(event);
    // A gesture whose release went elsewhere ends as that release would have ended it.
    if (m_leftButtonGesture)
        mouseReleasedAt(m_lastGesturePoint, m_lastGestureModifiers);
    // Set only after an unfinished gesture has been ended with its own last point and modifiers,
    // which the next two lines overwrite.
    m_leftButtonGesture = true;
    m_lastGesturePoint = p;
    m_lastGestureModifiers = modifiers;
    mousePressAt(p, modifiers, event->type() == QEvent::MouseButtonDblClick ? 2 : 1);
}

void CanvasView::mouseDragged(QMouseEvent *event)
{
    event->accept();
    // The flag says that a press began here, the event's buttons that the left one is still down.
    // A move that follows a lost release therefore does not extend the old gesture.
    if (!m_leftButtonGesture || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF p = canvasPoint(event->position());
    // Remembered so that mouseDown can end this gesture if its release never arrives.
    m_lastGesturePoint = p;
    m_lastGestureModifiers = gestureModifiers(event);
    mouseDraggedTo(p, m_lastGestureModifiers);
}

void CanvasView::mouseUp(QMouseEvent *event)
{
    event->accept();
    // Cleared so that the next mouseDown does not end this gesture a second time.
    m_leftButtonGesture = false;
    mouseReleasedAt(canvasPoint(event->position()), gestureModifiers(event));
}

// --- Press ---

void CanvasView::mousePressAt(QPointF p, Qt::KeyboardModifiers modifiers, int clickCount)
{
    if (window())
        setFocus(Qt::MouseFocusReason);
    m_lastClickPoint = p;
    if (toolCanStartOutsideCanvas() && !cg::contains(effectiveCanvasRect(), p))
        growLiveIfNeeded(p, true);

    // The caret, the end of editing and the double click on a text; the double click itself
    // yields to the preview and the crop and grab-text tools below.
    if (textEditingMouseDown(p, clickCount))
        return;

    if (autoRedactMouseDown(p))
        return;
    // Crop and grab-text take the press before any handle is looked for, so layers cannot be
    // grabbed while either tool is active.
    if (m_tool == EditorTool::crop) {
        cropMouseDown(p, modifiers, clickCount);
        return;
    }
    if (m_tool == EditorTool::grabText) {
        grabTextMouseDown(p, modifiers);
        return;
    }

    // Existing layers come before new ones: a creating tool still moves or resizes what it hits,
    // unless prefersCreateOverGrab turns the hit down.
    if (const auto hit = hitTopmostHandle(p); hit && !prefersCreateOverGrab(*hit, p)) {
        grabLayer(*hit, p, modifiers);
        return;
    }
    if (m_tool == EditorTool::select) {
        marqueeMouseDown(p);
        return;
    }
    // Set before beginCreation because its text and stamp cases reset it; assigned afterwards, it
    // would outlive them.
    m_createStart = p;
    beginCreation(p);
}

// Searches from the back of m_layers, where the topmost layer is. The first layer to report any
// handle wins, so the body of an upper layer beats a corner handle of a lower one at the same
// point.
std::optional<CanvasView::HandleHit> CanvasView::hitTopmostHandle(QPointF at) const
{
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        if (const auto handle = (*it)->handleHit(at, kHandleTolerance))
            return HandleHit { *it, *handle };
    }
    return std::nullopt;
}

// True when handleHit reported the body but hitTest denies the point, on an unselected layer and
// with a tool other than select. Such a press draws something new beside the layer. Other handles,
// and layers already selected, are grabbed regardless.
bool CanvasView::prefersCreateOverGrab(const HandleHit &hit, QPointF at) const
{
    return hit.handle == LayerHandle::body && m_tool != EditorTool::select
        && !isSelected(*hit.layer) && !hit.layer->hitTest(at);
}

void CanvasView::grabLayer(const HandleHit &hit, QPointF p, Qt::KeyboardModifiers modifiers)
{
    // Returns before m_dragLayer is set, so a Shift press on a body changes the selection without
    // starting a move. On the other handles Shift does not toggle.
    if (hit.handle == LayerHandle::body && modifiers.testFlag(Qt::ShiftModifier)) {
        toggleMembership(hit.layer);
        return;
    }
    // The selection is settled first because movingSet reads it on each drag step to decide
    // whether the whole group follows.
    pressSelect(hit.layer);
    m_dragLayer = hit.layer;
    m_dragHandle = hit.handle;
    m_dragLastPoint = p;
    if (hit.handle == LayerHandle::rotation) {
        if (const auto *layer = dynamic_cast<const TransformableLayer *>(hit.layer.get())) {
            const QPointF pivot = layer->transformCenter();
            // Pivot, pointer angle and rotation are frozen at the press, and each drag computes
            // the new rotation from them, so rounding does not build up over many small steps.
            // Without a pivot, mouseDraggedTo treats the handle like any other and calls move.
            m_rotationPivot = pivot;
            m_rotationStartAngle = std::atan2(p.y() - pivot.y(), p.x() - pivot.x());
            m_rotationStartValue = layer->rotation;
        }
    } else if (hit.handle == LayerHandle::body) {
        setCursor(Qt::ClosedHandCursor);
    }
}

// Builds a layer of zero extent at the press point, styled from the current settings, and leaves
// it in m_inProgressLayer for continueCreation to stretch. Text and stamps return early because
// they are complete once placed.
void CanvasView::beginCreation(QPointF p)
{
    std::shared_ptr<AnnotationLayer> created;
    switch (m_tool) {
    case EditorTool::arrow: {
        auto arrow = std::make_shared<ArrowLayer>(p, p);
        arrow->strokeColor = m_currentStrokeColor;
        arrow->lineWidth = m_currentLineWidth;
        arrow->headScale = m_currentArrowHeadScale;
        arrow->headAtStart = m_currentArrowDoubleHead;
        created = arrow;
        break;
    }
    case EditorTool::line: {
        auto line = std::make_shared<LineLayer>(p, p);
        line->strokeColor = m_currentStrokeColor;
        line->lineWidth = m_currentLineWidth;
        created = line;
        break;
    }
    case EditorTool::rect: {
        auto rect = std::make_shared<RectLayer>(p, p);
        rect->strokeColor = m_currentStrokeColor;
        rect->lineWidth = m_currentLineWidth;
        rect->cornerRadius = m_currentRectCornerRadius;
        created = rect;
        break;
    }
    case EditorTool::ellipse: {
        auto ellipse = std::make_shared<EllipseLayer>(p, p);
        ellipse->strokeColor = m_currentStrokeColor;
        ellipse->lineWidth = m_currentLineWidth;
        created = ellipse;
        break;
    }
    case EditorTool::redact:
        created = std::make_shared<RedactLayer>(p, p);
        break;
    case EditorTool::spotlight: {
        auto spotlight = std::make_shared<SpotlightLayer>(p, p);
        spotlight->dim = m_currentSpotlightDim;
        created = spotlight;
        break;
    }
    case EditorTool::pen: {
        auto pen = std::make_shared<PenLayer>(std::vector<QPointF> { p });
        pen->strokeColor = m_currentStrokeColor;
        pen->lineWidth = m_currentLineWidth;
        created = pen;
        break;
    }
    case EditorTool::highlighter: {
        auto highlighter = std::make_shared<HighlighterLayer>(std::vector<QPointF> { p });
        highlighter->lineWidth = m_currentHighlighterThickness;
        highlighter->alpha = m_currentHighlighterAlpha;
        created = highlighter;
        break;
    }
    case EditorTool::blur: {
        auto blur = std::make_shared<BlurLayer>(std::vector<QPointF> { p });
        blur->brushRadius = m_currentBrushRadius;
        created = blur;
        break;
    }
    case EditorTool::pixelate: {
        auto pixelate = std::make_shared<PixelateLayer>(std::vector<QPointF> { p });
        pixelate->brushRadius = m_currentBrushRadius;
        created = pixelate;
        break;
    }
    case EditorTool::text: {
        auto text = makeTextLayer(p, QString());
        addLayer(text);
        setSelection(text);
        setEditingTextLayer(text);
        // With no creation pending, the release does not measure the still empty text against
        // kCommitMinimum and discard it.
        m_createStart.reset();
        m_inProgressLayer.reset();
        return;
    }
    case EditorTool::stamp:
    case EditorTool::numberedStamp: {
        std::shared_ptr<AnnotationLayer> stamp;
        if (m_tool == EditorTool::stamp) {
            auto glyphStamp = std::make_shared<StampLayer>(p, m_currentStampGlyph);
            glyphStamp->strokeColor = m_currentStrokeColor;
            stamp = glyphStamp;
        } else {
            // The number is used before it advances: with m_nextStampNumber at 3 this stamp gets 3
            // and the next one 4. At the top of the range the last number repeats.
            auto numbered = std::make_shared<NumberedStampLayer>(p, m_nextStampNumber);
            numbered->fillColor = m_currentStrokeColor;
            // Clicking cannot reach the end of the range; saturate rather than overflow.
            if (m_nextStampNumber < std::numeric_limits<int64_t>::max())
                ++m_nextStampNumber;
            stamp = numbered;
        }
        // Placed on the press; the drag that follows moves it like a grabbed body.
        addLayer(stamp);
        m_dragLayer = stamp;
        m_dragHandle = LayerHandle::body;
        m_dragLastPoint = p;
        m_createStart.reset();
        m_inProgressLayer.reset();
        return;
    }
    // mousePressAt handles select, crop and grab-text before coming here; an autoRedact press that
    // autoRedactMouseDown did not take ends here without creating a layer. Listing them instead of
    // using a default lets the compiler warn about a newly added tool.
    case EditorTool::autoRedact:
    case EditorTool::select:
    case EditorTool::crop:
    case EditorTool::grabText:
        return;
    }
    m_inProgressLayer = std::move(created);
    update();
}

// --- Drag ---

void CanvasView::mouseDraggedTo(QPointF p, Qt::KeyboardModifiers modifiers)
{
    growLiveIfNeeded(p, false);

    // Both the tool and its anchor must be present, so a crop drag stops following the pointer
    // once a key switches to another tool.
    if (m_tool == EditorTool::crop && m_cropAnchor) {
        cropMouseDragged(p, modifiers);
        return;
    }
    if (m_tool == EditorTool::grabText && m_grabAnchor) {
        grabTextMouseDragged(p, modifiers);
        return;
    }
    // Tested ahead of the general layer drag, which would pass the rotation handle to move.
    if (m_dragHandle == LayerHandle::rotation && m_rotationPivot) {
        if (auto *layer = dynamic_cast<TransformableLayer *>(m_dragLayer.get())) {
            const QPointF pivot = *m_rotationPivot;
            // The turn is the pointer's angle now minus its angle at the press. Pressed at pivot +
            // (10, 0) and dragged to pivot + (0, 10), the angles are 0 and pi/2, so the layer
            // gains a quarter turn. Where atan2 jumps between pi and -pi the value changes by a
            // full turn, which is the same direction.
            layer->rotation = m_rotationStartValue
                + (std::atan2(p.y() - pivot.y(), p.x() - pivot.x()) - m_rotationStartAngle);
            update();
            return;
        }
    }
    if (m_marqueeAnchor) {
        marqueeMouseDragged(p);
        return;
    }
    if (m_dragLayer && m_dragLastPoint) {
        const QPointF d = p - *m_dragLastPoint;
        // Handles other than the body change the grabbed layer alone; a body drag may carry the
        // whole selection and snap.
        if (m_dragHandle != LayerHandle::body)
            m_dragLayer->move(m_dragHandle, d);
        else
            snappedBodyMove(d, modifiers);
        // The raw pointer position, not the snapped one: snappedBodyMove takes its previous
        // correction out by itself.
        m_dragLastPoint = p;
        update();
        return;
    }
    if (m_createStart)
        continueCreation(p, modifiers);
}

// Shapes with two points recompute the free end from the fixed one on each drag, so pressing or
// letting go of Shift shows at the next movement. Pen, highlighter, blur and pixelate add a point
// instead and ignore Shift.
void CanvasView::continueCreation(QPointF p, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // The layer must be of the tool's own class: a tool switched mid-drag leaves it alone.
    switch (m_tool) {
    case EditorTool::arrow:
        if (auto *arrow = exactly<ArrowLayer>(m_inProgressLayer))
            arrow->end = shift ? shiftSnap45(arrow->start, p) : p;
        else
            return;
        break;
    case EditorTool::line:
        if (auto *line = exactly<LineLayer>(m_inProgressLayer))
            line->end = shift ? shiftSnap45(line->start, p) : p;
        else
            return;
        break;
    case EditorTool::rect:
        if (auto *rect = exactly<RectLayer>(m_inProgressLayer))
            rect->p2 = shift ? shiftSquarify(rect->p1, p) : p;
        else
            return;
        break;
    case EditorTool::ellipse:
        if (auto *ellipse = exactly<EllipseLayer>(m_inProgressLayer))
            ellipse->p2 = shift ? shiftSquarify(ellipse->p1, p) : p;
        else
            return;
        break;
    case EditorTool::redact:
        if (auto *redact = exactly<RedactLayer>(m_inProgressLayer))
            redact->p2 = shift ? shiftSquarify(redact->p1, p) : p;
        else
            return;
        break;
    case EditorTool::spotlight:
        if (auto *spotlight = exactly<SpotlightLayer>(m_inProgressLayer))
            spotlight->p2 = shift ? shiftSquarify(spotlight->p1, p) : p;
        else
            return;
        break;
    case EditorTool::pen:
        if (auto *pen = exactly<PenLayer>(m_inProgressLayer))
            pen->appendPoint(p);
        else
            return;
        break;
    case EditorTool::highlighter:
        if (auto *highlighter = exactly<HighlighterLayer>(m_inProgressLayer))
            highlighter->appendPoint(p);
        else
            return;
        break;
    case EditorTool::blur:
        if (auto *blur = exactly<BlurLayer>(m_inProgressLayer))
            blur->appendBrushPoint(p);
        else
            return;
        break;
    case EditorTool::pixelate:
        if (auto *pixelate = exactly<PixelateLayer>(m_inProgressLayer))
            pixelate->appendBrushPoint(p);
        else
            return;
        break;
    default:
        return;
    }
    update();
}

// Turns the drag to the nearest multiple of 45 degrees and keeps its length. From (0, 0) to (10,
// 2) the angle is about 11 degrees, so k is 0 and the result is about (10.2, 0): the full length,
// not its projection.
QPointF CanvasView::shiftSnap45(QPointF from, QPointF to)
{
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    const double length = std::hypot(dx, dy);
    // Negated so that a length that is not a number is returned unchanged as well as a zero one.
    if (!(length > 0))
        return to;
    // std::round takes halves away from zero, so a halfway direction goes to the step farther
    // from 0 degrees.
    const double k = std::round(std::atan2(dy, dx) / kAngleStep);
    return QPointF(
        from.x() + length * std::cos(k * kAngleStep), from.y() + length * std::sin(k * kAngleStep));
}

// Makes the box square by giving both sides the longer extent, each in its own drag direction.
// From (10, 10) to (30, 5) the side is 20 and the result (30, -10). An extent of zero counts as
// positive.
QPointF CanvasView::shiftSquarify(QPointF from, QPointF to)
{
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    const double side = std::max(std::abs(dx), std::abs(dy));
    return QPointF(from.x() + (dx < 0 ? -side : side), from.y() + (dy < 0 ? -side : side));
}

// --- Release ---

void CanvasView::mouseReleasedAt(QPointF p, Qt::KeyboardModifiers modifiers)
{
    // Reads the tool as it is at the release, which may differ from the one that began the
    // gesture.
    const bool rectangleTool = m_tool == EditorTool::crop || m_tool == EditorTool::grabText;
    if (m_tool == EditorTool::crop)
        cropMouseUp(p, modifiers);
    else if (m_tool == EditorTool::grabText)
        grabTextMouseUp(p, modifiers);
    else {
        // A crop drag whose tool a key switched away mid-drag.
        m_cropAnchor.reset();
        m_cropPressClickCount = 0;
        m_cropRectBeforeDrawing.reset();
    }
    // A gesture of another tool, which a key switched mid-drag, still ends here: left set, its
    // fields would take over the next gesture.
    if (rectangleTool && !m_marqueeAnchor && !m_dragLayer && !m_inProgressLayer)
        return;
    if (m_marqueeAnchor) {
        marqueeMouseUp();
        return;
    }
    if (m_dragLayer) {
        endLayerDrag();
        return;
    }
    if (m_inProgressLayer) {
        endCreation();
        return;
    }
    // Nothing was being dragged or drawn, as after a Shift press on a body; only leftover creation
    // state remains to be dropped.
    m_createStart.reset();
    m_inProgressLayer.reset();
}

void CanvasView::endLayerDrag()
{
    const std::shared_ptr<AnnotationLayer> layer = m_dragLayer;
    if (m_dragHandle == LayerHandle::rotation) {
        auto transformable = std::dynamic_pointer_cast<TransformableLayer>(layer);
        // A click on the rotation handle that turned nothing registers no undo step.
        if (transformable && transformable->rotation != m_rotationStartValue) {
            const double startValue = m_rotationStartValue;
            // Captures copies, because the next rotation overwrites m_rotationStartValue. The
            // shared pointer keeps the layer alive for as long as the undo step exists.
            registerUndo([transformable, startValue](CanvasView &canvas) {
                canvas.applyRotation(startValue, transformable);
            });
            setUndoActionName(QCoreApplication::translate("CanvasView", "Rotate"));
        }
    }
    // The drag fields are cleared before onMutation runs, so the callback does not find a drag
    // still under way.
    m_dragLayer.reset();
    m_dragHandle = LayerHandle::body;
    m_dragLastPoint.reset();
    m_rotationPivot.reset();
    // Leaves the layers where they snapped but forgets the correction; otherwise the first step of
    // the next drag would subtract it.
    clearSnapState();
    update();
    endLiveGrowth();
    expandIfNeeded();
    // A click that moved nothing still ends as an edit.
    if (onMutation)
        onMutation();
    refreshCursor();
}

void CanvasView::endCreation()
{
    const std::shared_ptr<AnnotationLayer> layer = m_inProgressLayer;
    endLiveGrowth();
    // A rectangle's or ellipse's bounds include room for its stroke, which alone would pass the
    // minimum; the shape the user dragged out is what must reach it.
    QRectF box = layer->bounds();
    if (const auto *rect = exactly<RectLayer>(layer))
        box = rect->normalizedRect();
    else if (const auto *ellipse = exactly<EllipseLayer>(layer))
        box = ellipse->normalizedRect();
    const bool stroke = exactly<PenLayer>(layer) || exactly<HighlighterLayer>(layer);
    // Both sides must reach the minimum: a rectangle of 40 by 3 is dropped, one of 4 by 4 is kept.
    // Strokes are kept at any size, so a single click with the pen leaves a dot.
    if (stroke || (box.width() >= kCommitMinimum && box.height() >= kCommitMinimum)) {
        addLayer(layer);
        expandIfNeeded();
    } else {
        // The layer was never added to the canvas, so a repaint and the resets below are enough to
        // discard it.
        update();
    }
    m_createStart.reset();
    m_inProgressLayer.reset();
}
