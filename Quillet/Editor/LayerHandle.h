#pragma once

#include <QHashFunctions>
#include <QPointF>

// The drag handles of the layers. The rect* handles are the corners and edge midpoints of a
// box-shaped layer, top meaning the side of larger y; which ones a kind offers is its own business.
enum class LayerHandle {
    body,
    arrowStart,
    arrowEnd,
    rectTopLeft,
    rectTopRight,
    rectBottomLeft,
    rectBottomRight,
    rectTop,
    rectBottom,
    rectLeft,
    rectRight,
    textOrigin,
    rotation,
};

inline size_t qHash(LayerHandle handle, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(handle), seed);
}

// One knob the canvas draws: a handle and where it sits in canvas space.
struct HandlePosition
{
    LayerHandle handle = LayerHandle::body;
    QPointF position;

    friend bool operator==(const HandlePosition &, const HandlePosition &) = default;
};
