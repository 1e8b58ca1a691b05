/*
 * Drives a pill of drawing controls through its public interface and checks what it shows, where
 * it places things and what it reports back. Most tests build a fixture whose window is already on
 * screen, apply a tool's configuration with a colour, size range, toggle, glyph and background,
 * then read the child widgets. Simulated clicks, keys and colour dialog changes follow, and the
 * fixture's callbacks record what comes out. The shared callback count separates the two
 * directions: applying state must report nothing, while a user's action must. The fade test builds
 * its own window because it needs a pill that starts hidden.
 */
#include "Quillet/App/FloatingPillView.h"

#include "Quillet/App/ColorWell.h"
#include "Quillet/App/FractionalSlider.h"
#include "Quillet/App/SegmentedPicker.h"
#include "Quillet/Platform/SystemColors.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Toggle = PillConfig::Toggle;

// The result is dereferenced unchecked, so pass only tools that have a pill configuration when the
// second argument is null.
PillConfig configFor(EditorTool tool)
{
    return *PillContext::config(tool, nullptr);
}

// A shown window holding a pill 36 points high; every callback is counted.
struct PillFixture
{
    // The window is the pill's parent and deletes it, so the raw pointer below is never deleted by
    // the fixture.
    QWidget window;
    FloatingPillView *pill = new FloatingPillView(&window);
    int callbacks = 0;
    std::vector<RgbaF> picked;
    std::vector<double> sizes;
    std::vector<std::pair<Toggle, bool>> toggles;
    std::vector<StampGlyph> glyphs;
    std::vector<QWidget *> gridAnchors;
    std::vector<RgbaF> backgrounds;
    // Copied inside the toggle callback, so it holds the well's state at the moment of the report
    // and not after the click has finished.
    bool wellEnabledAtToggle = false;

    // Waits until the window is exposed and the fade-in has reached full alpha, so tests start
    // from a settled, visible pill and grabbed pixels are not half faded. The checks are EXPECT
    // because the ASSERT macros return from the function, which a constructor does not allow.
    PillFixture()
    {
        window.resize(800, 200);
        pill->setGeometry(10, 10, 600, 36);
        pill->onPickColor = [this](const RgbaF &c) {
            ++callbacks;
            picked.push_back(c);
        };
        pill->onSizeChange = [this](double v) {
            ++callbacks;
            sizes.push_back(v);
        };
        pill->onToggleChange = [this](Toggle t, bool on) {
            ++callbacks;
            toggles.emplace_back(t, on);
            wellEnabledAtToggle = pill->bgColorWell()->isEnabled();
        };
        pill->onStampGlyphChange = [this](StampGlyph g) {
            ++callbacks;
            glyphs.push_back(g);
        };
        pill->onShowStampGrid = [this](QWidget *at) {
            ++callbacks;
            gridAnchors.push_back(at);
        };
        pill->onBackgroundColorChange = [this](const RgbaF &c) {
            ++callbacks;
            backgrounds.push_back(c);
        };
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        pill->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return pill->alpha() == 1; }, 2000));
    }

    // The default colour equals the first swatch, so a test that leaves it out on a configuration
    // with swatches starts with swatch 0 selected. The return value is the width the configuration
    // needs.
    double apply(const PillConfig &config, RgbaF color = { 0.92, 0.18, 0.18, 1 }, double size = 4,
        double minimum = 1, double maximum = 16, bool toggle = false,
        StampGlyph glyph = StampGlyph::check, RgbaF background = { 0, 0, 0, 0.7 })
    {
        return pill->apply(config, color, size, minimum, maximum, toggle, glyph, background);
    }

    // Gives -1 when no swatch is selected. The loop goes on after a hit so that a second selected
    // swatch fails the test instead of going unnoticed.
    int selectedSwatch() const
    {
        int selected = -1;
        for (size_t i = 0; i < pill->swatchButtons().size(); ++i)
            if (pill->swatchButtons()[i]->isSelectedSwatch()) {
                EXPECT_EQ(selected, -1) << "two swatches selected";
                selected = int(i);
            }
        return selected;
    }
};

