/*
 * Changes the canvas's layers and picture and records how to take the changes back. An edit alters
 * its target first, then hands registerUndo a closure that applies the inverse, and names the step
 * last. For additions, removals, rotations, flips and nudges the closure calls an edit that
 * registers again, which supplies the opposite step. A crop is taken back from kept copies
 * instead, and replaceLayers empties the history. Edits of several layers run the single-layer
 * method for each target inside one undo group.
 */
#include "Quillet/Editor/CanvasView.h"

#include "Quillet/Editor/CanvasLayerKinds.h"
#include "Quillet/Editor/TransformableLayer.h"
#include "Quillet/Export/PaddingValidator.h"
#include "Quillet/Headless/Cropper.h"
#include "Quillet/Platform/UndoManager.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// commitTextEditing compares the newest step's name with this same translated text to recognise
// the addition of a text layer left empty. If the two texts differ, that addition is no longer
// retracted and a removal is recorded in its place.
QString addAnnotationName()
{
    return QCoreApplication::translate("CanvasView", "Add Annotation");
}

} // namespace

// Without an undo manager the action is dropped, so the edits still take effect but cannot be
// taken back.
void CanvasView::registerUndo(std::function<void(CanvasView &)> action)
{
    if (!m_undoManager)
        return;
    // A step may outlive the canvas in the window's history; then it does nothing.
    m_undoManager->registerUndo([canvas = QPointer<CanvasView>(this), action = std::move(action)] {
        if (canvas)
            action(*canvas);
    });
}

void CanvasView::setUndoActionName(const QString &name)
{
    if (m_undoManager)
        m_undoManager->setActionName(name);
}

void CanvasView::addLayer(const std::shared_ptr<AnnotationLayer> &layer)
{
    if (!layer)
        return;
    m_layers.push_back(layer);
    setSelection(layer);
    mutated();
    registerUndo([layer](CanvasView &canvas) {
        canvas.removeLayer(layer);
        // The removal has no name of its own; the redo is still the addition.
        canvas.setUndoActionName(addAnnotationName());
    });
    setUndoActionName(addAnnotationName());
}

void CanvasView::removeLayer(const std::shared_ptr<AnnotationLayer> &layer)
{
    if (!layer)
        return;
    // Every match below is made on this id rather than on the pointer, so the list, the selection,
    // the text being edited and the co-selection all let go of the same layer.
    const QUuid id = layer->id();
    std::erase_if(m_layers, [&](const auto &each) { return each->id() == id; });
    if (m_selection && m_selection->id() == id)
        setSelection(nullptr);
    if (const auto editing = CanvasLayerKinds::asLayer(m_editingTextLayer);
        editing && editing->id() == id)
        setEditingTextLayer(nullptr);
    // A co-selected layer that is gone must not stay selected.
    if (std::any_of(m_coSelection.begin(), m_coSelection.end(),
            [&](const auto &each) { return each->id() == id; })) {
        LayerList remaining = m_coSelection;
        std::erase_if(remaining, [&](const auto &each) { return each->id() == id; });
        setCoSelection(std::move(remaining));
    }
    mutated();
    // The closure shares ownership, so the removed layer lives on and comes back as the same
    // object. Earlier steps that hold it, such as a rotation, therefore still act on the layer in
    // the list.
    registerUndo([layer](CanvasView &canvas) { canvas.addLayer(layer); });
    expandIfNeeded();
}

void CanvasView::removeSelected()
{
    if (!m_selection)
        return;
    // A copy of the list, because removeLayer changes the selection while the loop below is
    // running.
    const LayerList targets = allSelected();
    if (targets.size() == 1) {
        removeLayer(targets.front());
        return;
    }
    // One group lets a single undo bring back all the targets. With one target the early return
    // above skips the group and the counted name.
    if (m_undoManager)
        m_undoManager->beginUndoGrouping();
    for (const auto &target : targets)
        removeLayer(target);
    if (m_undoManager)
        m_undoManager->endUndoGrouping();
    //: %1 is the number of layers deleted, two or more.
    setUndoActionName(
        QCoreApplication::translate("CanvasView", "Delete %1 Annotations").arg(targets.size()));
}

// Swaps in another document's layers, dropping null entries. This is not an undoable edit:
// selection and text editing end and the history is emptied.
void CanvasView::replaceLayers(const LayerList &newLayers)
{
    m_layers.clear();
    for (const auto &layer : newLayers) {
        if (layer)
            m_layers.push_back(layer);
    }
    setSelection(nullptr);
    setEditingTextLayer(nullptr);
    int64_t highest = 0;
    // Tells "no stamp yet" from a highest number of 0 or less. With a lone stamp numbered -3,
    // highest becomes -3 and the next is -2; a plain maximum starting from 0 would give 1.
    bool any = false;
    for (const auto &layer : m_layers) {
        if (const auto number = CanvasLayerKinds::numberedStampNumber(*layer)) {
            highest = any ? std::max(highest, *number) : *number;
            any = true;
        }
    }
    // Stamps 2 and 7 give 8. Without stamps, or when the highest is already the largest int64_t
    // and adding one would overflow, numbering starts at 1.
    m_nextStampNumber = any && highest < std::numeric_limits<int64_t>::max() ? highest + 1 : 1;
    // Steps recorded for the previous document hold its layers and picture; undoing them here
    // would apply one document's edits to another.
    if (m_undoManager)
        m_undoManager->removeAllActions();
    update();
}

