/*
 * Turns pointer events on the canvas into a crop rectangle or a text-grab rectangle. A crop press
 * chooses between resizing, moving and drawing and stores the anchor; each drag recomputes the
 * rectangle from the state saved at the press, and the release applies it, keeps it or puts an
 * earlier one back. Drags without an anchor are ignored, so a press has to come first. The text
 * grab has the same three steps, but its release hands the result to a callback and keeps nothing.
 */
#include "Quillet/Editor/CanvasView.h"

#include "Quillet/Platform/Geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The crop rectangle's press, drag and release, and the grab-text rectangle's. Rectangles are
// normalised canvas rectangles (origin at their minimum corner); the pointer's end is clamped to
// the picture, the press point is not.

namespace {

constexpr double kEdgeGrabDistance = 10;
constexpr double kCropMinimum = 10;
constexpr double kGrabMinimum = 6;

QPointF clampedInto(QPointF q, const QRectF &r)
{
    return QPointF(std::min(std::max(q.x(), cg::minX(r)), cg::maxX(r)),
        std::min(std::max(q.y(), cg::minY(r)), cg::maxY(r)));
}

// Takes the corners in either order, so dragging up, down, left or right from the anchor gives a
// width and height of zero or more.
QRectF spanning(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
        std::abs(b.y() - a.y()));
}

// Both sides must reach the minimum: a 200 by 4 sliver fails a minimum of 10.
bool atLeast(const QRectF &r, double minimum)
{
    return r.width() >= minimum && r.height() >= minimum;
}

} // namespace

void CanvasView::cropMouseDown(QPointF p, Qt::KeyboardModifiers, int clickCount)
{
    m_cropPressClickCount = clickCount;
    if (m_cropRect) {
        const QRectF r = *m_cropRect;
        // Canvas y points up, so the top edge is maxY. Two neighbouring edges can match at once,
        // which is how a corner is dragged.
        const bool left = std::abs(p.x() - cg::minX(r)) <= kEdgeGrabDistance;
        const bool right = std::abs(p.x() - cg::maxX(r)) <= kEdgeGrabDistance;
        const bool top = std::abs(p.y() - cg::maxY(r)) <= kEdgeGrabDistance;
        const bool bottom = std::abs(p.y() - cg::minY(r)) <= kEdgeGrabDistance;
        // The edge tests measure distance to endless lines. The grown rectangle rejects a press
        // that lines up with an edge but lies far above or beside it.
        if (cg::contains(cg::insetBy(r, -kEdgeGrabDistance, -kEdgeGrabDistance), p)
            && (left || right || top || bottom)) {
            m_cropDrag = CropDragResize { left, right, top, bottom };
            m_cropRectAtDragStart = r;
            m_cropAnchor = p;
            return;
        }
        if (cg::contains(r, p)) {
            m_cropDrag = CropDragMoving {};
            m_cropRectAtDragStart = r;
            m_cropAnchor = p;
            return;
        }
    }
    // Kept so that cropMouseUp can bring the old rectangle back if this press turns out to be only
    // a click.
    m_cropRectBeforeDrawing = m_cropRect;
    m_cropDrag = CropDragDrawing {};
    m_cropAnchor = p;
    m_cropRect = QRectF(p.x(), p.y(), 0, 0);
    update();
}

