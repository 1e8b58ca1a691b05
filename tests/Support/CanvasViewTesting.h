#pragma once

#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/TextLayer.h"

#include <optional>

// Reaches the canvas's private state for tests that set up a situation directly or look at a
// field that has no reader.
struct CanvasViewTesting
{
    static void setLastClickPoint(CanvasView &canvas, std::optional<QPointF> point)
    {
        canvas.m_lastClickPoint = point;
    }
    static void setSelection(CanvasView &canvas, std::shared_ptr<AnnotationLayer> layer)
    {
        canvas.setSelection(std::move(layer));
    }
    static void setCoSelection(CanvasView &canvas, LayerList layers)
    {
        canvas.setCoSelection(std::move(layers));
    }
    static void setEditingTextLayer(CanvasView &canvas, std::shared_ptr<TextLayer> layer)
    {
        canvas.setEditingTextLayer(layer);
        if (layer)
            layer->drawEditingCursor = true;
    }
    static void setAutoRedactActive(CanvasView &canvas, bool active)
    {
        canvas.m_autoRedactActive = active;
    }
    static void setCropRect(CanvasView &canvas, std::optional<QRectF> rect)
    {
        canvas.m_cropRect = rect;
    }
    static const CanvasView::CropDrag &cropDrag(const CanvasView &canvas)
    {
        return canvas.m_cropDrag;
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
    static std::optional<QString> springKeyChar(const CanvasView &canvas)
    {
        return canvas.m_springKeyChar;
    }
};
