/*
 * Draws CanvasView widgets into images and compares single pixels, or whole images, with colours
 * worked out from the geometry. The tests set up layers, margin, zoom or tool, reach internal
 * state through CanvasViewTesting, then render and look. Canvas points rise from the picture's
 * lower edge while image rows run downwards, so expected positions go through widgetPoint or are
 * flipped by hand. Later tests compare a canvas that has drawn before with one that has not, with
 * an export, or with a real white picture. User defaults and the filter cache are shared by the
 * whole process, so each test that builds a canvas also holds a TemporaryDefaults.
 */
#include "Quillet/App/LeftToolPaletteView.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Export/Flattener.h"
#include "Quillet/Export/ImageFilters.h"
#include "Quillet/Platform/Symbols.h"
#include "Quillet/Platform/SystemColors.h"
#include "Quillet/Platform/UndoManager.h"
#include "Quillet/Platform/UserDefaults.h"
#include "Quillet/Settings/UserPreferences.h"

#include "Support/BoxTestLayer.h"
#include "Support/CanvasViewTesting.h"
#include "Support/PixelAssertions.h"
#include "Support/SegmentTestLayer.h"
#include "Support/TemporaryDefaults.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// Top half red, bottom half blue: upside down would show at once.
ScreenshotImage twoToned(QSizeF points = QSizeF(100, 60))
{
    // One pixel per point: the default size gives 100 × 60 pixels, with rows 0 to 29 red and rows
    // 30 to 59 blue.
    QImage image(int(points.width()), int(points.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 0, points.width(), points.height() / 2), Qt::red);
    // The painter has to let go of the image before it is altered and copied into the result.
    painter.end();
    image.setDevicePixelRatio(1);
    return ScreenshotImage { image, 1, std::nullopt };
}

// The colour goes into the process-wide defaults rather than into a canvas, so callers need a
// TemporaryDefaults alive before they call this.
void setMarginColor(MarginColor color)
{
    UserDefaults::standard().setString(UserPreferences::Key::marginColor, rawValue(color));
}

// The canvas is black and has no layers, so a test can blend an expected colour over plain black
// unless it builds a picture of its own.
class CanvasViewDrawing : public ::testing::Test
{
protected:
    // Has to stay above the canvas: members are built in declaration order and destroyed in
    // reverse, so the canvas lives wholly within the temporary defaults.
    TemporaryDefaults defaults;
    CanvasView canvas { canvasPicture(QSizeF(100, 60), 1, Qt::black) };

    // Widget pixel of a canvas point, at ratio 1 and zoom 1.
    QPoint at(QPointF canvasPoint) const
    {
        // Without a margin, canvas point (12, 12) on the 60-point-high picture becomes widget
        // pixel (12, 48). A point at .5 is the middle of a pixel, so 18.5 gives column 18. Floor,
        // unlike a plain cast, also rounds negative positions downwards.
        const QPointF p = canvas.widgetPoint(canvasPoint);
        return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
    }
    // Resolved against the canvas itself, so that expected and drawn colours come from the same
    // source whatever the system's accent is.
    QColor accent() const { return SystemColors::resolved(SystemColor::controlAccent, &canvas); }
    // Blends one opaque colour over another, channel by channel, and returns an opaque result.
    // Black at 0.45 over white gives 255 × 0.55 = 140.25, so 140 in each channel.
    static QColor over(QColor top, double alpha, QColor under)
    {
        const auto mix
            = [&](int t, int u) { return int(std::lround(t * alpha + u * (1 - alpha))); };
        return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()),
            mix(top.blue(), under.blue()));
    }
};

} // namespace

TEST_F(CanvasViewDrawing, PictureIsUprightAndZeroMarginPaintsNoMargin)
{
    for (const MarginColor color :
        { MarginColor::white, MarginColor::black, MarginColor::transparent }) {
        // Set before the canvas is built, and each turn builds a new one, so nothing drawn with
        // the previous colour can be carried over.
        setMarginColor(color);
        CanvasView picture(twoToned());
        const QImage shown = renderCanvas(picture);
        // An assertion rather than an expectation, since the positions read below only make sense
        // in an image of this size.
        ASSERT_EQ(shown.size(), QSize(100, 60));
        EXPECT_TRUE(pixelNear(shown, QPoint(0, 0), Qt::red));
        // Rows 29 and 30 are the last red and the first blue one, so a picture shifted by a single
        // pixel fails as surely as one that is upside down.
        EXPECT_TRUE(pixelNear(shown, QPoint(99, 29), Qt::red));
        EXPECT_TRUE(pixelNear(shown, QPoint(0, 59), Qt::blue));
        EXPECT_TRUE(pixelNear(shown, QPoint(99, 30), Qt::blue));
    }
}

TEST_F(CanvasViewDrawing, MarginInWhiteAndBlack)
{
    for (const auto &[color, fill] : { std::pair { MarginColor::white, QColor(Qt::white) },
             std::pair { MarginColor::black, QColor(Qt::black) } }) {
        setMarginColor(color);
        CanvasView picture(twoToned());
        // The order is left, bottom, right, top. The width is 20 + 100 + 5 = 125 and the height 15
        // + 60 + 10 = 85, and the picture's first pixel is at (20, 15) because image rows count
        // from the top.
        picture.setCanvasPadding(CanvasPadding(20, 10, 5, 15));
        const QImage shown = renderCanvas(picture);
        ASSERT_EQ(shown.size(), QSize(125, 85));
        EXPECT_TRUE(pixelNear(shown, QPoint(0, 0), fill));
        EXPECT_TRUE(pixelNear(shown, QPoint(19, 50), fill));
        EXPECT_TRUE(pixelNear(shown, QPoint(20, 15), Qt::red));
        // The picture's last pixel: 20 + 99 = 119 across and 15 + 59 = 74 down. One step further
        // right, or one further down, is margin again.
        EXPECT_TRUE(pixelNear(shown, QPoint(119, 74), Qt::blue));
        EXPECT_TRUE(pixelNear(shown, QPoint(120, 74), fill));
        EXPECT_TRUE(pixelNear(shown, QPoint(60, 75), fill));
    }
}

TEST_F(CanvasViewDrawing, TransparentMarginIsACheckerboardFromTheLowerLeft)
{
    setMarginColor(MarginColor::transparent);
    CanvasView picture(twoToned());
    picture.setCanvasPadding(CanvasPadding(20, 20, 20, 20));
    const QImage shown = renderCanvas(picture);
    // The squares are 8 pixels wide and counted from the bottom: with 100 rows the lowest squares
    // fill rows 92 to 99 and the next ones 84 to 91, which is why rows 96 and 88 are sampled.
    ASSERT_EQ(shown.size(), QSize(140, 100));
    const QColor dark(199, 199, 199);
    const QColor light(235, 235, 235);
    // The bottom row starts dark at the canvas's lower-left corner, the row above light.
    EXPECT_TRUE(pixelNear(shown, QPoint(3, 96), dark, 2));
    // Columns 3, 11 and 19 fall in the squares starting at 0, 8 and 16, so the colours must
    // alternate along one row.
    EXPECT_TRUE(pixelNear(shown, QPoint(11, 96), light, 2));
    EXPECT_TRUE(pixelNear(shown, QPoint(19, 96), dark, 2));
    EXPECT_TRUE(pixelNear(shown, QPoint(3, 88), light, 2));
    EXPECT_TRUE(pixelNear(shown, QPoint(11, 88), dark, 2));
    // 140 is not a multiple of 8 in rows from the bottom: the top row is cut off, not shifted.
    EXPECT_TRUE(pixelNear(shown, QPoint(3, 0), (100 / 8) % 2 == 0 ? dark : light, 2));
    // Column 25 and row 30 are 5 and 10 pixels into the picture, past the margins of 20, so the
    // pattern must not reach here.
    EXPECT_TRUE(pixelNear(shown, QPoint(25, 30), Qt::red));
}

