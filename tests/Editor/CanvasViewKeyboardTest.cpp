/*
 * Sends synthetic key and mouse events to a canvas in a real window and checks what becomes of
 * them: a tool change, a text layer, a nudge, a crop, a menu or an undo step. The fixture records
 * tool reports, mutations and the keys that the canvas leaves to its parent, so a test can tell a
 * key that was swallowed from one that was passed on. Undo steps close when the event loop runs,
 * which is why tests call settle() between actions that must be undone separately. The context
 * menu tests build on the same fixture and add a helper that opens, reads and closes the menu.
 */
#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Platform/UndoManager.h"
#include "Support/CanvasMouseDriver.h"
#include "Support/CanvasViewTesting.h"
#include "Support/TemporaryDefaults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Records the key presses that the canvas hands on to its parent.
class PassedOnKeys : public QObject
{
public:
    // Key codes in order of arrival, without modifiers, so a test can compare the whole list.
    QList<int> keys;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        // QTest sends a separate press for Shift, Control, Alt or Meta when a click carries that
        // modifier; counting those would spoil the lists.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt
            && key != Qt::Key_Meta)
            keys.append(key);
        // The filter just watches: returning true would stop the window from handling the key.
        return false;
    }
};

// A window holding the canvas (focused) and a text field, with the key equivalents installed.
class CanvasKeyboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window is the parent of both canvas and field and deletes them, so a test that
        // deletes the canvas itself has to do so while the window lives.
        canvas = new CanvasView(canvasPicture(QSizeF(400, 300)), &window);
        field = new QLineEdit(&window);
        field->move(0, 310);
        canvas->setUndoManager(&undo);
        canvas->installKeyEquivalents(&window);
        canvas->onToolChanged = [this](EditorTool tool) { reportedTools.append(tool); };
        canvas->onMutation = [this] { ++mutations; };
        // A tapped letter must never count as held, however slow the machine; the tests of the
        // hold put the real threshold back.
        ASSERT_EQ(CanvasViewTesting::springHoldThreshold(*canvas), 0.35);
        // The threshold is in seconds, so this is an hour.
        CanvasViewTesting::setSpringHoldThreshold(*canvas, 3600);
        window.resize(420, 360);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        canvas->setFocus();
        // Qt offers a key press that a widget ignores to its parent, so whatever this filter sees
        // from the canvas was not accepted there.
        window.installEventFilter(&passedOn);
    }

    // Lets the event loop close the undo step being recorded, as after a real event.
    static void settle() { QCoreApplication::processEvents(); }

    // Adds a rectangle with p1 at the rectangle's top left and p2's corner opposite. The new layer
    // becomes the selection, which many tests rely on, and settle() gives the addition an undo
    // step of its own.
    std::shared_ptr<RectLayer> addRect(QRectF rect)
    {
        auto layer = std::make_shared<RectLayer>(rect.topLeft(), rect.bottomRight());
        canvas->addLayer(layer);
        settle();
        return layer;
    }

    // A text layer being edited, as typing starts one; the step that added it is closed.
    std::shared_ptr<TextLayer> typeText(const QString &text)
    {
        // The whole string is the text of a single event, so "abc" arrives as one insertion and
        // not as three keys.
        QTest::sendKeyEvent(QTest::Click, canvas, Qt::Key_unknown, text, Qt::NoModifier);
        settle();
        // Null if the key did not start an editing session, so callers that depend on the layer
        // assert it first.
        return canvas->editingTextLayer();
    }

    // Unlike typeText(), this does not settle, and it suits a layer that is already being edited.
    void typeCharacter(const QString &text)
    {
        QTest::sendKeyEvent(QTest::Click, canvas, Qt::Key_unknown, text, Qt::NoModifier);
    }

    TemporaryDefaults defaults;
    // Declared before the window, and so destroyed after it: the canvas holds a pointer to this
    // manager and goes away with the window.
    UndoManager undo;
    QWidget window;
    CanvasView *canvas = nullptr;
    QLineEdit *field = nullptr;
    PassedOnKeys passedOn;
    QList<EditorTool> reportedTools;
    int mutations = 0;
};

TEST_F(CanvasKeyboard, ToolLettersSwitchAndReportEveryTime)
{
    // The letter m stands for a first press here, when another tool is active; pressing it again
    // with the stamp tool steps the glyph instead, without a tool report.
    const std::pair<char, EditorTool> table[] = {
        { 'a', EditorTool::arrow },
        { 't', EditorTool::text },
        { 'b', EditorTool::blur },
        { 'r', EditorTool::rect },
        { 'e', EditorTool::ellipse },
        { 'l', EditorTool::line },
        { 'p', EditorTool::pen },
        { 'h', EditorTool::highlighter },
        { 'c', EditorTool::crop },
        { 'n', EditorTool::numberedStamp },
        { 'x', EditorTool::pixelate },
        { 'd', EditorTool::redact },
        { 'g', EditorTool::grabText },
        { 'o', EditorTool::spotlight },
        { 'v', EditorTool::select },
        { 'm', EditorTool::stamp },
        { 's', EditorTool::select },
    };
    for (const auto &[letter, tool] : table) {
        reportedTools.clear();
        QTest::keyClick(canvas, letter);
        EXPECT_EQ(canvas->tool(), tool) << letter;
        // Comparing the whole list also catches a second report for the same press.
        EXPECT_EQ(reportedTools, QList<EditorTool> { tool }) << letter;
    }
    // Switching to the active tool still reports it.
    reportedTools.clear();
    // The table ends with s, so select is already active at this point.
    QTest::keyClick(canvas, 's');
    EXPECT_EQ(reportedTools, QList<EditorTool> { EditorTool::select });
    // None of the letters may fall through to typing, which would have added a text layer.
    EXPECT_TRUE(canvas->layers().empty());
}

TEST_F(CanvasKeyboard, UAsksForAutoRedactionWithoutChangingTheTool)
{
    int invoked = 0;
    // The letter u is a command and not a tool: it runs the callback, and the list of tool reports
    // has to stay empty.
    canvas->onInvokeAutoRedact = [&] { ++invoked; };
    QTest::keyClick(canvas, 'u');
    EXPECT_EQ(invoked, 1);
    EXPECT_EQ(canvas->tool(), EditorTool::select);
    EXPECT_TRUE(reportedTools.isEmpty());
}

TEST_F(CanvasKeyboard, TappingALetterKeepsTheTool)
{
    // The hold threshold is back at its real value, and the release comes 50 ms after the press,
    // well below 350 ms, so this counts as a tap.
    CanvasViewTesting::setSpringHoldThreshold(*canvas, 0.35);
    QTest::keyPress(canvas, 'a');
    QTest::keyRelease(canvas, 'a', Qt::NoModifier, 50);
    EXPECT_EQ(canvas->tool(), EditorTool::arrow);
    EXPECT_EQ(reportedTools, QList<EditorTool> { EditorTool::arrow });
    // The remembered key must be gone after a tap too, or a later release could be taken for the
    // end of a hold.
    EXPECT_FALSE(CanvasViewTesting::springKeyChar(*canvas));
}

