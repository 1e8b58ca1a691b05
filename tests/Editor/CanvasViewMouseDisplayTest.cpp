#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Platform/UndoManager.h"

#include "Support/CanvasViewTesting.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// The canvas under real X pointer events from xdotool: what the window system delivers for a
// drag, a double click and a release that a popup takes, as a person at the window would.

namespace {

class CanvasOnScreen : public ::testing::Test
{
protected:
    TemporaryDefaults defaults;
    UndoManager undo;
    QScrollArea window;
    CanvasView *canvas = nullptr;

    void SetUp() override
    {
        canvas = new CanvasView(canvasPicture(QSizeF(400, 300)));
        canvas->setUndoManager(&undo);
        window.setWidget(canvas);
        window.setAlignment(Qt::AlignCenter);
        window.resize(600, 500);
        window.move(100, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTest::qWait(100);
    }

    // Screen coordinates of a canvas point.
    QStringList at(QPointF canvasPoint) const
    {
        const QPoint global = canvas->mapToGlobal(canvas->widgetPoint(canvasPoint).toPoint());
        return { QString::number(global.x()), QString::number(global.y()) };
    }

    QStringList moveTo(QPointF canvasPoint) const
    {
        return QStringList { QStringLiteral("mousemove") } + at(canvasPoint);
    }
};

} // namespace

TEST_F(CanvasOnScreen, ADragDrawsARectangle)
{
    canvas->setTool(EditorTool::rect);
    ASSERT_TRUE(xdotool(moveTo({ 100, 100 }) + QStringList { QStringLiteral("mousedown"), "1" }
        + moveTo({ 140, 130 }) + moveTo({ 200, 160 })
        + QStringList { QStringLiteral("mouseup"), "1" }));
    ASSERT_TRUE(waitUntil([&] { return canvas->layers().size() == 1; }));
    auto rect = std::dynamic_pointer_cast<RectLayer>(canvas->layers().front());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->p1, QPointF(100, 100));
    EXPECT_EQ(rect->p2, QPointF(200, 160));
    EXPECT_EQ(canvas->tool(), EditorTool::rect);
}

TEST_F(CanvasOnScreen, ADoubleClickEditsAText)
{
    auto text = std::make_shared<TextLayer>(QPointF(100, 100), QStringLiteral("Hello world"));
    canvas->replaceLayers({ text });
    const QPointF inside = text->bounds().center();
    ASSERT_TRUE(xdotool(moveTo(inside)
        + QStringList { QStringLiteral("click"), "--repeat", "2", "--delay", "60", "1" }));
    ASSERT_TRUE(waitUntil([&] { return canvas->editingTextLayer() == text; }));
    EXPECT_EQ(text->cursorIndex, text->characterIndex(inside));
    EXPECT_EQ(text->origin, QPointF(100, 100));
}

TEST_F(CanvasOnScreen, AReleaseTakenByAPopupEndsTheDragOnTheNextPress)
{
    canvas->setTool(EditorTool::rect);
    ASSERT_TRUE(xdotool(moveTo({ 100, 100 }) + QStringList { QStringLiteral("mousedown"), "1" }
        + moveTo({ 160, 150 }) + moveTo({ 200, 180 })));
    ASSERT_TRUE(waitUntil([&] { return canvas->inProgressLayer() != nullptr; }));

    // A popup opens mid-drag, away from the pointer, and the release goes to it.
    QMenu popup;
    popup.addAction(QStringLiteral("Nothing"));
    popup.popup(canvas->mapToGlobal(canvas->widgetPoint({ 20, 280 }).toPoint()));
    ASSERT_TRUE(waitUntil([&] { return popup.isVisible(); }));
    ASSERT_TRUE(xdotool({ QStringLiteral("mouseup"), "1" }));
    popup.close();
    ASSERT_TRUE(waitUntil([&] { return !popup.isVisible(); }));

    // The next press on the canvas commits the rectangle first, then starts its own gesture,
    // which a plain click ends as too small to keep.
    ASSERT_TRUE(xdotool(moveTo({ 300, 60 }) + QStringList { QStringLiteral("click"), "1" }));
    ASSERT_TRUE(waitUntil([&] { return canvas->layers().size() == 1; }));
    QTest::qWait(100);
    ASSERT_EQ(canvas->layers().size(), 1u);
    auto rect = std::dynamic_pointer_cast<RectLayer>(canvas->layers().front());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->p1, QPointF(100, 100));
    EXPECT_EQ(rect->p2, QPointF(200, 180));
    EXPECT_FALSE(canvas->inProgressLayer());
    EXPECT_FALSE(canvas->dragLayer());

    // And the canvas goes on drawing normally.
    ASSERT_TRUE(xdotool(moveTo({ 250, 200 }) + QStringList { QStringLiteral("mousedown"), "1" }
        + moveTo({ 300, 250 }) + QStringList { QStringLiteral("mouseup"), "1" }));
    EXPECT_TRUE(waitUntil([&] { return canvas->layers().size() == 2; }));
}
