#pragma once

#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Platform/UndoManager.h"

#include "Support/TemporaryDefaults.h"

#include <QPointF>

#include <initializer_list>
#include <memory>
#include <ostream>

// Real mouse events on a canvas, at canvas points: each point goes through the canvas's own
// conversion at the moment of the event, so a margin that grows mid-drag moves the target with
// it. A button still held when the driver goes away is released, so no test leaks it to the next.
class CanvasMouseDriver
{
public:
    explicit CanvasMouseDriver(CanvasView &canvas);
    ~CanvasMouseDriver();

    void press(
        QPointF at, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton);
    void move(QPointF to, Qt::KeyboardModifiers modifiers = {});
    void release(
        QPointF at, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton);
    // The second press of a double click, as the window system delivers it (after a click).
    void doubleClick(QPointF at, Qt::KeyboardModifiers modifiers = {});
    // Press, one move per point in order, release at the last one, then back to the event loop.
    void drag(std::initializer_list<QPointF> path, Qt::KeyboardModifiers modifiers = {},
        Qt::MouseButton button = Qt::LeftButton);
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {});

    // Lets the event loop turn, which closes the undo manager's step of the last event.
    static void settle();

    QPoint widgetPosition(QPointF canvasPoint) const;

private:
    CanvasView &m_canvas;
    Qt::MouseButtons m_held;
};

// A shown canvas on a 400 x 300 point white picture at scale 1, with an undo manager and its own
// preferences.
struct ShownCanvas
{
    ShownCanvas();
    ~ShownCanvas();

    TemporaryDefaults defaults;
    UndoManager undo;
    std::unique_ptr<CanvasView> canvas;
    int mutations = 0;
};

// Readable failures for the Qt values the canvas tests compare.
void PrintTo(const QPointF &point, std::ostream *out);
void PrintTo(const QRectF &rect, std::ostream *out);
