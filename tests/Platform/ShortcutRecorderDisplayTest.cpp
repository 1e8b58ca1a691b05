/*
 * Drives the whole path from a typed key to a stored, working shortcut. A click starts recording,
 * xdotool types a chord, and the recorder passes it to the shortcut, which grabs it on the X
 * server and saves it. The fixture counts firings in a shared counter, while a plain text field
 * beside the recorder takes the focus and shows whether a key slipped past the grab. The window
 * must be active before anything is typed, since the keys go to whatever has the focus.
 */
#include "Quillet/Platform/GlobalShortcut.h"
#include "Quillet/Platform/ShortcutRecorder.h"

#include "Support/RivalKeyGrab.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The recorder in a window on Xvfb, typed at with xdotool: the keys reach it as they would from a
// keyboard, and the shortcut's grab takes the ones bound to it.

namespace {

const QKeyCombination kCtrlShiftS(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S);
const QKeyCombination kCtrlAltK(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);

class RecorderOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QObject::connect(&shortcut, &GlobalShortcut::keyUp, [this] { ++fired; });
        recorder = new ShortcutRecorder(&shortcut);
        field = new QLineEdit;
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(recorder);
        layout->addWidget(field);
        window.move(100, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
        field->setFocus();
        QTest::qWait(100);
    }

    // A chord cut short could leave keys held down on the server, and a rival grab could still be
    // in force; both would disturb the next test.
    void TearDown() override
    {
        rival.releaseAll();
        xdotool({ "keyup", "ctrl", "shift", "alt", "s", "k" });
    }

    // Clicks the recorder, so it must be idle beforehand: a click during recording ends it
    // instead.
    void startRecording()
    {
        QTest::mouseClick(recorder, Qt::LeftButton);
        ASSERT_TRUE(recorder->isRecording());
        EXPECT_EQ(recorder->text(), ShortcutRecorder::recordingPrompt());
        EXPECT_TRUE(recorder->hasFocus());
    }

    // Types a chord and lets its events arrive.
    void type(const char *chord)
    {
        ASSERT_TRUE(xdotool({ "key", chord }));
        QTest::qWait(100);
    }

    // The order of these members matters. The defaults come before the shortcut, which uses them,
    // and the shortcut comes before the window, whose child recorder points to it; destruction
    // runs in reverse, so the recorder goes first.
    TemporaryDefaults defaults;
    RivalKeyGrab rival;
    GlobalShortcut shortcut { ShortcutName::captureRegion() };
    QWidget window;
    ShortcutRecorder *recorder = nullptr;
    QLineEdit *field = nullptr;
    int fired = 0;
};

} // namespace

TEST_F(RecorderOnScreen, ARecordedChordIsBoundStoredAndWorksAtOnce)
{
    ASSERT_TRUE(shortcut.isGrabbed());
    EXPECT_EQ(recorder->text(), "Ctrl+Shift+S");
    startRecording();
    type("ctrl+alt+k");
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->text(), "Ctrl+Alt+K");
    EXPECT_EQ(shortcut.binding(), kCtrlAltK);
    EXPECT_EQ(defaults.store().string(u"globalShortcut.captureRegion"), "Ctrl+Alt+K");
    EXPECT_TRUE(recorder->errorText().isEmpty());

    field->setFocus();
    type("ctrl+alt+k");
    EXPECT_TRUE(waitUntil([&] { return fired == 1; }, 1000));
    // The grab took the key: the focused field saw nothing of it.
    EXPECT_TRUE(field->text().isEmpty());
    // Rebinding gave up the old chord, so typing it leaves the count at 1.
    type("ctrl+shift+s");
    EXPECT_EQ(fired, 1);
}

TEST_F(RecorderOnScreen, EscapeAClickOrLeavingTheFieldKeepsTheCurrentChord)
{
    // The raw bytes of the store are compared, so even rewriting the same chord in another form
    // would be noticed.
    const QByteArray before = defaults.fileText();
    const struct
    {
        const char *name;
        std::function<void()> stop;
    } ways[] = {
        { "Esc", [&] { type("Escape"); } },
        { "second click", [&] { QTest::mouseClick(recorder, Qt::LeftButton); } },
        { "focus elsewhere", [&] { QTest::mouseClick(field, Qt::LeftButton); } },
    };
    for (const auto &way : ways) {
        startRecording();
        way.stop();
        EXPECT_FALSE(recorder->isRecording()) << way.name;
        EXPECT_EQ(recorder->text(), "Ctrl+Shift+S") << way.name;
        EXPECT_EQ(shortcut.binding(), kCtrlShiftS) << way.name;
        EXPECT_EQ(defaults.fileText(), before) << way.name;
        // The grab is back.
        field->setFocus();
        // The counter keeps growing over the three rounds, so each one checks for a single step
        // from its own starting value.
        const int before = fired;
        type("ctrl+shift+s");
        EXPECT_TRUE(waitUntil([&] { return fired == before + 1; }, 1000)) << way.name;
    }
}