TEST_F(CanvasViewDrawing, FractionalScaleKeepsMarginsOnWholePixels)
{
    setMarginColor(MarginColor::white);
    CanvasView picture(twoToned());
    picture.setCanvasPadding(CanvasPadding(1, 1, 1, 1));
    picture.setZoom(1.5);
    // Each margin side is round(1.5) = 2 pixels; the picture 150 × 90 from the whole-pixel origin.
    const QImage shown = renderCanvas(picture);
    // 2 + 150 + 2 = 154 across and 2 + 90 + 2 = 94 down.
    ASSERT_EQ(shown.size(), QSize(154, 94));
    // The tolerance of 0 matters here: a picture edge that fell between two pixels would mix
    // margin and picture colour, and a looser comparison could let that pass. Columns 1 and 2 are
    // the last of the margin and the first of the picture; 151 and 152 are the same pair on the
    // right.
    EXPECT_TRUE(pixelNear(shown, QPoint(1, 20), Qt::white, 0));
    EXPECT_TRUE(pixelNear(shown, QPoint(2, 20), Qt::red, 0));
    EXPECT_TRUE(pixelNear(shown, QPoint(151, 80), Qt::blue, 0));
    EXPECT_TRUE(pixelNear(shown, QPoint(152, 80), Qt::white, 0));
    EXPECT_TRUE(pixelNear(shown, QPoint(50, 1), Qt::white, 0));
    EXPECT_TRUE(pixelNear(shown, QPoint(50, 2), Qt::red, 0));
    EXPECT_TRUE(pixelNear(shown, QPoint(50, 91), Qt::blue, 0));
    EXPECT_TRUE(pixelNear(shown, QPoint(50, 92), Qt::white, 0));
}

TEST_F(CanvasViewDrawing, LayersUseTheCommittedMarginWhileItGrowsLive)
{
    // The three boxes overlap in steps, so one sample in each overlap shows the stacking order.
    const auto bottom = std::make_shared<BoxTestLayer>(QRectF(10, 10, 20, 20), Qt::green);
    const auto top = std::make_shared<BoxTestLayer>(QRectF(20, 20, 20, 20), Qt::magenta);
    const auto creating = std::make_shared<BoxTestLayer>(QRectF(25, 25, 5, 5), Qt::yellow);
    canvas.replaceLayers({ bottom, top });
    canvas.setCanvasPadding(CanvasPadding(4, 0, 0, 0));
    CanvasViewTesting::setInProgressLayer(canvas, creating);
    // The point is 30 to the left of the picture, beyond the committed margin of 4, so the
    // effective margin grows while the committed one stays.
    canvas.growLiveIfNeeded(QPointF(-30, 30), false);
    ASSERT_EQ(canvas.effectivePadding().left, 68);

    const QImage shown = renderCanvas(canvas);
    // The widget already has the grown size, 68 + 100 = 168, although the layers are still told
    // about the smaller canvas.
    ASSERT_EQ(shown.size(), QSize(168, 60));
    ASSERT_TRUE(bottom->lastGeometry);
    // The canvas rectangle handed to a layer starts at -4, the committed margin, and is 4 + 100 =
    // 104 wide. A layer that depends on the canvas edge therefore doesn't change with every step
    // of the live growth.
    EXPECT_EQ(bottom->lastGeometry->canvasRect, QRectF(-4, 0, 104, 60));
    EXPECT_EQ(bottom->lastGeometry->imageRect, QRectF(0, 0, 100, 60));
    // (12, 12) lies in the bottom box alone, (22, 22) in both committed boxes, and (27, 27) in all
    // three, where the layer being created must win. (50, 50) lies in none and shows the picture.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(12, 12)), Qt::green));
    EXPECT_TRUE(pixelNear(shown, at(QPointF(22, 22)), Qt::magenta));
    EXPECT_TRUE(pixelNear(shown, at(QPointF(27, 27)), Qt::yellow));
    EXPECT_TRUE(pixelNear(shown, at(QPointF(50, 50)), Qt::black));
}

TEST_F(CanvasViewDrawing, PrimarySelectionGetsHandlesAndTheRotationKnob)
{
    // The half-point coordinates put each handle's centre in the middle of a pixel column, so
    // samples across the ring don't sit on a column boundary.
    const auto layer
        = std::make_shared<SegmentTestLayer>(QPointF(30.5, 10), QPointF(70.5, 10), Qt::darkGray);
    const auto other = std::make_shared<BoxTestLayer>(QRectF(5, 40, 10, 10), Qt::darkGray);
    canvas.replaceLayers({ layer, other });
    CanvasViewTesting::setSelection(canvas, layer);
    const QImage shown = renderCanvas(canvas);

    const QColor blue = SystemColors::resolved(SystemColor::systemBlue, &canvas);
    const QColor green = SystemColors::resolved(SystemColor::systemGreen, &canvas);
    // A white disc ringed in blue at each end.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(30.5, 10)), Qt::white, 12));
    // 7 points from the handle's centre is on the ring; the wide tolerance allows for its smoothed
    // edge.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(37.5, 10)), blue, 40));
    EXPECT_TRUE(pixelNear(shown, at(QPointF(70.5, 10)), Qt::white, 12));
    // The rotation knob: green with a white ring and a white dot; the stem up to it.
    const QPointF knob = layer->rotationHandleWorldPosition();
    EXPECT_TRUE(pixelNear(shown, at(knob), Qt::white, 30));
    EXPECT_TRUE(pixelNear(shown, at(knob + QPointF(3.5, 0)), green, 30));
    EXPECT_TRUE(pixelNear(shown, at(knob + QPointF(0, -7.2)), Qt::white, 60));
    // (50.5, 22) is 12 points above the middle of the segment, which is at (30.5 + 70.5) / 2 =
    // 50.5. Half way from there to the knob is a point on the stem, clear of both ends.
    const QPointF stem = (knob + QPointF(50.5, 22)) / 2;
    EXPECT_TRUE(pixelNear(shown, at(stem), over(Qt::white, 0.7, Qt::black), 40));
    // An unselected layer has none.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(5, 50)), Qt::darkGray, 40));
}

