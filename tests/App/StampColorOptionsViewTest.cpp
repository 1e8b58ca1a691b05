/*
 * Checks the two option grids, stamps and colors, first as plain windows and then inside the
 * popover that hosts them. A click on a cell or swatch moves the view's current value and mark,
 * then calls the callback given at construction, which the tests record in a vector. The color
 * grid also opens one shared color dialog through its custom well, and the last test follows that
 * dialog as it outlives one grid and is taken over by another. Some checks read painted pixels, so
 * the views are shown and exposed first.
 */
#include "Quillet/App/ColorOptionsView.h"
#include "Quillet/App/ColorWell.h"
#include "Quillet/App/FloatingPillView.h"
#include "Quillet/App/QuilletStyle.h"
#include "Quillet/App/StampOptionsView.h"
#include "Quillet/App/ToolOptionsPopover.h"

#include <QColorDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sends the press and release straight to the widget, so the real pointer and the stacking of
// windows play no part.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

template <typename View> void showAndWait(View &view)
{
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
}

// findChildren() goes through children in the order they were added, so the expected lists also
// fix that the title comes before the note.
QStringList labelTexts(const QWidget &view)
{
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// One flag per swatch in grid order, so index i stands for FloatingPillView::swatchColors[i].
std::vector<bool> marks(const ColorOptionsView &view)
{
    std::vector<bool> result;
    for (const ColorOptionsSwatch *swatch : view.swatches())
        result.push_back(swatch->isMarked());
    return result;
}

} // namespace

TEST(StampOptionsView, GridShowsEveryGlyphInOrderWithTheCurrentOneMarked)
{
    std::vector<StampGlyph> picks;
    StampOptionsView view(StampGlyph::fire, [&](StampGlyph g) { picks.push_back(g); });
    showAndWait(view);
    EXPECT_EQ(labelTexts(view),
        (QStringList { "Stamp", "Classics tint with your color; emoji keep their own." }));
    ASSERT_EQ(view.cells().size(), allStampGlyphs.size());
    const QPoint origin = view.cells()[0]->pos();
    // Positions are relative to the first cell. For i = 6 the column is 6 % 5 = 1 and the row 6 /
    // 5 = 1, giving (46, 42): a 40 by 36 cell plus a gap of 6 each way.
    for (size_t i = 0; i < view.cells().size(); ++i) {
        const StampGlyphCell *cell = view.cells()[i];
        SCOPED_TRACE(rawValue(allStampGlyphs[i]).toStdString());
        EXPECT_EQ(cell->glyph(), allStampGlyphs[i]);
        EXPECT_EQ(cell->text(), displayString(allStampGlyphs[i]));
        EXPECT_EQ(cell->isCurrent(), allStampGlyphs[i] == StampGlyph::fire);
        EXPECT_EQ(cell->size(), QSize(40, 36));
        // Five to a row, 46 points apart across and 42 down.
        EXPECT_EQ(cell->pos() - origin, QPoint(int(i % 5) * 46, int(i / 5) * 42));
        EXPECT_EQ(cell->toolTip(), i < 3 ? QStringLiteral("M cycles ✓ ✗ ?") : QString());
    }
    // The grid starts at the 14-point margin that the popover's width is later worked out from.
    EXPECT_EQ(view.cells()[0]->mapTo(&view, QPoint(0, 0)).x(), 14);
    EXPECT_TRUE(picks.empty());

    // The painted mark: the accent at 0.22 on the current cell only.
    const auto centreOfEdge = [](StampGlyphCell *cell) {
        // Three pixels in from the left edge at half height, to sample the cell's background
        // instead of its glyph.
        return cell->grab().toImage().pixelColor(3, cell->height() / 2);
    };
    // Fire has to be at index 6 for this cell to be the marked one; its right-hand neighbor serves
    // as the unmarked sample.
    const QColor marked = centreOfEdge(view.cells()[6]);
    const QColor plain = centreOfEdge(view.cells()[7]);
    EXPECT_NE(marked, plain);
    // The accent tints the background warm, so red must lead blue by more than 20 of 255.
    EXPECT_GT(marked.red(), marked.blue() + 20);
}

