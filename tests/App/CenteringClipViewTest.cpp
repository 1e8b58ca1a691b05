/*
 * Checks where the scroll area places its canvas and which pointer events beside the canvas are
 * passed on to it. A plain recording widget takes the canvas's place; the fixture starts it at 400
 * by 300 in a frameless 1000 by 700 view, so expected positions can be worked out by hand. Mouse
 * input goes to the native window rather than to a widget, which makes Qt's choice of target and
 * its mouse grab part of the test. A recorded position is the viewport point minus the canvas's
 * own position.
 */
#include "Quillet/App/CenteringClipView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the canvas: remembers every mouse event that reaches it.
class RecordingCanvas : public QWidget
{
public:
    struct Event
    {
        QEvent::Type type;
        QPointF position;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };
    std::vector<Event> events;

    // Reduces the record to the order of event types, so a whole gesture can be compared in one
    // expectation.
    std::vector<QEvent::Type> types() const
    {
        std::vector<QEvent::Type> result;
        for (const Event &event : events)
            result.push_back(event.type);
        return result;
    }

protected:
    // An accepted event goes no further; an ignored one would be offered to the parent widget,
    // which belongs to the view under test.
    void record(QMouseEvent *event)
    {
        events.push_back({ event->type(), event->position(), event->button(), event->buttons(),
            event->modifiers() });
        event->accept();
    }
    void mousePressEvent(QMouseEvent *event) override { record(event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { record(event); }
    void mouseMoveEvent(QMouseEvent *event) override { record(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { record(event); }
    // A context menu event names no mouse button, so the right button is filled in as a constant
    // and says nothing about the input.
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        events.push_back(
            { event->type(), event->pos(), Qt::RightButton, Qt::NoButton, event->modifiers() });
        event->accept();
    }
};

// Real pointer input through the window, so Qt picks the widget under the pointer and keeps the
// implicit grab of a press; points are in the viewport's coordinates.
QPoint inWindow(const CenteringClipView &view, QPoint point)
{
    // Without a frame the viewport and the window share an origin. A view that keeps its frame, as
    // in the last test, may need the shift.
    return view.viewport()->mapTo(view.window(), point);
}
// The window handle exists only once the view has been shown, so this helper and the ones below
// must not be used before show().
void mousePress(
    CenteringClipView &view, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint point)
{
    QTest::mousePress(view.window()->windowHandle(), button, modifiers, inWindow(view, point));
}
void mouseRelease(
    CenteringClipView &view, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint point)
{
    QTest::mouseRelease(view.window()->windowHandle(), button, modifiers, inWindow(view, point));
}
void mouseMove(CenteringClipView &view, QPoint point)
{
    QTest::mouseMove(view.window()->windowHandle(), inWindow(view, point));
}
void mouseDClick(
    CenteringClipView &view, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint point)
{
    QTest::mouseDClick(view.window()->windowHandle(), button, modifiers, inWindow(view, point));
}

class CenteringClipViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With no frame the viewport is as large as the view, so the canvas starts at ((1000 -
        // 400) / 2, (700 - 300) / 2) = (300, 200).
        view.setFrameShape(QFrame::NoFrame);
        canvas = new RecordingCanvas;
        canvas->resize(400, 300);
        view.setCanvas(canvas);
        view.resize(1000, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    QSize viewportSize() const { return view.viewport()->size(); }

    CenteringClipView view;
    RecordingCanvas *canvas = nullptr;
};

} // namespace

TEST_F(CenteringClipViewTest, CentresASmallerCanvasOnEachAxis)
{
    EXPECT_EQ(view.canvas(), canvas);
    EXPECT_EQ(viewportSize(), QSize(1000, 700));
    EXPECT_EQ(canvas->pos(), QPoint(300, 200));

    // After the canvas grows (a wider margin, a zoom) it is centred again.
    canvas->resize(600, 500);
    // Lets queued layout work run before the position is read. The new place is ((1000 - 600) / 2,
    // (700 - 500) / 2) = (200, 100).
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->pos(), QPoint(200, 100));

    // And after the viewport changes.
    view.resize(800, 700);
    QCoreApplication::processEvents();
    // Only the width changed, so x becomes (800 - 600) / 2 = 100 and y stays.
    EXPECT_EQ(canvas->pos(), QPoint(100, 100));
}

TEST_F(CenteringClipViewTest, ALargerAxisScrollsWhileTheOtherStaysCentred)
{
    canvas->resize(2000, 300);
    QCoreApplication::processEvents();
    QScrollBar *horizontal = view.horizontalScrollBar();
    ASSERT_GT(horizontal->maximum(), 0);
    // The canvas is 2000 wide in a viewport of at most 1000, so x follows the scroll bar: a value
    // of 250 puts the left edge at -250.
    horizontal->setValue(250);
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->x(), -250);
    // The horizontal scroll bar takes some height; the canvas stays in the middle of what is left.
    EXPECT_EQ(canvas->y(), (viewportSize().height() - 300) / 2);

    // Growing taller keeps the horizontal scroll position.
    canvas->resize(2000, 1500);
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->x(), -250);
    // Both axes are now larger than the viewport, so y is no longer centred. It is compared with
    // the bar's value, which leaves the vertical starting position open.
    EXPECT_EQ(canvas->y(), -view.verticalScrollBar()->value());
}

TEST_F(CenteringClipViewTest, ForwardsAPressBesideTheCanvasOnlyWhenTheToolCanStartThere)
{
    struct Case
    {
        const char *name;
        std::optional<bool> canStart; // none: no predicate set
        bool forwarded;
    };
    const Case cases[] = {
        { "pen-like tool", true, true },
        { "select-like tool", false, false },
        { "no predicate", std::nullopt, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        canvas->events.clear();
        if (c.canStart) {
            // Captured by copy, so the predicate the view holds refers to nothing in this
            // iteration.
            const bool canStart = *c.canStart;
            view.toolCanStartOutsideCanvas = [canStart] { return canStart; };
        } else {
            // An empty function is a separate case from one that answers false, but must lead to
            // the same refusal.
            view.toolCanStartOutsideCanvas = nullptr;
        }

        // The canvas is at (300, 200); these points are in the empty area to its left and above.
        mousePress(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(250, 150));
        // The drag crosses into the canvas while the button is down. Less the canvas's (300, 200),
        // the press at (250, 150) becomes (-50, -50) and this point (50, 60).
        mouseMove(view, QPoint(350, 260));
        mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(350, 260));

        if (!c.forwarded) {
            EXPECT_TRUE(canvas->events.empty());
            continue;
        }
        ASSERT_EQ(canvas->types(),
            (std::vector<QEvent::Type> {
                QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease }));
        // In the canvas's own coordinates: outside it for the press, inside once dragged in.
        EXPECT_EQ(canvas->events[0].position, QPointF(-50, -50));
        EXPECT_EQ(canvas->events[0].button, Qt::LeftButton);
        EXPECT_EQ(canvas->events[0].modifiers, Qt::ShiftModifier);
        EXPECT_EQ(canvas->events[1].position, QPointF(50, 60));
        // A move is not caused by a button, so the held one shows up in buttons().
        EXPECT_EQ(canvas->events[1].buttons, Qt::LeftButton);
        EXPECT_EQ(canvas->events[2].position, QPointF(50, 60));
        EXPECT_EQ(canvas->events[2].button, Qt::LeftButton);
        // On a release button() names the one let go, and buttons() no longer includes it.
        EXPECT_EQ(canvas->events[2].buttons, Qt::NoButton);
    }
}

// A press beside the canvas leaves the keys with it, whether the press reaches it or not.
TEST_F(CenteringClipViewTest, APressBesideTheCanvasGivesItTheFocus)
{
    // A widget has the focus only while its window is active, so hasFocus() would fail below
    // without this.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // A plain QWidget starts with a policy of no focus, unlike a canvas that takes keys.
    canvas->setFocusPolicy(Qt::StrongFocus);
    for (const bool forwarded : { false, true }) {
        SCOPED_TRACE(forwarded);
        // Cleared each round, so focus left from the first round cannot pass for the second.
        canvas->clearFocus();
        ASSERT_FALSE(canvas->hasFocus());
        canvas->events.clear();
        view.toolCanStartOutsideCanvas = [forwarded] { return forwarded; };
        mousePress(view, Qt::LeftButton, {}, QPoint(20, 20));
        mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_TRUE(canvas->hasFocus());
        EXPECT_EQ(canvas->events.empty(), !forwarded);
    }
}

TEST_F(CenteringClipViewTest, TheToolAtThePressDecidesTheWholeDrag)
{
    bool canStart = true;
    // Captured by reference, so changing the variable in the middle of a drag changes the tool's
    // answer as the view would see it.
    view.toolCanStartOutsideCanvas = [&canStart] { return canStart; };
    mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
    canStart = false;
    mouseMove(view, QPoint(120, 120));
    mouseRelease(view, Qt::LeftButton, {}, QPoint(120, 120));
    // Press, move and release all arrive although the answer turned to false after the press, so
    // the view has to keep the decision made at the press.
    EXPECT_EQ(canvas->types().size(), 3u);

    // A press refused at its start is not taken over by a later change of tool.
    canvas->events.clear();
    mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
    canStart = true;
    mouseMove(view, QPoint(120, 120));
    mouseRelease(view, Qt::LeftButton, {}, QPoint(120, 120));
    EXPECT_TRUE(canvas->events.empty());
}

TEST_F(CenteringClipViewTest, PressesOnTheCanvasReachItWhateverTheTool)
{
    view.toolCanStartOutsideCanvas = [] { return false; };
    // This point lies inside the canvas, at (310 - 300, 220 - 200) = (10, 20), so Qt delivers the
    // press there directly and the predicate's refusal has no effect.
    mousePress(view, Qt::LeftButton, {}, QPoint(310, 220));
    mouseRelease(view, Qt::LeftButton, {}, QPoint(310, 220));
    ASSERT_EQ(canvas->types(),
        (std::vector<QEvent::Type> { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }));
    EXPECT_EQ(canvas->events[0].position, QPointF(10, 20));
}

TEST_F(CenteringClipViewTest, DoubleClicksAndSecondaryClicksBesideTheCanvasFollowTheTool)
{
    view.toolCanStartOutsideCanvas = [] { return true; };
    mouseDClick(view, Qt::LeftButton, {}, QPoint(900, 650));
    // A double click comes as a series of events. Only the presence of the double click and the
    // final release are checked, not the exact series.
    const std::vector<QEvent::Type> types = canvas->types();
    EXPECT_NE(std::find(types.begin(), types.end(), QEvent::MouseButtonDblClick), types.end());
    EXPECT_EQ(canvas->events.back().type, QEvent::MouseButtonRelease);
    // (900 - 300, 650 - 200) = (600, 450) lies beyond the 400 by 300 canvas; forwarded positions
    // are not clamped to it.
    EXPECT_EQ(canvas->events.back().position, QPointF(600, 450));

    canvas->events.clear();
    // Sent straight to the viewport without a mouse press, so exactly one recorded event is
    // expected.
    QContextMenuEvent menu(
        QContextMenuEvent::Mouse, QPoint(900, 650), view.viewport()->mapToGlobal(QPoint(900, 650)));
    QCoreApplication::sendEvent(view.viewport(), &menu);
    ASSERT_EQ(canvas->types(), (std::vector<QEvent::Type> { QEvent::ContextMenu }));
    EXPECT_EQ(canvas->events[0].position, QPointF(600, 450));

    canvas->events.clear();
    view.toolCanStartOutsideCanvas = [] { return false; };
    QContextMenuEvent refused(
        QContextMenuEvent::Mouse, QPoint(900, 650), view.viewport()->mapToGlobal(QPoint(900, 650)));
    QCoreApplication::sendEvent(view.viewport(), &refused);
    EXPECT_TRUE(canvas->events.empty());
}

// Does not use the fixture, which would set a canvas. The predicate agrees to forward, so the view
// itself has to notice that there is nothing to forward to.
TEST(CenteringClipView, WithoutACanvasPressesAreLeftAlone)
{
    CenteringClipView view;
    view.toolCanStartOutsideCanvas = [] { return true; };
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    mouseRelease(view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(view.canvas(), nullptr);
}
