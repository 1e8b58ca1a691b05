/*
 * Checks how drags with the two tools turn pointer positions into rectangles, and what a release
 * makes of them. Each test gets its own canvas and mouse driver; the grab-text fixture reuses both
 * but picks its own tool and records the callbacks. Rectangles are often read between the last
 * move and the release, because the release may replace or clear them. Coordinates are picture
 * points with y growing upwards, so a rectangle's y is its bottom edge, and positions in the
 * margin are negative or larger than the picture.
 */
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Export/CanvasPadding.h"
#include "Support/CanvasMouseDriver.h"
#include "Support/CanvasViewTesting.h"

#include <QTest>

#include <gtest/gtest.h>

// The crop and grab-text tools on a shown 400 x 300 canvas, driven with real mouse events.

namespace {

using Resize = CanvasView::CropDragResize;

class CanvasCrop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas().setTool(EditorTool::crop);
        // The numbers in the crop tests rest on this start. A fatal failure in SetUp keeps the
        // test body from running, so a wrong start shows up here and not as many odd rectangles.
        ASSERT_EQ(canvas().cropRect(), QRectF(0, 0, 400, 300));
    }

    CanvasView &canvas() { return *shown.canvas; }
    // Places the rectangle directly, without a mouse gesture. With nullopt there is none to grab,
    // so the next press starts a new one.
    void setCropRect(std::optional<QRectF> rect) { CanvasViewTesting::setCropRect(canvas(), rect); }

    ShownCanvas shown;
    // Must stay declared after shown: members are initialised in order of declaration, and this
    // one dereferences shown.canvas.
    CanvasMouseDriver mouse { *shown.canvas };
};

TEST_F(CanvasCrop, APressGrabsAnEdgeACornerTheInsideOrStartsANewRectangle)
{
    struct Case
    {
        QRectF rect;
        QPointF at;
        CanvasView::CropDrag drag;
    };
    const QRectF r(50, 50, 100, 80);
    // The Resize flags stand for left, right, top and bottom. The rectangle spans x 50 to 150 and
    // y 50 to 130, and an edge is grabbed from up to 10 points away: (100, 40) is exactly 10 below
    // and resizes, (100, 141) is 11 above and draws.
    const Case cases[] = {
        { r, { 45, 90 }, Resize { true, false, false, false } },
        { r, { 45, 128 }, Resize { true, false, true, false } },
        { r, { 45, 60 }, Resize { true, false, false, true } },
        { r, { 155, 135 }, Resize { false, true, true, false } },
        { r, { 100, 40 }, Resize { false, false, false, true } },
        { r, { 100, 90 }, CanvasView::CropDragMoving {} },
        { r, { 30, 90 }, CanvasView::CropDragDrawing {} },
        { r, { 100, 141 }, CanvasView::CropDragDrawing {} },
        // Narrower than 20 points: both side edges at once.
        { QRectF(50, 50, 15, 80), { 57, 90 }, Resize { true, true, false, false } },
    };
    for (const Case &c : cases) {
        setCropRect(c.rect);
        mouse.press(c.at);
        EXPECT_EQ(CanvasViewTesting::cropDrag(canvas()), c.drag) << c.at.x() << ", " << c.at.y();
        EXPECT_EQ(CanvasViewTesting::cropAnchor(canvas()), c.at);
        // Drawing replaces the rectangle with an empty one at the press itself, before any move.
        // The other drags keep a copy of the old rectangle to work from.
        if (std::holds_alternative<CanvasView::CropDragDrawing>(c.drag))
            EXPECT_EQ(canvas().cropRect(), QRectF(c.at, QSizeF(0, 0)));
        else
            EXPECT_EQ(CanvasViewTesting::cropRectAtDragStart(canvas()), c.rect);
        mouse.release(c.at);
        EXPECT_EQ(CanvasViewTesting::cropDrag(canvas()), CanvasView::CropDrag {});
        EXPECT_FALSE(CanvasViewTesting::cropAnchor(canvas()));
    }
}

