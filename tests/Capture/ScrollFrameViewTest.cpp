/*
 * Drives the frame view with synthetic mouse and key events and checks the rectangle it ends up
 * with. The fixture gives each test a fresh view and records what its change callback reports, so
 * tests can check both the geometry and when the callback fires. Most tests first drag out a frame
 * from (100, 100) to (300, 400) and then act on it, so later presses depend on where that frame
 * lies.
 */
#include "Quillet/Capture/ScrollFrameView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ScrollFrameViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(800, 600);
        view.onFrameChanged = [this](bool hasFrame) { reports.push_back(hasFrame); };
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        // A move has no button of its own and carries the held ones in the buttons argument; a
        // release passes none there, since the button is already up.
        QMouseEvent event(type, at, view.mapToGlobal(at),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }

    void drag(QPointF from, QPointF to)
    {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, to);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    ScrollFrameView view;
    std::vector<bool> reports;
};

} // namespace

TEST_F(ScrollFrameViewTest, DrawsAFrameThatMustBeTenPointsEachWay)
{
    struct Case
    {
        QPointF to;
        bool kept;
    };
    // 100 to 109 is 9 points and too small, while exactly 10 is kept. The last case drags up and
    // to the left, so its corners must be swapped into a 60 by 80 frame at (40, 20).
    for (const Case &c : { Case { { 109, 300 }, false }, Case { { 110, 110 }, true },
             Case { { 300, 109 }, false }, Case { { 40, 20 }, true } }) {
        SCOPED_TRACE(testing::Message() << c.to.x() << ", " << c.to.y());
        reports.clear();
        // Far from any earlier frame, so the press starts a new one.
        mouse(QEvent::MouseButtonPress, QPointF(700, 500));
        mouse(QEvent::MouseButtonRelease, QPointF(700, 500), Qt::NoButton);
        // The click above may report too, and the check below expects exactly one report from the
        // drag itself.
        reports.clear();
        drag(QPointF(100, 100), c.to);
        EXPECT_EQ(view.hasFrame(), c.kept);
        EXPECT_EQ(reports, std::vector<bool> { c.kept });
        if (c.kept)
            EXPECT_EQ(view.frameRect(), ScrollFrameView::normalized(QPointF(100, 100), c.to));
        else
            EXPECT_EQ(view.frameRect(), QRectF());
    }
}

TEST_F(ScrollFrameViewTest, PressNearAnEdgeResizesAndFurtherOutStartsAnew)
{
    drag(QPointF(100, 100), QPointF(300, 400));
    // Five points outside the left edge grabs it.
    drag(QPointF(95, 250), QPointF(55, 260));
    // The edge moves by the pointer's travel, not to the pointer: 100 - 40 is 60, though the drag
    // ends at 55. The 10 points of vertical travel are ignored.
    EXPECT_EQ(view.frameRect(), QRectF(60, 100, 240, 300));
    // Near a corner both edges move.
    drag(QPointF(302, 398), QPointF(322, 418));
    EXPECT_EQ(view.frameRect(), QRectF(60, 100, 260, 320));
    // Eleven points outside is a new frame.
    drag(QPointF(49, 250), QPointF(20, 200));
    EXPECT_EQ(view.frameRect(), QRectF(20, 200, 29, 50));
}

TEST_F(ScrollFrameViewTest, DraggingAnEdgePastTheOtherFlipsTheFrame)
{
    drag(QPointF(100, 100), QPointF(300, 400));
    drag(QPointF(300, 250), QPointF(50, 250));
    // The right edge travels 250 points, from 300 to 50, passing the left edge at 100, which
    // becomes the new right edge.
    EXPECT_EQ(view.frameRect(), QRectF(50, 100, 50, 300));
    // The top edge dragged below the bottom one.
    drag(QPointF(75, 100), QPointF(75, 450));
    EXPECT_EQ(view.frameRect(), QRectF(50, 400, 50, 50));
}

TEST_F(ScrollFrameViewTest, DraggingInsideMovesTheFrameBeyondTheView)
{
    drag(QPointF(100, 100), QPointF(300, 400));
    drag(QPointF(200, 200), QPointF(-50, 150));
    // The frame shifts by (-250, -50) with its size unchanged, and a negative x is not clamped.
    EXPECT_EQ(view.frameRect(), QRectF(-150, 50, 200, 300));
}

TEST_F(ScrollFrameViewTest, ArrowKeysNudgeByOneOrTenWithShift)
{
    drag(QPointF(100, 100), QPointF(300, 400));
    reports.clear();
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(view.frameRect().topLeft(), QPointF(90, 100));
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.frameRect().topLeft(), QPointF(90, 99));
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.frameRect(), QRectF(91, 109, 200, 300));
    // Moving a frame leaves one in place, so the callback stays silent.
    EXPECT_TRUE(reports.empty());
}

TEST_F(ScrollFrameViewTest, CapturingModeTakesNoInputAndKeepsTheReadout)
{
    drag(QPointF(100, 100), QPointF(300, 400));
    mouse(QEvent::MouseMove, QPointF(500, 500), Qt::NoButton);
    ASSERT_TRUE(view.hoverPoint());
    view.enterCapturingMode();
    EXPECT_FALSE(view.hoverPoint());
    // Outside capturing mode this drag would start inside the frame and move it by 100 points each
    // way.
    drag(QPointF(150, 150), QPointF(250, 250));
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.frameRect(), QRectF(100, 100, 200, 300));
    EXPECT_EQ(view.readoutText(), QStringLiteral("x 100  y 100   200 × 300"));
}

TEST_F(ScrollFrameViewTest, HandlesSitOnTheCornersAndEdgeMiddles)
{
    drag(QPointF(100, 100), QPointF(300, 400));
    const QList<QPointF> handles = view.handlePoints();
    // With eight entries in the list and eight distinct points looked up, no handle can be missing
    // or extra; their order is left open.
    ASSERT_EQ(handles.size(), 8);
    for (QPointF expected :
        { QPointF(100, 100), QPointF(200, 100), QPointF(300, 100), QPointF(100, 250),
            QPointF(300, 250), QPointF(100, 400), QPointF(200, 400), QPointF(300, 400) })
        EXPECT_TRUE(handles.contains(expected)) << expected.x() << ", " << expected.y();
}