// The event goes straight to the widget through Qt, so neither the real pointer nor the window's
// place on the screen matters.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Segments are positions inside one widget and not child widgets, so the click has to be aimed at
// the segment's own rectangle, rounded to whole pixels.
void clickSegment(SegmentedPicker *picker, int index)
{
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(index).center().toPoint());
}

} // namespace

TEST(FloatingPillView, SwatchesAreTheSixSRGBColoursTheirTooltipsName)
{
    struct Expected
    {
        double r, g, b;
        const char *hex;
    };
    // Each hex pair is the component times 255, rounded: for the first row 0.92 gives 234.6, so
    // 235 or EB, and 0.18 gives 45.9, so 46 or 2E.
    const Expected expected[] = {
        { 0.92, 0.18, 0.18, "#EB2E2E" },
        { 0.97, 0.55, 0.10, "#F78C1A" },
        { 0.20, 0.70, 0.30, "#33B34D" },
        { 0.10, 0.45, 0.95, "#1A73F2" },
        { 0.55, 0.25, 0.85, "#8C40D9" },
        { 0, 0, 0, "#000000" },
    };
    FloatingPillView pill;
    ASSERT_EQ(pill.swatchButtons().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const RgbaF &colour = FloatingPillView::swatchColors[size_t(i)];
        EXPECT_EQ(colour, (RgbaF { expected[i].r, expected[i].g, expected[i].b, 1 })) << i;
        EXPECT_EQ(pill.swatchButtons()[size_t(i)]->color(), colour) << i;
        EXPECT_EQ(pill.swatchButtons()[size_t(i)]->toolTip(), QLatin1String(expected[i].hex)) << i;
        EXPECT_EQ(PillSwatchButton::hexTooltip(colour), QLatin1String(expected[i].hex)) << i;
    }
    // Built hidden and transparent, the first swatch selected, nothing applied yet.
    EXPECT_TRUE(pill.isHidden());
    // The pill is never shown or applied to here, so these are the values set by construction
    // alone.
    EXPECT_EQ(pill.alpha(), 0);
    EXPECT_TRUE(pill.swatchButtons()[0]->isSelectedSwatch());
    EXPECT_FALSE(pill.currentConfig());
    EXPECT_EQ(pill.sizeSlider()->doubleValue(), 3.5);
    EXPECT_EQ(pill.sizeSlider()->minimumValue(), 1);
    EXPECT_EQ(pill.sizeSlider()->maximumValue(), 16);
    EXPECT_EQ(pill.customWell()->toolTip(), QStringLiteral("Custom color…"));
    EXPECT_EQ(pill.emojiGridButton()->text(), QString::fromUtf8("\U0001F600"));
    EXPECT_FALSE(pill.mouseDownCanMoveWindow());
}

