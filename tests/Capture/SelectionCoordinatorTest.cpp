#include "Quillet/Capture/SelectionCoordinator.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Capture/OverlayDrawing.h"
#include "Quillet/Capture/RegionOverlayView.h"
#include "Quillet/Capture/RegionSelectorWindow.h"

#include "Support/ChildTestRun.h"
#include "Support/PixelAssertions.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

// Two displays side by side on the offscreen platform: "left" (800 × 600 points at scale 1, the
// primary) and "right" (1000 × 700 points at scale 2) to its right, both with their top at y 0.
// In global points (y up from the primary's lower-left corner) the right one is (800, −100,
// 1000, 700).

TEST(SelectionCoordinatorTwoDisplays, RunsOnTwoOffscreenDisplays)
{
    EXPECT_TRUE(runTestsOnTwoDisplays("SelectionOnTwoDisplays.*", "QUILLET_TWO_DISPLAYS"));
}

namespace {

const QColor screenColor(200, 180, 160);

// The frozen screen as the overlay shows it: the screen colour under black at 0.55.
QColor dimmed(const QColor &color)
{
    auto dim
        = [](int channel) { return int(std::lround(channel * (1 - OverlayDrawing::kDimAlpha))); };
    return QColor(dim(color.red()), dim(color.green()), dim(color.blue()));
}

class SelectionOnTwoDisplays : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("QUILLET_TWO_DISPLAYS"))
            GTEST_SKIP() << "runs in the child of SelectionCoordinatorTwoDisplays";
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
    }

    void begin()
    {
        coordinator.begin([this](std::optional<SelectionCoordinator::SelectionResult> result) {
            ++completions;
            this->result = result;
            windowsLeftAtCompletion = coordinator.windows().size();
        });
        for (RegionOverlayView *view : views()) {
            QPixmap frozen(view->size() * view->devicePixelRatioF());
            frozen.setDevicePixelRatio(view->devicePixelRatioF());
            frozen.fill(screenColor);
            view->setFrozenScreen(frozen);
        }
    }

    QList<RegionOverlayView *> views() const
    {
        QList<RegionOverlayView *> result;
        for (RegionSelectorWindow *window : coordinator.windows())
            result.append(qobject_cast<RegionOverlayView *>(window->contentView()));
        return result;
    }

    static void mouse(
        QWidget *view, QEvent::Type type, QPointF local, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent event(type, local, view->mapToGlobal(local),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    // A drag on the view from one local point to another, released one point further on.
    void drag(QWidget *view, QPointF from, QPointF to)
    {
        mouse(view, QEvent::MouseButtonPress, from);
        mouse(view, QEvent::MouseMove, to);
        mouse(view, QEvent::MouseButtonRelease, to + QPointF(1, 1), Qt::NoButton);
    }

    static QImage render(QWidget *view) { return view->grab().toImage(); }

    SelectionCoordinator coordinator;
    int completions = 0;
    std::optional<SelectionCoordinator::SelectionResult> result;
    qsizetype windowsLeftAtCompletion = -1;
};

} // namespace

TEST_F(SelectionOnTwoDisplays, CoversEveryDisplayWithItsOwnOverlay)
{
    begin();
    const QList<RegionSelectorWindow *> windows = coordinator.windows();
    ASSERT_EQ(windows.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QScreen *screen = QGuiApplication::screens()[i];
        EXPECT_EQ(windows[i]->geometry(), screen->geometry());
        EXPECT_EQ(windows[i]->screen(), screen);
        EXPECT_TRUE(windows[i]->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
        EXPECT_TRUE(windows[i]->isVisible());
    }
    EXPECT_EQ(coordinator.overlayWindowNumbers().size(), 2u);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);

    // Before any drag each overlay is the frozen screen, dimmed.
    EXPECT_TRUE(pixelNear(render(views()[0]), QPoint(400, 300), dimmed(screenColor), 2));
    EXPECT_TRUE(pixelNear(render(views()[1]), QPoint(1000, 700), dimmed(screenColor), 2));

    QPointer<RegionSelectorWindow> first = windows[0];
    coordinator.cancel();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result);
    EXPECT_EQ(windowsLeftAtCompletion, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(!first || !first->isVisible());
    coordinator.cancel();
    EXPECT_EQ(completions, 1);
}