TEST_F(CanvasKeyboard, HoldingALetterWithAutoRepeatOnlyBorrowsTheTool)
{
    // The ten rounds below wait 45 ms each, and the release 10 ms more: about 460 ms since the
    // first press, past the 350 ms threshold. Had a repeat restarted the clock, the last stretch
    // would be far too short to count as a hold.
    CanvasViewTesting::setSpringHoldThreshold(*canvas, 0.35);
    QTest::keyPress(canvas, 'a');
    // X11's auto-repeat: release and press pairs, both marked as repeats, until the key comes up.
    for (int i = 0; i < 10; ++i) {
        // The second argument tells a release (false) from a press (true), and the sixth marks the
        // event as a repeat. The delay sits before the release, so the press follows at once, as
        // in a server's pair.
        QTest::simulateEvent(
            canvas, false, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true, 45);
        QTest::simulateEvent(canvas, true, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
        EXPECT_EQ(canvas->tool(), EditorTool::arrow);
    }
    QTest::keyRelease(canvas, 'a', Qt::NoModifier, 10);
    EXPECT_EQ(canvas->tool(), EditorTool::select);
    ASSERT_FALSE(reportedTools.isEmpty());
    EXPECT_EQ(reportedTools.size(), 12); // the press, ten repeats, the return
    EXPECT_EQ(reportedTools.back(), EditorTool::select);
    EXPECT_FALSE(CanvasViewTesting::springKeyChar(*canvas));
}

// On a busy machine Qt can miss that a release belongs to a server repeat and pass both halves on
// as real; their shared time stamp still gives them away, and the hold goes on.
TEST_F(CanvasKeyboard, AServerRepeatQtDidNotFlagStillOnlyBorrowsTheTool)
{
    CanvasViewTesting::setSpringHoldThreshold(*canvas, 0.35);
    // Builds the events by hand because the test needs to choose the time stamp and the repeat
    // flag separately.
    const auto send = [&](QEvent::Type type, ulong timestamp, bool repeat) {
        QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), repeat);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(canvas, &event);
    };
    send(QEvent::KeyPress, 1000, false);
    // The real wait and the stamps, 1000 to 1400, both span 400 ms, so the hold is past the
    // threshold by either measure.
    QTest::qWait(400);
    for (ulong t = 1400; t < 1800; t += 40) {
        // Of the ten pairs, those at 1440, 1560 and 1680 are flagged (1440 / 40 = 36, divisible by
        // 3) and the other seven look real, so both kinds are mixed within one hold.
        const bool flagged = (t / 40) % 3 == 0;
        send(QEvent::KeyRelease, t, flagged);
        send(QEvent::KeyPress, t, flagged);
        // Checked after the pair and not between its halves: an unflagged release looks like the
        // end of the hold until the press with the same stamp follows.
        EXPECT_EQ(canvas->tool(), EditorTool::arrow) << t;
    }
    // No press shares the stamp 1810, so this release is the real one and gives the tool back.
    send(QEvent::KeyRelease, 1810, false);
    EXPECT_EQ(canvas->tool(), EditorTool::select);
    EXPECT_FALSE(CanvasViewTesting::springKeyChar(*canvas));

    // A real tap afterwards is a fresh press: it keeps its tool.
    send(QEvent::KeyPress, 2500, false);
    // Sent right after its press and stamped just 50 ms later, so it is a tap by the clock and by
    // the stamps.
    send(QEvent::KeyRelease, 2550, false);
    EXPECT_EQ(canvas->tool(), EditorTool::arrow);
}

TEST_F(CanvasKeyboard, TheReleaseOfAnotherKeyLeavesTheHoldArmed)
{
    CanvasViewTesting::setSpringHoldThreshold(*canvas, 0.35);
    // Starting from the pen shows that the release returns to the tool that was in use, not to
    // select as a fixed default.
    canvas->setTool(EditorTool::pen);
    QTest::keyPress(canvas, 'a');
    QTest::keyRelease(canvas, 'b');
    // The release of b must neither end the hold nor clear the remembered letter; the later
    // release of a still has to find it.
    EXPECT_EQ(CanvasViewTesting::springKeyChar(*canvas), QStringLiteral("a"));
    QTest::keyRelease(canvas, 'a', Qt::NoModifier, 400);
    EXPECT_EQ(canvas->tool(), EditorTool::pen);
    EXPECT_EQ(passedOn.keys, QList<int> {}); // releases are not presses; nothing else went up
}

// The letter f has no tool, so its press starts a text layer and switches to the text tool. That
// switch is borrowed like one made by a tool letter.
TEST_F(CanvasKeyboard, HoldingAnUnusedLetterTypesAndReturnsToTheToolOnRelease)
{
    CanvasViewTesting::setSpringHoldThreshold(*canvas, 0.35);
    CanvasViewTesting::setLastClickPoint(*canvas, QPointF(50, 60));
    QTest::keyPress(canvas, 'f');
    ASSERT_TRUE(canvas->editingTextLayer());
    EXPECT_EQ(canvas->tool(), EditorTool::text);
    QTest::keyRelease(canvas, 'f', Qt::NoModifier, 400);
    EXPECT_EQ(canvas->tool(), EditorTool::select);
    // Giving the tool back does not end the editing: the layer stays open with its text while
    // select is the active tool.
    ASSERT_TRUE(canvas->editingTextLayer());
    EXPECT_EQ(canvas->editingTextLayer()->text, QStringLiteral("f"));
    EXPECT_EQ(reportedTools, (QList<EditorTool> { EditorTool::text, EditorTool::select }));
}