TEST(StampOptionsView, EveryClickMovesTheMarkAndReportsEvenTheCurrentGlyph)
{
    std::vector<StampGlyph> picks;
    std::vector<StampGlyph> currentAtPick;
    // The callback is made before the view it asks about exists, so it goes through this pointer,
    // which is set before the first click.
    StampOptionsView *viewPointer = nullptr;
    StampOptionsView view(StampGlyph::check, [&](StampGlyph g) {
        picks.push_back(g);
        currentAtPick.push_back(viewPointer->current());
    });
    viewPointer = &view;
    showAndWait(view);
    // Check is already current and cell 13 is clicked twice, so four clicks must give four reports
    // with no filtering of repeats.
    click(view.cells()[0]);
    click(view.cells()[13]);
    click(view.cells()[13]);
    click(view.cells()[2]);
    const std::vector<StampGlyph> expected { StampGlyph::check, StampGlyph::lightbulb,
        StampGlyph::lightbulb, StampGlyph::question };
    EXPECT_EQ(picks, expected);
    // The view's own state has moved before the report.
    EXPECT_EQ(currentAtPick, expected);
    EXPECT_EQ(view.current(), StampGlyph::question);
    for (size_t i = 0; i < view.cells().size(); ++i)
        EXPECT_EQ(view.cells()[i]->isCurrent(), i == 2) << i;
}

TEST(ColorOptionsView, MatchingIsWithinTwoHundredthsOnRedGreenAndBlue)
{
    const RgbaF base { 0.5, 0.5, 0.5, 1 };
    struct Case
    {
        const char *name;
        RgbaF other;
        bool match;
    };
    // The values sit just either side of the 0.02 limit: 0.5 against 0.481 differs by 0.019 and
    // matches, 0.5 against 0.479 differs by 0.021 and does not. One channel over the limit is
    // enough to fail.
    const Case cases[] = {
        { "same", base, true },
        { "0.019 in each", { 0.519, 0.481, 0.519, 1 }, true },
        { "0.021 in red", { 0.521, 0.5, 0.5, 1 }, false },
        { "0.021 in green", { 0.5, 0.479, 0.5, 1 }, false },
        { "0.021 in blue", { 0.5, 0.5, 0.521, 1 }, false },
        { "only alpha differs", { 0.5, 0.5, 0.5, 0.1 }, true },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ColorOptionsView::colorsMatch(base, c.other), c.match) << c.name;
        // Swapping the arguments checks that the comparison takes the size of the difference and
        // ignores its sign.
        EXPECT_EQ(ColorOptionsView::colorsMatch(c.other, base), c.match) << c.name;
    }
}

