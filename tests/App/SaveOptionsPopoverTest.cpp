/*
 * Drives the save options popover through real key presses and mouse clicks, and checks both what
 * it shows and what it reports. SaveFixture anchors it to a button in a visible window and records
 * its three callbacks for name, format and quality. What the user commits must be reported once,
 * while values pushed in by the program, and opening by itself, must report nothing. The tests
 * also cover which names are usable, how the quality is rounded to a percentage, and where the
 * popover stands relative to its anchor.
 */
#include "Quillet/App/SaveOptionsPopover.h"

#include "Quillet/App/FractionalSlider.h"
#include "Quillet/App/SegmentedPicker.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Format = SaveOptionsPopover::Format;

// A window with a chevron to anchor to, and a popover whose reports are recorded.
struct SaveFixture
{
    // The order of the members matters. The window has to exist before the chevron, which is its
    // child and is deleted with it, and the popover comes last so that it is destroyed first,
    // while the lists its callbacks write to are still alive.
    QWidget window;
    QPushButton *chevron = new QPushButton(QStringLiteral("v"), &window);
    QStringList names;
    std::vector<Format> formats;
    std::vector<double> qualities;
    // The callbacks capture `this`, so a fixture must stay where it was built; a copy's popover
    // would report into the original.
    SaveOptionsPopover popover {
        [this](const QString &name) { names << name; },
        [this](Format format) { formats.push_back(format); },
        [this](double quality) { qualities.push_back(quality); },
    };

    SaveFixture()
    {
        // Starting at y = 300 leaves room above the chevron for the popover. The placement test
        // later moves the window to the top to take that room away.
        window.setGeometry(100, 300, 400, 200);
        chevron->setGeometry(300, 20, 28, 30);
        window.show();
        // EXPECT because a fatal assertion cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void open()
    {
        popover.show(chevron);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover.popover()));
    }

    // Types into the field as the user would, replacing what is there.
    void type(const QString &text)
    {
        // The old text is removed with its own key press, so that typing an empty string still
        // clears the field; keyClicks sends nothing for it.
        QLineEdit *field = popover.filenameField();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Sums the three kinds of report, so a test that expects silence notices a stray one of either
    // kind.
    int reports() const { return int(names.size() + formats.size() + qualities.size()); }
};

// Clicks the middle of the segment the picker itself reports, so the tests do not depend on its
// measurements.
void clickSegment(SegmentedPicker *picker, int index)
{
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(index).center().toPoint());
}

} // namespace

// The controls can be read before the first opening, which is why the tests may reach for them at
// once. The name is looked for in the field only after opening.
TEST(SaveOptionsPopover, StartsWithItsDefaultsAndControlsBuilt)
{
    SaveFixture f;
    SaveOptionsPopover &p = f.popover;
    EXPECT_EQ(p.currentFormat(), Format::png);
    EXPECT_EQ(p.currentFilename(), QStringLiteral("Screenshot"));
    // An exact comparison is right here, as the default has gone through no arithmetic. Values
    // reached by stepping the slider are compared with a tolerance instead.
    EXPECT_EQ(p.currentQuality(), 0.85);
    EXPECT_FALSE(p.isShown());
    EXPECT_EQ(p.filenameField()->placeholderText(), QStringLiteral("Filename"));
    EXPECT_EQ(p.filenameField()->toolTip(), QStringLiteral("Used for Save"));
    EXPECT_EQ(p.formatControl()->labels(), (QStringList { "PNG", "JPG" }));
    EXPECT_EQ(p.formatControl()->toolTip(), QStringLiteral("Export format"));
    EXPECT_EQ(p.jpgQualitySlider()->minimumValue(), 0.5);
    EXPECT_EQ(p.jpgQualitySlider()->maximumValue(), 1.0);
    EXPECT_EQ(p.jpgQualitySlider()->doubleValue(), 0.85);
    EXPECT_EQ(p.jpgQualitySlider()->toolTip(), QStringLiteral("JPG quality (50–100%)"));
    EXPECT_EQ(p.jpgQualityLabel()->text(), QStringLiteral("85%"));

    f.open();
    EXPECT_TRUE(p.isShown());
    EXPECT_EQ(p.filenameField()->text(), QStringLiteral("Screenshot"));
    EXPECT_EQ(p.formatControl()->selectedIndex(), 0);
    EXPECT_FALSE(p.qualityRow()->isVisible());
    EXPECT_GE(p.popover()->width(), 280);
    // Filling the controls on opening must not look like a choice made by the user.
    EXPECT_EQ(f.reports(), 0);
}