// A drag from the left display into the right one: both show their part of the one rectangle,
// each with its own border and size badge, and the result belongs to the left display.
TEST_F(SelectionOnTwoDisplays, DragAcrossDisplaysShowsOnBothAndEndsOnTheFirst)
{
    begin();
    RegionOverlayView *left = views()[0];
    RegionOverlayView *right = views()[1];
    mouse(left, QEvent::MouseButtonPress, QPointF(700, 100));
    mouse(left, QEvent::MouseMove, QPointF(900, 300)); // on the right display by now
    const QRectF expected(700, 300, 200, 200);
    ASSERT_EQ(left->globalSelection(), expected);
    ASSERT_EQ(right->globalSelection(), expected);

    const QImage leftImage = render(left);
    const QColor accent = QuilletStyle::accent();
    // Scale 1: the top edge's border is pixel row 100, the left edge's column 700.
    EXPECT_TRUE(pixelNear(leftImage, QPoint(750, 100), accent, 2));
    EXPECT_TRUE(pixelNear(leftImage, QPoint(700, 200), accent, 2));
    EXPECT_TRUE(pixelNear(leftImage, QPoint(750, 99), dimmed(screenColor), 2));
    EXPECT_TRUE(pixelNear(leftImage, QPoint(750, 150), screenColor, 2));

    const QImage rightImage = render(right);
    ASSERT_EQ(rightImage.devicePixelRatio(), 2);
    // Scale 2, in device pixels: the rectangle is (−100, 100, 200, 200) in the right view, so its
    // right border is column 199 and its top border row 200, one device pixel each.
    EXPECT_TRUE(pixelNear(rightImage, QPoint(150, 200), accent, 2));
    EXPECT_TRUE(pixelNear(rightImage, QPoint(199, 300), accent, 2));
    EXPECT_TRUE(pixelNear(rightImage, QPoint(150, 199), dimmed(screenColor), 2));
    EXPECT_TRUE(pixelNear(rightImage, QPoint(150, 201), screenColor, 2));
    EXPECT_TRUE(pixelNear(rightImage, QPoint(198, 300), screenColor, 2));
    EXPECT_TRUE(pixelNear(rightImage, QPoint(200, 300), dimmed(screenColor), 2));

    // Each overlay draws the size badge where its own part puts it.
    const QString text = RegionOverlayView::readoutText(expected);
    const QRectF leftBadge = OverlayDrawing::badgeRect(text, QPointF(912, 512), left->size(), left);
    const QRectF rightBadge
        = OverlayDrawing::badgeRect(text, QPointF(112, 612), right->size(), right);
    EXPECT_EQ(leftBadge.right(), 800 - 8); // pushed back inside the left display
    const QColor badge(int(dimmed(screenColor).red() * 0.25),
        int(dimmed(screenColor).green() * 0.25), int(dimmed(screenColor).blue() * 0.25));
    EXPECT_TRUE(pixelNear(
        leftImage, QPointF(leftBadge.left() + 3, leftBadge.center().y()).toPoint(), badge, 3));
    EXPECT_TRUE(pixelNear(rightImage,
        (QPointF(rightBadge.left() + 3, rightBadge.center().y()) * 2).toPoint(), badge, 3));

    // The release lands elsewhere; the rectangle is the one last shown.
    mouse(left, QEvent::MouseButtonRelease, QPointF(950, 350), Qt::NoButton);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->globalRect, expected);
    EXPECT_EQ(result->screen, QGuiApplication::screens()[0]);
    EXPECT_EQ(windowsLeftAtCompletion, 0);
}

TEST_F(SelectionOnTwoDisplays, ResultBelongsToTheDisplayWhereTheDragBegan)
{
    begin();
    // Under a pointer grab every event may reach the first overlay; the start point decides.
    drag(views()[0], QPointF(1200, 50), QPointF(1300, 150));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->screen, QGuiApplication::screens()[1]);
    EXPECT_EQ(result->globalRect, QRectF(1200, 450, 100, 100));
}

