/*
 * Tests the arrow and highlighter option views as a user meets them: labels, selected segments,
 * change callbacks and the pixels of the preview. Tests that need clicks or a laid-out preview put
 * the view into a popover through Shown, send mouse events with clickSegment or QTest, and then
 * read back the callback values or a grabbed image. Tests of labels and initial selection build
 * the view directly. The callbacks append to local vectors, so both the order and the number of
 * reports are checked.
 */
#include "Quillet/App/ArrowOptionsView.h"
#include "Quillet/App/HighlighterOptionsView.h"
#include "Quillet/App/SegmentedPicker.h"
#include "Quillet/App/ToolOptionsPopover.h"

#include "Support/PixelAssertions.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

namespace {

// Sends a real press and release to the middle of the segment, in the picker's own coordinates, so
// the pick callback runs as it does for a user. Setting the index from code would report nothing.
void clickSegment(SegmentedPicker *picker, int index)
{
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(index).center().toPoint());
}

// The search covers all descendants, so the lists expected below depend on the order of the labels
// in the object tree. Text in widgets that are not labels, such as the checkbox, is left out.
QStringList labelTexts(const QWidget *view)
{
    QStringList texts;
    for (const QLabel *label : view->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// Shows the view in a popover host, as the window does, so clicks reach real widgets.
struct Shown
{
    explicit Shown(QWidget *view)
    {
        anchor.setGeometry(100, 100, 40, 40);
        anchor.show();
        // The anchor has to be on screen before the popover is shown against its right edge.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&anchor));
        host.show(&anchor, RectEdge::maxX, view);
    }
    ~Shown() { host.close(); }
    // Declared before the host, so it is destroyed after it and the popover never outlives the
    // window it was shown against.
    QWidget anchor;
    ToolOptionsPopover host;
};

// Rows of pixels that differ from the backdrop in the middle column of the preview.
int inkedRowsInColumn(const QImage &image, int x)
{
    const QColor backdrop = QColor::fromRgbF(0.92f, 0.92f, 0.92f);
    // A pixel within 6 of the backdrop counts as blank, so small rounding differences are not
    // taken for ink.
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        rows += !pixelNear(image, QPoint(x, y), backdrop, 6);
    return rows;
}

} // namespace

TEST(HighlighterOptionsView, SnapPicksTheNearestPresetAndTiesKeepTheEarlier)
{
    // The distances decide: 11 is 3 from both 8 and 14, and the earlier 8 wins; 18 is 4 from both
    // 14 and 22, so 14 wins; 18.1 is 3.9 from 22 but 4.1 from 14, which tips it to 22. Values
    // outside the range go to the end preset.
    const std::vector<double> thickness { 8, 14, 22 };
    const std::vector<double> shade { 0.25, 0.38, 0.55 };
    const struct
    {
        double value;
        const std::vector<double> &list;
        double expected;
    } cases[] = {
        { 11, thickness, 8 },
        { 18, thickness, 14 },
        { 18.1, thickness, 22 },
        { 100, thickness, 22 },
        { -5, thickness, 8 },
        { 14, thickness, 14 },
        { 0.3, shade, 0.25 },
        { 0.5, shade, 0.55 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(HighlighterOptionsView::snap(c.value, c.list), c.expected) << c.value;
    // With no presets to choose from, the value comes back unchanged, negative and zero included.
    for (double value : { 11.0, -3.5, 0.0 })
        EXPECT_EQ(HighlighterOptionsView::snap(value, {}), value);
}

TEST(OptionViews, SegmentLabelsFollowTheirIndexOrValue)
{
    // Indexes 3 and 4 lie past the three presets and must give a dash instead of reading beyond
    // the list.
    const QStringList sizes { "Small", "Medium", "Large", "\u2014", "\u2014" };
    const QStringList shades { "Light", "Medium", "Dark", "\u2014", "\u2014" };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ArrowOptionsView::sizeLabel(i), sizes[i]);
        EXPECT_EQ(HighlighterOptionsView::shadeLabel(i), shades[i]);
    }
    EXPECT_EQ(HighlighterOptionsView::thicknessLabel(8), QStringLiteral("8pt"));
    // The fraction is cut off, not rounded: 22.9 gives 22, not 23.
    EXPECT_EQ(HighlighterOptionsView::thicknessLabel(22.9), QStringLiteral("22pt"));

    ArrowOptionsView arrow(1.0, false, {}, {});
    EXPECT_EQ(arrow.headSizePicker()->labels(), sizes.mid(0, 3));
    EXPECT_EQ(arrow.headSizePicker()->accessibleName(), QStringLiteral("Head Size"));
    EXPECT_EQ(arrow.doubleHeadCheckbox()->text(), QStringLiteral("Heads at both ends"));
    EXPECT_EQ(labelTexts(&arrow), (QStringList { "Arrow", "Head Size", "Preview" }));
    EXPECT_EQ(arrow.width(), 240);

    HighlighterOptionsView highlighter(14, 0.38, {}, {});
    EXPECT_EQ(highlighter.thicknessPicker()->labels(), (QStringList { "8pt", "14pt", "22pt" }));
    EXPECT_EQ(highlighter.shadePicker()->labels(), shades.mid(0, 3));
    EXPECT_EQ(
        labelTexts(&highlighter), (QStringList { "Highlighter", "Thickness", "Shade", "Preview" }));
    EXPECT_EQ(highlighter.width(), 240);
}

TEST(OptionViews, AValueOffThePresetsSelectsNoSegment)
{
    // A segment is selected only when the value is a preset itself. The row with 11 and 0.3 would
    // snap to 8 and 0.25, yet it must show no selection, so that the picker does not claim a value
    // that is not in use. Thickness and shade are judged separately.
    const struct
    {
        double thickness;
        double alpha;
        std::optional<int> thicknessSegment;
        std::optional<int> shadeSegment;
    } cases[] = {
        { 14, 0.38, 1, 1 },
        { 8, 0.55, 0, 2 },
        { 11, 0.3, std::nullopt, std::nullopt },
        { 22, 0.25, 2, 0 },
    };
    for (const auto &c : cases) {
        HighlighterOptionsView view(c.thickness, c.alpha, {}, {});
        EXPECT_EQ(view.thicknessPicker()->selectedIndex(), c.thicknessSegment) << c.thickness;
        EXPECT_EQ(view.shadePicker()->selectedIndex(), c.shadeSegment) << c.alpha;
    }
    EXPECT_EQ(ArrowOptionsView(1.4, false, {}, {}).headSizePicker()->selectedIndex(), 2);
    EXPECT_EQ(ArrowOptionsView(1.2, false, {}, {}).headSizePicker()->selectedIndex(), std::nullopt);
}

TEST(HighlighterOptionsView, EveryPickReportsAtOnceAndReselectingReportsNothing)
{
    // Declared before `shown`, so they outlive the popover and the callbacks that hold references
    // to them.
    std::vector<double> thicknesses, alphas;
    auto *view = new HighlighterOptionsView(
        11, 0.38, [&](double v) { thicknesses.push_back(v); },
        [&](double v) { alphas.push_back(v); });
    Shown shown(view);
    EXPECT_TRUE(thicknesses.empty());
    EXPECT_TRUE(alphas.empty());

    // The view starts at 11, which selects no segment, so this first pick is a change and reports
    // 22.
    clickSegment(view->thicknessPicker(), 2);
    EXPECT_EQ(thicknesses, std::vector<double> { 22 });
    EXPECT_EQ(view->thickness(), 22);
    // Neither click changes anything: segment 2 was just picked, and shade segment 1 is the 0.38
    // the view was built with.
    clickSegment(view->thicknessPicker(), 2);
    clickSegment(view->shadePicker(), 1);
    EXPECT_EQ(thicknesses, std::vector<double> { 22 });
    EXPECT_TRUE(alphas.empty());
    clickSegment(view->shadePicker(), 0);
    clickSegment(view->thicknessPicker(), 0);
    EXPECT_EQ(alphas, std::vector<double> { 0.25 });
    EXPECT_EQ(thicknesses, (std::vector<double> { 22, 8 }));
    EXPECT_EQ(view->thicknessPicker()->selectedIndex(), 0);
    // Picks never close the popover.
    EXPECT_TRUE(shown.host.isShown());

    // A programmatic selection reports nothing.
    view->thicknessPicker()->setSelectedIndex(1);
    view->thicknessPicker()->setSelectedIndex(std::nullopt);
    EXPECT_EQ(thicknesses.size(), 2u);
    // A press on one segment released on another is no pick.
    SegmentedPicker *picker = view->thicknessPicker();
    // The selection was cleared just above, so a pick of either segment would be a change and
    // would report. The count staying at 2 shows that neither was taken.
    QTest::mousePress(picker, Qt::LeftButton, {}, picker->segmentRect(1).center().toPoint());
    QTest::mouseRelease(picker, Qt::LeftButton, {}, picker->segmentRect(2).center().toPoint());
    EXPECT_EQ(thicknesses.size(), 2u);
}

TEST(ArrowOptionsView, EveryChangeReportsAtOnce)
{
    std::vector<double> scales;
    std::vector<bool> heads;
    auto *view = new ArrowOptionsView(
        1.0, false, [&](double v) { scales.push_back(v); }, [&](bool v) { heads.push_back(v); });
    Shown shown(view);
    // Scale 1.0 is already segment 1, so this click is a reselection and stays silent.
    clickSegment(view->headSizePicker(), 1);
    EXPECT_TRUE(scales.empty());
    clickSegment(view->headSizePicker(), 0);
    clickSegment(view->headSizePicker(), 2);
    EXPECT_EQ(scales, (std::vector<double> { 0.7, 1.4 }));

    QCheckBox *box = view->doubleHeadCheckbox();
    // A point 8 in from the left edge at half height aims at the check mark's box. The second
    // click undoes the first, hence true and then false.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_EQ(heads, (std::vector<bool> { true, false }));
    EXPECT_FALSE(view->doubleHead());
    EXPECT_TRUE(shown.host.isShown());

    // Built checked: the box shows it and says nothing.
    ArrowOptionsView checked(0.7, true, {}, [&](bool v) { heads.push_back(v); });
    EXPECT_TRUE(checked.doubleHeadCheckbox()->isChecked());
    // Still the two reports from the clicks above; building with true must not add a third.
    EXPECT_EQ(heads.size(), 2u);
}

TEST(HighlighterOptionsView, TheStripeShowsTheActualThicknessAndShade)
{
    const struct
    {
        double thickness;
        double alpha;
        int rows;
    } cases[] = {
        { 11, 0.38, 11 },
        { 22, 0.55, 22 },
        // Below 2 points the stripe stays 2 high.
        { 0.5, 0.55, 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.thickness);
        auto *view = new HighlighterOptionsView(c.thickness, c.alpha, {}, {});
        Shown shown(view);
        const QImage image = view->preview()->grab().toImage();
        // The coordinates below count one image pixel per point. A grab at another scale would
        // have another height and stop here.
        ASSERT_EQ(image.height(), 30);
        const int middle = image.width() / 2;
        // One row of slack allows for partly covered rows at the stripe's edges.
        EXPECT_NEAR(inkedRowsInColumn(image, middle), c.rows, 1);
        // Yellow at the shade over the backdrop.
        const double a = c.alpha, b = 0.92;
        // Plain alpha blending per channel. For a = 0.38, red is 0.38 + 0.92 * 0.62 = 0.95 and
        // blue is 0.095 + 0.57 = 0.67, while green stays at 0.92 for any shade, so blue shows the
        // shade most clearly.
        EXPECT_TRUE(pixelNear(image, QPoint(middle, 15),
            QColor::fromRgbF(float(a + b * (1 - a)), float(0.92 * a + b * (1 - a)),
                float(0.25 * a + b * (1 - a))),
            3));
        // The stripe keeps 6 points from either end.
        EXPECT_TRUE(pixelNear(image, QPoint(3, 15), QColor::fromRgbF(0.92f, 0.92f, 0.92f), 2));
    }

    // A pick redraws the stripe with the picked value.
    auto *view = new HighlighterOptionsView(8, 0.25, {}, {});
    Shown shown(view);
    // The view starts at 8, so 22 rows of ink can only come from a redraw after this pick.
    clickSegment(view->thicknessPicker(), 2);
    const QImage image = view->preview()->grab().toImage();
    EXPECT_NEAR(inkedRowsInColumn(image, image.width() / 2), 22, 1);
}

TEST(ArrowOptionsView, ThePreviewDrawsTheHeadSizeAndTheSecondHead)
{
    auto inkAt = [](const QImage &image, QPoint at) {
        return !pixelNear(image, at, QColor::fromRgbF(0.92f, 0.92f, 0.92f), 10);
    };
    auto *view = new ArrowOptionsView(1.4, false, {}, {});
    Shown shown(view);
    QImage image = view->preview()->grab().toImage();
    ASSERT_EQ(image.height(), 40);
    const int w = image.width() - 4; // the drawing area lies 2 points in from either side
    const int tipX = 2 + w - 10;
    // The head of a large arrow: L = 30.8, reaching 18 points up and down from its base.
    const int baseX = int(tipX - 30.8 * 0.809) + 1;
    EXPECT_TRUE(inkAt(image, QPoint(baseX, 20 - 15)));
    // Twelve points behind the tip on the centre line lies well inside the head, so the arrow's
    // full colour is expected, untouched by blending at an edge.
    EXPECT_TRUE(
        pixelNear(image, QPoint(tipX - 12, 20), QColor::fromRgbF(0.945f, 0.262f, 0.478f), 6));
    EXPECT_FALSE(inkAt(image, QPoint(tipX + 2, 20)));
    // One head: the left end is the round end of the shaft only.
    EXPECT_FALSE(inkAt(image, QPoint(2 + 30, 20 - 8)));

    QCheckBox *box = view->doubleHeadCheckbox();
    // The spot tested after this click is the one that was blank before it, so the ink there comes
    // from the second head.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    image = view->preview()->grab().toImage();
    EXPECT_TRUE(inkAt(image, QPoint(2 + 30, 20 - 8)));

    // The length follows the scale: 22 * 1.4 = 30.8 and 22 * 0.7 = 15.4. The small head ends about
    // 12.5 points behind the tip, so the column at baseX now crosses only the shaft.
    clickSegment(view->headSizePicker(), 0);
    image = view->preview()->grab().toImage();
    // A small head (L = 15.4) no longer reaches 15 points up.
    EXPECT_FALSE(inkAt(image, QPoint(baseX, 20 - 15)));
}

TEST(OptionViews, ThePopoverTakesTheirFixedWidth)
{
    Shown arrow(new ArrowOptionsView(1.0, false, {}, {}));
    // The frame is exactly as wide as the view, so the host must add no width of its own.
    EXPECT_EQ(arrow.host.frame()->width(), 240);
    Shown highlighter(new HighlighterOptionsView(14, 0.38, {}, {}));
    EXPECT_EQ(highlighter.host.frame()->width(), 240);
    EXPECT_GT(highlighter.host.frame()->height(), 100);
}