// An accepted name is reported and kept; a refused one leaves the earlier name in force without a
// report. Return closes the popover in both cases.
TEST(SaveOptionsPopover, ReturnCommitsTheTrimmedNameAndCloses)
{
    struct Case
    {
        const char *name;
        QString typed;
        // Reported and kept; empty for a name that is refused.
        QString reported;
    };
    // Slashes turn into hyphens and the dots stay, so "../../etc/passwd" becomes
    // "..-..-etc-passwd", a single file name. The blanks come off before the dots are judged: " ..
    // " is refused as "..".
    const Case cases[] = {
        { "blanks around", QStringLiteral("  Bug report  "), QStringLiteral("Bug report") },
        { "inner spaces kept", QStringLiteral("a  b c"), QStringLiteral("a  b c") },
        { "all spaces", QStringLiteral("     "), QString() },
        { "empty", QString(), QString() },
        { "a slash cannot be in a file name", QStringLiteral("3/4 done"),
            QStringLiteral("3-4 done") },
        { "no climbing out of the folder", QStringLiteral("../../etc/passwd"),
            QStringLiteral("..-..-etc-passwd") },
        { "dot-dot alone", QStringLiteral(" .. "), QString() },
        { "a lone dot", QStringLiteral("."), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, so `names` holds only what this row reported.
        SaveFixture f;
        // Differs from the default "Screenshot", so falling back to the earlier name cannot be
        // mistaken for a reset to the default.
        f.popover.updateFilename(QStringLiteral("Before"));
        f.open();
        f.type(c.typed);
        QTest::keyClick(f.popover.filenameField(), Qt::Key_Return);
        EXPECT_FALSE(f.popover.isShown());
        // After a refusal the field returns to the earlier name at once, without waiting for the
        // next opening.
        if (c.reported.isEmpty()) {
            EXPECT_TRUE(f.names.isEmpty());
            EXPECT_EQ(f.popover.currentFilename(), QStringLiteral("Before"));
            EXPECT_EQ(f.popover.filenameField()->text(), QStringLiteral("Before"));
        } else {
            // The list must hold exactly one entry: Return commits and also closes, and closing
            // must not report the name a second time.
            EXPECT_EQ(f.names, QStringList { c.reported });
            EXPECT_EQ(f.popover.currentFilename(), c.reported);
            // The field shows what was typed until the next opening.
            EXPECT_EQ(f.popover.filenameField()->text(), c.typed);
            f.open();
            EXPECT_EQ(f.popover.filenameField()->text(), c.reported);
        }
    }
}

// Tries the cleaning of names without a window. A control character inside the text comes back as
// a space and one at the end disappears, so "\n\n" leaves nothing and is refused. Only "." and
// ".." are special: "..." and ".hidden" stay as they are.
TEST(SaveOptionsPopover, UsableNamesForAFile)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        { QStringLiteral("\t Name\t"), QStringLiteral("Name") },
        { QStringLiteral("line\nbreak"), QStringLiteral("line break") },
        { QStringLiteral("nul") + QChar(0) + QStringLiteral("byte"), QStringLiteral("nul byte") },
        { QStringLiteral("bell\x07"), QStringLiteral("bell") },
        { QStringLiteral("\n\n"), std::nullopt },
        { QStringLiteral(".hidden"), QStringLiteral(".hidden") },
        { QStringLiteral("..."), QStringLiteral("...") },
        { QStringLiteral("Café 😀"), QStringLiteral("Café 😀") },
    };
    for (const auto &[text, name] : cases)
        EXPECT_EQ(SaveOptionsPopover::usableName(text), name) << text.toStdString();

    // Long names stop at whole characters within the byte budget.
    const QString longName = QString(300, QChar(u'é'));
    // The letter takes two bytes in UTF-8, so 300 of them make 600 bytes. The 250 bytes allowed
    // hold 125 letters; a limit counted in characters would give a different length.
    const std::optional<QString> cut = SaveOptionsPopover::usableName(longName);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->toUtf8().size(), 250);
    EXPECT_EQ(*cut, QString(125, QChar(u'é')));
}

