/*
 * Drives the tool palette's tray and the popover host with real pointer and key events sent
 * through xdotool. Input passes through the X server, so popup grabs, window activation and focus
 * take part, and results are polled with waitUntil() because they arrive some time after the
 * command. The fixture puts a palette and a canvas side by side and gives the canvas the focus;
 * the tray tests open the tray, close it in one of several ways and check where tool and focus end
 * up. The last test checks on which side of its anchor a popover is placed.
 */
#include "Quillet/App/LeftToolPaletteView.h"
#include "Quillet/App/MoreToolsTrayView.h"
#include "Quillet/App/PaletteToolButton.h"
#include "Quillet/App/ToolOptionsPopover.h"
#include "Quillet/Editor/CanvasView.h"

#include "Support/CanvasViewTesting.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

// The palette's tray and the popover host under real X input: the pointer and keys of xdotool,
// the X server's own popup grabs.

namespace {

// One xdotool call with two chained commands: move to the global position, then click button 1,
// the left one.
QStringList clickAt(QPoint global)
{
    return { QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
        QStringLiteral("click"), QStringLiteral("1") };
}

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

class PopoverOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas = new CanvasView(canvasPicture(QSizeF(400, 300)));
        palette = new LeftToolPaletteView(QRect(0, 0, LeftToolPaletteView::kWidth, 560),
            [this](EditorTool tool) { canvas->setTool(tool); }, {});
        // Fixed, so the row layout does not stretch the palette and its buttons keep their places.
        palette->setFixedSize(LeftToolPaletteView::kWidth, 560);
        palette->trayPopover()->setFocusReturnTarget(canvas);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(palette);
        row->addWidget(canvas);
        window.move(100, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // Keys go to the active window, so without this wait an Escape sent later could land
        // elsewhere.
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
        // Gives the canvas the focus to begin with, so that each test can see it come back after
        // the tray closes.
        canvas->setFocus();
        QTest::qWait(100);
    }

    // Clicks the real button and waits for the popup. The result is null if the popover's content
    // is not the tray view, so a caller that uses it must check it.
    MoreToolsTrayView *openTray()
    {
        EXPECT_TRUE(xdotool(clickAt(centreOf(palette->moreButton()))));
        EXPECT_TRUE(waitUntil([&] { return palette->trayPopover()->isShown(); }));
        return qobject_cast<MoreToolsTrayView *>(palette->trayPopover()->content());
    }

    // Declared before the window, so the temporary settings are in place before any widget is
    // built and outlast the window on teardown.
    TemporaryDefaults defaults;
    QWidget window;
    CanvasView *canvas = nullptr;
    LeftToolPaletteView *palette = nullptr;
};

} // namespace

TEST_F(PopoverOnScreen, APickInTheTraySwitchesTheToolAndGivesTheFocusBack)
{
    MoreToolsTrayView *tray = openTray();
    ASSERT_NE(tray, nullptr);
    const QRect more(
        palette->moreButton()->mapToGlobal(QPoint(0, 0)), palette->moreButton()->size());
    // QRect::right() is left + width - 1, so the + 1 gives the first pixel past the button; the
    // gap is counted from there.
    EXPECT_EQ(palette->trayPopover()->frame()->geometry().left(),
        more.right() + 1 + ToolOptionsPopover::kAnchorGap);

    ASSERT_TRUE(xdotool(clickAt(centreOf(tray->row(EditorTool::rect)))));
    EXPECT_TRUE(waitUntil([&] { return !palette->trayPopover()->isShown(); }));
    EXPECT_EQ(canvas->tool(), EditorTool::rect);
    // The rectangle tool is picked from a row in the tray, so it is the tray's button that shows
    // as the active one.
    EXPECT_TRUE(palette->moreButton()->isActiveTool());
    EXPECT_TRUE(waitUntil([&] { return canvas->hasFocus(); }));
}

TEST_F(PopoverOnScreen, EscapeAndAnOutsideClickCloseTheTray)
{
    openTray();
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    EXPECT_TRUE(waitUntil([&] { return !palette->trayPopover()->isShown(); }));
    EXPECT_TRUE(waitUntil([&] { return canvas->hasFocus(); }));
    // Closing without a pick leaves the tool as it was, here the one the canvas starts with.
    EXPECT_EQ(canvas->tool(), EditorTool::select);

    openTray();
    // A point well inside the canvas, away from the tray beside the palette.
    ASSERT_TRUE(xdotool(clickAt(canvas->mapToGlobal(QPoint(300, 250)))));
    EXPECT_TRUE(waitUntil([&] { return !palette->trayPopover()->isShown(); }));
    EXPECT_TRUE(waitUntil([&] { return canvas->hasFocus(); }));
    EXPECT_EQ(canvas->tool(), EditorTool::select);
}

TEST_F(PopoverOnScreen, AboveItsAnchorUnlessTheScreenEndsThere)
{
    ToolOptionsPopover host(&window);
    // Starts 700 points down, which leaves ample room above for 90 points of content.
    QWidget low;
    low.setGeometry(600, 700, 200, 100);
    low.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&low));
    auto *content = new QLabel(QStringLiteral("options"));
    content->setFixedSize(160, 90);
    host.show(&low, RectEdge::maxY, content);
    // The window's final position is up to the window manager, so both sides are read again on
    // every poll.
    EXPECT_TRUE(waitUntil([&] {
        return host.frame()->isVisible()
            && host.frame()->geometry().bottom() + 1 + ToolOptionsPopover::kAnchorGap
            == low.mapToGlobal(QPoint(0, 0)).y();
    })) << host.frame()->geometry().top();

    // 30 points below the screen's top edge: no room above, so below.
    QWidget high;
    high.setGeometry(600, 30, 200, 100);
    high.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&high));
    content = new QLabel(QStringLiteral("again"));
    content->setFixedSize(160, 90);
    // The host is still in use from the first half, so this show() also has to replace the earlier
    // content and move to a new anchor.
    host.show(&high, RectEdge::maxY, content);
    EXPECT_TRUE(waitUntil([&] {
        // The anchor is 100 points high, so y = 100 in its coordinates is the first line below it,
        // and the gap is added to that.
        return host.frame()->geometry().top()
            == high.mapToGlobal(QPoint(0, 100)).y() + ToolOptionsPopover::kAnchorGap;
    })) << host.frame()->geometry().top();
    host.close();
}