void CanvasView::cropMouseDragged(QPointF p, Qt::KeyboardModifiers modifiers)
{
    if (!m_cropAnchor)
        return;
    const QPointF a = *m_cropAnchor;
    const QRectF picture = imageRect();
    if (const auto *resize = std::get_if<CropDragResize>(&m_cropDrag)) {
        const QPointF q = clampedInto(p, picture);
        // Edges that were not grabbed keep their place from the press.
        const QRectF start = m_cropRectAtDragStart;
        double minX = cg::minX(start);
        double maxX = cg::maxX(start);
        double minY = cg::minY(start);
        double maxY = cg::maxY(start);
        if (resize->left)
            minX = q.x();
        if (resize->right)
            maxX = q.x();
        if (resize->bottom)
            minY = q.y();
        if (resize->top)
            maxY = q.y();
        // An edge dragged past its opposite swaps with it: with x from 100 to 200, pulling the
        // left edge to 250 gives 200 to 250.
        m_cropRect = spanning(QPointF(minX, minY), QPointF(maxX, maxY));
    } else if (std::holds_alternative<CropDragMoving>(m_cropDrag)) {
        // The offset is taken from the press each time, so the rectangle regains its place when
        // the pointer returns after being held at a border. In a picture 800 wide, a rectangle 200
        // wide stops at x 600.
        const QRectF s = m_cropRectAtDragStart.translated(p.x() - a.x(), p.y() - a.y());
        // min before max, as written: a rectangle larger than the picture sticks to its origin.
        const double x
            = std::min(std::max(cg::minX(s), cg::minX(picture)), cg::maxX(picture) - s.width());
        const double y
            = std::min(std::max(cg::minY(s), cg::minY(picture)), cg::maxY(picture) - s.height());
        m_cropRect = QRectF(x, y, s.width(), s.height());
    } else {
        const QPointF q = modifiers.testFlag(Qt::ShiftModifier) ? shiftSquarify(a, p) : p;
        // Clamping comes after the Shift adjustment, so the pointer's corner ends inside the
        // picture whatever that adjustment gave.
        m_cropRect = spanning(a, clampedInto(q, picture));
    }
    update();
}

void CanvasView::cropMouseUp(QPointF p, Qt::KeyboardModifiers)
{
    // Read and cleared together, so one press's click count serves one release only.
    const int clickCount = std::exchange(m_cropPressClickCount, 0);
    if (clickCount == 2 && m_cropRect && atLeast(*m_cropRect, kCropMinimum)
        && cg::contains(*m_cropRect, p)) {
        // A copy, so the value handed to applyCrop does not depend on the member, which is cleared
        // afterwards.
        const QRectF r = *m_cropRect;
        applyCrop(r);
        m_cropRect.reset();
    } else if (m_cropRect && !atLeast(*m_cropRect, kCropMinimum)) {
        if (std::holds_alternative<CropDragDrawing>(m_cropDrag)) {
            // A stray click or a tiny drag must not lose the rectangle the user had.
            const std::optional<QRectF> before = m_cropRectBeforeDrawing;
            m_cropRect = before && atLeast(*before, kCropMinimum) ? *before : imageRect();
        } else {
            m_cropRect = m_cropRectAtDragStart.width() >= kCropMinimum ? m_cropRectAtDragStart
                                                                       : imageRect();
        }
    }
    m_cropRectBeforeDrawing.reset();
    m_cropDrag = CropDragNone {};
    m_cropAnchor.reset();
    update();
}

void CanvasView::grabTextMouseDown(QPointF p, Qt::KeyboardModifiers)
{
    m_grabAnchor = p;
    m_grabRect = QRectF(p.x(), p.y(), 0, 0);
    update();
}

void CanvasView::grabTextMouseDragged(QPointF p, Qt::KeyboardModifiers)
{
    if (!m_grabAnchor)
        return;
    m_grabRect = spanning(*m_grabAnchor, clampedInto(p, imageRect()));
    update();
}

void CanvasView::grabTextMouseUp(QPointF, Qt::KeyboardModifiers modifiers)
{
    // Taken first: a callback may show a panel or change the tool.
    const std::optional<QRectF> rect = std::exchange(m_grabRect, std::nullopt);
    m_grabAnchor.reset();
    update();
    // A rectangle under 6 on either side counts as a plain click and asks for all text.
    if (!rect || !atLeast(*rect, kGrabMinimum)) {
        if (onGrabTextAll)
            onGrabTextAll();
    } else if (onGrabTextRegion) {
        onGrabTextRegion(*rect, modifiers.testFlag(Qt::AltModifier));
    }
}
