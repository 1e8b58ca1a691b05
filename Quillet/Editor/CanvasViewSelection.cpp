/*
 * Keeps the selection as one primary layer, m_selection, plus the other members in m_coSelection,
 * and moves dragged layers with snapping. Presses and the marquee rewrite both parts, keeping the
 * primary out of the co-selection. During a body drag movingSet picks the layers, snapCandidates
 * gathers the lines that attract and snapCorrection chooses the nearest on each axis.
 * m_snapAdjustment carries the applied correction to the next drag step, which has to undo it
 * first.
 */
#include "Quillet/Editor/CanvasView.h"

#include "Quillet/Platform/Geometry.h"

#include <QSet>

#include <cmath>

// How presses change the selection, the select tool's marquee, and the snapping of moved layers
// to the other layers and the picture's centre lines.

namespace {

// A marquee selects only when its width or its height exceeds this; a smaller one counts as a
// click.
constexpr double kMarqueeMinimum = 3;

bool sameLayer(const std::shared_ptr<AnnotationLayer> &a, const AnnotationLayer &b)
{
    return a && a->id() == b.id();
}

} // namespace

// Makes the pressed layer primary without breaking up a group it belongs to. With A primary and B,
// C co-selected, pressing B leaves C, A co-selected and B primary. A layer outside the selection
// replaces it entirely.
void CanvasView::pressSelect(const std::shared_ptr<AnnotationLayer> &layer)
{
    if (!isSelected(*layer)) {
        setCoSelection({});
        setSelection(layer);
        return;
    }
    if (sameLayer(m_selection, *layer)) {
        // Assigned again so that its observer runs; the group stays for the drag.
        setSelection(layer);
        return;
    }
    LayerList group = m_coSelection;
    std::erase_if(group, [&](const auto &each) { return sameLayer(each, *layer); });
    group.push_back(m_selection);
    setCoSelection(std::move(group));
    setSelection(layer);
}

// Adds or removes one layer. Removing the primary promotes the last co-selected layer: with A
// primary and B, C beside it, toggling A leaves C primary and B co-selected. An added layer joins
// the co-selection if there is a primary, and otherwise becomes it.
void CanvasView::toggleMembership(const std::shared_ptr<AnnotationLayer> &layer)
{
    if (sameLayer(m_selection, *layer)) {
        if (m_coSelection.empty()) {
            setSelection(nullptr);
            return;
        }
        LayerList group = m_coSelection;
        std::shared_ptr<AnnotationLayer> promoted = group.back();
        group.pop_back();
        setCoSelection(std::move(group));
        setSelection(std::move(promoted));
        return;
    }
    const auto found = std::find_if(m_coSelection.begin(), m_coSelection.end(),
        [&](const auto &each) { return sameLayer(each, *layer); });
    if (found != m_coSelection.end()) {
        LayerList group = m_coSelection;
        group.erase(group.begin() + (found - m_coSelection.begin()));
        setCoSelection(std::move(group));
        return;
    }
    if (m_selection) {
        LayerList group = m_coSelection;
        group.push_back(layer);
        setCoSelection(std::move(group));
        return;
    }
    setSelection(layer);
}

// --- Marquee ---

void CanvasView::marqueeMouseDown(QPointF p)
{
    setSelection(nullptr);
    exitTextEditing();
    update();
    m_marqueeAnchor = p;
    // Stays empty until the first drag, so a plain click reaches marqueeMouseUp with nothing to
    // select.
    m_marqueeRect.reset();
}

void CanvasView::marqueeMouseDragged(QPointF p)
{
    const QPointF a = *m_marqueeAnchor;
    // Normalized so that dragging up or left works: anchor (50, 50) and pointer (20, 80) give
    // origin (20, 50) and size 30 by 30.
    m_marqueeRect = QRectF(std::min(p.x(), a.x()), std::min(p.y(), a.y()), std::abs(p.x() - a.x()),
        std::abs(p.y() - a.y()));
    update();
}

void CanvasView::marqueeMouseUp()
{
    if (m_marqueeRect
        && (m_marqueeRect->width() > kMarqueeMinimum
            || m_marqueeRect->height() > kMarqueeMinimum)) {
        LayerList hits;
        for (const auto &layer : m_layers) {
            if (cg::intersects(layer->worldBounds(), *m_marqueeRect))
                hits.push_back(layer);
        }
        if (hits.empty()) {
            setSelection(nullptr);
        } else {
            // m_layers runs from bottom to top, so the last hit is the topmost and becomes
            // primary.
            std::shared_ptr<AnnotationLayer> topmost = hits.back();
            hits.pop_back();
            setCoSelection(std::move(hits));
            setSelection(std::move(topmost));
        }
    }
    m_marqueeAnchor.reset();
    m_marqueeRect.reset();
    update();
}