TEST_F(SelectionOnTwoDisplays, BorderSnapsToTheDevicePixelsOfEachDisplay)
{
    begin();
    RegionOverlayView *right = views()[1];
    mouse(right, QEvent::MouseButtonPress, QPointF(10.3, 20.3));
    mouse(right, QEvent::MouseMove, QPointF(110.6, 120.6));
    // At scale 2 the rectangle snaps to (10.5, 20.5) and its border is the device pixel just
    // inside: column 21, row 41.
    const QImage image = render(right);
    EXPECT_TRUE(pixelNear(image, QPoint(21, 100), QuilletStyle::accent(), 2));
    EXPECT_TRUE(pixelNear(image, QPoint(100, 41), QuilletStyle::accent(), 2));
    EXPECT_TRUE(pixelNear(image, QPoint(20, 100), dimmed(screenColor), 2));
    EXPECT_TRUE(pixelNear(image, QPoint(22, 100), screenColor, 2));
    EXPECT_TRUE(pixelNear(image, QPoint(100, 40), dimmed(screenColor), 2));
}

TEST_F(SelectionOnTwoDisplays, ClicksAndDragsUnderFourPointsCancel)
{
    struct Case
    {
        QPointF size;
        bool completes;
    };
    for (const Case &c : { Case { { 0, 0 }, false }, Case { { 4, 4 }, true },
             Case { { 3.9, 40 }, false }, Case { { 40, 3.9 }, false } }) {
        SCOPED_TRACE(testing::Message() << c.size.x() << " x " << c.size.y());
        completions = 0;
        begin();
        RegionOverlayView *view = views()[0];
        mouse(view, QEvent::MouseButtonPress, QPointF(100, 100));
        mouse(view, QEvent::MouseMove, QPointF(100, 100) + c.size);
        mouse(view, QEvent::MouseButtonRelease, QPointF(100, 100) + c.size, Qt::NoButton);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(bool(result), c.completes);
        EXPECT_FALSE(coordinator.isSelecting());
    }
}

TEST_F(SelectionOnTwoDisplays, EscEndsTheSelectionOnceWhoeverSeesItFirst)
{
    begin();
    QTest::keyClick(views()[1], Qt::Key_Escape);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(result);

    begin();
    RegionOverlayView *view = views()[0];
    // The view's own Esc, then the same key again once the selection is over.
    view->onCancel();
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(completions, 2);
}

TEST_F(SelectionOnTwoDisplays, SecondBeginIsAnsweredAtOnceWithNothing)
{
    begin();
    int secondCalls = 0;
    bool secondGotNothing = false;
    coordinator.begin([&](std::optional<SelectionCoordinator::SelectionResult> second) {
        ++secondCalls;
        secondGotNothing = !second;
    });
    EXPECT_EQ(secondCalls, 1);
    EXPECT_TRUE(secondGotNothing);
    EXPECT_TRUE(coordinator.isSelecting());
    ASSERT_EQ(coordinator.windows().size(), 2);

    drag(views()[0], QPointF(10, 10), QPointF(60, 60));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(result);
    EXPECT_EQ(secondCalls, 1);
}

TEST_F(SelectionOnTwoDisplays, PressHidesTheCrosshairOnEveryDisplay)
{
    begin();
    RegionOverlayView *left = views()[0];
    RegionOverlayView *right = views()[1];
    mouse(left, QEvent::MouseMove, QPointF(100, 100), Qt::NoButton);
    ASSERT_EQ(left->hoverPoint(), QPointF(100, 100));
    const QColor crosshair(int(dimmed(screenColor).red() * 0.4 + 255 * 0.6),
        int(dimmed(screenColor).green() * 0.4 + 255 * 0.6),
        int(dimmed(screenColor).blue() * 0.4 + 255 * 0.6));
    EXPECT_TRUE(pixelNear(render(left), QPoint(500, 100), crosshair, 3));

    // Moving onto the right display draws the crosshair there; the left one keeps its last point.
    mouse(left, QEvent::MouseMove, QPointF(1300, 200), Qt::NoButton);
    EXPECT_EQ(right->hoverPoint(), QPointF(500, 200));

    mouse(right, QEvent::MouseButtonPress, QPointF(500, 200));
    EXPECT_EQ(left->globalSelection(), QRectF(1300, 400, 0, 0));
    EXPECT_TRUE(pixelNear(render(left), QPoint(500, 100), dimmed(screenColor), 2));
    EXPECT_TRUE(pixelNear(render(right), QPoint(1000, 400), dimmed(screenColor), 2));
}