TEST_F(CanvasViewDrawing, SeveralSelectedGetOutlinesAndOneDashedBox)
{
    const auto a = std::make_shared<BoxTestLayer>(QRectF(20.5, 15.5, 15, 30), Qt::darkGray);
    const auto b = std::make_shared<BoxTestLayer>(QRectF(60.5, 15.5, 15, 30), Qt::darkGray);
    canvas.replaceLayers({ a, b });
    // With one layer selected there must be no outline; this sample is taken where it appears once
    // a second layer joins.
    CanvasViewTesting::setSelection(canvas, a);
    const QImage single = renderCanvas(canvas);
    EXPECT_TRUE(pixelNear(single, at(QPointF(18.5, 30)), Qt::black));

    // The co-selection names only the second box, and the first stays the primary selection. Both
    // must then be outlined.
    CanvasViewTesting::setCoSelection(canvas, { b });
    const QImage shown = renderCanvas(canvas);
    // Solid outlines 2 points outside each box, 2 points wide.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(18.5, 30)), accent(), 30));
    // The outline lies 2 points out on each side: 60.5 - 2 = 58.5 on the left and 60.5 + 15 + 2 =
    // 77.5 on the right.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(58.5, 30)), accent(), 30));
    EXPECT_TRUE(pixelNear(shown, at(QPointF(77.5, 30)), accent(), 30));
    // Between the two boxes, so it would be coloured if the outlines were one filled area or ran
    // into each other.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(48, 30)), Qt::black, 0));
    // The dashed box 6 further out than the union of the outlines, starting with a dash at its
    // first corner then a 4-point gap (28.5 to 32.5).
    const QColor dash = over(accent(), 0.8, Qt::black);
    // The left side of the dashed box is at 20.5 - 2 - 6 = 12.5, and its lower side at 15.5 - 2 -
    // 6 = 7.5.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(12.5, 30)), dash, 30));
    EXPECT_TRUE(pixelNear(shown, at(QPointF(14.5, 7.5)), dash, 30));
    // The middle of the gap from 28.5 to 32.5, so an unbroken line would fail here.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(30.5, 7.5)), Qt::black, 10));
    // Only the primary selection gets handles.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(21.5, 16.5)), Qt::white, 20));
    // The same spot on the second box, one point inside its corner, keeps the box's own colour.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(61.5, 16.5)), Qt::darkGray, 10));
}

TEST_F(CanvasViewDrawing, SnapGuidesSpanThePictureOnly)
{
    // The 10 points go below the picture, so canvas points with a negative y are in the margin.
    canvas.setCanvasPadding(CanvasPadding(0, 10, 0, 0));
    // Margin and picture are both black, so a guide running on into the margin would be the only
    // thing to change the sample at y = -5.
    setMarginColor(MarginColor::black);
    CanvasViewTesting::setSnapGuides(canvas, 50.5, 30.5);
    const QImage shown = renderCanvas(canvas);
    // The guides take the application's own accent, not the system accent that selection outlines
    // use.
    const QColor guide = over(QuilletStyle::accent(), 0.85, Qt::black);
    EXPECT_TRUE(pixelNear(shown, at(QPointF(50.5, 5)), guide, 10));
    EXPECT_TRUE(pixelNear(shown, at(QPointF(10, 30.5)), guide, 10));
    EXPECT_TRUE(pixelNear(shown, at(QPointF(50.5, -5)), Qt::black, 0));
    // 1.5 points beside the vertical guide nothing may be tinted, which keeps the line thin.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(52, 5)), Qt::black, 0));
}

TEST_F(CanvasViewDrawing, MarqueeIsATintedDashedRectangle)
{
    CanvasViewTesting::setMarqueeRect(canvas, QRectF(10.5, 10.5, 40, 30));
    const QImage shown = renderCanvas(canvas);
    EXPECT_TRUE(pixelNear(shown, at(QPointF(30, 25)), over(accent(), 0.1, Qt::black), 3));
    // On the lower edge, 1.5 points from the corner and thus inside the first dash. The stroke has
    // the full accent, the inside only a tenth of it.
    EXPECT_TRUE(pixelNear(shown, at(QPointF(12, 10.5)), accent(), 10));
    EXPECT_TRUE(pixelNear(shown, at(QPointF(5, 5)), Qt::black, 0));
}

TEST_F(CanvasViewDrawing, CropAndGrabRectanglesShowOnlyWithTheirTools)
{
    // White picture and white margin, so the dimmed colour is the same 140 grey wherever the
    // dimming reaches.
    CanvasView picture(canvasPicture(QSizeF(100, 60), 1, Qt::white));
    setMarginColor(MarginColor::white);
    picture.setCanvasPadding(CanvasPadding(10, 0, 0, 0));
    const QColor dimmed = over(Qt::black, 0.45, Qt::white);
    // The fixture's own conversion measures on its black canvas; this one follows the local
    // picture, whose left margin of 10 shifts everything.
    const auto point = [&](QPointF p) {
        const QPointF w = picture.widgetPoint(p);
        return QPoint(int(std::floor(w.x())), int(std::floor(w.y())));
    };

    // The tool comes before the rectangle, because choosing the crop tool brings up a frame of its
    // own, which the test then replaces.
    picture.setTool(EditorTool::crop);
    CanvasViewTesting::setCropRect(picture, QRectF(20, 20, 40, 20));
    QImage shown = renderCanvas(picture);
    EXPECT_TRUE(pixelNear(shown, point(QPointF(5, 5)), dimmed, 3));
    // Five points into the left margin: the dimming covers the margin too, not just the picture.
    EXPECT_TRUE(pixelNear(shown, point(QPointF(-5, 5)), dimmed, 3));
    EXPECT_TRUE(pixelNear(shown, point(QPointF(40, 25)), Qt::white, 0));
    // A handle at every corner and edge middle, in the accent.
    EXPECT_TRUE(pixelNear(shown, point(QPointF(20, 20)), QuilletStyle::accent(), 20));
    // The middle of the upper edge: 20 + 40 / 2 = 40 across and 20 + 20 = 40 up.
    EXPECT_TRUE(pixelNear(shown, point(QPointF(40, 40)), QuilletStyle::accent(), 20));

    // A rectangle 1 point wide is dimmed around and outlined, without handles.
    CanvasViewTesting::setCropRect(picture, QRectF(80, 10, 1, 30));
    shown = renderCanvas(picture);
    EXPECT_TRUE(pixelNear(shown, point(QPointF(78, 25)), dimmed, 3));
    EXPECT_TRUE(pixelNear(shown, point(QPointF(76.5, 10)), dimmed, 3));

    // Both rectangles are set again after the change of tool, so it is the tool alone that keeps
    // them from being drawn.
    picture.setTool(EditorTool::select);
    CanvasViewTesting::setCropRect(picture, QRectF(20, 20, 40, 20));
    CanvasViewTesting::setGrabRect(picture, QRectF(20, 20, 40, 20));
    shown = renderCanvas(picture);
    EXPECT_TRUE(pixelNear(shown, point(QPointF(5, 5)), Qt::white, 0));

    picture.setTool(EditorTool::grabText);
    CanvasViewTesting::setGrabRect(picture, QRectF(20, 20, 40, 20));
    shown = renderCanvas(picture);
    EXPECT_TRUE(pixelNear(shown, point(QPointF(5, 5)), dimmed, 3));
    EXPECT_TRUE(pixelNear(shown, point(QPointF(40, 25)), Qt::white, 0));
    // No handles for the grab rectangle.
    EXPECT_TRUE(pixelNear(shown, point(QPointF(40, 40)), Qt::white, 60));
}