TEST(FloatingPillView, EachConfigurationShowsItsControlsAndNeedsItsWidth)
{
    PillFixture f;
    struct Case
    {
        EditorTool tool;
        bool swatches, divider, slider, hasCheckbox, background, glyphs;
        // The width without the checkbox's own fitted width.
        double width;
        const char *checkbox;
    };
    // The sums follow the layout from left to right. Swatches and custom well take 174, the
    // divider with its gap 11, the slider 100, and the right margin 8. A background well adds 28
    // and the glyph controls 146, which is 96 + 6 + 38 + 6. Without swatches the row starts at 14,
    // so the highlighter needs 14 + 100 + 8 = 122.
    const Case cases[] = {
        { EditorTool::arrow, true, true, true, true, false, false, 174 + 11 + 100 + 6 + 8,
            "Both heads" },
        { EditorTool::text, true, true, false, true, true, false, 174 + 11 + 6 + 28 + 8,
            "Background" },
        { EditorTool::rect, true, true, true, true, false, false, 174 + 11 + 100 + 6 + 8,
            "Rounded" },
        { EditorTool::pen, true, true, true, false, false, false, 174 + 11 + 100 + 8, nullptr },
        { EditorTool::stamp, true, true, false, false, false, true, 174 + 11 + 146 + 8, nullptr },
        { EditorTool::numberedStamp, true, false, false, false, false, false, 174 + 8, nullptr },
        { EditorTool::highlighter, false, false, true, false, false, false, 14 + 100 + 8, nullptr },
        { EditorTool::spotlight, false, false, true, false, false, false, 14 + 100 + 8, nullptr },
    };
    // One pill serves all the cases, so each apply must also hide what the case before it showed:
    // the numbered stamp, for instance, has to clear the stamp's divider and glyph controls.
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.tool).toStdString());
        const double width = f.apply(configFor(c.tool));
        const FloatingPillView &pill = *f.pill;
        // isVisible() is true only if the parents are shown too, which is why this test needs the
        // fixture's window on screen.
        for (const PillSwatchButton *swatch : pill.swatchButtons())
            EXPECT_EQ(swatch->isVisible(), c.swatches);
        EXPECT_EQ(pill.customWell()->isVisible(), c.swatches);
        EXPECT_EQ(pill.divider()->isVisible(), c.divider);
        EXPECT_EQ(pill.sizeSlider()->isVisible(), c.slider);
        EXPECT_EQ(pill.toggleButton()->isVisible(), c.hasCheckbox);
        EXPECT_EQ(pill.bgColorWell()->isVisible(), c.background);
        EXPECT_EQ(pill.glyphControl()->isVisible(), c.glyphs);
        EXPECT_EQ(pill.emojiGridButton()->isVisible(), c.glyphs);
        double expected = c.width;
        if (c.checkbox) {
            EXPECT_EQ(pill.toggleButton()->text(), QLatin1String(c.checkbox));
            // The checkbox is fitted to its label, whose width depends on the font, so it is
            // measured here and added to the fixed part of the sum.
            EXPECT_EQ(pill.toggleButton()->width(), pill.toggleButton()->sizeHint().width());
            expected += pill.toggleButton()->width();
        }
        EXPECT_EQ(width, expected);
        EXPECT_EQ(pill.sizeSlider()->toolTip(),
            c.tool == EditorTool::spotlight ? QStringLiteral("Dim") : QStringLiteral("Size"));
        EXPECT_EQ(pill.currentConfig(), configFor(c.tool));
        EXPECT_EQ(pill.currentToggle(), configFor(c.tool).toggle);
    }
    // Eight applied configurations changed the slider, the checkbox and the selection without one
    // callback, so code that applies state does not hear its own values back.
    EXPECT_EQ(f.callbacks, 0);
}

TEST(FloatingPillView, LaysControlsOutLeftToRight)
{
    PillFixture f;
    f.apply(configFor(EditorTool::arrow));
    const FloatingPillView &pill = *f.pill;
    // Controls are centred in the height of 36: 18 high gives y = (36 - 18) / 2 = 9, 22 high gives
    // 7 and 20 high gives 8. The last swatch starts at 14 + 22 * 5 = 124 and ends at 142, four
    // points before the custom well.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pill.swatchButtons()[size_t(i)]->geometry(), QRect(14 + 22 * i, 9, 18, 18)) << i;
    EXPECT_EQ(pill.customWell()->geometry(), QRect(146, 7, 22, 22));
    EXPECT_EQ(pill.divider()->geometry(), QRect(174, 8, 1, 20));
    // The slider is 90 wide in a slot of 100, so the checkbox starts at 185 + 100 = 285.
    EXPECT_EQ(pill.sizeSlider()->geometry(), QRect(185, 9, 90, 18));
    EXPECT_EQ(pill.toggleButton()->geometry(),
        QRect(285, 9, pill.toggleButton()->sizeHint().width(), 18));

    f.apply(configFor(EditorTool::stamp));
    EXPECT_EQ(pill.glyphControl()->geometry(), QRect(185, 7, 96, 22));
    EXPECT_EQ(pill.emojiGridButton()->geometry(), QRect(287, 7, 38, 22));

    const int cb = pill.toggleButton()->sizeHint().width();
    f.apply(configFor(EditorTool::text));
    // Read after the apply, because the checkbox is refitted to its new label and the well's
    // position depends on that width. A box 90 wide would put the well at 185 + 90 + 6 = 281.
    const int textBox = pill.toggleButton()->width();
    EXPECT_EQ(pill.toggleButton()->geometry().topLeft(), QPoint(185, 9));
    EXPECT_EQ(pill.bgColorWell()->geometry(), QRect(185 + textBox + 6, 7, 22, 22));
    EXPECT_NE(cb, 0);

    f.apply(configFor(EditorTool::spotlight));
    EXPECT_EQ(pill.sizeSlider()->geometry(), QRect(14, 9, 90, 18));

    // A new height centres the controls again.
    f.pill->resize(600, 40);
    // Resizing alone must lay the controls out again, with no new apply: (40 - 18) / 2 = 11 where
    // it was 9.
    EXPECT_EQ(pill.sizeSlider()->geometry(), QRect(14, 11, 90, 18));
}

