/*
 * Drives the grabbed-text preview panel with simulated keys and clicks and checks its geometry.
 * The two plain tests build a bare panel and compare sizes with fixed numbers. The fixture tests
 * put a panel in an active window and record what its copy and cancel callbacks deliver. Text goes
 * in through present, is edited by key events sent to the text view and comes out through onCopy.
 * The window must be active before any key test, because a widget holds the focus only in an
 * active window.
 */
#include "Quillet/App/GrabTextPreviewPanel.h"

#include "Quillet/App/GrabTextInputView.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The panel inside an active window, as the editor window shows it, with its choices recorded.
class GrabTextPreviewPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(700, 500);
        // The window is the parent and deletes the panel, so the fixture has no teardown. A panel
        // deleted earlier takes itself off the window's child list.
        panel = new GrabTextPreviewPanel(&window);
        panel->move(40, 30);
        panel->onCopy = [this](const QString &text) { copies.push_back(text); };
        panel->onCancel = [this] { ++cancels; };
        window.show();
        window.activateWindow();
        // A fatal failure in SetUp skips the test body, so no focus check runs in a window that
        // never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    GrabTextInputView *text() const { return panel->textView(); }

    QWidget window;
    GrabTextPreviewPanel *panel = nullptr;
    std::vector<QString> copies;
    int cancels = 0;
};

} // namespace

TEST(GrabTextPreviewPanel, HeightFollowsTheLinesWithinItsBounds)
{
    struct Case
    {
        const char *name;
        QString text;
        int textHeight;
    };
    // The expected heights fit 28 plus 16 for each line, up to 140: one line gives 44, two give
    // 60, six give 124 and seven give exactly 140. Forty newlines make 41 lines, far past the cap.
    // Empty text counts as one line.
    const Case cases[] = {
        { "empty text is one line", QString(), 44 },
        { "one line gives two rows", QStringLiteral("Invoice 2041"), 44 },
        { "a trailing newline adds a line", QStringLiteral("one\n"), 60 },
        { "six lines", QStringLiteral("1\n2\n3\n4\n5\n6"), 124 },
        { "seven lines reach the cap", QStringLiteral("1\n2\n3\n4\n5\n6\n7"), 140 },
        { "many lines stay at the cap", QStringLiteral("line\n").repeated(40), 140 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GrabTextPreviewPanel panel;
        EXPECT_EQ(panel.size(), QSize(260, 150));
        // present may change the height only: the position set here and the width of 260 must
        // survive it.
        panel.move(15, 25);
        panel.present(c.text);
        EXPECT_EQ(GrabTextPreviewPanel::textHeight(c.text), c.textHeight);
        // The 56 is 22 above the text area and 34 below it, so 44 of text makes a panel 100 high.
        EXPECT_EQ(panel.geometry(), QRect(15, 25, 260, c.textHeight + 56));
        EXPECT_EQ(panel.textView()->geometry(), QRect(10, 22, 240, c.textHeight));
        EXPECT_EQ(panel.textView()->string(), c.text);
    }
}

TEST(GrabTextPreviewPanel, LaysOutItsPartsAroundTheTextArea)
{
    GrabTextPreviewPanel panel;
    panel.present(QStringLiteral("one line"));
    const int h = 100;
    ASSERT_EQ(panel.height(), h);
    EXPECT_EQ(panel.headerLabel()->geometry(), QRect(12, 6, 216, 14));
    EXPECT_EQ(panel.closeButton()->geometry(), QRect(234, 4, 18, 18));
    EXPECT_EQ(panel.textView()->geometry(), QRect(10, 22, 240, 44));
    EXPECT_EQ(panel.hintLabel()->geometry(), QRect(12, h - 23, 190, 14));
    EXPECT_EQ(panel.copyButton()->geometry(), QRect(202, h - 26, 48, 20));

    EXPECT_EQ(panel.headerLabel()->text(), QStringLiteral("Grabbed text"));
    EXPECT_EQ(panel.hintLabel()->text(), QStringLiteral("↵ Enter to copy · Esc to cancel"));
    EXPECT_EQ(panel.copyButton()->text(), QStringLiteral("Copy"));
    EXPECT_TRUE(panel.closeButton()->text().isEmpty());
    EXPECT_EQ(panel.closeButton()->toolTip(), QStringLiteral("Cancel (Esc)"));
    EXPECT_EQ(panel.cornerRadius(), 10);
    EXPECT_TRUE(QFontInfo(panel.textView()->font()).fixedPitch());

    // A later resize by the owner lays the parts out again for the new height.
    panel.resize(300, 200);
    // A widget resized while hidden gets its resize event no later than when it is shown, so the
    // panel is shown before the new layout is read. The margins stay: 300 - 20 = 280 wide and 200
    // - 56 = 144 high.
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.textView()->geometry(), QRect(10, 22, 280, 144));
    EXPECT_EQ(panel.copyButton()->geometry(), QRect(242, 174, 48, 20));
}