TEST_F(CanvasCrop, DraggingEdgesAndCornersResizesWithinThePicture)
{
    struct Case
    {
        QPointF from;
        QPointF to;
        QRectF result;
    };
    // A grabbed edge takes the pointer's coordinate and the opposite edge stays put. In the first
    // case left becomes 170 while right stays 150, so the result is put in order again as x 150,
    // width 20.
    const Case cases[] = {
        { { 50, 90 }, { 170, 90 }, { 150, 50, 20, 80 } }, // the left edge past the right one
        { { 50, 130 }, { 20, 160 }, { 20, 50, 130, 110 } }, // the top-left corner
        { { 150, 90 }, { 520, 95 }, { 50, 50, 350, 80 } }, // the right edge stops at the picture
        { { 100, 50 }, { 100, -40 }, { 50, 0, 100, 130 } }, // the bottom edge likewise
        { { 150, 50 }, { 60, 120 }, { 50, 120, 10, 10 } }, // the bottom-right corner, turned over
    };
    for (const Case &c : cases) {
        setCropRect(QRectF(50, 50, 100, 80));
        mouse.press(c.from);
        mouse.move(c.to);
        // Read before the release, which could swap a small result for the starting rectangle.
        EXPECT_EQ(canvas().cropRect(), c.result) << c.to.x() << ", " << c.to.y();
        mouse.release(c.to);
    }
}

TEST_F(CanvasCrop, MovingKeepsTheSizeAndStopsAtThePicturesEdges)
{
    setCropRect(QRectF(50, 50, 100, 80));
    mouse.drag({ { 100, 90 }, { 130, 100 } });
    EXPECT_EQ(canvas().cropRect(), QRectF(80, 60, 100, 80));
    // The travel counts from the press, not from the last clamped position. The middle point
    // pushes the rectangle against the top, yet y ends at 60 again because the pointer is back at
    // 90; x would be 680 and stops at 400 - 100 = 300.
    mouse.drag({ { 100, 90 }, { 400, 300 }, { 700, 90 } });
    EXPECT_EQ(canvas().cropRect(), QRectF(300, 60, 100, 80));
    mouse.drag({ { 350, 90 }, { -200, -200 } });
    EXPECT_EQ(canvas().cropRect(), QRectF(0, 0, 100, 80));
    // A click inside moves it by the pointer's travel: not at all.
    mouse.click(QPointF(50, 40));
    EXPECT_EQ(canvas().cropRect(), QRectF(0, 0, 100, 80));
}

TEST_F(CanvasCrop, DrawingClampsThePointersEndAndShiftSquaresFirst)
{
    setCropRect(std::nullopt);
    mouse.drag({ { 100, 100 }, { 450, 350 } });
    EXPECT_EQ(canvas().cropRect(), QRectF(100, 100, 300, 200));

    setCropRect(std::nullopt);
    // Shift takes the longer side for both: 60 across and 30 up become 60 by 60.
    mouse.drag({ { 100, 100 }, { 160, 130 } }, Qt::ShiftModifier);
    EXPECT_EQ(canvas().cropRect(), QRectF(100, 100, 60, 60));
    setCropRect(std::nullopt);
    // The square grows towards the pointer: 30 left and 80 down give 80 by 80, with the pressed
    // point as its top-right corner.
    mouse.drag({ { 100, 100 }, { 70, 20 } }, Qt::ShiftModifier);
    EXPECT_EQ(canvas().cropRect(), QRectF(20, 20, 80, 80));
    // Squared beyond the picture, then clamped: no longer square.
    setCropRect(std::nullopt);
    mouse.drag({ { 350, 100 }, { 360, 180 } }, Qt::ShiftModifier);
    EXPECT_EQ(canvas().cropRect(), QRectF(350, 100, 50, 80));
}

