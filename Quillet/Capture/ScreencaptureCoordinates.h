#pragma once

#include <QList>
#include <QRectF>
#include <QString>

// Between the application's global rectangles and the screenshot tool's "-R" option.
namespace ScreencaptureCoordinates {

// The rectangle in the tool's coordinates: origin at the primary display's top-left, y down.
QRectF screencaptureRect(const QRectF &from, const QRectF &primaryFrame);

// "x,y,w,h": each value truncated toward zero, negative values keeping their sign. Values outside
// the int range are clamped to it.
QString screencaptureRectText(const QRectF &toolRect);

// Pixels per point measured from the file; 1.0 when either width is not usable.
double measuredScale(int bitmapPixelWidth, double selectedWidthPoints);

// True when all four corners of a non-empty rectangle lie on some display (each frame grown by
// half a point, far edges excluded), each corner possibly on a different display.
bool rectStillValid(const QRectF &rect, const QList<QRectF> &inDisplayFrames);

} // namespace ScreencaptureCoordinates
