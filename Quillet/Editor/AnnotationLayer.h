#pragma once

#include "Quillet/Editor/LayerHandle.h"
#include "Quillet/Editor/LayerKind.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
struct LayerDrawContext;

// What every annotation layer is. Layers are reference objects shared through std::shared_ptr
// (the layer list, the selection, undo steps and a save in progress may hold the same one), so
// they are never copied: a copy goes through serialize() and the codec and gets a new id.
//
// All geometry is in canvas points, y up, origin at the picture's lower-left corner; a margin lies
// at negative coordinates. Derived values are computed on every query, never cached.
class AnnotationLayer
{
public:
    virtual ~AnnotationLayer() = default;
    AnnotationLayer(const AnnotationLayer &) = delete;
    AnnotationLayer &operator=(const AnnotationLayer &) = delete;

    // A fresh random id for every new object; it never changes.
    QUuid id() const { return m_id; }
    // Fixed per class; serialize() writes it.
    LayerKind kind() const { return m_kind; }

    // Draws the layer through the painter's current transform, which maps canvas points (y up)
    // to the device. Leaves the painter's state as it found it.
    virtual void draw(QPainter &painter, const LayerDrawContext &geometry) const = 0;
    // The layer's box in local space (canvas space for the kinds that cannot be transformed).
    virtual QRectF bounds() const = 0;
    virtual bool hitTest(QPointF point) const = 0;
    // Whether a press here grabs the body for moving; only box-shaped kinds need their own rule.
    virtual bool moveBodyContains(QPointF point) const { return hitTest(point); }
    // The knobs to draw, in order, in canvas space; the rotation one gets a stem.
    virtual QList<HandlePosition> handlePositions() const = 0;
    // The handle under the point, body when the layer is hit away from its handles, else none.
    virtual std::optional<LayerHandle> handleHit(QPointF at, double tolerance) const = 0;
    // `by` is a vector in canvas space. body moves the whole layer; handles the kind does not
    // offer (rotation among them: the canvas sets the angle itself) change nothing.
    virtual void move(LayerHandle handle, QPointF by) = 0;
    // The axis-aligned box of the layer as drawn, in canvas space.
    virtual QRectF worldBounds() const { return bounds(); }
    // The saved layer dictionary. Only reads fields, so a save may call it off the main thread.
    virtual QJsonObject serialize() const = 0;

    // The keys every saved layer carries: "kind" (its raw value) and "id" (the id in upper case
    // without braces). The id is written for reference only; a layer read back gets a new one.
    QJsonObject serializedIdentity() const;

protected:
    explicit AnnotationLayer(LayerKind kind)
        : m_id(QUuid::createUuid())
        , m_kind(kind)
    { }

private:
    const QUuid m_id;
    const LayerKind m_kind;
};

// The layers of a note in drawing order: the first is the lowest.
using LayerList = std::vector<std::shared_ptr<AnnotationLayer>>;