// Clicking elsewhere commits like Return does, including the trimming: "Kept name " is reported
// without its last space.
TEST(SaveOptionsPopover, AClickOutsideKeepsTheNameBeingTyped)
{
    SaveFixture f;
    // A top-level window of its own, placed to the right of the fixture's window, which ends
    // before x = 500, so the click cannot land on that one.
    QWidget elsewhere;
    elsewhere.setGeometry(600, 300, 100, 100);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    f.open();
    f.type(QStringLiteral("Kept name "));
    // Through the window system, as a real click comes, so the popup sees it land outside.
    QTest::mouseClick(elsewhere.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    // The popup closes while events are being handled, so the test waits for it instead of looking
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.popover.isShown(); }, 2000));
    EXPECT_EQ(f.names, QStringList { "Kept name" });
    EXPECT_EQ(f.popover.currentFilename(), QStringLiteral("Kept name"));

    // Opening and closing again without typing reports nothing more.
    f.open();
    // Closing by code takes the committing path too, so an unchanged name has to be recognised
    // there or it would be reported again.
    f.popover.close();
    EXPECT_EQ(f.names.size(), 1);
}

// Hiding the quality row for PNG must not reset the quality, since the user may switch back to
// JPG.
TEST(SaveOptionsPopover, FormatShowsTheQualityRowOnlyForJpgAndTheQualitySurvives)
{
    SaveFixture f;
    f.open();
    SegmentedPicker *format = f.popover.formatControl();
    clickSegment(format, 1);
    EXPECT_EQ(f.popover.currentFormat(), Format::jpg);
    EXPECT_TRUE(f.popover.qualityRow()->isVisible());
    EXPECT_EQ(f.formats, std::vector<Format> { Format::jpg });

    // The user moves the quality: a fraction, its percentage beside it.
    FractionalSlider *slider = f.popover.jpgQualitySlider();
    slider->setFocus();
    // One arrow key moves the slider by 0.005, from 0.85 to 0.855. The tolerance allows for
    // floating-point error in the sum.
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_EQ(f.qualities.size(), 1u);
    EXPECT_NEAR(f.qualities[0], 0.855, 1e-9);
    EXPECT_EQ(f.popover.currentQuality(), f.qualities[0]);
    // Three more steps make four in all: 0.85 + 4 × 0.005 = 0.87, which the label shows as 87%.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(slider, Qt::Key_Right);
    const double quality = f.popover.currentQuality();
    EXPECT_NEAR(quality, 0.87, 1e-9);
    EXPECT_EQ(f.popover.jpgQualityLabel()->text(), QStringLiteral("87%"));

    clickSegment(format, 0);
    EXPECT_EQ(f.popover.currentFormat(), Format::png);
    EXPECT_FALSE(f.popover.qualityRow()->isVisible());
    clickSegment(format, 1);
    EXPECT_TRUE(f.popover.qualityRow()->isVisible());
    EXPECT_EQ(f.popover.currentQuality(), quality);
    EXPECT_EQ(slider->doubleValue(), quality);
    EXPECT_EQ(f.formats, (std::vector<Format> { Format::jpg, Format::png, Format::jpg }));

    // And across closing and opening again.
    f.popover.close();
    f.open();
    EXPECT_EQ(format->selectedIndex(), 1);
    EXPECT_EQ(slider->doubleValue(), quality);
    EXPECT_EQ(f.popover.jpgQualityLabel()->text(), QStringLiteral("87%"));
    // Still the four reports from the four key presses. Switching formats and putting the slider
    // back on reopening added none.
    EXPECT_EQ(f.qualities.size(), 4u);
}