// Sets an absolute angle, not an increment. Going from 30 to 45 records 30; undoing calls this
// again with 30, which in turn records 45 for the redo.
void CanvasView::applyRotation(double rotation, const std::shared_ptr<TransformableLayer> &to)
{
    if (!to)
        return;
    const double old = to->rotation;
    to->rotation = rotation;
    mutated();
    registerUndo([to, old](CanvasView &canvas) { canvas.applyRotation(old, to); });
    setUndoActionName(QCoreApplication::translate("CanvasView", "Rotate"));
}

// A flip is its own inverse, so the undo step is the same call and no old value has to be kept.
void CanvasView::flipHorizontal(const std::shared_ptr<TransformableLayer> &layer)
{
    if (!layer)
        return;
    layer->flipH = !layer->flipH;
    mutated();
    registerUndo([layer](CanvasView &canvas) { canvas.flipHorizontal(layer); });
    setUndoActionName(QCoreApplication::translate("CanvasView", "Flip Horizontal"));
}

void CanvasView::flipVertical(const std::shared_ptr<TransformableLayer> &layer)
{
    if (!layer)
        return;
    layer->flipV = !layer->flipV;
    mutated();
    registerUndo([layer](CanvasView &canvas) { canvas.flipVertical(layer); });
    setUndoActionName(QCoreApplication::translate("CanvasView", "Flip Vertical"));
}

void CanvasView::nudgeSelection(const std::shared_ptr<AnnotationLayer> &layer, QPointF by)
{
    if (!layer)
        return;
    layer->move(LayerHandle::body, by);
    mutated();
    // The inverse is the opposite offset, not a stored position: a nudge by (10, 0) is undone by
    // (-10, 0).
    registerUndo([layer, by](CanvasView &canvas) { canvas.nudgeSelection(layer, -by); });
    setUndoActionName(QCoreApplication::translate("CanvasView", "Nudge"));
}

void CanvasView::nudgeAllSelected(QPointF by)
{
    const LayerList targets = allSelected();
    if (targets.empty())
        return;
    if (targets.size() == 1) {
        nudgeSelection(targets.front(), by);
        return;
    }
    if (m_undoManager)
        m_undoManager->beginUndoGrouping();
    // Each call names its step "Nudge"; the counted name is set after the loop so that it comes
    // last.
    for (const auto &target : targets)
        nudgeSelection(target, by);
    if (m_undoManager)
        m_undoManager->endUndoGrouping();
    //: %1 is the number of layers moved, two or more.
    setUndoActionName(
        QCoreApplication::translate("CanvasView", "Nudge %1 Annotations").arg(targets.size()));
}

// Cuts the picture and its layers to the rectangle. The old picture, layers and padding are copied
// before anything is replaced, both as input for the cropper and as the state the undo step
// restores.
void CanvasView::applyCrop(const QRectF &rect)
{
    if (!m_screenshot)
        return;
    makeBlankPixels();
    const ScreenshotImage keptScreenshot = *m_screenshot;
    const LayerList keptLayers = m_layers;
    const CanvasPadding keptPadding = m_canvasPadding;

    auto cropped = Cropper::apply(keptScreenshot, keptLayers, rect, true);
    // A refused rectangle changes nothing and reports nothing.
    if (!cropped)
        return;
    m_screenshot = std::move(cropped.value().screenshot);
    pictureReplaced();
    m_layers = std::move(cropped.value().layers);
    setSelection(nullptr);
    setEditingTextLayer(nullptr);
    // Must follow the assignment of the new picture, since the old padding is clamped against the
    // cropped size and scale.
    m_canvasPadding = PaddingValidator::clamp(
        keptPadding, m_screenshot->pointSize(), m_screenshot->backingScale);
    m_liveGrowth = CanvasPadding::zero();
    applyCanvasGeometry();
    if (onCanvasResized)
        onCanvasResized();
    if (onMutation)
        onMutation();
    registerUndo([keptScreenshot, keptLayers, keptPadding](CanvasView &canvas) {
        canvas.replaceScreenshotForUndo(keptScreenshot, keptLayers, keptPadding);
    });
    setUndoActionName(QCoreApplication::translate("CanvasView", "Crop"));
}

// Puts back the state kept by applyCrop. It registers no step of its own, and the padding goes in
// unclamped because it was in use with this very picture.
void CanvasView::replaceScreenshotForUndo(
    const ScreenshotImage &screenshot, const LayerList &layers, const CanvasPadding &padding)
{
    m_screenshot = screenshot;
    pictureReplaced();
    m_layers = layers;
    setSelection(nullptr);
    setEditingTextLayer(nullptr);
    m_canvasPadding = padding;
    m_liveGrowth = CanvasPadding::zero();
    applyCanvasGeometry();
    if (onCanvasResized)
        onCanvasResized();
    if (onMutation)
        onMutation();
}

// menuFor has already made the clicked layer the primary selection and kept its group around it,
// so this deletes the whole group when there is one.
void CanvasView::deleteMenuAction()
{
    removeSelected();
}

// The menu item holds its layer weakly. If the layer is gone by the time the item is triggered,
// the pointer is null, the cast yields null and nothing happens; the same goes for the two actions
// below.
void CanvasView::flipHorizontalMenuAction(const std::shared_ptr<AnnotationLayer> &represented)
{
    if (auto layer = std::dynamic_pointer_cast<TransformableLayer>(represented))
        flipHorizontal(layer);
}

void CanvasView::flipVerticalMenuAction(const std::shared_ptr<AnnotationLayer> &represented)
{
    if (auto layer = std::dynamic_pointer_cast<TransformableLayer>(represented))
        flipVertical(layer);
}

void CanvasView::resetRotationMenuAction(const std::shared_ptr<AnnotationLayer> &represented)
{
    if (auto layer = std::dynamic_pointer_cast<TransformableLayer>(represented))
        applyRotation(0, layer);
}
