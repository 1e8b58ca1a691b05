#pragma once

#include "Quillet/Editor/CanvasView.h"

#include <QColor>
#include <QImage>

#include <memory>

// Reaches into the canvas's gesture state, which only its own mouse and keyboard code sets, so the
// drawing and the edits can be tested before and apart from those.
struct CanvasViewTesting
{
    static void setSelection(CanvasView &canvas, std::shared_ptr<AnnotationLayer> layer)
    {
        canvas.setSelection(std::move(layer));
    }
    static void setCoSelection(CanvasView &canvas, LayerList layers)
    {
        canvas.setCoSelection(std::move(layers));
    }
    static void setMarqueeRect(CanvasView &canvas, std::optional<QRectF> rect)
    {
        canvas.m_marqueeRect = rect;
    }
    static void setMarqueeAnchor(CanvasView &canvas, std::optional<QPointF> anchor)
    {
        canvas.m_marqueeAnchor = anchor;
    }
    static void setSnapGuides(CanvasView &canvas, std::optional<double> x, std::optional<double> y)
    {
        canvas.m_snapGuideX = x;
        canvas.m_snapGuideY = y;
    }
    static void setCropRect(CanvasView &canvas, std::optional<QRectF> rect)
    {
        canvas.m_cropRect = rect;
    }
    static void setGrabRect(CanvasView &canvas, std::optional<QRectF> rect)
    {
        canvas.m_grabRect = rect;
    }
    static void setInProgressLayer(CanvasView &canvas, std::shared_ptr<AnnotationLayer> layer)
    {
        canvas.m_inProgressLayer = std::move(layer);
    }
    static void setDragLayer(CanvasView &canvas, std::shared_ptr<AnnotationLayer> layer)
    {
        canvas.m_dragLayer = std::move(layer);
    }
    static void setAutoRedactActive(CanvasView &canvas, bool active)
    {
        canvas.m_autoRedactActive = active;
    }
    static void setEditingTextLayer(CanvasView &canvas, std::shared_ptr<TextLayer> layer)
    {
        canvas.setEditingTextLayer(std::move(layer));
    }
    static const std::optional<std::optional<QString>> &lastPublishedHint(const CanvasView &canvas)
    {
        return canvas.m_lastPublishedHint;
    }
    static double springHoldThreshold(const CanvasView &canvas)
    {
        return canvas.m_springHoldThreshold;
    }
    static void setSpringHoldThreshold(CanvasView &canvas, double seconds)
    {
        canvas.m_springHoldThreshold = seconds;
    }
    static double snapThreshold(const CanvasView &canvas) { return canvas.m_snapThreshold; }
    static QPointF snapAdjustment(const CanvasView &canvas) { return canvas.m_snapAdjustment; }
    static const CanvasView::CropDrag &cropDrag(const CanvasView &canvas)
    {
        return canvas.m_cropDrag;
    }
    static void setCropDrag(CanvasView &canvas, CanvasView::CropDrag drag)
    {
        canvas.m_cropDrag = drag;
    }
    static void mouseMoved(CanvasView &canvas, QPointF canvasPoint)
    {
        canvas.mouseMoved(canvasPoint);
    }
    // A left click at a canvas point through the press and release dispatch, past the widget's
    // pixel conversion, so points between pixels can be pressed.
    static void click(CanvasView &canvas, QPointF canvasPoint, Qt::KeyboardModifiers modifiers)
    {
        canvas.mousePressAt(canvasPoint, modifiers, 1);
        canvas.mouseReleasedAt(canvasPoint, modifiers);
    }
    static void setLastClickPoint(CanvasView &canvas, std::optional<QPointF> point)
    {
        canvas.m_lastClickPoint = point;
    }
    static std::optional<QPointF> cropAnchor(const CanvasView &canvas)
    {
        return canvas.m_cropAnchor;
    }
    static QRectF cropRectAtDragStart(const CanvasView &canvas)
    {
        return canvas.m_cropRectAtDragStart;
    }
    static std::optional<QPointF> grabAnchor(const CanvasView &canvas)
    {
        return canvas.m_grabAnchor;
    }
    // The picture resampled as a whole that the canvas keeps between passes; null when none.
    static QImage keptScaledPicture(const CanvasView &canvas);
    // Whether the canvas holds a blank picture whose pixels are not made yet.
    static bool blankPixelsPending(const CanvasView &canvas) { return bool(canvas.m_blankPixels); }
    static std::optional<QString> springKeyChar(const CanvasView &canvas)
    {
        return canvas.m_springKeyChar;
    }
};

// A picture of `points` at `scale` filled with `fill`.
ScreenshotImage canvasPicture(QSizeF points, double scale = 1, QColor fill = Qt::white);
// One drawing pass of the whole widget at its own ratio, as the screen would show it.
QImage renderCanvas(CanvasView &canvas);