TEST(FloatingPillView, AColourSelectsTheSwatchWithinTolerationOrGoesToTheCustomWell)
{
    PillFixture f;
    f.apply(configFor(EditorTool::pen));
    // The well's colour before any case runs, kept as a marker that shows whether a later call
    // wrote to the well.
    const QColor teal = f.pill->customWell()->color();
    struct Case
    {
        const char *name;
        RgbaF colour;
        int swatch;
    };
    // Red, green and blue are each compared alone and alpha is ignored. The limit lies between the
    // tested offsets: 0.431 against 0.45 is 0.019 off and matches, 0.271 against 0.25 is 0.021 off
    // and does not. One component out of range is enough to miss, and -1 stands for no match.
    const Case cases[] = {
        { "exact orange", { 0.97, 0.55, 0.10, 1 }, 1 },
        { "within 0.01 each, other alpha", { 0.21, 0.69, 0.31, 0.4 }, 2 },
        { "0.019 off in every component", { 0.119, 0.431, 0.969, 1 }, 3 },
        { "black at half alpha", { 0, 0, 0, 0.5 }, 5 },
        { "0.021 off in green", { 0.55, 0.271, 0.85, 1 }, -1 },
        { "0.03 off in red", { 0.89, 0.18, 0.18, 1 }, -1 },
        { "white", { 1, 1, 1, 1 }, -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each case, since a colour without a match overwrites the well and would
        // hide whether the next match left it alone.
        f.pill->customWell()->setColor(teal);
        f.pill->setSelectedColor(c.colour);
        EXPECT_EQ(f.selectedSwatch(), c.swatch);
        EXPECT_EQ(FloatingPillView::matchingSwatch(c.colour).value_or(-1), c.swatch);
        // A match leaves the well alone; no match puts the colour there.
        EXPECT_EQ(f.pill->customWell()->color(), c.swatch >= 0 ? teal : c.colour.toQColor());

        // apply() selects the same way.
        f.pill->customWell()->setColor(teal);
        f.apply(configFor(EditorTool::arrow), c.colour);
        EXPECT_EQ(f.selectedSwatch(), c.swatch);
    }
    // A configuration without swatches leaves the selection as it was.
    f.pill->setSelectedColor(FloatingPillView::swatchColors[4]);
    // The colour passed here is swatch 0's, so a selection still at 4 shows that the argument was
    // ignored.
    f.apply(configFor(EditorTool::highlighter), FloatingPillView::swatchColors[0]);
    EXPECT_EQ(f.selectedSwatch(), 4);
    EXPECT_EQ(f.callbacks, 0);
}

TEST(FloatingPillView, ClickingASwatchPicksItsExactColour)
{
    PillFixture f;
    f.apply(configFor(EditorTool::rect), FloatingPillView::swatchColors[0]);
    click(f.pill->swatchButtons()[3]);
    ASSERT_EQ(f.picked.size(), 1u);
    EXPECT_EQ(f.picked[0], (RgbaF { 0.10, 0.45, 0.95, 1 }));
    EXPECT_EQ(f.selectedSwatch(), 3);
    // Again on the selected one: reported again.
    click(f.pill->swatchButtons()[3]);
    EXPECT_EQ(f.picked.size(), 2u);

    // The painted swatch: its colour in the middle, the accent ring only when selected.
    const QImage selected = f.pill->swatchButtons()[3]->grab().toImage();
    // A swatch is 18 points square, so (9, 9) is its middle and (9, 0) the middle of its top edge,
    // where the ring passes.
    const QImage plain = f.pill->swatchButtons()[1]->grab().toImage();
    EXPECT_EQ(selected.pixelColor(9, 9), QColor(0x1A, 0x73, 0xF2));
    EXPECT_EQ(plain.pixelColor(9, 9), QColor(0xF7, 0x8C, 0x1A));
    const QColor accent = SystemColors::resolved(SystemColor::controlAccent, f.pill);
    // Sums the channel differences, from 0 for equal colours to 765 for black against white. Under
    // 60 leaves room for an edge pixel blended with its surroundings, and over 200 is plainly
    // another colour.
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
            + std::abs(a.blue() - b.blue());
    };
    EXPECT_LT(distance(selected.pixelColor(9, 0), accent), 60);
    EXPECT_GT(distance(plain.pixelColor(9, 0), accent), 200);
}