TEST_F(CanvasCrop, ARectangleBegunInTheMarginKeepsThatCorner)
{
    canvas().setCanvasPadding(CanvasPadding(40, 40, 40, 40));
    setCropRect(std::nullopt);
    // Only the moving end is clamped to the picture. The pressed corner stays in the margin, so
    // the width is 100 + 30 = 130.
    mouse.drag({ { -30, -20 }, { 100, 80 } });
    EXPECT_EQ(canvas().cropRect(), QRectF(-30, -20, 130, 100));
    mouse.drag({ { -35, 200 }, { 420, 330 } }); // a new one: the press is far outside
    EXPECT_EQ(canvas().cropRect(), QRectF(-35, 200, 435, 100));
}

TEST_F(CanvasCrop, ATooSmallRectangleIsReplacedAtTheRelease)
{
    // A resize to 6 points high goes back to the rectangle it began with.
    setCropRect(QRectF(50, 50, 100, 80));
    mouse.press(QPointF(100, 130));
    mouse.move(QPointF(100, 56));
    EXPECT_EQ(canvas().cropRect(), QRectF(50, 50, 100, 6));
    mouse.release(QPointF(100, 56));
    EXPECT_EQ(canvas().cropRect(), QRectF(50, 50, 100, 80));

    // A drawn one gives way to the rectangle there was before it...
    setCropRect(QRectF(200, 200, 50, 50));
    // 5 points wide and 40 high: one side under 10 is enough to drop the rectangle.
    mouse.drag({ { 20, 20 }, { 25, 60 } });
    EXPECT_EQ(canvas().cropRect(), QRectF(200, 200, 50, 50));
    // ...and so does a plain click outside; without one before, the whole picture comes back.
    mouse.click(QPointF(300, 30));
    EXPECT_EQ(canvas().cropRect(), QRectF(200, 200, 50, 50));
    setCropRect(std::nullopt);
    mouse.click(QPointF(300, 30));
    EXPECT_EQ(canvas().cropRect(), QRectF(0, 0, 400, 300));

    // The whole picture when that rectangle is narrower than 10 points.
    setCropRect(QRectF(200, 200, 8, 50));
    // The press is 4 points from both sides. The rectangle it began with is itself only 8 wide, so
    // it can't be the one to go back to.
    mouse.drag({ { 204, 220 }, { 210, 225 } });
    EXPECT_EQ(canvas().cropRect(), QRectF(0, 0, 400, 300));
}

TEST_F(CanvasCrop, ADoubleClickInsideAppliesTheCrop)
{
    // Outside the rectangle a double-click only draws a rectangle too small to keep.
    setCropRect(QRectF(50, 50, 100, 80));
    mouse.doubleClick(QPointF(300, 250));
    EXPECT_EQ(canvas().screenshot()->pointSize(), QSizeF(400, 300));
    EXPECT_EQ(canvas().cropRect(), QRectF(50, 50, 100, 80));
    EXPECT_FALSE(shown.undo.canUndo());

    setCropRect(QRectF(50, 50, 100, 80));
    mouse.doubleClick(QPointF(100, 90));
    EXPECT_EQ(canvas().screenshot()->pointSize(), QSizeF(100, 80));
    // Applying the crop also clears the rectangle, and the new picture size is the old
    // rectangle's.
    EXPECT_FALSE(canvas().cropRect());
    EXPECT_EQ(shown.undo.undoActionName(), QStringLiteral("Crop"));
    shown.undo.undo();
    EXPECT_EQ(canvas().screenshot()->pointSize(), QSizeF(400, 300));
    // Undoing the crop brings the picture back but leaves nothing to redo.
    EXPECT_FALSE(shown.undo.canRedo());
}

