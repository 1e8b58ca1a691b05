#pragma once

#include "Quillet/Editor/AnnotationLayer.h"

#include <QTransform>

#include <functional>

// A layer that can be rotated and flipped about its transformCenter: arrow, text, rect, ellipse,
// line, stamp and numbered stamp. Its stored geometry is in local space; the transform maps it
// onto the canvas. The class supplies transformCenter() and localBounds(); everything else here
// is shared arithmetic computed from the current fields on every call.
class TransformableLayer : public AnnotationLayer
{
public:
    // Radians, counter-clockwise positive on screen.
    double rotation = 0;
    // Mirrored left-right / top-bottom in the layer's own frame, before the rotation.
    bool flipH = false;
    bool flipV = false;

    // The pivot of rotation and flips, in local space.
    virtual QPointF transformCenter() const = 0;
    // The layer's box in local space, before rotation and flips.
    virtual QRectF localBounds() const = 0;

    // The box as drawn: localBounds() untransformed, else rotatedAABB(). The text layer, whose
    // untransformed box is its bounds(), overrides it.
    QRectF worldBounds() const override { return hasTransform() ? rotatedAABB() : localBounds(); }

    static constexpr double rotationHandleOffset = 24;

    // A non-zero rotation or either flip.
    bool hasTransform() const;
    // Local to canvas: translate by the centre, rotate, flip, translate back (the flips act first).
    QTransform localToWorld() const;
    QTransform worldToLocal() const;
    // The rotation followed by the flips, without translation.
    QTransform linearForward() const;
    QTransform linearInverse() const;
    QPointF forwardPoint(QPointF local) const;
    QPointF inversePoint(QPointF world) const;
    // The axis-aligned canvas box around the four transformed corners of localBounds().
    QRectF rotatedAABB() const;
    // 24 points above the middle of the top edge of localBounds(), carried by the transform.
    QPointF rotationHandleWorldPosition() const;

    // Runs `body` with the painter in local coordinates: directly without a transform, otherwise
    // between a save and a restore with localToWorld() applied.
    void drawTransformed(QPainter &painter, const std::function<void(QPainter &)> &body) const;

    struct AnchoredPoints
    {
        QPointF grabbed;
        QPointF opposite;
    };
    // New local positions for a drag of `grabbed` by `delta` (canvas space) such that `opposite`
    // keeps its place on screen and rotation and flips are kept. Meant for kinds whose centre is
    // the midpoint of the two points; the caller stores both results.
    AnchoredPoints worldAnchoredResize(QPointF grabbed, QPointF opposite, QPointF delta) const;

    // Adds "rotation" (when not 0), "flipH" and "flipV" (when set, as true) to a saved layer;
    // an absent key means 0 or not flipped.
    void encodeTransform(QJsonObject &into) const;

protected:
    using AnnotationLayer::AnnotationLayer;
};

// Reads the transform keys of a saved layer into a freshly read one: "rotation" when it is a
// finite number, each flip only when it is a boolean. Anything absent or unsuitable leaves the
// field as it is.
void applyTransformFields(const QJsonObject &dictionary, TransformableLayer &to);