// --- Moving and snapping ---

LayerList CanvasView::movingSet() const
{
    if (!m_dragLayer)
        return {};
    LayerList all = allSelected();
    // The group moves together only if the dragged layer belongs to it; otherwise that layer moves
    // alone.
    if (all.size() >= 2 && isSelected(*m_dragLayer))
        return all;
    return { m_dragLayer };
}

void CanvasView::snappedBodyMove(QPointF by, Qt::KeyboardModifiers modifiers)
{
    const LayerList group = movingSet();
    // Back to where the pointer alone puts the group; the snap is found afresh from there.
    const QPointF unsnapped = by - m_snapAdjustment;
    for (const auto &layer : group)
        layer->move(LayerHandle::body, unsnapped);
    clearSnapState();
    // Alt suspends snapping; the old correction is already undone, so the layers sit where the
    // pointer puts them.
    if (modifiers.testFlag(Qt::AltModifier) || group.empty())
        return;

    QRectF united = cg::nullRect();
    for (const auto &layer : group)
        united = cg::unionRect(united, layer->worldBounds());
    if (cg::isNull(united))
        return;
    const SnapCandidates candidates = snapCandidates(group);
    const SnapMatch x = snapCorrection(
        { cg::minX(united), cg::midX(united), cg::maxX(united) }, candidates.xs, m_snapThreshold);
    const SnapMatch y = snapCorrection(
        { cg::minY(united), cg::midY(united), cg::maxY(united) }, candidates.ys, m_snapThreshold);
    const double dx = x.guide ? x.correction : 0;
    const double dy = y.guide ? y.correction : 0;
    // Set even when the correction is 0, as the group then already lies on the line.
    m_snapGuideX = x.guide;
    m_snapGuideY = y.guide;
    if (dx != 0 || dy != 0) {
        for (const auto &layer : group)
            layer->move(LayerHandle::body, QPointF(dx, dy));
        m_snapAdjustment = QPointF(dx, dy);
    }
}

CanvasView::SnapCandidates CanvasView::snapCandidates(const LayerList &excluding) const
{
    // The moving layers are left out, or each would match its own edges at distance 0 and nothing
    // else could attract it.
    QSet<QUuid> excluded;
    for (const auto &layer : excluding)
        excluded.insert(layer->id());
    SnapCandidates candidates;
    for (const auto &layer : m_layers) {
        if (excluded.contains(layer->id()))
            continue;
        const QRectF box = layer->worldBounds();
        candidates.xs.insert(candidates.xs.end(), { cg::minX(box), cg::midX(box), cg::maxX(box) });
        candidates.ys.insert(candidates.ys.end(), { cg::minY(box), cg::midY(box), cg::maxY(box) });
    }
    // Only the picture's centre lines attract; its edges do not.
    if (m_screenshot) {
        const QSizeF size = m_screenshot->pointSize();
        candidates.xs.push_back(size.width() / 2);
        candidates.ys.push_back(size.height() / 2);
    }
    return candidates;
}

// Finds the smallest shift that brings one of the values onto a candidate. Values 10, 20, 30
// against 33 and 19 with threshold 5 give -1 and guide 19, since 20 to 19 is nearer than 30 to 33.
// On a tie the first pair found stays.
CanvasView::SnapMatch CanvasView::snapCorrection(
    const std::vector<double> &values, const std::vector<double> &candidates, double threshold)
{
    SnapMatch best;
    for (const double value : values) {
        for (const double candidate : candidates) {
            const double delta = candidate - value;
            // The negated comparison also rejects a delta that is not a number.
            if (!(std::abs(delta) <= threshold) || !std::isfinite(delta))
                continue;
            if (!best.guide || std::abs(delta) < std::abs(best.correction)) {
                best.correction = delta;
                best.guide = candidate;
            }
        }
    }
    return best;
}

void CanvasView::clearSnapState()
{
    m_snapAdjustment = QPointF(0, 0);
    m_snapGuideX.reset();
    m_snapGuideY.reset();
}