TEST_F(CanvasCrop, TheCropAlsoWorksWithoutAPicture)
{
    canvas().setScreenshot(std::nullopt);
    setCropRect(QRectF(0, 0, 0, 0));
    // Calls the handlers directly, not through the driver. Without a picture the rectangle has no
    // room to grow, and the release has no whole picture to fall back on, so it stays empty
    // throughout.
    canvas().cropMouseDown(QPointF(5, 5), {}, 1);
    canvas().cropMouseDragged(QPointF(50, 50), {});
    EXPECT_EQ(canvas().cropRect(), QRectF(0, 0, 0, 0));
    canvas().cropMouseUp(QPointF(50, 50), {});
    EXPECT_EQ(canvas().cropRect(), QRectF(0, 0, 0, 0));
}

class CanvasGrabText : public CanvasCrop
{
protected:
    // Doesn't call the base SetUp, so the crop tool is never chosen here. Both callbacks write to
    // calls, which shows which one ran and in what order.
    void SetUp() override
    {
        canvas().setTool(EditorTool::grabText);
        canvas().onGrabTextAll = [this] { calls << QStringLiteral("all"); };
        canvas().onGrabTextRegion = [this](const QRectF &rect, bool copy) {
            regions.append({ rect, copy });
            calls << QStringLiteral("region");
        };
    }

    QStringList calls;
    QList<std::pair<QRectF, bool>> regions;
};

TEST_F(CanvasGrabText, AClickOrAThinDragGrabsAllText)
{
    mouse.click(QPointF(100, 100));
    // 5 points wide, then 5 points high in the next drag: either one is too thin for a region.
    mouse.drag({ { 100, 100 }, { 105, 140 } });
    mouse.drag({ { 100, 100 }, { 140, 105 } });
    EXPECT_EQ(calls, (QStringList { "all", "all", "all" }));
    EXPECT_FALSE(canvas().grabRect());
}

TEST_F(CanvasGrabText, ADraggedRectangleIsReportedWithAltForAnInstantCopy)
{
    mouse.press(QPointF(100, 100));
    mouse.move(QPointF(80, 130));
    EXPECT_EQ(canvas().grabRect(), QRectF(80, 100, 20, 30));
    // The pointer crosses the anchor at (100, 100), so the rectangle flips to its other side. At 6
    // by 6 it is still reported as a region, though the crop tool would drop one that small.
    mouse.move(QPointF(106, 94));
    EXPECT_EQ(canvas().grabRect(), QRectF(100, 94, 6, 6));
    mouse.release(QPointF(106, 94));
    mouse.drag({ { 390, 290 }, { 450, 350 } });
    // Alt counts at the release, not at the press.
    mouse.press(QPointF(10, 10));
    mouse.move(QPointF(60, 40));
    mouse.release(QPointF(60, 40), Qt::AltModifier);
    // Has to be an ASSERT: the lines below index the list and would read past its end if a region
    // were missing.
    ASSERT_EQ(regions.size(), 3);
    EXPECT_EQ(regions[0], std::pair(QRectF(100, 94, 6, 6), false));
    EXPECT_EQ(regions[1], std::pair(QRectF(390, 290, 10, 10), false)); // clamped to the picture
    EXPECT_EQ(regions[2], std::pair(QRectF(10, 10, 50, 30), true));
    EXPECT_FALSE(canvas().grabRect());
    EXPECT_FALSE(CanvasViewTesting::grabAnchor(canvas()));
}

TEST_F(CanvasGrabText, AnAnchorInTheMarginStaysThere)
{
    canvas().setCanvasPadding(CanvasPadding(40, 40, 40, 40));
    // The end is clamped even when it stays in the margin: x goes from -35 to 0 and y from 330 to
    // 300. Measured from the anchor at (-30, -20), that gives 30 by 320.
    mouse.drag({ { -30, -20 }, { -35, 330 } });
    ASSERT_EQ(regions.size(), 1);
    EXPECT_EQ(regions[0].first, QRectF(-30, -20, 30, 320));

    canvas().onGrabTextRegion = nullptr;
    mouse.drag({ { 10, 10 }, { 60, 60 } });
    EXPECT_FALSE(canvas().grabRect()); // cleared without a callback too
}

} // namespace
