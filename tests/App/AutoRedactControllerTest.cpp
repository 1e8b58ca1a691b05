#include "Quillet/App/AutoRedactController.h"

#include "Quillet/App/AutoRedactChip.h"
#include "Quillet/Platform/SystemColors.h"

#include "Support/TextPicture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

RedactProposal proposal(std::optional<PIIClass> cls)
{
    return { QUuid::createUuid(), QRectF(10, 10, 40, 12), cls, QStringLiteral("matched") };
}

std::vector<RedactProposal> proposalsOf(std::initializer_list<std::optional<PIIClass>> classes)
{
    std::vector<RedactProposal> proposals;
    for (const auto &cls : classes)
        proposals.push_back(proposal(cls));
    return proposals;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QColor light(SystemColor color)
{
    return SystemColors::resolved(color, Appearance::light);
}

} // namespace

TEST(AutoRedactController, StartsWithItsTextsAndButtons)
{
    AutoRedactController bar;
    EXPECT_EQ(bar.titleLabel()->text(), "Hide personal info");
    EXPECT_EQ(bar.countLabel()->text(), "");
    EXPECT_EQ(bar.redactButton()->text(), "Black it out");
    EXPECT_EQ(bar.cancelButton()->text(), "Cancel");
    EXPECT_EQ(bar.cornerRadius(), 11);
    // Built at 190 x 130, and laid out for an empty chip container at once.
    EXPECT_EQ(bar.width(), 190);
    EXPECT_EQ(bar.height(), 100);
    EXPECT_TRUE(bar.chips().empty());
}

