/*
 * Turns canvas points into QTest mouse events and sets up the canvas they act on. Presses and
 * releases keep m_held in step, which the destructor uses to let go of leftover buttons. The
 * compound gestures are built from the single events and end in settle(), while a bare press, move
 * or release leaves the event loop to the caller.
 */
#include "Support/CanvasMouseDriver.h"
#include "Support/CanvasViewTesting.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>

CanvasMouseDriver::CanvasMouseDriver(CanvasView &canvas)
    : m_canvas(canvas)
{ }

CanvasMouseDriver::~CanvasMouseDriver()
{
    for (const Qt::MouseButton button : { Qt::LeftButton, Qt::RightButton, Qt::MiddleButton }) {
        if (m_held.testFlag(button))
            QTest::mouseRelease(&m_canvas, button, {}, QPoint(0, 0));
    }
}

QPoint CanvasMouseDriver::widgetPosition(QPointF canvasPoint) const
{
    // Rounds to whole widget pixels, so a canvas point between pixels does not arrive exactly.
    return m_canvas.widgetPoint(canvasPoint).toPoint();
}

void CanvasMouseDriver::press(QPointF at, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    m_held.setFlag(button);
    QTest::mousePress(&m_canvas, button, modifiers, widgetPosition(at));
}

void CanvasMouseDriver::move(QPointF to, Qt::KeyboardModifiers modifiers)
{
    // QTest::mouseMove takes no modifiers, so the move goes through mouseEvent instead.
    QTest::mouseEvent(QTest::MouseMove, &m_canvas, Qt::NoButton, modifiers, widgetPosition(to));
}

void CanvasMouseDriver::release(QPointF at, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    m_held.setFlag(button, false);
    QTest::mouseRelease(&m_canvas, button, modifiers, widgetPosition(at));
}

void CanvasMouseDriver::doubleClick(QPointF at, Qt::KeyboardModifiers modifiers)
{
    click(at, modifiers);
    // The double-click event takes the place of the second press, so the button is marked held
    // here for release() to clear.
    m_held.setFlag(Qt::LeftButton);
    QTest::mouseDClick(&m_canvas, Qt::LeftButton, modifiers, widgetPosition(at));
    release(at, modifiers);
    settle();
}

void CanvasMouseDriver::drag(
    std::initializer_list<QPointF> path, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    if (path.size() == 0)
        return;
    press(*path.begin(), modifiers, button);
    // A path of one point gives a press and a release without a move. The loop is not run between
    // events, so the undo step is not closed halfway through the drag.
    for (auto it = path.begin() + 1; it != path.end(); ++it)
        move(*it, modifiers);
    release(*(path.end() - 1), modifiers, button);
    settle();
}

void CanvasMouseDriver::click(QPointF at, Qt::KeyboardModifiers modifiers)
{
    press(at, modifiers);
    release(at, modifiers);
    settle();
}

void CanvasMouseDriver::settle()
{
    QCoreApplication::processEvents();
}

ShownCanvas::ShownCanvas()
{
    canvas = std::make_unique<CanvasView>(canvasPicture(QSizeF(400, 300)));
    canvas->setUndoManager(&undo);
    canvas->onMutation = [this] { ++mutations; };
    canvas->show();
    if (!QTest::qWaitForWindowExposed(canvas.get()))
        qWarning("the canvas was not exposed");
}

ShownCanvas::~ShownCanvas()
{
    // The canvas goes first, and events still pending are handled while the undo manager and the
    // preferences exist.
    canvas.reset();
    QCoreApplication::processEvents();
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the global namespace,
// where QPointF is declared.
void PrintTo(const QPointF &point, std::ostream *out)
{
    *out << "(" << point.x() << ", " << point.y() << ")";
}

void PrintTo(const QRectF &rect, std::ostream *out)
{
    *out << "(" << rect.x() << ", " << rect.y() << " " << rect.width() << " x " << rect.height()
         << ")";
}