TEST_F(CanvasKeyboard, TypingStartsATextLayerAtTheLastClick)
{
    // Stroke and halo get different colours, so the checks below would notice if the new layer
    // took one for the other.
    canvas->assignCurrentStrokeColor(RgbaF { 0.1, 0.2, 0.3, 1 });
    canvas->setCurrentTextFontSize(31);
    canvas->assignCurrentTextHaloEnabled(false);
    canvas->assignCurrentTextHaloColor(RgbaF { 0.5, 0.5, 0, 0.25 });
    CanvasViewTesting::setLastClickPoint(*canvas, QPointF(120, 80));
    QTest::keyClick(canvas, 'f');

    ASSERT_EQ(canvas->layers().size(), 1u);
    auto text = std::dynamic_pointer_cast<TextLayer>(canvas->layers().front());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, QStringLiteral("f"));
    EXPECT_EQ(text->origin, QPointF(120, 80));
    // The caret stands behind the typed f, ready for the next character.
    EXPECT_EQ(text->cursorIndex, 1);
    EXPECT_EQ(text->textColor, (RgbaF { 0.1, 0.2, 0.3, 1 }));
    EXPECT_EQ(text->fontSize, 31);
    EXPECT_FALSE(text->haloEnabled);
    EXPECT_EQ(text->haloColor, (RgbaF { 0.5, 0.5, 0, 0.25 }));
    EXPECT_EQ(canvas->selection(), canvas->layers().front());
    EXPECT_EQ(canvas->editingTextLayer(), text);
    EXPECT_TRUE(text->drawEditingCursor);
    EXPECT_EQ(canvas->tool(), EditorTool::text);
    EXPECT_EQ(reportedTools, QList<EditorTool> { EditorTool::text });
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Add Annotation"));

    // Further keys go into the layer, tool letters included, and record no undo of their own.
    settle();
    // The letters a, b and c are tool letters in the table above, but while a layer is being
    // edited they are plain text.
    QTest::keyClicks(canvas, "ab c");
    EXPECT_EQ(text->text, QStringLiteral("fab c"));
    EXPECT_EQ(canvas->tool(), EditorTool::text);
    // One undo takes away the layer with everything typed into it, and then nothing is left to
    // undo: typing recorded no step. The settle() above matters, as without it the later keys
    // could have slipped into the step that was still open.
    undo.undo();
    EXPECT_TRUE(canvas->layers().empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(CanvasKeyboard, WhatStartsATextLayer)
{
    // One key press and the text it should start a layer with; an empty optional means that no
    // layer may appear.
    struct Case
    {
        Qt::Key key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        std::optional<QString> started;
    };
    // Shift+A types although plain a picks a tool. The Alt case shows that a character made with
    // Alt counts as text, while the control characters and the key without text start nothing.
    const Case cases[] = {
        { Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier, QStringLiteral("A") },
        { Qt::Key_1, QStringLiteral("1"), Qt::NoModifier, QStringLiteral("1") },
        { Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier, QStringLiteral(" ") },
        { Qt::Key_Exclam, QStringLiteral("!"), Qt::ShiftModifier, QStringLiteral("!") },
        { Qt::Key_unknown, QStringLiteral("é"), Qt::NoModifier, QStringLiteral("é") },
        { Qt::Key_A, QStringLiteral("å"), Qt::AltModifier, QStringLiteral("å") },
        { Qt::Key_Tab, QStringLiteral("\t"), Qt::NoModifier, std::nullopt },
        { Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier, std::nullopt },
        { Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier, std::nullopt },
        { Qt::Key_F2, QString(), Qt::NoModifier, std::nullopt },
    };
    for (const Case &c : cases) {
        canvas->replaceLayers({});
        // A case that types leaves the text tool active, and the cases that start nothing are
        // checked against select.
        canvas->setTool(EditorTool::select);
        // A Tab that the canvas does not take makes Qt move the focus on, so it is taken back for
        // the next case.
        canvas->setFocus();
        QTest::sendKeyEvent(QTest::Click, canvas, c.key, c.text, c.modifiers);
        if (c.started) {
            ASSERT_EQ(canvas->layers().size(), 1u) << c.text.toStdString();
            auto text = std::dynamic_pointer_cast<TextLayer>(canvas->layers().front());
            ASSERT_TRUE(text);
            EXPECT_EQ(text->text, *c.started);
            // Without a click the layer starts in the middle of the canvas.
            EXPECT_EQ(text->origin, QPointF(200, 150));
            // Ends the editing, since a key sent during it would extend this layer instead of
            // starting one.
            canvas->commitTextEditing();
        } else {
            EXPECT_TRUE(canvas->layers().empty()) << int(c.key);
            EXPECT_EQ(canvas->tool(), EditorTool::select);
        }
    }
}

TEST_F(CanvasKeyboard, MStepsTheStampGlyphOnlyWithTheStampTool)
{
    QList<StampGlyph> reportedGlyphs;
    canvas->onStampGlyphChanged = [&](StampGlyph glyph) { reportedGlyphs.append(glyph); };
    // From select, the first press just picks the tool; the glyph stays at check and no glyph is
    // reported.
    QTest::keyClick(canvas, 'm');
    EXPECT_EQ(canvas->tool(), EditorTool::stamp);
    EXPECT_EQ(canvas->currentStampGlyph(), StampGlyph::check);
    EXPECT_TRUE(reportedGlyphs.isEmpty());

    // A stamp already on the canvas must keep its star: the key changes the glyph for stamps to
    // come, not existing ones.
    auto stamp = std::make_shared<StampLayer>(QPointF(100, 100), StampGlyph::star);
    canvas->addLayer(stamp);
    reportedTools.clear();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(canvas, 'm');
    // Three presses go once round from check: cross, question, and check again.
    EXPECT_EQ(reportedGlyphs,
        (QList<StampGlyph> { StampGlyph::cross, StampGlyph::question, StampGlyph::check }));
    EXPECT_TRUE(reportedTools.isEmpty());
    EXPECT_EQ(stamp->glyph, StampGlyph::star);

    // Heart lies outside the three glyphs that the key steps through, so the next press starts
    // again at check.
    canvas->assignCurrentStampGlyph(StampGlyph::heart);
    QTest::keyClick(canvas, 'm');
    EXPECT_EQ(canvas->currentStampGlyph(), StampGlyph::check);
    EXPECT_EQ(canvas->tool(), EditorTool::stamp);
}

TEST_F(CanvasKeyboard, ArrowKeysNudgeTheSelection)
{
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QPointF moved;
    };
    // Canvas y grows upwards, so Down is negative. Shift makes the step 10 instead of 1, and the
    // keypad's arrows act like the others.
    const Case cases[] = {
        { Qt::Key_Left, Qt::NoModifier, { -1, 0 } },
        { Qt::Key_Right, Qt::NoModifier, { 1, 0 } },
        { Qt::Key_Down, Qt::NoModifier, { 0, -1 } },
        { Qt::Key_Up, Qt::NoModifier, { 0, 1 } }, // up on the screen is positive y
        { Qt::Key_Right, Qt::ShiftModifier, { 10, 0 } },
        { Qt::Key_Up, Qt::ShiftModifier, { 0, 10 } },
        { Qt::Key_Left, Qt::KeypadModifier, { -1, 0 } },
    };
    auto rect = addRect(QRectF(100, 100, 50, 40));
    for (const Case &c : cases) {
        const QPointF before = rect->p1;
        QTest::keyClick(canvas, c.key, c.modifiers);
        EXPECT_EQ(rect->p1 - before, c.moved) << int(c.key);
        EXPECT_EQ(undo.undoActionName(), QStringLiteral("Nudge"));
        // Closes the step, so that the next nudge is undone on its own.
        settle();
    }
    undo.undo();
    // The corner starts at (100, 100). The four single steps cancel out, the two Shift steps lead
    // to (110, 110) and the keypad step to (109, 110); one undo takes back that last step alone.
    EXPECT_EQ(rect->p1, QPointF(110, 110));
}

