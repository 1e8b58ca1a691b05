#pragma once

class QColor;
class QPainter;
class QPainterPath;
class QPointF;

// The shadow a Core Graphics context casts under a filled shape (CGContextSetShadowWithColor):
// the shape's coverage, blurred as a Gaussian with sigma = blur / 2 and moved by `offset`, both in
// device pixels whatever the painter's transform, tinted with `color`. The offset is y-up as the
// system gives it, so (0, -1) is one pixel down on screen.
namespace DropShadow {

// Paints only the shadow of `shape` (given in the painter's current coordinates); the caller
// fills the shape over it. Work is limited to the device's own area.
void paint(
    QPainter &painter, const QPainterPath &shape, QPointF offset, double blur, const QColor &color);

} // namespace DropShadow