TEST(FloatingPillView, TheCustomWellReportsWhatTheColourDialogPicks)
{
    PillFixture f;
    f.apply(configFor(EditorTool::line));
    ASSERT_EQ(f.selectedSwatch(), 0);
    click(f.pill->customWell());
    // The dialog comes from a static function and not from one well, so the tests reach it without
    // the pill, and what it reports goes to the well that is active.
    QColorDialog *panel = ColorWell::panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(f.pill->customWell()->isActive());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(f.picked.empty());

    // Every colour the dialog reports while the user drags in it.
    panel->setCurrentColor(QColor(10, 200, 30));
    panel->setCurrentColor(QColor(12, 190, 40));
    ASSERT_EQ(f.picked.size(), 2u);
    EXPECT_EQ(f.picked[1], RgbaF::fromQColor(QColor(12, 190, 40)));
    EXPECT_EQ(f.selectedSwatch(), -1);
    EXPECT_EQ(f.pill->customWell()->color(), QColor(12, 190, 40));

    // A configuration without swatches hides the well, which lets go of the dialog.
    f.apply(configFor(EditorTool::blur));
    EXPECT_FALSE(f.pill->customWell()->isActive());
    // The dialog still changes colour, but no active well passes it on, so the count stays at the
    // two picks made above.
    panel->setCurrentColor(QColor(1, 2, 3));
    EXPECT_EQ(f.picked.size(), 2u);
}

TEST(FloatingPillView, TheSliderCarriesFractionalValuesClampedIntoItsRange)
{
    PillFixture f;
    struct Case
    {
        double value, minimum, maximum, shown;
    };
    // Values outside the range move to the nearer end, 0.1 to 0.3 and 40 to 16, while those inside
    // keep their fraction: 0.55 is not rounded to a whole step.
    const Case cases[] = {
        { 0.55, 0.3, 0.8, 0.55 },
        { 0.1, 0.3, 0.8, 0.3 },
        { 0.95, 0.3, 0.8, 0.8 },
        { 2.75, 1, 16, 2.75 },
        { 40, 1, 16, 16 },
    };
    for (const Case &c : cases) {
        f.apply(configFor(EditorTool::spotlight), {}, c.value, c.minimum, c.maximum);
        EXPECT_EQ(f.pill->sizeSlider()->doubleValue(), c.shown) << c.value;
        EXPECT_EQ(f.pill->sizeSlider()->minimumValue(), c.minimum);
        EXPECT_EQ(f.pill->sizeSlider()->maximumValue(), c.maximum);
    }
    // The range is taken even when the slider is hidden.
    f.apply(configFor(EditorTool::text), {}, 9, 2, 3);
    EXPECT_EQ(f.pill->sizeSlider()->minimumValue(), 2);
    EXPECT_EQ(f.pill->sizeSlider()->maximumValue(), 3);
    EXPECT_EQ(f.callbacks, 0);

    // The user's moves report fractional values inside the dim range.
    f.apply(configFor(EditorTool::spotlight), {}, 0.55, 0.3, 0.8);
    FractionalSlider *slider = f.pill->sizeSlider();
    slider->setFocus();
    // One step to the right adds 0.005, a hundredth of the range 0.8 - 0.3, and End goes to the
    // maximum.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_End);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(2, slider->height() / 2));
    // Only the two key presses have fixed expected values. Whatever the click near the left end
    // adds is checked in the loop below for staying in range.
    ASSERT_GE(f.sizes.size(), 2u);
    EXPECT_NEAR(f.sizes[0], 0.555, 1e-9);
    EXPECT_EQ(f.sizes[1], 0.8);
    for (const double size : f.sizes) {
        EXPECT_GE(size, 0.3);
        EXPECT_LE(size, 0.8);
    }
}