TEST_F(RecorderOnScreen, AKeyWithoutAModifierIsRefusedAndRecordingGoesOn)
{
    startRecording();
    // A letter, a function key and a bare Shift are each turned down without ending the recording;
    // Ctrl+F5 below is the first chord that can be bound.
    type("k");
    type("F5");
    type("shift");
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(shortcut.binding(), kCtrlShiftS);
    type("ctrl+F5");
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(shortcut.binding(), QKeyCombination(Qt::ControlModifier, Qt::Key_F5));
}

TEST_F(RecorderOnScreen, WhileRecordingTheCurrentChordReachesTheFieldInsteadOfFiring)
{
    startRecording();
    // The chord is already bound, so its grab has to be lifted during recording; otherwise the
    // shortcut would fire and the recorder would never see the keys. Recording the same chord
    // again must also restore the grab.
    type("ctrl+shift+s");
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(shortcut.binding(), kCtrlShiftS);
    EXPECT_TRUE(shortcut.isGrabbed());
    field->setFocus();
    type("ctrl+shift+s");
    EXPECT_TRUE(waitUntil([&] { return fired == 1; }, 1000));
}

// The rival's mask is Control, Mod1 and Mod2, 4 + 8 + 16 = 28, while xdotool types with 4 + 8 =
// 12. The rival's grab therefore does not match the typed keys and the recorder receives them.
// Binding still fails, which shows that the shortcut asks for the NumLock variant as well and
// treats its refusal as a refusal of the whole chord.
TEST_F(RecorderOnScreen, AChordTheServerRefusesIsReportedAndTheOldOneStays)
{
    // Held by another client with NumLock on, so the keys still reach the field with it off.
    ASSERT_TRUE(rival.grab('k', 4 | 8 | 16));
    const QByteArray before = defaults.fileText();
    QString reported;
    QObject::connect(recorder, &ShortcutRecorder::errorTextChanged,
        [&](const QString &text) { reported = text; });

    startRecording();
    type("ctrl+alt+k");
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(
        reported, "Another application already uses Ctrl+Alt+K; the shortcut stays Ctrl+Shift+S.");
    EXPECT_EQ(recorder->errorText(), reported);
    EXPECT_EQ(recorder->text(), "Ctrl+Shift+S");
    EXPECT_EQ(defaults.fileText(), before);

    field->setFocus();
    type("ctrl+shift+s");
    EXPECT_TRUE(waitUntil([&] { return fired == 1; }, 1000));

    // A later chord that binds clears the report.
    startRecording();
    type("ctrl+alt+j");
    EXPECT_TRUE(recorder->errorText().isEmpty());
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(RecorderOnScreen, WindowShortcutsAndFocusKeysDoNotTakeTheChordBeingRecorded)
{
    int triggered = 0;
    auto *action = new QAction(&window);
    // Normally this window action would take Ctrl+Alt+J, and Tab would move the focus to the text
    // field. During recording both have to reach the recorder.
    action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+J")));
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    window.addAction(action);

    const struct
    {
        const char *typed;
        QKeyCombination bound;
    } cases[] = {
        { "ctrl+alt+j", QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J) },
        { "ctrl+Tab", QKeyCombination(Qt::ControlModifier, Qt::Key_Tab) },
        { "shift+Tab", QKeyCombination(Qt::ShiftModifier, Qt::Key_Tab) },
    };
    for (const auto &c : cases) {
        startRecording();
        type(c.typed);
        // Shift+Tab has to be bound as Key_Tab with Shift, although Qt delivers it as Key_Backtab.
        EXPECT_EQ(shortcut.binding(), c.bound) << c.typed;
        EXPECT_TRUE(recorder->hasFocus()) << c.typed;
    }
    EXPECT_EQ(triggered, 0);
}