// The halves decide the rounding rule: 0.845 is 84.5 percent and must show 85%, where rounding to
// the even neighbour would show 84%. Just below a half, 0.994 stays at 99%.
TEST(SaveOptionsPopover, PercentagesRoundHalvesAwayFromZero)
{
    const std::pair<double, const char *> cases[] = { { 0.856, "86%" }, { 0.5, "50%" },
        { 1.0, "100%" }, { 0.845, "85%" }, { 0.994, "99%" }, { 0.995, "100%" } };
    for (const auto &[quality, text] : cases)
        EXPECT_EQ(SaveOptionsPopover::percentText(quality), QLatin1String(text)) << quality;
}

// Values set by the program replace what the popover holds without passing through the callbacks,
// so the program does not hear its own changes back as the user's.
TEST(SaveOptionsPopover, PushedValuesShowAtTheNextOpeningWithoutReports)
{
    SaveFixture f;
    f.popover.setInitialFormat(Format::jpg);
    EXPECT_EQ(f.popover.currentFormat(), Format::jpg);
    f.open();
    EXPECT_EQ(f.popover.formatControl()->selectedIndex(), 1);
    EXPECT_TRUE(f.popover.qualityRow()->isVisible());

    // Something typed but not yet committed gives way to a new document's name.
    f.type(QStringLiteral("typed"));
    // Closing would normally commit "typed". The pushed name has to discard that pending edit
    // first, or the old document's text would be reported as the new document's name.
    f.popover.updateFilename(QStringLiteral("Screenshot 2026-03-02"));
    f.popover.close();
    f.open();
    EXPECT_EQ(f.popover.filenameField()->text(), QStringLiteral("Screenshot 2026-03-02"));
    EXPECT_EQ(f.popover.currentFilename(), QStringLiteral("Screenshot 2026-03-02"));
    EXPECT_EQ(f.reports(), 0);

    // The popover is still open here, so the row has to disappear at once and not only at the next
    // opening.
    f.popover.setInitialFormat(Format::png);
    EXPECT_FALSE(f.popover.qualityRow()->isVisible());
    EXPECT_EQ(f.reports(), 0);
}

// Both rectangles are in screen coordinates, so they can be compared although the popover and the
// chevron belong to different windows.
TEST(SaveOptionsPopover, OpensAboveItsAnchorOrBelowWhenThereIsNoRoom)
{
    SaveFixture f;
    f.open();
    const QRect anchor(f.chevron->mapToGlobal(QPoint(0, 0)), f.chevron->size());
    const QRect frame = f.popover.popover()->geometry();
    EXPECT_LE(frame.bottom(), anchor.top());
    EXPECT_NEAR(frame.center().x(), anchor.center().x(), 2);
    // The quality row for JPG makes it taller away from the anchor, never over it.
    clickSegment(f.popover.formatControl(), 1);
    ASSERT_TRUE(f.popover.qualityRow()->isVisible());
    const QRect taller = f.popover.popover()->geometry();
    EXPECT_GT(taller.height(), frame.height());
    // The bottom edge stays and the height grows, so the added row moves the top edge up. Growing
    // downwards would cover the chevron.
    EXPECT_EQ(taller.bottom(), frame.bottom());
    clickSegment(f.popover.formatControl(), 0);
    f.popover.close();

    // Puts the chevron about 20 pixels below the top of the screen, too little for the popover to
    // fit above it.
    f.window.move(100, 0);
    // Lets the move be processed before the popover reads the chevron's position.
    QTest::qWait(20);
    f.open();
    const QRect low(f.chevron->mapToGlobal(QPoint(0, 0)), f.chevron->size());
    EXPECT_GE(f.popover.popover()->geometry().top(), low.bottom());
}