TEST(RegionOverlayBadges, ShowWholePointsAndStayInside)
{
    EXPECT_EQ(RegionOverlayView::readoutText(
                  RegionOverlayView::normalize(QPointF(740.6, 580.9), QPointF(100, 100))),
        QStringLiteral("640 × 480"));
    EXPECT_EQ(OverlayDrawing::positionText(QPointF(33.9, 10.5)), QStringLiteral("x 33   y 10"));

    const QSizeF bounds(800, 600);
    const QRectF inside = OverlayDrawing::badgeRect("x 1   y 2", QPointF(100, 100), bounds);
    EXPECT_EQ(inside.left(), 100);
    EXPECT_EQ(inside.bottom(), 600 - 100);
    const QRectF pushed = OverlayDrawing::badgeRect("x 1   y 2", QPointF(790, 595), bounds);
    EXPECT_EQ(pushed.right(), 800 - 8);
    EXPECT_EQ(pushed.top(), 8);
    const QRectF low = OverlayDrawing::badgeRect("x 1   y 2", QPointF(-20, -20), bounds);
    EXPECT_EQ(low.left(), 8);
    EXPECT_EQ(low.bottom(), 600 - 8);
}

namespace {

// A picture whose every pixel tells where it is: red = x, green = y, in that picture's pixels.
QImage positionPicture(QSize pixels, double scale)
{
    QImage picture(pixels, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, 7));
    }
    picture.setDevicePixelRatio(scale);
    return picture;
}

} // namespace

// The note is cut from the frozen screens: the very pixels where one screen holds the rectangle,
// each screen's part in place where it spans two, nothing where no screen lies under it.
TEST(SelectionCoordinatorCut, TheFramedPixelsComeFromTheFrozenScreensAtTheirScale)
{
    // Qt's layout: a 200 × 100 primary at scale 1 and, to its right, a 100 × 100 one at scale 2.
    const QRect primary(0, 0, 200, 100);
    const QList<SelectionCoordinator::FrozenScreen> frozen {
        { primary, positionPicture({ 200, 100 }, 1) },
        { QRect(200, 0, 100, 100), positionPicture({ 200, 200 }, 2) },
    };
    // Global points are y-up from the primary's lower-left corner: Qt's y 10 is global y 90 − h.
    auto global
        = [](QRectF qt) { return QRectF(qt.x(), 100 - qt.bottom(), qt.width(), qt.height()); };

    const QImage left
        = SelectionCoordinator::cutFrozen(frozen, primary, global({ 30, 10, 50, 20 }), 1);
    ASSERT_EQ(left.size(), QSize(50, 20));
    EXPECT_EQ(left.devicePixelRatio(), 1);
    EXPECT_EQ(left, frozen[0].picture.copy(30, 10, 50, 20));

    const QImage right
        = SelectionCoordinator::cutFrozen(frozen, primary, global({ 210, 20, 40, 30 }), 2);
    ASSERT_EQ(right.size(), QSize(80, 60));
    EXPECT_EQ(right.devicePixelRatio(), 2);
    EXPECT_EQ(right, frozen[1].picture.copy(20, 40, 80, 60));

    // Across both, at the scale-1 display's scale: each part from its own screen.
    const QImage across
        = SelectionCoordinator::cutFrozen(frozen, primary, global({ 180, 0, 40, 50 }), 1);
    ASSERT_EQ(across.size(), QSize(40, 50));
    EXPECT_EQ(qRed(across.pixel(5, 10)), 185);
    EXPECT_EQ(qGreen(across.pixel(5, 10)), 10);
    // Point 210, 10 is the right screen's pixel 20, 20; smooth scaling keeps it within a step.
    EXPECT_NEAR(qRed(across.pixel(30, 10)), 20, 2);
    EXPECT_NEAR(qGreen(across.pixel(30, 10)), 20, 2);

    // Below both screens the part stays black; wholly outside them there is nothing to cut.
    const QImage below
        = SelectionCoordinator::cutFrozen(frozen, primary, global({ 10, 90, 20, 20 }), 1);
    ASSERT_EQ(below.size(), QSize(20, 20));
    EXPECT_EQ(below.pixel(5, 15), qRgb(0, 0, 0));
    EXPECT_EQ(qRed(below.pixel(5, 5)), 15);
    EXPECT_TRUE(
        SelectionCoordinator::cutFrozen(frozen, primary, global({ 400, 0, 20, 20 }), 1).isNull());
    EXPECT_TRUE(SelectionCoordinator::cutFrozen(frozen, primary, QRectF(), 1).isNull());
    EXPECT_TRUE(
        SelectionCoordinator::cutFrozen({}, primary, global({ 30, 10, 50, 20 }), 1).isNull());
}