TEST_F(CanvasViewDrawing, ModeHintsInTheirOrder)
{
    EXPECT_EQ(canvas.currentModeHint(), std::nullopt);
    canvas.setTool(EditorTool::crop);
    // The hint is there without a rectangle having been set by the test, and goes once the
    // rectangle is cleared, so it depends on the frame and not just on the tool.
    EXPECT_EQ(canvas.currentModeHint(),
        QStringLiteral("Drag the dots to adjust · ↵ Return to crop · Esc resets"));
    CanvasViewTesting::setCropRect(canvas, std::nullopt);
    EXPECT_EQ(canvas.currentModeHint(), std::nullopt);
    canvas.setTool(EditorTool::grabText);
    EXPECT_EQ(
        canvas.currentModeHint(), QStringLiteral("Drag over text · a plain click grabs ALL text"));
    CanvasViewTesting::setGrabRect(canvas, QRectF(0, 0, 5, 5));
    EXPECT_EQ(canvas.currentModeHint(),
        QStringLiteral("Release for preview · hold Alt to copy instantly"));
    // The grab tool and its rectangle are still in place, so the preview's hint has to win over
    // theirs.
    CanvasViewTesting::setAutoRedactActive(canvas, true);
    EXPECT_EQ(canvas.currentModeHint(),
        QStringLiteral("Preview: nothing is hidden yet · click any text to add · ↵ Black it out · "
                       "Esc cancel"));
    // The preview flag is never cleared by hand here, so the missing hint shows that changing to
    // one of these tools is enough to end the preview's text.
    for (const EditorTool tool : { EditorTool::select, EditorTool::text, EditorTool::pen }) {
        canvas.setTool(tool);
        EXPECT_EQ(canvas.currentModeHint(), std::nullopt);
    }
}

TEST_F(CanvasViewDrawing, HintIsPublishedOncePerChangeAfterThePass)
{
    std::vector<std::optional<QString>> heard;
    canvas.onHintChanged = [&](const std::optional<QString> &hint) { heard.push_back(hint); };
    renderCanvas(canvas);
    // Never from inside the pass.
    EXPECT_TRUE(heard.empty());
    // The pass only queues the hint; it is delivered when the event loop runs, so nothing can be
    // heard before this call.
    QCoreApplication::processEvents();
    ASSERT_EQ(heard.size(), 1u);
    // Having no hint is itself published the first time.
    EXPECT_EQ(heard[0], std::nullopt);

    renderCanvas(canvas);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.size(), 1u);

    canvas.setTool(EditorTool::grabText);
    // Two passes before the event loop runs must still give a single call. With the change back to
    // the select tool the total is 1 + 1 + 1 = 3.
    renderCanvas(canvas);
    renderCanvas(canvas);
    QCoreApplication::processEvents();
    canvas.setTool(EditorTool::select);
    renderCanvas(canvas);
    QCoreApplication::processEvents();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1], QStringLiteral("Drag over text · a plain click grabs ALL text"));
    EXPECT_EQ(heard[2], std::nullopt);

    // Without a picture nothing is drawn and nothing published.
    canvas.setScreenshot(std::nullopt);
    // This tool would bring a hint that differs from the last one published, so the silence below
    // comes from the missing picture and not from an unchanged hint.
    canvas.setTool(EditorTool::grabText);
    renderCanvas(canvas);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.size(), 3u);

    // A canvas gone before its hint arrives is quiet.
    auto *doomed = new CanvasView(canvasPicture(QSizeF(10, 10)));
    doomed->onHintChanged = [&](const std::optional<QString> &hint) { heard.push_back(hint); };
    renderCanvas(*doomed);
    // Deleted between the pass and the event loop, the moment when a queued hint could still call
    // into a canvas that no longer exists. The canvas is made with new so that it can go at
    // exactly this point.
    delete doomed;
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.size(), 3u);
}

TEST(CanvasViewCursors, ToolCursorsAndBadges)
{
    TemporaryDefaults defaults;
    CanvasView canvas(canvasPicture(QSizeF(100, 60)));
    canvas.setTool(EditorTool::select);
    EXPECT_EQ(canvas.cursorForCurrentTool().shape(), Qt::ArrowCursor);
    canvas.setTool(EditorTool::text);
    EXPECT_EQ(canvas.cursorForCurrentTool().shape(), Qt::IBeamCursor);
    // Goes through every tool, so a new one without a symbol fails here. Select and text are left
    // out because they use the system's own cursors.
    for (const EditorTool tool : allEditorTools) {
        if (tool == EditorTool::select || tool == EditorTool::text)
            continue;
        canvas.setTool(tool);
        const QCursor cursor = canvas.cursorForCurrentTool();
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << rawValue(tool).toStdString();
        EXPECT_TRUE(Symbols::exists(LeftToolPaletteView::symbol(tool)))
            << rawValue(tool).toStdString();
    }

    for (const double ratio : { 1.0, 2.0 }) {
        const QCursor cursor = CanvasView::badgedCursor(EditorTool::arrow, ratio);
        // Hot spot and size are in device pixels: at ratio 2 the hot spot is (18, 18) in a 64 × 64
        // pixmap.
        EXPECT_EQ(cursor.hotSpot(), QPoint(int(9 * ratio), int(9 * ratio)));
        EXPECT_EQ(cursor.pixmap().size(), QSize(int(32 * ratio), int(32 * ratio)));
        const QCursor rotate = CanvasView::rotateCursor(ratio);
        // 13 is half of 26, so this cursor points with its centre.
        EXPECT_EQ(rotate.hotSpot(), QPoint(int(13 * ratio), int(13 * ratio)));
        EXPECT_EQ(rotate.pixmap().size(), QSize(int(26 * ratio), int(26 * ratio)));
    }

    const QImage badge
        = CanvasView::badgedCursorImage(EditorTool::rect, 2).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(badge.size(), QSize(64, 64));
    // The crosshair's centre is black over a white outline; the corner away from it is empty.
    EXPECT_TRUE(pixelNear(badge, QPoint(18, 18), Qt::black, 40));
    EXPECT_TRUE(pixelNear(badge, QPoint(15, 24), Qt::white, 60));
    // Near the top right corner, away from both the crosshair and the badge.
    EXPECT_EQ(badge.pixelColor(60, 2).alpha(), 0);
    // The badge is a white disc around (24, 24) carrying the symbol in dark ink.
    EXPECT_TRUE(pixelNear(badge, QPoint(48, 36), Qt::white, 10));
    int ink = 0;
    // A square of 20 pixels around the disc's centre at (48, 48), which leaves out the crosshair.
    for (int y = 38; y < 58; ++y) {
        for (int x = 38; x < 58; ++x) {
            const QColor c = badge.pixelColor(x, y);
            // Counts opaque dark pixels, with a little more room for blue because the ink isn't
            // pure black. The comparison adds 1 or 0.
            ink += c.alpha() > 200 && c.red() < 90 && c.blue() < 110;
        }
    }
    // A low threshold: it proves that a symbol was drawn at all without fixing its exact shape.
    EXPECT_GT(ink, 10);
    // The stamp's badge is the palette's one symbol whatever the glyph.
    EXPECT_EQ(LeftToolPaletteView::symbol(EditorTool::stamp), QStringLiteral("checkmark.seal"));

    const QImage rotate = CanvasView::rotateCursorImage(1).convertToFormat(QImage::Format_ARGB32);
    int black = 0;
    int white = 0;
    for (int y = 0; y < rotate.height(); ++y) {
        for (int x = 0; x < rotate.width(); ++x) {
            const QColor c = rotate.pixelColor(x, y);
            // Counts nearly opaque pixels that are close to black, and next to them those that are
            // close to white and have hardly any colour. Finding both shows a dark shape with a
            // light outline.
            black += c.alpha() > 200 && c.value() < 60;
            white += c.alpha() > 200 && c.value() > 200 && c.saturation() < 30;
        }
    }
    EXPECT_GT(black, 10);
    EXPECT_GT(white, 10);
}

