/*
 * Sends keys with xdotool through the X server to a shown window that stacks the canvas over a
 * line edit. The fixture does not hand over to a test until the window is exposed and active,
 * since X delivers keys to the window that has the focus. The tests poll for results with
 * waitUntil, as an event may still be on its way when xdotool returns.
 */
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Platform/UndoManager.h"

#include "Support/CanvasViewTesting.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

// The canvas's keys under real X key events from xdotool, with the X server's own auto-repeat:
// what a person holding a key down at the window produces.

namespace {

// Counts the repeated presses the canvas sees.
class RepeatCounter : public QObject
{
public:
    int repeats = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->isAutoRepeat())
            ++repeats;
        return false;
    }
};

class CanvasKeysOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made without a parent; adding the canvas to the layout hands it to the window, which
        // then deletes it.
        canvas = new CanvasView(canvasPicture(QSizeF(400, 300)));
        canvas->setUndoManager(&undo);
        field = new QLineEdit;
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(canvas);
        layout->addWidget(field);
        canvas->installKeyEquivalents(&window);
        canvas->installEventFilter(&repeats);
        window.move(100, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
        canvas->setFocus();
        QTest::qWait(100);
    }

    TemporaryDefaults defaults;
    UndoManager undo;
    QWidget window;
    CanvasView *canvas = nullptr;
    QLineEdit *field = nullptr;
    RepeatCounter repeats;
};

TEST_F(CanvasKeysOnScreen, AHeldLetterBorrowsTheToolThroughTheServersAutoRepeat)
{
    // Well past the server's repeat delay, so the key repeats while it is down.
    ASSERT_TRUE(xdotool({ "keydown", "a", "sleep", "1.2", "keyup", "a" }));
    // The 1.2 s hold is long enough to count as borrowing, so the release brings select back; the
    // tap below keeps the arrow.
    EXPECT_TRUE(waitUntil([&] { return canvas->tool() == EditorTool::select; }));
    // Merely noted, because a server with auto-repeat turned off must give the same tool.
    if (repeats.repeats == 0)
        std::cout << "note: the X server sent no repeats\n";

    ASSERT_TRUE(xdotool({ "key", "--delay", "0", "a" }));
    EXPECT_TRUE(waitUntil([&] { return canvas->tool() == EditorTool::arrow; }));
}

TEST_F(CanvasKeysOnScreen, KeyEquivalentsWorkFromTheCanvasAndYieldToTheField)
{
    int zooms = 0;
    canvas->onZoomIn = [&] { ++zooms; };
    auto rect = std::make_shared<RectLayer>(QPointF(10, 10), QPointF(60, 60));
    canvas->addLayer(rect);
    QTest::qWait(50);

    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    ASSERT_TRUE(xdotool({ "type", "hi" }));
    ASSERT_TRUE(xdotool({ "key", "ctrl+z", "ctrl+equal" }));
    // Keys arrive in order, so once the zoom has run, the Ctrl+Z before it has been handled too
    // and the layer count can be trusted.
    EXPECT_TRUE(waitUntil([&] { return zooms == 1; }));
    EXPECT_EQ(canvas->layers().size(), 1u);

    canvas->setFocus();
    ASSERT_TRUE(waitUntil([&] { return canvas->hasFocus(); }));
    ASSERT_TRUE(xdotool({ "key", "ctrl+z", "ctrl+equal" }));
    EXPECT_TRUE(waitUntil([&] { return canvas->layers().empty() && zooms == 2; }));
}

} // namespace
