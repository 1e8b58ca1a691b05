#include "Quillet/App/CenteringClipView.h"
#include "Quillet/App/CornerReadoutView.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Platform/UndoManager.h"

#include "Support/CanvasViewTesting.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

// Keyboard focus around the canvas under real X clicks and keys from xdotool: after a click on the
// empty area around the picture or on the zoom readout, the next tool letter still reaches the
// canvas, as it does for a person at the window.

namespace {

class ClipViewOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Laid out as the editor window lays them: the canvas centred in the scroll area, the
        // readout over the scroll area's lower-left corner.
        canvas = new CanvasView(canvasPicture(QSizeF(400, 300)));
        canvas->setUndoManager(&undo);
        scroll.setCanvas(canvas);
        scroll.toolCanStartOutsideCanvas = [this] { return canvas->toolCanStartOutsideCanvas(); };
        readout = new CornerReadoutView(&scroll);
        readout->onZoomPreset = [this](double zoom) { canvas->setZoom(zoom); };
        readout->update({ .canvasSize = canvas->canvasRect().size(), .zoom = canvas->zoom() });
        scroll.resize(700, 560);
        readout->adjustSize();
        readout->move(10, scroll.height() - readout->height() - 10);
        scroll.move(100, 100);
        scroll.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
        scroll.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return scroll.isActiveWindow(); }));
        canvas->setFocus();
        ASSERT_TRUE(waitUntil([&] { return canvas->hasFocus(); }));
    }

    static QStringList clickAt(const QWidget *widget, QPoint local)
    {
        const QPoint global = widget->mapToGlobal(local);
        return { QStringLiteral("mousemove"), QString::number(global.x()),
            QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1") };
    }

    // Types a tool letter and waits for the tool it stands for.
    bool letterReachesCanvas(const QString &letter, EditorTool tool)
    {
        return xdotool({ QStringLiteral("key"), letter })
            && waitUntil([&] { return canvas->tool() == tool; });
    }

    TemporaryDefaults defaults;
    UndoManager undo;
    CenteringClipView scroll;
    CanvasView *canvas = nullptr;
    CornerReadoutView *readout = nullptr;
};

} // namespace

TEST_F(ClipViewOnScreen, AClickAroundThePictureLeavesTheKeysWithTheCanvas)
{
    // The first three keep such a click to the scroll area; the rectangle tool takes it.
    for (const EditorTool tool :
        { EditorTool::select, EditorTool::crop, EditorTool::grabText, EditorTool::rect }) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        canvas->setTool(tool);
        ASSERT_FALSE(canvas->geometry().contains(QPoint(20, 20)));
        ASSERT_TRUE(xdotool(clickAt(scroll.viewport(), QPoint(20, 20))));
        EXPECT_TRUE(canvas->hasFocus()) << QApplication::focusWidget();
        EXPECT_TRUE(letterReachesCanvas(QStringLiteral("e"), EditorTool::ellipse));
    }
}

TEST_F(ClipViewOnScreen, TheZoomReadoutHandsTheKeysBackToTheCanvas)
{
    const auto openMenu = [&]() -> QMenu * {
        if (!xdotool(clickAt(readout, readout->rect().center())))
            return nullptr;
        waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); });
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    };

    // A zoom picked from the menu.
    QMenu *menu = openMenu();
    ASSERT_TRUE(menu);
    QAction *twice = menu->actions().at(3);
    ASSERT_EQ(twice->text(), QStringLiteral("200%"));
    ASSERT_TRUE(xdotool(clickAt(menu, menu->actionGeometry(twice).center())));
    ASSERT_TRUE(waitUntil([&] { return canvas->zoom() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return canvas->hasFocus(); })) << QApplication::focusWidget();
    EXPECT_TRUE(letterReachesCanvas(QStringLiteral("r"), EditorTool::rect));

    // The menu dismissed with Esc.
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    ASSERT_TRUE(waitUntil([] { return !QApplication::activePopupWidget(); }));
    EXPECT_TRUE(waitUntil([&] { return canvas->hasFocus(); })) << QApplication::focusWidget();
    EXPECT_TRUE(letterReachesCanvas(QStringLiteral("a"), EditorTool::arrow));
}
