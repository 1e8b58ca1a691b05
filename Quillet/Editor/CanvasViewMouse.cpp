#include "Quillet/Editor/CanvasView.h"

#include <QMouseEvent>

// Press, drag and release gestures. Hover (no button held) is handled with the drawing, where the
// cursors are made.

void CanvasView::mousePressEvent(QMouseEvent *event)
{
    mouseDown(event);
}

void CanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    mouseUp(event);
}

void CanvasView::mouseDown(QMouseEvent *event)
{
    event->accept();
}

void CanvasView::mouseDragged(QMouseEvent *event)
{
    event->accept();
}

void CanvasView::mouseUp(QMouseEvent *event)
{
    event->accept();
}