TEST_F(GrabTextPreviewPanelTest, PresentFocusesAndSelectsAllSoTypingReplacesIt)
{
    panel->present(QStringLiteral("Order 1234\nShipped"));
    EXPECT_TRUE(text()->hasFocus());
    // QTextCursor::selectedText gives a paragraph separator, U+2029, where the text has a newline.
    EXPECT_EQ(text()->textCursor().selectedText(), QStringLiteral("Order 1234\u2029Shipped"));

    QTest::keyClicks(text(), QStringLiteral("fixed"));
    EXPECT_EQ(text()->string(), QStringLiteral("fixed"));
    EXPECT_TRUE(copies.empty());
}

TEST_F(GrabTextPreviewPanelTest, ReturnCopiesTheEditedTextAndShiftReturnBreaksTheLine)
{
    panel->present(QStringLiteral("Recognised"));
    // End drops the selection that present made; without it the typed text would replace the word.
    QTest::keyClick(text(), Qt::Key_End);
    QTest::keyClicks(text(), QStringLiteral(" text"));
    QTest::keyClick(text(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(text(), QStringLiteral("second\u00A0line"));
    EXPECT_TRUE(copies.empty());

    QTest::keyClick(text(), Qt::Key_Return);
    ASSERT_EQ(copies.size(), 1u);
    // A plain newline, and the non-breaking space as typed.
    EXPECT_EQ(copies[0], QStringLiteral("Recognised text\nsecond\u00A0line"));

    // Keypad Enter copies too; with Shift it breaks the line.
    QTest::keyClick(text(), Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier);
    // The panel still holds its text after the first copy, so the second one differs only by the
    // newline from Shift+Enter.
    QTest::keyClick(text(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1], QStringLiteral("Recognised text\nsecond\u00A0line\n"));
    EXPECT_EQ(cancels, 0);
}

TEST_F(GrabTextPreviewPanelTest, EscapeCancelsWithoutCopyingEvenWhenTheWindowHasAnEscapeShortcut)
{
    int windowEscapes = 0;
    QAction escape(&window);
    escape.setShortcut(Qt::Key_Escape);
    QObject::connect(&escape, &QAction::triggered, [&] { ++windowEscapes; });
    window.addAction(&escape);

    // Qt lets a matching shortcut take a key unless the focused widget accepts the
    // ShortcutOverride event first. The counter shows whether the window's action took Escape from
    // the panel.
    panel->present(QStringLiteral("text"));
    QTest::keyClick(text(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(windowEscapes, 0);
    EXPECT_TRUE(copies.empty());
    EXPECT_EQ(text()->string(), QStringLiteral("text"));
}

TEST_F(GrabTextPreviewPanelTest, ButtonsCopyAndCancel)
{
    panel->present(QStringLiteral("first"));
    QTest::keyClicks(text(), QStringLiteral("edited"));
    QTest::mouseClick(panel->copyButton(), Qt::LeftButton);
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    EXPECT_EQ(copies, (std::vector<QString> { QStringLiteral("edited") }));
    EXPECT_EQ(cancels, 1);

    // Return copies while a button has the focus, as the Copy button's key.
    panel->closeButton()->setFocus();
    QTest::keyClick(panel->closeButton(), Qt::Key_Return);
    EXPECT_EQ(copies.size(), 2u);
}

TEST_F(GrabTextPreviewPanelTest, WithoutCallbacksTheKeysAndButtonsDoNothing)
{
    panel->onCopy = nullptr;
    panel->onCancel = nullptr;
    panel->present(QStringLiteral("kept"));
    // With the cursor after the text, a line break inserted by Return would show up as "kept\n".
    QTest::keyClick(text(), Qt::Key_End);
    QTest::keyClick(text(), Qt::Key_Return);
    QTest::keyClick(text(), Qt::Key_Escape);
    QTest::mouseClick(panel->copyButton(), Qt::LeftButton);
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    // Return neither copied nor broke the line.
    EXPECT_EQ(text()->string(), QStringLiteral("kept"));
}

TEST_F(GrabTextPreviewPanelTest, TheOwnerMayRemoveThePanelFromItsCallbacks)
{
    QPointer<GrabTextPreviewPanel> watched(panel);
    panel->onCopy = [&](const QString &copied) {
        copies.push_back(copied);
        // Clearing the member drops the stored function while its body runs, and the next line
        // still uses the captured this. The panel must therefore call something that outlives the
        // member, such as a copy.
        panel->onCopy = nullptr; // replacing the callback while it runs is safe
        panel->deleteLater();
    };
    panel->present(QStringLiteral("bye"));
    QTest::keyClick(text(), Qt::Key_Return);
    EXPECT_EQ(copies, (std::vector<QString> { QStringLiteral("bye") }));
    // deleteLater only queues the deletion. qWaitFor runs the events that carry it out, and the
    // QPointer then turns null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 2000));
}