TEST(FloatingPillView, GlyphControlShowsClassicsAndNoSegmentForAnEmoji)
{
    PillFixture f;
    // An empty optional means that no segment is selected, as for a glyph that is not one of the
    // three in the control.
    const std::pair<StampGlyph, std::optional<int>> cases[] = {
        { StampGlyph::check, 0 },
        { StampGlyph::cross, 1 },
        { StampGlyph::question, 2 },
        { StampGlyph::heart, std::nullopt },
        { StampGlyph::hundred, std::nullopt },
    };
    for (const auto &[glyph, segment] : cases) {
        f.apply(configFor(EditorTool::stamp), {}, 4, 1, 16, false, glyph);
        EXPECT_EQ(f.pill->glyphControl()->selectedIndex(), segment)
            << rawValue(glyph).toStdString();
    }
    EXPECT_EQ(f.callbacks, 0);

    // From no segment, each click on another segment reports its glyph.
    clickSegment(f.pill->glyphControl(), 2);
    clickSegment(f.pill->glyphControl(), 1);
    // A repeated click on the selected segment is not reported, so four clicks give three glyphs.
    // Swatches differ: they report a second click as well.
    clickSegment(f.pill->glyphControl(), 1);
    clickSegment(f.pill->glyphControl(), 0);
    EXPECT_EQ(f.glyphs,
        (std::vector<StampGlyph> { StampGlyph::question, StampGlyph::cross, StampGlyph::check }));
    EXPECT_EQ(f.pill->glyphControl()->selectedIndex(), 0);

    click(f.pill->emojiGridButton());
    EXPECT_EQ(f.gridAnchors, std::vector<QWidget *> { f.pill->emojiGridButton() });
}

TEST(FloatingPillView, HaloCheckboxEnablesTheBackgroundWellBeforeItReports)
{
    PillFixture f;
    const RgbaF halo { 0.2, 0.1, 0.4, 0.7 };
    f.apply(configFor(EditorTool::text), {}, 4, 1, 16, false, StampGlyph::check, halo);
    EXPECT_EQ(f.pill->toggleButton()->text(), QStringLiteral("Background"));
    EXPECT_FALSE(f.pill->toggleButton()->isChecked());
    EXPECT_TRUE(f.pill->bgColorWell()->isVisible());
    // With the toggle off the well is shown but disabled, so its colour can be seen and not
    // changed.
    EXPECT_FALSE(f.pill->bgColorWell()->isEnabled());
    EXPECT_EQ(f.pill->bgColorWell()->color(), halo.toQColor());

    click(f.pill->toggleButton());
    ASSERT_EQ(f.toggles.size(), 1u);
    EXPECT_EQ(f.toggles[0], std::make_pair(Toggle::halo, true));
    // The callback saw the well already enabled, so a handler may rely on its state matching the
    // new toggle value.
    EXPECT_TRUE(f.wellEnabledAtToggle);
    click(f.pill->toggleButton());
    EXPECT_EQ(f.toggles[1], std::make_pair(Toggle::halo, false));
    EXPECT_FALSE(f.wellEnabledAtToggle);
    EXPECT_FALSE(f.pill->bgColorWell()->isEnabled());

    // Another toggle leaves the well alone and reports its own case.
    f.apply(configFor(EditorTool::rect), {}, 4, 1, 16, true);
    EXPECT_TRUE(f.pill->toggleButton()->isChecked());
    click(f.pill->toggleButton());
    EXPECT_EQ(f.toggles.back(), std::make_pair(Toggle::rounded, false));

    // The background well reports the dialog's colours, opacity included.
    f.apply(configFor(EditorTool::text), {}, 4, 1, 16, true, StampGlyph::check, halo);
    // The toggle value passed to apply sets the well's enabled state too, with no click needed.
    // The click below depends on it.
    EXPECT_TRUE(f.pill->bgColorWell()->isEnabled());
    click(f.pill->bgColorWell());
    ASSERT_TRUE(f.pill->bgColorWell()->isActive());
    EXPECT_TRUE(ColorWell::panel()->testOption(QColorDialog::ShowAlphaChannel));
    ColorWell::panel()->setCurrentColor(QColor(255, 255, 255, 128));
    ASSERT_FALSE(f.backgrounds.empty());
    EXPECT_EQ(f.backgrounds.back(), RgbaF::fromQColor(QColor(255, 255, 255, 128)));
    // Both wells use the same dialog, so this makes sure that a background colour is not also
    // reported as a drawing colour.
    EXPECT_TRUE(f.picked.empty());
}