TEST(ColorOptionsView, GridShowsThePillSwatchesAndRingsTheMatchingOne)
{
    std::vector<RgbaF> picks;
    // Close to the third swatch but not equal to it, and half transparent, so the ring expected at
    // index 2 depends on the tolerance and on alpha being ignored.
    ColorOptionsView view({ 0.205, 0.69, 0.31, 0.5 }, [&](const RgbaF &c) { picks.push_back(c); });
    showAndWait(view);
    EXPECT_EQ(labelTexts(view), (QStringList { "Color", "Each tool remembers its own color." }));
    ASSERT_EQ(view.swatches().size(), 6u);
    const QPoint origin = view.swatches()[0]->pos();
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(view.swatches()[i]->color(), FloatingPillView::swatchColors[i]) << i;
        // For i = 5 the offset is (5 % 4 * 36, 5 / 4 * 32) = (36, 32). The step across is a
        // 30-point column plus 6, the step down a 26-point swatch plus 6.
        EXPECT_EQ(view.swatches()[i]->size(), QSize(26, 26));
        // A row of four and a row of two, in 30-point columns 6 apart.
        EXPECT_EQ(view.swatches()[i]->pos() - origin, QPoint(int(i % 4) * 36, int(i / 4) * 32))
            << i;
    }
    EXPECT_EQ(marks(view), (std::vector<bool> { false, false, true, false, false, false }));
    EXPECT_EQ(view.customWell()->text(), QStringLiteral("Custom"));
    // The well keeps the exact color, alpha included, and does not snap to the swatch that
    // matched.
    EXPECT_EQ(view.customWell()->color(), (RgbaF { 0.205, 0.69, 0.31, 0.5 }).toQColor());
    EXPECT_TRUE(view.customWell()->supportsAlpha());

    // The ring is the accent; the others a faint grey outline.
    const QImage ringed = view.swatches()[2]->grab().toImage();
    const QImage plain = view.swatches()[1]->grab().toImage();
    // The middle of the top edge of a 26-pixel swatch, where the outline passes.
    const QColor ring = ringed.pixelColor(13, 0);
    EXPECT_GT(ring.red(), 200);
    EXPECT_LT(ring.blue(), 150);
    EXPECT_NE(plain.pixelColor(13, 0), ring);

    // No swatch matches: every one gets the thin outline.
    ColorOptionsView custom({ 0.3, 0.3, 0.3, 1 }, {});
    EXPECT_EQ(marks(custom), std::vector<bool>(6, false));
    EXPECT_TRUE(picks.empty());
}

TEST(ColorOptionsView, ClicksAndTheCustomDialogReportAtOnce)
{
    std::vector<RgbaF> picks;
    ColorOptionsView view(
        FloatingPillView::swatchColors[0], [&](const RgbaF &c) { picks.push_back(c); });
    showAndWait(view);
    // The first swatch is already current, yet its click must be reported as well.
    click(view.swatches()[0]);
    click(view.swatches()[4]);
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0], FloatingPillView::swatchColors[0]);
    EXPECT_EQ(picks[1], (RgbaF { 0.55, 0.25, 0.85, 1 }));
    EXPECT_EQ(view.current(), picks[1]);
    EXPECT_EQ(marks(view), (std::vector<bool> { false, false, false, false, true, false }));

    // Through "Custom": the dialog opens on the current colour and reports each change.
    click(view.customWell());
    QColorDialog *panel = ColorWell::panel();
    ASSERT_NE(panel, nullptr);
    // The dialog keeps eight bits a channel.
    EXPECT_EQ(panel->currentColor().name(), picks[1].toQColor().name());
    EXPECT_TRUE(panel->testOption(QColorDialog::ShowAlphaChannel));
    // Opening the dialog on the current color must not count as a pick.
    EXPECT_EQ(picks.size(), 2u);
    // Three different colors, so the dialog signals three changes and the picks go from 2 to 5.
    for (int green = 10; green <= 30; green += 10)
        panel->setCurrentColor(QColor(200, green, 40));
    ASSERT_EQ(picks.size(), 5u);
    EXPECT_EQ(picks.back(), RgbaF::fromQColor(QColor(200, 30, 40)));
    EXPECT_EQ(view.current(), picks.back());
    EXPECT_EQ(marks(view), std::vector<bool>(6, false));
}

// In the popover host, as the window controller shows them.
namespace {

// Member order matters: the anchor and the host are both built on the window, so it comes first.
// Destruction runs the other way, the host going before the window, which then deletes the anchor
// as its child.
struct HostFixture
{
    QWidget window;
    QPushButton *anchor = new QPushButton(QStringLiteral("😀"), &window);
    ToolOptionsPopover host { &window };