TEST(AutoRedactController, CountTextAndTheButtonFollowTheProposals)
{
    struct Case
    {
        size_t count;
        const char *text;
        bool enabled;
    };
    AutoRedactController bar;
    for (const Case &c : { Case { 7, "7 found · not hidden yet", true },
             Case { 1, "1 found · not hidden yet", true },
             Case { 0, "0 found · not hidden yet", false },
             Case { 12, "12 found · not hidden yet", true } }) {
        bar.update(std::vector<RedactProposal>(c.count, proposal(PIIClass::email)));
        EXPECT_EQ(bar.countLabel()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(bar.redactButton()->isEnabled(), c.enabled) << c.count;
    }
}

// Bar and parts from the bottom up: the buttons keep 11 points from the bottom, the title and count
// their place below the top, and one row of chips makes the bar 20 points taller.
TEST(AutoRedactController, HeightAndPartsFollowTheChipRows)
{
    struct Case
    {
        std::vector<RedactProposal> proposals;
        int chipsHeight;
    };
    AutoRedactController bar;
    for (const Case &c : { Case { {}, 0 }, Case { proposalsOf({ PIIClass::email }), 20 } }) {
        bar.update(c.proposals);
        const int h = c.chipsHeight + 100;
        EXPECT_EQ(bar.size(), QSize(190, h));
        EXPECT_EQ(bar.chipsContainer()->geometry(), QRect(11, 55, 168, c.chipsHeight));
        EXPECT_EQ(bar.dot()->geometry(), QRect(12, 15, 9, 9));
        EXPECT_EQ(bar.titleLabel()->geometry(), QRect(26, 11, 152, 16));
        EXPECT_EQ(bar.countLabel()->geometry(), QRect(12, 33, 166, 14));
        EXPECT_EQ(bar.cancelButton()->geometry(), QRect(11, h - 35, 66, 24));
        EXPECT_EQ(bar.redactButton()->geometry(), QRect(81, h - 35, 98, 24));
    }
    // Back to no proposals: the bar shrinks again.
    bar.update(std::vector<RedactProposal>());
    EXPECT_EQ(bar.height(), 100);
    EXPECT_TRUE(bar.chips().empty());
}

// Chips count by label in order of first appearance, and their borders tell the kinds apart.
TEST(AutoRedactController, ChipsCountByKindWithLowAndAddedStyles)
{
    AutoRedactController bar;
    bar.update(proposalsOf({ PIIClass::email, PIIClass::email, PIIClass::number, std::nullopt }));
    const std::vector<AutoRedactChip *> chips = bar.chips();
    ASSERT_EQ(chips.size(), 3u);

    struct Expected
    {
        const char *text;
        QColor border;
        QColor text_;
    };
    const std::vector<Expected> expected = {
        { "2 email", light(SystemColor::separator), light(SystemColor::label) },
        { "1 number?", withAlpha(light(SystemColor::systemYellow), 0.6),
            light(SystemColor::secondaryLabel) },
        { "1 name", withAlpha(light(SystemColor::systemPurple), 0.6), light(SystemColor::label) },
    };
    for (size_t i = 0; i < chips.size(); ++i) {
        const AutoRedactChip &chip = *chips[i];
        EXPECT_EQ(chip.text(), QString::fromUtf8(expected[i].text));
        EXPECT_EQ(chip.borderColor(), expected[i].border) << i;
        EXPECT_EQ(chip.textColor(), expected[i].text_) << i;
        EXPECT_EQ(chip.label()->palette().color(QPalette::WindowText), expected[i].text_) << i;
        EXPECT_EQ(chip.backgroundColor(), withAlpha(light(SystemColor::label), 0.05));
        // The label sits 7 points in, centred in a chip 17 points high and 14 wider than it.
        EXPECT_EQ(chip.height(), 17);
        EXPECT_EQ(chip.width(), chip.label()->width() + 14);
        EXPECT_EQ(chip.label()->x(), 7);
        EXPECT_NEAR(chip.label()->y() + chip.label()->height() / 2.0, 8.5, 0.5);
        EXPECT_GE(
            chip.label()->width(), chip.label()->fontMetrics().horizontalAdvance(chip.text()));
    }
    // Where the chips go is the next test's; here only that the first one is lowest and leftmost.
    EXPECT_EQ(chips[0]->pos(), QPoint(0, bar.chipsContainer()->height() - 17));

    // The added style wins over the low one.
    const AutoRedactChip both(QStringLiteral("1 name"), true, true);
    EXPECT_EQ(both.borderColor(), withAlpha(light(SystemColor::systemPurple), 0.6));
    EXPECT_EQ(both.textColor(), light(SystemColor::label));
}

// A chip that would pass 168 points starts a row 20 points above; the test applies to the first
// chip of a row too.
TEST(AutoRedactController, ChipsWrapIntoRowsStackedUpward)
{
    AutoRedactController bar;
    bar.update(proposalsOf({ PIIClass::email, PIIClass::phone, PIIClass::card, PIIClass::number,
        std::nullopt, PIIClass::number }));
    const std::vector<AutoRedactChip *> chips = bar.chips();
    ASSERT_EQ(chips.size(), 5u);
    EXPECT_EQ(chips[3]->text(), "2 number?");

    // The rows as the layout rule gives them from the chips' own widths.
    int x = 0;
    int row = 0;
    std::vector<QPoint> expectedUp;
    for (const AutoRedactChip *chip : chips) {
        if (x + chip->width() > 168) {
            ++row;
            x = 0;
        }
        expectedUp.push_back(QPoint(x, row * 20));
        x += chip->width() + 4;
    }
    ASSERT_GE(row, 1) << "the chips were expected to need two rows";
    const int height = (row + 1) * 20;
    EXPECT_EQ(bar.chipsContainer()->height(), height);
    EXPECT_EQ(bar.height(), height + 100);
    for (size_t i = 0; i < chips.size(); ++i) {
        // Widget coordinates are y down: the first row is the lowest.
        EXPECT_EQ(chips[i]->pos(), QPoint(expectedUp[i].x(), height - expectedUp[i].y() - 17)) << i;
        EXPECT_LE(chips[i]->geometry().right() + 1, 168) << i;
    }
    EXPECT_EQ(chips.front()->y(), height - 17);
    EXPECT_LT(chips.back()->y(), chips.front()->y());
}

TEST(AutoRedactController, ButtonsAndReturnReportTheChoice)
{
    QWidget window;
    window.resize(600, 400);
    auto *bar = new AutoRedactController(&window);
    int commits = 0;
    int cancels = 0;
    bar->onCommit = [&] { ++commits; };
    bar->onCancel = [&] { ++cancels; };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Nothing to black out: the button and its key do nothing.
    bar->update(std::vector<RedactProposal>());
    QTest::mouseClick(bar->redactButton(), Qt::LeftButton);
    bar->cancelButton()->setFocus();
    QTest::keyClick(bar->cancelButton(), Qt::Key_Return);
    EXPECT_EQ(commits, 0);

    bar->update(proposalsOf({ PIIClass::card }));
    QTest::mouseClick(bar->redactButton(), Qt::LeftButton);
    EXPECT_EQ(commits, 1);
    QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    // Return while the focus is in the bar is the button's key.
    bar->cancelButton()->setFocus();
    QTest::keyClick(bar->cancelButton(), Qt::Key_Return);
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(cancels, 1);

    // Without callbacks the buttons do nothing.
    bar->onCommit = nullptr;
    bar->onCancel = nullptr;
    QTest::mouseClick(bar->redactButton(), Qt::LeftButton);
    QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(cancels, 1);
}

TEST(AutoRedactController, ChipColoursFollowTheAppearance)
{
    AutoRedactController bar;
    bar.update(proposalsOf({ PIIClass::number }));
    QPalette dark = bar.palette();
    dark.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    bar.setPalette(dark);
    const AutoRedactChip &chip = *bar.chips().front();
    const auto inDark
        = [](SystemColor color) { return SystemColors::resolved(color, Appearance::dark); };
    EXPECT_EQ(chip.borderColor(), withAlpha(inDark(SystemColor::systemYellow), 0.6));
    EXPECT_EQ(
        chip.label()->palette().color(QPalette::WindowText), inDark(SystemColor::secondaryLabel));
    EXPECT_EQ(bar.countLabel()->palette().color(QPalette::WindowText),
        inDark(SystemColor::secondaryLabel));
}