TEST(FloatingPillView, FadesInAndOutAndAShowBeatsAPendingHide)
{
    QWidget window;
    window.resize(400, 100);
    auto *pill = new FloatingPillView(&window);
    pill->setGeometry(10, 10, 300, 36);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Applying leaves the visibility alone.
    pill->apply(configFor(EditorTool::pen), {}, 3, 1, 16, false, StampGlyph::check, {});
    EXPECT_TRUE(pill->isHidden());

    pill->show();
    EXPECT_TRUE(pill->isVisible());
    // Checked before events are processed again, so the fade-in has only begun.
    EXPECT_LT(pill->alpha(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill->alpha() == 1; }, 2000));

    pill->hide();
    // hide() starts a fade and returns. The widget stays visible until the fade ends, and only
    // then is it hidden with alpha 0.
    EXPECT_TRUE(pill->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill->isHidden(); }, 2000));
    EXPECT_EQ(pill->alpha(), 0);

    // Hidden, then shown again before the fade-out ends: it stays.
    pill->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill->alpha() == 1; }, 2000));
    pill->hide();
    // A third of the fade leaves the pill partly transparent, so the show below interrupts a hide
    // that is under way. The later wait of three fade lengths gives a leftover hide time to take
    // effect if it was not cancelled.
    QTest::qWait(FloatingPillView::kFadeMilliseconds / 3);
    EXPECT_GT(pill->alpha(), 0);
    pill->show();
    QTest::qWait(FloatingPillView::kFadeMilliseconds * 3);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->alpha(), 1);

    // A hide and a show in the same turn, before the fade-out has moved (V then A at once).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pill->isFading(); }, 2000));
    ASSERT_EQ(pill->alpha(), 1);
    // No events run between the two calls, so alpha is still 1 when show() arrives. A show that
    // looked only at alpha would find nothing to do and let the hide finish.
    pill->hide();
    pill->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pill->isFading(); }, 2000));
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->alpha(), 1);

    // The painted pill fades with its alpha.
    const QColor opaque = window.grab().toImage().pixelColor(150, 12 + 18);
    pill->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill->isHidden(); }, 2000));
    EXPECT_NE(window.grab().toImage().pixelColor(150, 12 + 18), opaque);
}

TEST(FloatingPillView, BackgroundFollowsTheAppearance)
{
    FloatingPillView pill;
    // The appearance is read from the widget's own palette: a dark window colour gives a dark pill
    // with a white border, a light one the reverse. Setting the palette again on the same pill
    // must switch it over.
    QPalette palette = pill.palette();
    palette.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    pill.setPalette(palette);
    EXPECT_EQ(pill.backgroundColour().rgb(), QColor(0x1E, 0x1E, 0x1E).rgb());
    // rgb() leaves alpha out, so opacity is checked apart. The tolerance covers alpha rounded to 8
    // bits, where 0.97 becomes 247 / 255, about 0.9686.
    EXPECT_NEAR(pill.backgroundColour().alphaF(), 0.97, 0.005);
    EXPECT_EQ(pill.borderColour().rgb(), QColor(Qt::white).rgb());
    palette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    pill.setPalette(palette);
    EXPECT_EQ(pill.backgroundColour().rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(pill.borderColour().rgb(), QColor(Qt::black).rgb());
}