    HostFixture()
    {
        window.setGeometry(200, 400, 500, 300);
        anchor->setGeometry(100, 100, 38, 22);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

TEST(StampOptionsView, PicksKeepThePopoverOpenAboveTheGridButton)
{
    HostFixture f;
    std::vector<StampGlyph> picks;
    // Created with new and not deleted here, because the host takes over the content it shows.
    auto *view = new StampOptionsView(StampGlyph::cross, [&](StampGlyph g) { picks.push_back(g); });
    f.host.show(f.anchor, RectEdge::maxY, view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.host.frame()));
    // Sized to the grid: fourteen points around three rows of five cells.
    EXPECT_EQ(f.host.contentSize(), view->sizeHint());
    // 14 + 200 + 24 + 14 = 252 points is the least width that holds five cells, four gaps and both
    // margins.
    EXPECT_GE(view->width(), 14 + 5 * 40 + 4 * 6 + 14);
    // Global y grows downwards, so the frame lies above the anchor when its bottom is not greater
    // than the anchor's top.
    EXPECT_LE(f.host.frame()->geometry().bottom(), f.anchor->mapToGlobal(QPoint(0, 0)).y());

    click(view->cells()[9]);
    click(view->cells()[0]);
    EXPECT_EQ(picks, (std::vector<StampGlyph> { StampGlyph::wow, StampGlyph::check }));
    EXPECT_TRUE(f.host.isShown());
}

TEST(ColorOptionsView, TheColourDialogLeftOpenReportsNothingOnceThePopoverIsGone)
{
    HostFixture f;
    std::vector<RgbaF> picks;
    auto *view = new ColorOptionsView(
        FloatingPillView::swatchColors[3], [&](const RgbaF &c) { picks.push_back(c); });
    f.host.show(f.anchor, RectEdge::maxX, view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.host.frame()));
    click(view->customWell());
    // A guarded pointer, so the later checks can tell whether the dialog was deleted along with a
    // popover or grid.
    QPointer<QColorDialog> panel = ColorWell::panel();
    ASSERT_TRUE(panel);
    // Opened from the popover it is a popup over it, so a click in it leaves the popover open.
    EXPECT_EQ(panel->windowType(), Qt::Popup);
    panel->setCurrentColor(QColor(90, 90, 200));
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_TRUE(f.host.isShown());

    // The popover closes; the dialog object lives on with the window and reports into nothing.
    f.host.close();
    ASSERT_FALSE(f.host.isShown());
    ASSERT_TRUE(panel);
    // The grid must still exist after close(), since it is read here; its well has let go of the
    // dialog.
    EXPECT_FALSE(view->customWell()->isActive());
    panel->setCurrentColor(QColor(10, 10, 10));
    EXPECT_EQ(picks.size(), 1u);

    // The next show releases the old grid; the dialog still does not reach it.
    QPointer<ColorOptionsView> old = view;
    std::vector<StampGlyph> stamps;
    f.host.show(f.anchor, RectEdge::maxY,
        new StampOptionsView(StampGlyph::check, [&](StampGlyph g) { stamps.push_back(g); }));
    // The old grid need not be gone when show() returns: the wait runs the event loop, so a
    // deferred deletion also passes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, 2000));
    ASSERT_TRUE(panel);
    panel->setCurrentColor(QColor(20, 200, 20));
    // Shown directly and not through a well, so no grid is attached and the change that follows
    // must go unheard.
    panel->show();
    panel->setCurrentColor(QColor(30, 30, 30));
    EXPECT_EQ(picks.size(), 1u);
    EXPECT_TRUE(stamps.empty());
    panel->hide();

    // A new grid takes the dialog over and hears only its own changes.
    std::vector<RgbaF> later;
    auto *again = new ColorOptionsView({ 0, 0, 0, 1 }, [&](const RgbaF &c) { later.push_back(c); });
    f.host.show(f.anchor, RectEdge::maxX, again);
    click(again->customWell());
    // The same dialog object is reused, so the new well has to replace the old connection: the
    // change below adds one to the new list and none to the old.
    EXPECT_EQ(ColorWell::panel(), panel.data());
    panel->setCurrentColor(QColor(250, 0, 0));
    EXPECT_EQ(later.size(), 1u);
    EXPECT_EQ(picks.size(), 1u);
}