TEST_F(CanvasKeyboard, NudgingAGroupIsOneStep)
{
    auto first = addRect(QRectF(10, 10, 30, 30));
    auto second = addRect(QRectF(100, 100, 30, 30));
    // The second rectangle was added last and is the primary selection; the first joins it here.
    CanvasViewTesting::setCoSelection(*canvas, { first });
    QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(first->p1, QPointF(20, 10));
    EXPECT_EQ(second->p1, QPointF(110, 100));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Nudge 2 Annotations"));
    settle();
    undo.undo();
    EXPECT_EQ(first->p1, QPointF(10, 10));
    EXPECT_EQ(second->p1, QPointF(100, 100));
    // The next step down is the addition of a rectangle, so the two moves shared a single step.
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Add Annotation"));
}

TEST_F(CanvasKeyboard, WithoutASelectionArrowKeysGoUp)
{
    auto rect = addRect(QRectF(10, 10, 30, 30));
    // Adding the rectangle selected it, so the selection has to be cleared for the keys to have
    // nothing to move.
    CanvasViewTesting::setSelection(*canvas, nullptr);
    QTest::keyClick(canvas, Qt::Key_Left);
    QTest::keyClick(canvas, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(rect->p1, QPointF(10, 10));
    EXPECT_TRUE(canvas->layers().size() == 1);
    // Both keys reach the parent, which shows that the canvas leaves an arrow key alone when it
    // has no use for it.
    EXPECT_EQ(passedOn.keys, (QList<int> { Qt::Key_Left, Qt::Key_Up }));
}

TEST_F(CanvasKeyboard, DeleteRemovesTheSelectionAndEscapeDeselects)
{
    auto first = addRect(QRectF(10, 10, 30, 30));
    auto second = addRect(QRectF(100, 100, 30, 30));
    auto third = addRect(QRectF(200, 100, 30, 30));
    // The third rectangle was added last and is therefore the selected one, so the first two
    // remain.
    QTest::keyClick(canvas, Qt::Key_Backspace);
    EXPECT_EQ(canvas->layers().size(), 2u);
    EXPECT_FALSE(canvas->selection());
    settle();

    CanvasViewTesting::setSelection(*canvas, second);
    CanvasViewTesting::setCoSelection(*canvas, { first });
    // Shift makes no difference to deleting, and the whole group goes in one step: the single undo
    // below brings both back.
    QTest::keyClick(canvas, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(canvas->layers().empty());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Delete 2 Annotations"));
    settle();
    undo.undo();
    EXPECT_EQ(canvas->layers().size(), 2u);

    // Set again by hand, so that the Escape check does not depend on what the undo left selected.
    CanvasViewTesting::setSelection(*canvas, first);
    CanvasViewTesting::setCoSelection(*canvas, { second });
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_FALSE(canvas->selection());
    EXPECT_TRUE(canvas->coSelection().empty());
    (void)third;
}

TEST_F(CanvasKeyboard, TheAutoRedactionPreviewTakesEveryKey)
{
    int commits = 0;
    canvas->onCommitAutoRedact = [&] { ++commits; };
    auto rect = addRect(QRectF(10, 10, 30, 30));
    CanvasViewTesting::setAutoRedactActive(*canvas, true);
    // Outside the preview these four keys would pick a tool, delete the rectangle, start a text
    // and nudge. Here they do nothing, and the empty list below shows that they are swallowed and
    // not passed to the parent.
    QTest::keyClick(canvas, 'a');
    QTest::keyClick(canvas, Qt::Key_Delete);
    QTest::keyClick(canvas, 'f');
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(canvas->tool(), EditorTool::select);
    EXPECT_EQ(canvas->layers().size(), 1u);
    EXPECT_EQ(rect->p1, QPointF(10, 10));
    EXPECT_TRUE(passedOn.keys.isEmpty());
    QTest::keyClick(canvas, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(commits, 1);
    // Enter just calls back: the canvas does not leave the preview by itself. Escape does leave
    // it, without a further commit.
    EXPECT_TRUE(canvas->autoRedactActive());
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_FALSE(canvas->autoRedactActive());
    EXPECT_EQ(commits, 1);
}

TEST_F(CanvasKeyboard, ReturnAppliesTheCropRectangleAndEscapeResetsIt)
{
    QTest::keyClick(canvas, 'c');
    // Choosing the crop tool starts with a rectangle over the whole picture.
    ASSERT_EQ(canvas->cropRect(), QRectF(0, 0, 400, 300));

    CanvasViewTesting::setCropRect(*canvas, QRectF(20, 30, 9.9, 50));
    // A width of 9.9 is too small to crop. Return then drops the rectangle and leaves the picture
    // at 400 by 300.
    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_FALSE(canvas->cropRect());
    EXPECT_EQ(canvas->screenshot()->pointSize(), QSizeF(400, 300));

    CanvasViewTesting::setCropRect(*canvas, QRectF(20, 30, 100, 50));
    QTest::keyClick(canvas, Qt::Key_Escape);
    // Escape goes back to the full picture and stays in the crop tool; it does not clear the
    // rectangle.
    EXPECT_EQ(canvas->cropRect(), QRectF(0, 0, 400, 300));
    EXPECT_EQ(canvas->tool(), EditorTool::crop);

    CanvasViewTesting::setCropRect(*canvas, QRectF(20, 30, 10, 10));
    // Exactly 10 by 10 is accepted, so the limit includes 10 itself.
    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_FALSE(canvas->cropRect());
    EXPECT_EQ(canvas->screenshot()->pointSize(), QSizeF(10, 10));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Crop"));
}

// --- Text editing ---

TEST_F(CanvasKeyboard, CaretAndDeletionCountGraphemeClusters)
{
    // q, a flag (two code points, four code units), e with a combining accent, b
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // Two code points that show as one character, so one caret step and one deletion must take
    // both.
    const QString accented = QStringLiteral("e\u0301");
    auto text = typeText(QStringLiteral("q"));
    ASSERT_TRUE(text);
    typeCharacter(flag);
    typeCharacter(accented);
    typeCharacter(QStringLiteral("b"));
    EXPECT_EQ(text->text, QStringLiteral("q") + flag + accented + QStringLiteral("b"));
    // Four characters as a reader counts them, although the string holds 1 + 4 + 2 + 1 = 8 code
    // units. An index into the string would be wrong here.
    EXPECT_EQ(text->cursorIndex, 4);

    QTest::keyClick(canvas, Qt::Key_Left);
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(text->cursorIndex, 2);
    // With the caret at 2, between the flag and the accented e, Backspace takes the whole flag
    // before it. Delete then takes the e together with its accent behind it.
    QTest::keyClick(canvas, Qt::Key_Backspace);
    EXPECT_EQ(text->text, QStringLiteral("q") + accented + QStringLiteral("b"));
    EXPECT_EQ(text->cursorIndex, 1);
    QTest::keyClick(canvas, Qt::Key_Delete);
    EXPECT_EQ(text->text, QStringLiteral("qb"));
    EXPECT_EQ(text->cursorIndex, 1);
    // Inserting goes before the caret's character.
    typeCharacter(flag);
    EXPECT_EQ(text->text, QStringLiteral("q") + flag + QStringLiteral("b"));
    // The flag moves the caret by one, from 1 to 2, not by its four code units.
    EXPECT_EQ(text->cursorIndex, 2);

    // The caret stops at both ends, and Ctrl or Home and End jump there.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> moves[] = {
        { Qt::Key_Right, Qt::NoModifier },
        { Qt::Key_Right, Qt::NoModifier },
        { Qt::Key_Home, Qt::NoModifier },
        { Qt::Key_Left, Qt::NoModifier },
        { Qt::Key_Right, Qt::ControlModifier },
        { Qt::Key_Left, Qt::ControlModifier },
        { Qt::Key_End, Qt::NoModifier },
    };
    // The text is q, flag, b, with the caret at 2. Right goes to 3 and stays there, Home goes to 0
    // and Left stays there; then Ctrl+Right, Ctrl+Left and End give 3, 0 and 3.
    const qsizetype expected[] = { 3, 3, 0, 0, 3, 0, 3 };
    const int mutationsBefore = mutations;
    for (size_t i = 0; i < std::size(moves); ++i) {
        QTest::keyClick(canvas, moves[i].first, moves[i].second);
        EXPECT_EQ(text->cursorIndex, expected[i]) << i;
    }
    EXPECT_EQ(mutations, mutationsBefore); // caret moves are no edits
    EXPECT_EQ(canvas->editingTextLayer(), text);
}

TEST_F(CanvasKeyboard, DeletionAtTheEndsChangesNothing)
{
    auto text = typeText(QStringLiteral("z"));
    // The caret is behind the z, so there is nothing to delete forwards.
    QTest::keyClick(canvas, Qt::Key_Delete);
    QTest::keyClick(canvas, Qt::Key_Home);
    const int before = mutations;
    QTest::keyClick(canvas, Qt::Key_Backspace);
    EXPECT_EQ(text->text, QStringLiteral("z"));
    // Unchanged text is not enough: a deletion that removes nothing must not report a mutation
    // either.
    EXPECT_EQ(mutations, before);
    QTest::keyClick(canvas, Qt::Key_Delete);
    EXPECT_EQ(text->text, QString());
    EXPECT_EQ(mutations, before + 1);
    // Now the text is empty, and both keys have nothing to remove in either direction.
    QTest::keyClick(canvas, Qt::Key_Delete);
    QTest::keyClick(canvas, Qt::Key_Backspace);
    EXPECT_EQ(mutations, before + 1);
    // Keys without an effect are still taken while editing, so the window does not act on them.
    EXPECT_TRUE(passedOn.keys.isEmpty());
}

TEST_F(CanvasKeyboard, ShiftReturnStartsALineAndArrowsMoveBetweenLines)
{
    auto text = typeText(QStringLiteral("abc"));
    QTest::keyClick(canvas, Qt::Key_Return, Qt::ShiftModifier);
    typeCharacter(QStringLiteral("d"));
    // The keypad's Enter with Shift breaks the line just as Return does.
    QTest::keyClick(canvas, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    typeCharacter(QStringLiteral("efgh"));
    EXPECT_EQ(text->text, QStringLiteral("abc\nd\nefgh"));
    // Line feeds count as characters: 3 for abc, 1, 1 for d, 1 and 4 for efgh make 10.
    EXPECT_EQ(text->cursorIndex, 10);

    QTest::keyClick(canvas, Qt::Key_Up);
    EXPECT_EQ(text->cursorIndex, 5); // end of the short middle line
    QTest::keyClick(canvas, Qt::Key_Up);
    // The caret goes to index 1, below which the d ends, and not to the end of abc: the place on
    // the last line, four characters in, is not remembered across the short line.
    EXPECT_EQ(text->cursorIndex, 1);
    QTest::keyClick(canvas, Qt::Key_Up);
    // There is no line above the first, so the caret stays put and does not jump to the start.
    EXPECT_EQ(text->cursorIndex, 1);
    QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(text->cursorIndex, 5);
    // A line feed is one character to delete.
    QTest::keyClick(canvas, Qt::Key_Left);
    // Left moved the caret from 5 to 4, just behind the first line feed. Deleting that joins abc
    // and d and leaves the caret at 3, which is where the Tab goes next.
    QTest::keyClick(canvas, Qt::Key_Backspace);
    EXPECT_EQ(text->text, QStringLiteral("abcd\nefgh"));
    // Tab is text here, and keeps the focus.
    QTest::keyClick(canvas, Qt::Key_Tab);
    EXPECT_EQ(text->text, QStringLiteral("abc\td\nefgh"));
    EXPECT_TRUE(canvas->hasFocus());
    // Ctrl with another key is dropped.
    QTest::keyClick(canvas, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(text->text, QStringLiteral("abc\td\nefgh"));
    EXPECT_TRUE(passedOn.keys.isEmpty());
}

TEST_F(CanvasKeyboard, ReturnAndEscapeCommitTheText)
{
    // Escape is among the keys that keep the text: it finishes the editing and does not discard
    // it.
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape }) {
        canvas->replaceLayers({});
        canvas->setFocus();
        auto text = typeText(QStringLiteral("hi"));
        ASSERT_TRUE(text);
        QTest::keyClick(canvas, key);
        EXPECT_FALSE(canvas->editingTextLayer());
        // The layer outlives the editing, so its caret has to be switched off or it would go on
        // being drawn.
        EXPECT_FALSE(text->drawEditingCursor);
        ASSERT_EQ(canvas->layers().size(), 1u);
        EXPECT_EQ(text->text, QStringLiteral("hi"));
        // The next keys are tool keys again.
        QTest::keyClick(canvas, 'r');
        EXPECT_EQ(canvas->tool(), EditorTool::rect);
    }
}

TEST_F(CanvasKeyboard, AnEmptyTextLayerLeavesNothingBehind)
{
    auto rect = addRect(QRectF(10, 10, 30, 30));
    // Typed, then erased.
    auto typed = typeText(QStringLiteral("f"));
    // The typing and its erasing happen in the same editing session, so the layer is empty when
    // Escape ends it.
    QTest::keyClick(canvas, Qt::Key_Backspace);
    settle();
    QTest::keyClick(canvas, Qt::Key_Escape);
    settle();
    EXPECT_EQ(canvas->layers(), LayerList { rect });
    EXPECT_FALSE(canvas->editingTextLayer());
    // This is the rectangle's own step. The one that added the text was taken back, and no redo
    // may be left that could return the empty layer.
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Add Annotation"));
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_TRUE(canvas->layers().empty());
    undo.redo();
    // Redo restores the rectangle alone, so the dropped text has not stayed behind in the history.
    EXPECT_EQ(canvas->layers(), LayerList { rect });
    EXPECT_FALSE(undo.canRedo());

    // Added empty, as a click with the text tool does, and left with Return.
    auto clicked = std::make_shared<TextLayer>(QPointF(50, 50), QString());
    canvas->addLayer(clicked);
    // Stands in for the click: the layer is on the canvas and in editing, but nothing has been
    // typed yet.
    CanvasViewTesting::setEditingTextLayer(*canvas, clicked);
    settle();
    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_EQ(canvas->layers(), LayerList { rect });
    undo.undo();
    EXPECT_TRUE(canvas->layers().empty());
    // After the rectangle's step is undone the history is empty, so the clicked text left no step
    // either.
    EXPECT_FALSE(undo.canUndo());
    (void)typed;
}

TEST_F(CanvasKeyboard, AnEmptyTextLayerBelowOthersIsRemovedWithUndo)
{
    // Its addition is no longer the newest step, so the removal is recorded as usual.
    auto empty = std::make_shared<TextLayer>(QPointF(50, 50), QString());
    canvas->addLayer(empty);
    settle();
    // This addition now lies on top in the undo history, so the text's own step cannot simply be
    // taken back.
    auto rect = addRect(QRectF(10, 10, 30, 30));
    CanvasViewTesting::setEditingTextLayer(*canvas, empty);
    canvas->commitTextEditing();
    EXPECT_EQ(canvas->layers(), LayerList { rect });
    settle();
    EXPECT_EQ(undo.undoActionName(), QString());
    undo.undo();
    // The undo reverses the removal and not the rectangle's addition, so the empty text is back
    // beside the rectangle.
    EXPECT_EQ(canvas->layers().size(), 2u);
}

// --- Text editing with the mouse ---

TEST_F(CanvasKeyboard, APressInsideTheEditedTextPlacesTheCaretAndOneOutsideCommits)
{
    CanvasMouseDriver mouse(*canvas);
    CanvasViewTesting::setLastClickPoint(*canvas, QPointF(50, 100));
    auto text = typeText(QStringLiteral("hello"));
    ASSERT_TRUE(text);
    // The caret's rectangle gives the height of the text line whatever the font, so the click
    // below hits the line without fixed numbers.
    const QRectF caret = text->caretRect();
    mouse.click(QPointF(text->origin.x() + 1, caret.center().y()));
    EXPECT_EQ(canvas->editingTextLayer(), text);
    // One point right of the origin is within the first character's left part, so the caret goes
    // from the end to 0 and the next character lands in front.
    EXPECT_EQ(text->cursorIndex, 0);
    typeCharacter(QStringLiteral("¡"));
    EXPECT_EQ(text->text, QStringLiteral("¡hello"));

    // With the text tool a click outside would start another text layer, as the next test shows;
    // select leaves just the commit.
    canvas->setTool(EditorTool::select);
    mouse.click(QPointF(300, 250));
    EXPECT_FALSE(canvas->editingTextLayer());
    EXPECT_EQ(canvas->layers().size(), 1u);
    // A later key is a tool key again, and typing starts at the new click.
    QTest::keyClick(canvas, 'q');
    ASSERT_TRUE(canvas->editingTextLayer());
    // The click that ended the editing also set the point where typing starts.
    EXPECT_EQ(canvas->editingTextLayer()->origin, QPointF(300, 250));
}

TEST_F(CanvasKeyboard, AClickedTextLayerLeftEmptyDisappearsWithItsStep)
{
    CanvasMouseDriver mouse(*canvas);
    canvas->setTool(EditorTool::text);
    mouse.click(QPointF(100, 100));
    ASSERT_TRUE(canvas->editingTextLayer());
    ASSERT_EQ(canvas->layers().size(), 1u);
    // A press outside the empty text ends it and then makes a new one there.
    mouse.click(QPointF(300, 250));
    // Still one layer: the first text was empty and went away as the second was made. The origin
    // below tells which of them is left.
    ASSERT_EQ(canvas->layers().size(), 1u);
    auto second = std::dynamic_pointer_cast<TextLayer>(canvas->layers().front());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->origin, QPointF(300, 250));
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_TRUE(canvas->layers().empty());
    // Two layers were made and dropped, and neither may leave a step to undo or to redo.
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(CanvasKeyboard, ADoubleClickEditsATextLayerBelowAnotherLayer)
{
    CanvasMouseDriver mouse(*canvas);
    auto text = std::make_shared<TextLayer>(QPointF(100, 100), QStringLiteral("Hello"));
    canvas->addLayer(text);
    // The cover spans (80, 80) to (250, 160) and was added later, so it lies over the text and
    // would be the first layer hit by the double-click.
    auto cover = std::make_shared<RedactLayer>(QPointF(80, 80), QPointF(250, 160));
    canvas->addLayer(cover);
    settle();
    const QRectF caret = text->caretRect();
    mouse.doubleClick(QPointF(text->origin.x() + 1, caret.center().y()));
    EXPECT_EQ(canvas->editingTextLayer(), text);
    EXPECT_EQ(canvas->selection(), text);
    EXPECT_EQ(text->cursorIndex, 0);
    // The double-click put the caret at the click, before the H, so it has to go to the end first.
    QTest::keyClick(canvas, Qt::Key_End);
    typeCharacter(QStringLiteral("!"));
    EXPECT_EQ(text->text, QStringLiteral("Hello!"));
}

// --- Key equivalents ---

TEST_F(CanvasKeyboard, KeyEquivalentsReachTheWindowController)
{
    QStringList calls;
    canvas->onZoomIn = [&] { calls << "in"; };
    canvas->onZoomOut = [&] { calls << "out"; };
    canvas->onZoomReset = [&] { calls << "reset"; };
    canvas->onPasteImage = [&] { calls << "paste"; };
    canvas->onCopy = [&] { calls << "copy"; };
    canvas->onSave = [&] { calls << "save"; };
    QTest::keyClick(canvas, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_0, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_S, Qt::ControlModifier);
    // Both Ctrl+= and Ctrl++ zoom in, as the plus sign shares a key with the equals sign on many
    // keyboards.
    EXPECT_EQ(calls, (QStringList { "in", "in", "out", "reset", "paste", "copy", "save" }));
    // The keypad's keys are the same keys.
    calls.clear();
    QTest::keyClick(canvas, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(canvas, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(canvas, Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(calls, (QStringList { "in", "out", "reset" }));
    // The equivalents must not go further as ordinary keys either: nothing reached the parent, no
    // text was started, and c, v and s picked no tool.
    EXPECT_TRUE(passedOn.keys.isEmpty());
    EXPECT_TRUE(canvas->layers().empty());
    EXPECT_EQ(canvas->tool(), EditorTool::select);

    auto rect = addRect(QRectF(10, 10, 30, 30));
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(canvas->layers().empty());
    // Adding Shift turns the undo into a redo, which puts the same layer back.
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(canvas->layers(), LayerList { rect });

    // Also while a canvas text layer is being edited: that is not a text field.
    auto text = typeText(QStringLiteral("q"));
    calls.clear();
    QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(calls, (QStringList { "paste", "save" }));
    // The shortcuts ran without typing their letters into the layer.
    EXPECT_EQ(text->text, QStringLiteral("q"));
}

TEST_F(CanvasKeyboard, KeyEquivalentsYieldToATextFieldExceptZoom)
{
    QStringList calls;
    canvas->onZoomIn = [&] { calls << "in"; };
    canvas->onZoomOut = [&] { calls << "out"; };
    canvas->onZoomReset = [&] { calls << "reset"; };
    canvas->onPasteImage = [&] { calls << "paste"; };
    canvas->onCopy = [&] { calls << "copy"; };
    canvas->onSave = [&] { calls << "save"; };
    auto rect = addRect(QRectF(10, 10, 30, 30));
    field->setFocus();
    // Gives the field some typing of its own, so that its Ctrl+Z has something to undo.
    QTest::keyClicks(field, "ab");
    ASSERT_EQ(field->text(), QStringLiteral("ab"));

    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    // With the field focused, Ctrl+Z belongs to the field. The canvas's latest step, the
    // rectangle, must survive.
    EXPECT_EQ(canvas->layers(), LayerList { rect });
    EXPECT_NE(field->text(), QStringLiteral("ab")); // the field undid its own typing
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Paste, copy and save stay with the field; zooming, checked next, works wherever the focus
    // is.
    EXPECT_TRUE(calls.isEmpty());
    QTest::keyClick(field, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(calls, (QStringList { "in", "out", "reset" }));
    EXPECT_EQ(canvas->layers(), LayerList { rect });
    // The rectangle's step is still waiting, so the field's undo did not use up the canvas's
    // history.
    EXPECT_TRUE(undo.canUndo());
}

TEST_F(CanvasKeyboard, KeyEquivalentsInstallOncePerWindowAndLeaveWithTheCanvas)
{
    // The fixture has installed them once already, so this is the second time for the same window.
    canvas->installKeyEquivalents(&window);
    int zooms = 0;
    canvas->onZoomIn = [&] { ++zooms; };
    // Qt fires neither of two actions bound to one key, so a second install must add none.
    QTest::keyClick(canvas, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(zooms, 1);
    const qsizetype actions = window.actions().size();
    // The equivalents have eight effects: zoom in, out and reset, paste, copy, save, undo and
    // redo.
    EXPECT_EQ(actions, 8);
    delete canvas;
    // The window has lost this child, and clearing the pointer keeps the fixture from holding on
    // to a deleted canvas.
    canvas = nullptr;
    EXPECT_TRUE(window.actions().isEmpty());
    // Nothing is left to check: the press merely has to pass without reaching the deleted canvas.
    QTest::keyClick(field, Qt::Key_Equal, Qt::ControlModifier);
}

// --- Context menu ---

struct MenuItem
{
    // Empty for a separator, whatever text its action may carry.
    QString text;
    bool enabled = true;
    friend bool operator==(const MenuItem &, const MenuItem &) = default;
};

// GoogleTest prints values with this operator when a comparison fails. It has to be in the
// namespace of MenuItem to be found.
std::ostream &operator<<(std::ostream &out, const MenuItem &item)
{
    return out << (item.text.isEmpty() ? "----" : item.text.toStdString())
               << (item.enabled ? "" : " (disabled)");
}

// Copies what the tests compare, so the list stays valid after the menu is gone.
QList<MenuItem> itemsOf(const QMenu &menu)
{
    QList<MenuItem> items;
    for (const QAction *action : menu.actions())
        items.append({ action->isSeparator() ? QString() : action->text(), action->isEnabled() });
    return items;
}

class CanvasContextMenu : public CanvasKeyboard
{
protected:
    // A real secondary click at a canvas point; while the menu is open, `whileOpen` sees it (and
    // may trigger an item); then it closes. Gives the menu's title and items, or none.
    std::optional<std::pair<QString, QList<MenuItem>>> rightClick(
        QPointF at, const QString &trigger = QString())
    {
        std::optional<std::pair<QString, QList<MenuItem>>> seen;
        // Queued before the click, since a menu with an event loop of its own would hold up the
        // click until it closes. The function refers to locals of rightClick, so it has to run
        // before the helper returns; processing events at the end sees to that when no menu
        // opened.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Read before closing, as the result is needed after the menu has gone.
            seen = std::pair { menu->title(), itemsOf(*menu) };
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                if (!trigger.isEmpty() && action->text() == trigger)
                    chosen = action;
            }
            // Closed before the item is triggered, so that the action runs with no popup in the
            // way. An item that is not found leaves the menu merely dismissed.
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        const QPoint widget = canvas->widgetPoint(at).toPoint();
        // The click goes to the native window and not straight to the canvas, so Qt finds the
        // widget under the pointer as it does for a real one. The point is therefore converted
        // twice, from canvas to widget and from widget to window.
        QTest::mouseClick(
            window.windowHandle(), Qt::RightButton, Qt::NoModifier, canvas->mapTo(&window, widget));
        // Nothing opened: let the timer run out.
        QCoreApplication::processEvents();
        return seen;
    }
};

TEST_F(CanvasContextMenu, ItemsFollowTheLayerKindAndState)
{
    const MenuItem separator { QString(), true };
    auto arrow = std::make_shared<ArrowLayer>(QPointF(20, 20), QPointF(120, 20));
    canvas->addLayer(arrow);
    auto opened = rightClick(QPointF(70, 20));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first, QStringLiteral("Transform"));
    // Reset Rotation is shown but disabled while the arrow is not turned, so the menu keeps its
    // shape.
    EXPECT_EQ(opened->second,
        (QList<MenuItem> { { "Flip Horizontal" }, { "Flip Vertical" }, separator,
            { "Reset Rotation", false }, separator, { "Delete" } }));

    // Set directly on the layer: the menu reads the state when it opens, and the labels change to
    // Unflip.
    arrow->flipH = true;
    arrow->flipV = true;
    arrow->rotation = 0.3;
    opened = rightClick(QPointF(70, 20));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->second,
        (QList<MenuItem> { { "Unflip Horizontal" }, { "Unflip Vertical" }, separator,
            { "Reset Rotation" }, separator, { "Delete" } }));

    canvas->replaceLayers({});
    auto text = std::make_shared<TextLayer>(QPointF(200, 200), QStringLiteral("Hello"));
    canvas->addLayer(text);
    opened = rightClick(text->bounds().center());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first, QStringLiteral("Transform"));
    // A text can be turned but not flipped, so both flip items and their separator are missing.
    EXPECT_EQ(
        opened->second, (QList<MenuItem> { { "Reset Rotation", false }, separator, { "Delete" } }));

    auto pen = std::make_shared<PenLayer>(
        std::vector<QPointF> { QPointF(300, 50), QPointF(340, 60), QPointF(380, 50) });
    canvas->addLayer(pen);
    opened = rightClick(QPointF(340, 60));
    ASSERT_TRUE(opened);
    // A pen stroke offers none of the transformations, and so the title changes along with the
    // items.
    EXPECT_EQ(opened->first, QStringLiteral("Annotation"));
    EXPECT_EQ(opened->second, (QList<MenuItem> { { "Delete" } }));

    // Empty canvas: no menu, and the selection stays.
    EXPECT_FALSE(rightClick(QPointF(50, 280)));
    // The pen was the last layer clicked, and a click on empty canvas must not deselect it.
    EXPECT_EQ(canvas->selection(), pen);
    EXPECT_EQ(canvas->menuFor(QPointF(50, 280)), nullptr);
}

TEST_F(CanvasContextMenu, ItemsActOnTheLayerUnderThePointer)
{
    auto arrow = std::make_shared<ArrowLayer>(QPointF(20, 20), QPointF(120, 20));
    canvas->addLayer(arrow);
    auto rect = addRect(QRectF(200, 100, 80, 60));
    ASSERT_EQ(canvas->selection(), rect);

    // The rectangle is selected but the pointer is over the arrow: the pointer decides which layer
    // is flipped, and that layer becomes the selection.
    rightClick(QPointF(70, 20), QStringLiteral("Flip Horizontal"));
    EXPECT_TRUE(arrow->flipH);
    EXPECT_FALSE(rect->flipH);
    EXPECT_EQ(canvas->selection(), arrow);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Flip Horizontal"));
    settle();
    rightClick(QPointF(70, 20), QStringLiteral("Flip Vertical"));
    EXPECT_TRUE(arrow->flipV);
    settle();
    rect->rotation = 0.5;
    // The middle of the left edge, turned with the rectangle about its centre.
    const QPointF leftEdge(240 - 40 * std::cos(0.5), 130 - 40 * std::sin(0.5));
    // The rectangle's centre is (240, 130) and half its width is 40, so with a rotation of 0.5 the
    // point is about (204.9, 110.8). The unturned edge at (200, 130) would no longer be the right
    // place to click.
    rightClick(leftEdge, QStringLiteral("Reset Rotation"));
    EXPECT_EQ(rect->rotation, 0);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Rotate"));
    settle();
    undo.undo();
    // The rotation was set on the layer without an undo step, but the reset recorded the old value
    // and can return to it.
    EXPECT_EQ(rect->rotation, 0.5);
}

TEST_F(CanvasContextMenu, AMemberOfAGroupBecomesPrimaryWithoutBeingListedTwice)
{
    auto first = addRect(QRectF(10, 10, 60, 60));
    auto second = addRect(QRectF(150, 10, 60, 60));
    auto third = addRect(QRectF(300, 10, 60, 60));
    auto outside = addRect(QRectF(150, 200, 60, 60));
    CanvasViewTesting::setSelection(*canvas, first);
    // The first is the primary selection and the others are its companions; the fourth rectangle
    // stays out of the group.
    CanvasViewTesting::setCoSelection(*canvas, { second, third });

    ASSERT_TRUE(rightClick(QPointF(150, 40)));
    EXPECT_EQ(canvas->selection(), second);
    // The second left the companions when it became primary, and the former primary was put at
    // their end, so the group still has three members.
    EXPECT_EQ(canvas->coSelection(), (LayerList { third, first }));
    EXPECT_EQ(canvas->allSelected().size(), 3u);

    // A right click within the group keeps it together, so Delete removes the three of them and
    // spares the one outside.
    rightClick(QPointF(150, 40), QStringLiteral("Delete"));
    EXPECT_EQ(canvas->layers(), LayerList { outside });
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Delete 3 Annotations"));
}

} // namespace

// A layer is selected at most once: a double-click that edits a co-selected text below another
// layer makes it the primary selection without leaving it among the others, or a nudge would move
// it twice and the undo of a delete bring it back twice.
TEST_F(CanvasKeyboard, ADoubleClickOnACoSelectedTextSelectsItOnce)
{
    CanvasMouseDriver mouse(*canvas);
    auto text = std::make_shared<TextLayer>(QPointF(100, 100), QStringLiteral("Hello"));
    canvas->addLayer(text);
    auto cover = std::make_shared<RedactLayer>(QPointF(80, 80), QPointF(250, 160));
    canvas->addLayer(cover);
    // As a marquee over both leaves them: the topmost primary.
    CanvasViewTesting::setCoSelection(*canvas, { text });
    settle();

    const QRectF caret = text->caretRect();
    mouse.doubleClick(QPointF(text->origin.x() + 1, caret.center().y()));
    ASSERT_EQ(canvas->editingTextLayer(), text);
    const LayerList selected = canvas->allSelected();
    // Counted over the primary and its companions together, where a leftover entry would make it
    // 2.
    EXPECT_EQ(std::count(selected.begin(), selected.end(), text), 1);

    // Ends the editing but keeps the text selected, so the keys that follow act on the layer and
    // not on its characters.
    QTest::keyClick(canvas, Qt::Key_Escape);
    ASSERT_FALSE(canvas->editingTextLayer());
    ASSERT_EQ(canvas->selection(), text);
    const QPointF before = text->origin;
    QTest::keyClick(canvas, Qt::Key_Right);
    // One point to the right; a layer listed twice would have moved by two.
    EXPECT_EQ(text->origin, before + QPointF(1, 0));
    settle();

    QTest::keyClick(canvas, Qt::Key_Delete);
    settle();
    EXPECT_EQ(std::count(canvas->layers().begin(), canvas->layers().end(), text), 0);
    undo.undo();
    // Once, not twice: a delete that recorded the text two times would insert it two times here.
    EXPECT_EQ(std::count(canvas->layers().begin(), canvas->layers().end(), text), 1);
    EXPECT_EQ(canvas->layers().size(), 2u);
}

// An empty text being edited is no annotation: ending its editing through the selection (here a
// context-menu delete of another layer) drops it like finishing it would, and undo does not bring
// it back.
TEST_F(CanvasContextMenu, AnEmptyTextLeftThroughTheSelectionLeavesNothing)
{
    auto other = addRect(QRectF(200, 100, 60, 60));
    canvas->setTool(EditorTool::text);
    CanvasMouseDriver(*canvas).click(QPointF(60, 60));
    // The click with the text tool made an empty layer that is now being edited, beside the
    // rectangle.
    ASSERT_EQ(canvas->layers().size(), 2u);

    // The point is the middle of the rectangle's left edge. The right click selects the rectangle,
    // and that is what ends the editing of the text.
    rightClick(QPointF(200, 130), QStringLiteral("Delete"));
    EXPECT_TRUE(canvas->layers().empty());
    undo.undo();
    // Just the rectangle returns, so the delete step did not take the empty text along.
    EXPECT_EQ(canvas->layers(), LayerList { other });
}