TEST(CanvasViewCursors, PaletteSymbolNames)
{
    // Fixes the symbol of each listed tool. A tool missing from this table isn't noticed here; the
    // loop over allEditorTools in the previous test checks that its symbol exists, except for
    // select and text.
    const std::pair<EditorTool, const char *> names[] = {
        { EditorTool::select, "cursorarrow" },
        { EditorTool::arrow, "arrow.up.right" },
        { EditorTool::text, "textformat" },
        { EditorTool::blur, "aqi.medium" },
        { EditorTool::rect, "rectangle" },
        { EditorTool::ellipse, "circle" },
        { EditorTool::line, "line.diagonal" },
        { EditorTool::pen, "pencil.tip" },
        { EditorTool::highlighter, "highlighter" },
        { EditorTool::crop, "crop" },
        { EditorTool::stamp, "checkmark.seal" },
        { EditorTool::numberedStamp, "1.circle.fill" },
        { EditorTool::pixelate, "square.grid.3x3.fill" },
        { EditorTool::redact, "eye.slash" },
        { EditorTool::grabText, "text.viewfinder" },
        { EditorTool::spotlight, "rectangle.center.inset.filled" },
        { EditorTool::autoRedact, "wand.and.sparkles" },
    };
    for (const auto &[tool, name] : names)
        EXPECT_EQ(LeftToolPaletteView::symbol(tool), QLatin1String(name));
}

TEST(CanvasViewCursors, HoverCursorAndTooltip)
{
    TemporaryDefaults defaults;
    CanvasView canvas(canvasPicture(QSizeF(200, 100)));
    const auto segment = std::make_shared<SegmentTestLayer>(QPointF(40, 40), QPointF(100, 40));
    const auto plain = std::make_shared<BoxTestLayer>(QRectF(150, 10, 20, 20));
    canvas.replaceLayers({ segment, plain });

    const QPointF knob = segment->rotationHandleWorldPosition();
    EXPECT_EQ(canvas.hoverCursor(knob).shape(), Qt::BitmapCursor);
    // Every cursor made from a pixmap has the shape BitmapCursor, so the hot spot is what tells
    // the rotation cursor from a tool's badge.
    EXPECT_EQ(canvas.hoverCursor(knob).hotSpot(), CanvasView::rotateCursor(1).hotSpot());
    CanvasViewTesting::mouseMoved(canvas, knob);
    EXPECT_EQ(canvas.toolTip(), QStringLiteral("Drag to rotate"));
    // Any other handle of any layer, selected or not: the open hand.
    EXPECT_EQ(canvas.hoverCursor(QPointF(150, 30)).shape(), Qt::OpenHandCursor);
    // Moving from the knob to another handle, here the box's upper left corner at (150, 10 + 20),
    // must take the tooltip away again.
    CanvasViewTesting::mouseMoved(canvas, QPointF(150, 30));
    EXPECT_EQ(canvas.toolTip(), QString());
    EXPECT_EQ(canvas.hoverCursor(QPointF(160, 20)).shape(), Qt::OpenHandCursor);
    EXPECT_EQ(canvas.hoverCursor(QPointF(5, 90)).shape(), Qt::ArrowCursor);

    canvas.setTool(EditorTool::rect);
    // A body under another tool: the hand when it is really hit or selected.
    EXPECT_EQ(canvas.hoverCursor(QPointF(160, 20)).shape(), Qt::OpenHandCursor);
    // On an empty spot the rectangle tool shows its own badge cursor, where the select tool gave
    // the arrow.
    EXPECT_EQ(canvas.hoverCursor(QPointF(5, 90)).shape(), Qt::BitmapCursor);

    // Leaving during a gesture keeps the cursor; otherwise the arrow comes back.
    canvas.setCursor(Qt::CrossCursor);
    canvas.setToolTip(QStringLiteral("Drag to rotate"));
    // A marquee anchor is enough to count as a gesture under way. The cross cursor set above only
    // serves as a marker: if it is still there, the leave event changed nothing.
    CanvasViewTesting::setMarqueeAnchor(canvas, QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    // sendEvent delivers at once and doesn't take ownership, so the result can be read on the next
    // line and the same event sent again.
    QCoreApplication::sendEvent(&canvas, &leave);
    EXPECT_EQ(canvas.cursor().shape(), Qt::CrossCursor);
    CanvasViewTesting::setMarqueeAnchor(canvas, std::nullopt);
    QCoreApplication::sendEvent(&canvas, &leave);
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(canvas.toolTip(), QString());
}

namespace {

// Makes new layers on each call, so a test may change them without touching another's. The tests
// pick them by position: 0 is the blur, 2 the arrow, 3 the text and 5 the pen. A new kind
// therefore belongs at the end.
LayerList cacheFixtureLayers()
{
    LayerList layers;
    layers.push_back(std::make_shared<BlurLayer>(std::vector<QPointF> { { 30, 30 }, { 60, 40 } }));
    layers.push_back(
        std::make_shared<PixelateLayer>(std::vector<QPointF> { { 120, 60 }, { 150, 70 } }));
    layers.push_back(std::make_shared<ArrowLayer>(QPointF(20, 100), QPointF(90, 20)));
    layers.push_back(std::make_shared<TextLayer>(QPointF(110, 20), QStringLiteral("Hello")));
    layers.push_back(std::make_shared<NumberedStampLayer>(QPointF(170, 100), 3));
    layers.push_back(
        std::make_shared<PenLayer>(std::vector<QPointF> { { 10, 10 }, { 40, 20 }, { 80, 15 } }));
    return layers;
}

// A canvas drawn for the first time, with nothing cached.
QImage freshRender(const ScreenshotImage &picture, const LayerList &layers,
    const CanvasPadding &padding, double zoom)
{
    // The list holds shared pointers, so this canvas draws the same layer objects as the one under
    // test, in the state they have at that moment.
    CanvasView canvas(picture);
    canvas.replaceLayers(layers);
    canvas.setCanvasPadding(padding);
    canvas.setZoom(zoom);
    return renderCanvas(canvas);
}

} // namespace

TEST(CanvasViewCache, RepaintsMatchAFreshCanvasExactly)
{
    TemporaryDefaults defaults;
    // 400 × 240 pixels at ratio 2 make a picture of 200 × 120 points. The stripes are 3 pixels
    // wide and vary in colour, so a part redrawn slightly out of place or scaled differently would
    // show.
    QImage image(400, 240, QImage::Format_ARGB32_Premultiplied);
    {
        image.fill(Qt::white);
        // The inner block ends the painter before the image is altered and copied.
        QPainter painter(&image);
        for (int x = 0; x < 400; x += 6)
            painter.fillRect(QRect(x, 0, 3, 240), QColor(30, 90 + x % 120, 200));
    }
    image.setDevicePixelRatio(2);
    const ScreenshotImage picture { image, 2, std::nullopt };
    const CanvasPadding padding(10, 0, 20, 5);

    for (const double zoom : { 1.0, 0.5, 1.5 }) {
        // New layers for each zoom, because every turn moves and restyles them.
        const LayerList layers = cacheFixtureLayers();
        CanvasView canvas(picture);
        canvas.replaceLayers(layers);
        canvas.setCanvasPadding(padding);
        canvas.setZoom(zoom);
        // The result isn't needed, only what the canvas keeps from drawing it. Without this pass
        // there would be nothing stale for the later ones to get wrong.
        renderCanvas(canvas);

        // Moving one layer redraws only around it; restyling, adding and removing likewise.
        layers[2]->move(LayerHandle::body, QPointF(7, -3));
        EXPECT_EQ(
            differingShare(renderCanvas(canvas), freshRender(picture, layers, padding, zoom), 0), 0)
            << zoom;
        // The width is written straight into the layer and the canvas isn't told, so it has to
        // find the change by itself on the next pass. The cast relies on position 5 being the pen.
        std::dynamic_pointer_cast<PenLayer>(layers[5])->lineWidth = 9;
        layers[0]->move(LayerHandle::body, QPointF(40, 10));
        EXPECT_EQ(
            differingShare(renderCanvas(canvas), freshRender(picture, layers, padding, zoom), 0), 0)
            << zoom;
        // This copy of the list follows by hand what happens to the canvas: the spotlight goes to
        // the end and position 3, the text, comes out.
        auto more = layers;
        more.push_back(std::make_shared<SpotlightLayer>(QPointF(20, 20), QPointF(80, 80)));
        canvas.addLayer(more.back());
        // Set again after the addition and after the removal, so that the canvas has exactly the
        // margin the fresh one gets, whatever those calls did to it.
        canvas.setCanvasPadding(padding);
        canvas.removeLayer(layers[3]);
        canvas.setCanvasPadding(padding);
        more.erase(more.begin() + 3);
        // The addition selected the spotlight; its handles come and go without a trace.
        EXPECT_GT(
            differingShare(renderCanvas(canvas), freshRender(picture, more, padding, zoom), 0), 0);
        // The fresh canvas has no selection, so the handles have to go before the two can be equal
        // to the pixel.
        CanvasViewTesting::setSelection(canvas, nullptr);
        EXPECT_EQ(
            differingShare(renderCanvas(canvas), freshRender(picture, more, padding, zoom), 0), 0)
            << zoom;
    }
}

TEST(CanvasViewCache, PartialRepaintsAgreeWithWholeOnes)
{
    TemporaryDefaults defaults;
    const ScreenshotImage picture = canvasPicture(QSizeF(200, 120), 1, QColor(200, 220, 240));
    const LayerList layers = cacheFixtureLayers();
    CanvasView canvas(picture);
    canvas.replaceLayers(layers);

    // Draw the left half alone, then move a layer across the middle and draw the whole.
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    // Only columns 0 to 99 are drawn, so whatever the canvas keeps from this pass is no guide to
    // the right half.
    canvas.render(&target, QPoint(), QRegion(0, 0, 100, 120));
    // The arrow then runs from x = 80 to x = 150, across the boundary between the part drawn and
    // the part not yet drawn.
    layers[2]->move(LayerHandle::body, QPointF(60, 0));
    EXPECT_EQ(differingShare(renderCanvas(canvas), freshRender(picture, layers, {}, 1), 0), 0);
    // The target still holds the left half from before the move, so this pass has to paint over
    // the arrow's old place as well as its new one.
    canvas.render(&target, QPoint(), QRegion(0, 0, 100, 120));
    EXPECT_EQ(differingShare(target.convertToFormat(QImage::Format_ARGB32).copy(0, 0, 100, 120),
                  freshRender(picture, layers, {}, 1).copy(0, 0, 100, 120), 0),
        0);
}

// What the canvas shows at 100 % is what an export of the note holds, layer kinds and margin alike.
TEST(CanvasViewCache, ShowsWhatTheFlattenerExports)
{
    TemporaryDefaults defaults;
    // The canvas takes its margin colour from the defaults and the export from an argument, so
    // both have to be black for the images to agree.
    setMarginColor(MarginColor::black);
    const ScreenshotImage picture = canvasPicture(QSizeF(200, 120), 1, QColor(200, 220, 240));
    LayerList layers = cacheFixtureLayers();
    // Reaches to x = 230 on a picture 200 wide, which forces the canvas to grow on the right by
    // more than 30 points.
    layers.push_back(std::make_shared<RectLayer>(QPointF(150, 10), QPointF(230, 50)));
    CanvasView canvas(picture);
    canvas.replaceLayers(layers);
    canvas.expandIfNeeded();
    ASSERT_GT(canvas.canvasPadding().right, 30);

    // The export gets the margin the canvas arrived at, so the two images have the same size.
    const auto exported
        = Flattener::flatten(picture, layers, canvas.canvasPadding(), MarginColor::black);
    ASSERT_TRUE(exported);
    const QImage shown = renderCanvas(canvas);
    ASSERT_EQ(shown.size(), exported->size());
    // Tolerates small rounding differences between two ways of drawing: on an image of 230 × 120 =
    // 27,600 pixels, no more than 27 may differ by more than the tolerance.
    EXPECT_LT(differingShare(shown, exported->convertToFormat(QImage::Format_ARGB32), 2), 0.001);
}

// While a layer is dragged, it and everything above it are painted straight onto the widget; in
// the editor window the widget sits away from the window's corner. Those layers, drop shadows
// included, land where the repaint cache and an export put them, at whole and fractional zooms.
TEST(CanvasViewCache, DraggedLayersInsideAWindowMatchTheCacheAndTheExport)
{
    TemporaryDefaults defaults;
    for (const double zoom : { 1.0, 1.5 }) {
        SCOPED_TRACE(zoom);
        // At the zoom's own density, so the export has the pixels the canvas shows.
        const ScreenshotImage picture
            = canvasPicture(QSizeF(200, 120), zoom, QColor(200, 220, 240));
        // The first layer is the one dragged below, and it is at the bottom, so all five are
        // painted live.
        LayerList layers;
        layers.push_back(std::make_shared<RectLayer>(QPointF(20, 20), QPointF(90, 70)));
        layers.push_back(std::make_shared<NumberedStampLayer>(QPointF(60, 60), 1));
        layers.push_back(std::make_shared<TextLayer>(QPointF(110, 30), QStringLiteral("Hi")));
        layers.push_back(std::make_shared<NumberedStampLayer>(QPointF(150, 80), 12));
        // Drawn from the device transform's scale.
        layers.push_back(std::make_shared<StampLayer>(QPointF(170, 30), StampGlyph::heart));

        // The window takes ownership through setParent and deletes the canvas at the end of each
        // turn, hence the plain new.
        QWidget window;
        auto *canvas = new CanvasView(picture);
        canvas->setParent(&window);
        canvas->replaceLayers(layers);
        canvas->setZoom(zoom);
        // The offset is what is being tested: painting that forgot it would land 50 pixels too far
        // left and 60 too high.
        canvas->move(50, 60);
        // Leaves 50 pixels free on either side and 60 above and below, so nothing is cut off at
        // the window's edge.
        window.resize(canvas->width() + 100, canvas->height() + 120);
        // Draws the whole window and cuts out the canvas's rectangle, so the canvas paints at its
        // real offset instead of at the origin.
        const auto shownInWindow = [&] {
            return window.grab()
                .toImage()
                .convertToFormat(QImage::Format_ARGB32)
                .copy(canvas->geometry());
        };

        const QImage cached = shownInWindow();
        CanvasViewTesting::setDragLayer(*canvas, layers[0]);
        canvas->update();
        const QImage live = shownInWindow();
        CanvasViewTesting::setDragLayer(*canvas, nullptr);

        const auto exported = Flattener::flatten(picture, layers, {}, MarginColor::white);
        ASSERT_TRUE(exported);
        ASSERT_EQ(live.size(), exported->size());
        // The two ways within the canvas must agree more closely than canvas and export. At zoom 1
        // there are 200 × 120 = 24,000 pixels, so fewer than 12 may differ here and fewer than 24
        // below.
        EXPECT_LT(differingShare(live, cached, 2), 0.0005);
        EXPECT_LT(differingShare(live, exported->convertToFormat(QImage::Format_ARGB32), 2), 0.001);
    }
}

// Magnified past one resampled copy of the whole (a large picture at 800 %, a tall one at 400 %),
// the canvas resamples only the part it draws: each picture pixel still lands where its canvas
// point says, down to a one-pixel line, at the far end of a picture taller than the painter's
// fixed-point coordinates reach.
TEST(CanvasViewMagnified, EachPartDrawnShowsThePicturePixelsUnderIt)
{
    TemporaryDefaults defaults;
    struct Case
    {
        QSize picture;
        double zoom;
        QPoint line; // the picture pixel where a green row meets a white column
    };
    // The first crossing is in the red half (300 < 600), the second in the blue one (120 > 100).
    // In the tall picture it is at widget row 39,000 × 4 = 156,000.
    const Case cases[] = {
        { { 1200, 1000 }, 8, { 300, 700 } },
        { { 200, 40000 }, 4, { 120, 39000 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picture.height());
        QImage image(c.picture, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::blue);
        QPainter painter(&image);
        painter.fillRect(0, 0, c.picture.width() / 2, c.picture.height(), Qt::red);
        painter.fillRect(0, c.line.y(), c.picture.width(), 1, Qt::green);
        // Painted after the green row, so the pixel where they meet is white.
        painter.fillRect(c.line.x(), 0, 1, c.picture.height(), Qt::white);
        painter.end();
        CanvasView canvas(ScreenshotImage { image, 1, std::nullopt });
        // Shrunk first, which keeps a copy at that scale.
        canvas.setZoom(0.5);
        renderCanvas(canvas);
        // Makes sure there is a copy to let go of; otherwise the null check after magnifying would
        // prove nothing.
        ASSERT_FALSE(CanvasViewTesting::keptScaledPicture(canvas).isNull());
        canvas.setZoom(c.zoom);
        // Confirms that the case really is large: 9,600 × 8,000 = 76,800,000 and 800 × 160,000 =
        // 128,000,000, against 16,777,216. The product is taken in 64 bits so that a larger case
        // can't overflow.
        ASSERT_GT(int64_t(canvas.width()) * canvas.height(), 16 * 1024 * 1024);

        // Canvas points rise from the picture's lower edge; one point per picture pixel.
        const auto widgetAt = [&](QPointF pixel) {
            // Picture rows count from the top, so the row is turned over before the conversion.
            const QPointF at
                = canvas.widgetPoint(QPointF(pixel.x(), c.picture.height() - pixel.y()));
            return QPoint(int(std::floor(at.x())), int(std::floor(at.y())));
        };
        // The added 0.5 aims at the middle of the magnified pixel, 4 widget pixels in from its
        // edge at zoom 8, where neighbours mix in least.
        const QPoint centre = widgetAt(QPointF(c.line) + QPointF(0.5, 0.5));
        // At zoom 8 this is 25 × 15 picture pixels, at zoom 4 it is 50 × 30. The furthest sample,
        // 5.5 picture pixels from the corner of the crossing, stays inside in both.
        const QRect area(centre - QPoint(100, 60), QSize(200, 120));
        QImage shown(area.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::black);
        // The region's upper left corner is drawn at the target's origin, which is why the samples
        // subtract area.topLeft().
        canvas.render(&shown, QPoint(), QRegion(area));
        // No copy of the whole magnified picture is made, and the smaller one is let go.
        EXPECT_TRUE(CanvasViewTesting::keptScaledPicture(canvas).isNull());
        // Within what filtering a one-pixel line at these zooms mixes in from its neighbours.
        const auto expectAt = [&](QPointF pixel, QColor colour) {
            EXPECT_TRUE(pixelNear(shown, widgetAt(pixel) - area.topLeft(), colour, 40))
                << pixel.x() << ", " << pixel.y();
        };
        expectAt(QPointF(c.line) + QPointF(0.5, 0.5), Qt::white);
        expectAt(QPointF(c.line) + QPointF(-3.5, 0.5), Qt::green);
        // Either side of the crossing lies on the green row, and the sample after it on the white
        // column, so a shift in either direction shows.
        expectAt(QPointF(c.line) + QPointF(5.5, 0.5), Qt::green);
        expectAt(QPointF(c.line) + QPointF(0.5, -4.5), Qt::white);
        // Off both lines the background shows, red or blue depending on which half the column is
        // in: red for the first case, blue for the second.
        expectAt(QPointF(c.line) + QPointF(-3.5, -4.5),
            c.line.x() < c.picture.width() / 2 ? Qt::red : Qt::blue);
        expectAt(QPointF(c.line) + QPointF(4.5, 3.5),
            c.line.x() + 4 < c.picture.width() / 2 ? Qt::red : Qt::blue);

        // Back at the first zoom, the picture is resampled again rather than drawn from nothing.
        canvas.setZoom(0.5);
        const QImage back = renderCanvas(canvas);
        // Two points in from each side at half height, away from both lines. For the wide picture
        // at zoom 0.5 these are widget columns 1 and 599.
        const QPointF left = canvas.widgetPoint(QPointF(2, c.picture.height() / 2.0));
        const QPointF right
            = canvas.widgetPoint(QPointF(c.picture.width() - 2, c.picture.height() / 2.0));
        EXPECT_TRUE(pixelNear(back, QPoint(int(left.x()), int(left.y())), Qt::red, 8));
        EXPECT_TRUE(pixelNear(back, QPoint(int(right.x()), int(right.y())), Qt::blue, 8));
    }
}

// The blurred and pixelated copies kept between passes are the picture on the canvas's alone: a
// crop keeps those of the cropped picture, and another note (or none) lets every earlier copy go,
// also those the outgoing note's last save makes after the swap.
TEST(CanvasViewFilteredCopies, OnlyThoseOfThePictureOnTheCanvasAreKept)
{
    TemporaryDefaults defaults;
    // The filter cache belongs to the process, so it is emptied before the test and again after
    // it. The destructor also runs when an assertion leaves the test early, and, being declared
    // before the canvas, only after the canvas is gone.
    struct Reset
    {
        Reset() { ImageFilters::clearCache(); }
        ~Reset()
        {
            // Lifts the limit to one picture, so that later tests don't inherit it.
            ImageFilters::keepOnlyPicture(std::nullopt);
            ImageFilters::clearCache();
        }
    } reset;
    const ScreenshotImage first = canvasPicture(QSizeF(300, 200), 1, QColor(200, 220, 240));
    const LayerList layers = { std::make_shared<BlurLayer>(std::vector<QPointF> { { 100, 100 } }),
        std::make_shared<PixelateLayer>(std::vector<QPointF> { { 200, 100 } }) };
    CanvasView canvas(first);
    canvas.replaceLayers(layers);
    renderCanvas(canvas);
    // One blurred and one pixelated copy.
    EXPECT_EQ(ImageFilters::cacheStatistics().entries, 2);

    // Both layers lie inside the crop, so both are filtered anew from the cropped picture. Two
    // entries afterwards, not four, show that the copies of the uncropped picture went.
    canvas.applyCrop(QRectF(50, 50, 200, 100));
    renderCanvas(canvas);
    // Taken after the cropped picture's first pass, which has to miss. The pass that follows must
    // add none.
    const int misses = ImageFilters::cacheStatistics().misses;
    renderCanvas(canvas);
    canvas.update();
    EXPECT_EQ(ImageFilters::cacheStatistics().entries, 2);
    EXPECT_EQ(ImageFilters::cacheStatistics().misses, misses) << "the cropped picture's are kept";

    canvas.setScreenshot(canvasPicture(QSizeF(120, 80), 1, Qt::white));
    // Empty at once, without a pass in between.
    EXPECT_EQ(ImageFilters::cacheStatistics().entries, 0);
    // Stands for a late save of the previous note: it needs filtered copies of a picture that is
    // no longer on the canvas. The export has to succeed, or the zero below would mean nothing.
    ASSERT_TRUE(Flattener::flatten(first, layers, CanvasPadding::zero(), MarginColor::white));
    EXPECT_EQ(ImageFilters::cacheStatistics().entries, 0);
    canvas.setScreenshot(std::nullopt);
    EXPECT_EQ(ImageFilters::cacheStatistics().entries, 0);
}

namespace {

// The window's stand-by surface: white, with no pixels behind it until something needs them.
struct BlankCanvas
{
    // Counts how often the pixels are made. It comes before the canvas, whose callback writes to
    // it.
    int made = 0;
    // 300 × 200 points at ratio 2, so 600 × 400 pixels once made. The callback holds this, so the
    // object has to stay where it was built.
    CanvasView canvas { CanvasView::BlankPicture { QSizeF(300, 200), 2, [this] {
                                                      ++made;
                                                      return canvasPicture(
                                                          QSizeF(300, 200), 2, Qt::white);
                                                  } } };
};

} // namespace

// Whatever is drawn on it, or around it, shows exactly as on the white picture itself, and only
// then are its pixels made.
TEST(CanvasViewBlankPicture, ShowsAsItsWhitePictureAndMakesItOnlyWhenDrawnOn)
{
    TemporaryDefaults defaults;
    struct Case
    {
        const char *what;
        // Called once for each canvas, so the two never share a layer object.
        std::function<void(CanvasView &)> change;
        bool makesPixels;
    };
    const Case cases[] = {
        { "nothing", [](CanvasView &) {}, false },
        { "shrunk", [](CanvasView &c) { c.setZoom(0.5); }, false },
        { "crop frame", [](CanvasView &c) { c.setTool(EditorTool::crop); }, false },
        { "a margin",
            [](CanvasView &c) {
                c.setCanvasPadding(CanvasPadding { 10, 20, 30, 40 });
            },
            true },
        { "a rectangle",
            [](CanvasView &c) {
                c.replaceLayers({ std::make_shared<BoxTestLayer>(QRectF(40, 30, 100, 60)) });
            },
            true },
        { "a blur",
            [](CanvasView &c) {
                c.replaceLayers(
                    { std::make_shared<BlurLayer>(std::vector<QPointF> { { 100, 100 } }) });
            },
            true },
    };
    // The same change goes to a blank canvas and to one with a real white picture, and the two
    // images must be equal in every pixel.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BlankCanvas blank;
        CanvasView white(canvasPicture(QSizeF(300, 200), 2, Qt::white));
        c.change(blank.canvas);
        c.change(white);
        EXPECT_EQ(renderCanvas(blank.canvas), renderCanvas(white));
        EXPECT_EQ(blank.made, c.makesPixels ? 1 : 0);
        // With no pixels made, there must be no scaled copy kept either, not even when shrunk.
        if (!c.makesPixels)
            EXPECT_TRUE(CanvasViewTesting::keptScaledPicture(blank.canvas).isNull());
        renderCanvas(blank.canvas);
        // A second pass must use what the first one made, or still need nothing.
        EXPECT_LE(blank.made, 1);
    }
}

// Whoever reads the picture (export, copy, text recognition) or crops it gets the white picture,
// made once; a note that lands over the blank never has it made.
TEST(CanvasViewBlankPicture, ReadingOrCroppingItGetsTheWhitePictureAndALandingNeverDoes)
{
    TemporaryDefaults defaults;
    {
        BlankCanvas blank;
        EXPECT_EQ(blank.canvas.imageRect(), QRectF(0, 0, 300, 200));
        const ScreenshotImage &read = *blank.canvas.screenshot();
        EXPECT_EQ(blank.made, 1);
        EXPECT_EQ(read.pointSize(), QSizeF(300, 200));
        EXPECT_EQ(read.backingScale, 2);
        EXPECT_FALSE(read.sourceRect);
        EXPECT_EQ(read.image, canvasPicture(QSizeF(300, 200), 2, Qt::white).image);
        // A second read gets the picture already made, so the count stays at 1.
        blank.canvas.screenshot();
        EXPECT_EQ(blank.made, 1);
    }
    {
        BlankCanvas blank;
        UndoManager undo;
        blank.canvas.setUndoManager(&undo);
        blank.canvas.applyCrop(QRectF(50, 50, 100, 80));
        EXPECT_EQ(blank.made, 1);
        // The crop is given in points: 100 × 80 at ratio 2 is 200 × 160 pixels. The pixel checked
        // next is the one in the middle.
        EXPECT_EQ(blank.canvas.screenshot()->image.size(), QSize(200, 160));
        EXPECT_EQ(blank.canvas.screenshot()->image.pixelColor(100, 80), QColor(Qt::white));
        undo.undo();
        // Undoing brings back the full 600 × 400 pixels without asking for them again, so the
        // picture made for the crop has been kept.
        EXPECT_EQ(blank.canvas.screenshot()->image.size(), QSize(600, 400));
        EXPECT_EQ(blank.made, 1);
    }
    {
        BlankCanvas blank;
        // Draws the blank first, so the count at the end covers a canvas that has really been
        // shown.
        renderCanvas(blank.canvas);
        const ScreenshotImage note = twoToned();
        blank.canvas.setScreenshot(note);
        // Images that share their pixels have the same cache key, so the canvas holds the note's
        // own pixels and not a converted copy.
        EXPECT_EQ(blank.canvas.screenshot()->image.cacheKey(), note.image.cacheKey());
        renderCanvas(blank.canvas);
        EXPECT_EQ(blank.made, 0);
    }
}
