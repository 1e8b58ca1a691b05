#include "Quillet/Platform/GlobalShortcut.h"

#include "Support/RivalKeyGrab.h"
#include "Support/TemporaryDefaults.h"
#include "Support/XdotoolDriver.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The shortcut's grab on the Xvfb server, pressed with xdotool's real key events.

namespace {

constexpr uint32_t kKeysymS = 's';
constexpr uint32_t kKeysymK = 'k';
constexpr uint16_t kShift = 1, kLock = 2, kControl = 4, kMod1 = 8, kMod2 = 16;

const QKeyCombination kCtrlShiftS(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S);
const QKeyCombination kCtrlAltK(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);

class ShortcutOnScreen : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(rival.isConnected()); }
    void TearDown() override
    {
        shortcut.reset();
        rival.releaseAll();
        // Nothing may stay pressed for the next test.
        xdotool({ "keyup", "ctrl", "shift", "alt", "s", "k" });
    }

    void start()
    {
        shortcut = std::make_unique<GlobalShortcut>(ShortcutName::captureRegion());
        fired = 0;
        QObject::connect(shortcut.get(), &GlobalShortcut::keyUp, [this] { ++fired; });
    }

    // Presses and releases a chord, then lets late events arrive.
    int firesFor(const char *chord)
    {
        const int before = fired;
        EXPECT_TRUE(xdotool({ "key", chord }));
        waitUntil([&] { return fired > before; }, 1000);
        return fired - before;
    }

    TemporaryDefaults defaults;
    RivalKeyGrab rival;
    std::unique_ptr<GlobalShortcut> shortcut;
    int fired = 0;
};

} // namespace

TEST_F(ShortcutOnScreen, TheDefaultChordFiresOnceWhenItsKeyIsReleased)
{
    start();
    ASSERT_TRUE(shortcut->isAvailable());
    ASSERT_TRUE(shortcut->isGrabbed());

    ASSERT_TRUE(xdotool({ "keydown", "ctrl+shift+s" }));
    QTest::qWait(300);
    EXPECT_EQ(fired, 0) << "fired on the press";
    ASSERT_TRUE(xdotool({ "keyup", "ctrl+shift+s" }));
    EXPECT_TRUE(waitUntil([&] { return fired == 1; }, 1000));

    // Held past the server's repeat delay: still one.
    ASSERT_TRUE(xdotool({ "keydown", "ctrl+shift+s", "sleep", "1.2", "keyup", "ctrl+shift+s" }));
    QTest::qWait(200);
    EXPECT_EQ(fired, 2);

    // Another chord on the same key is not the shortcut.
    EXPECT_EQ(firesFor("ctrl+s"), 0);
}

TEST_F(ShortcutOnScreen, ItFiresWhateverNumLockAndCapsLockSay)
{
    start();
    const struct
    {
        const char *name;
        QStringList locks;
    } cases[] = {
        { "CapsLock on", { "Caps_Lock" } },
        { "NumLock on", { "Num_Lock" } },
        { "both on", { "Caps_Lock", "Num_Lock" } },
    };
    for (const auto &c : cases) {
        for (const QString &lock : c.locks)
            ASSERT_TRUE(xdotool({ "key", lock }));
        EXPECT_EQ(firesFor("ctrl+shift+s"), 1) << c.name;
        for (const QString &lock : c.locks)
            ASSERT_TRUE(xdotool({ "key", lock }));
    }
    EXPECT_EQ(firesFor("ctrl+shift+s"), 1) << "locks off again";
}

TEST_F(ShortcutOnScreen, AChordAnotherClientHoldsIsLoggedAndNotFatal)
{
    ASSERT_TRUE(rival.grab(kKeysymS, kControl | kShift));
    start();
    EXPECT_TRUE(shortcut->isAvailable());
    EXPECT_FALSE(shortcut->isGrabbed());
    EXPECT_EQ(shortcut->binding(), kCtrlShiftS);
    EXPECT_EQ(firesFor("ctrl+shift+s"), 0);

    // Rebinding to a free chord brings it to life.
    ASSERT_TRUE(shortcut->setBinding(kCtrlAltK).ok());
    EXPECT_TRUE(shortcut->isGrabbed());
    EXPECT_EQ(firesFor("ctrl+alt+k"), 1);
}

TEST_F(ShortcutOnScreen, RebindingMovesTheGrabAndTheBindingSurvivesARestart)
{
    start();
    QKeyCombination announced;
    QObject::connect(shortcut.get(), &GlobalShortcut::bindingChanged,
        [&](QKeyCombination binding) { announced = binding; });
    ASSERT_TRUE(shortcut->setBinding(kCtrlAltK).ok());
    EXPECT_EQ(announced, kCtrlAltK);
    EXPECT_EQ(defaults.store().string(u"globalShortcut.captureRegion"), "Ctrl+Alt+K");

    EXPECT_EQ(firesFor("ctrl+alt+k"), 1);
    EXPECT_EQ(firesFor("ctrl+shift+s"), 0);
    // The old chord is let go in every lock variant; the new one is held in every variant.
    for (uint16_t lock : { uint16_t(0), kLock, kMod2, uint16_t(kLock | kMod2) }) {
        EXPECT_TRUE(rival.isFree(kKeysymS, kControl | kShift | lock)) << lock;
        EXPECT_FALSE(rival.isFree(kKeysymK, kControl | kMod1 | lock)) << lock;
    }

    // A new process reads the stored chord and grabs it.
    shortcut.reset();
    defaults.reload();
    EXPECT_TRUE(rival.isFree(kKeysymK, kControl | kMod1));
    start();
    EXPECT_EQ(shortcut->binding(), kCtrlAltK);
    EXPECT_EQ(firesFor("ctrl+alt+k"), 1);
}

TEST_F(ShortcutOnScreen, ARefusedRebindKeepsTheOldChordGrabbedAndStored)
{
    start();
    // The rival holds the chord only with NumLock on: one variant is enough to refuse all.
    ASSERT_TRUE(rival.grab(kKeysymK, kControl | kMod1 | kMod2));
    const QByteArray before = defaults.fileText();

    const auto bound = shortcut->setBinding(kCtrlAltK);
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error(), ShortcutError::refused);
    EXPECT_EQ(shortcut->failureText(bound.error(), kCtrlAltK),
        "Another application already uses Ctrl+Alt+K; the shortcut stays Ctrl+Shift+S.");
    EXPECT_EQ(shortcut->binding(), kCtrlShiftS);
    EXPECT_EQ(defaults.fileText(), before);
    EXPECT_EQ(firesFor("ctrl+shift+s"), 1);
    // What this client took of the refused chord it gave back.
    EXPECT_TRUE(rival.isFree(kKeysymK, kControl | kMod1));
}

TEST_F(ShortcutOnScreen, KeysWithoutACodeOnThisKeyboardAreRefused)
{
    start();
    const QKeyCombination launch(Qt::ControlModifier, Qt::Key_Launch0);
    const auto bound = shortcut->setBinding(launch);
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error(), ShortcutError::unknownKey);
    EXPECT_EQ(shortcut->binding(), kCtrlShiftS);
    EXPECT_TRUE(shortcut->isGrabbed());
}

TEST_F(ShortcutOnScreen, AChangedKeyboardMapMovesTheGrabWithTheKey)
{
    // Keycode 248 is unused in Xvfb's map; "s" moves there from 39 and back.
    auto xmodmap = [](const QStringList &expressions) {
        QStringList arguments;
        for (const QString &expression : expressions)
            arguments << "-e" << expression;
        return QProcess::execute("xmodmap", arguments) == 0;
    };
    start();
    // The server outlives this test: put the map back however it ends.
    const auto restore = qScopeGuard([&] {
        xmodmap({ "keycode 248 = NoSymbol", "keycode 39 = s S s S" });
    });
    ASSERT_TRUE(xmodmap({ "keycode 39 = NoSymbol", "keycode 248 = s S s S" }));
    QTest::qWait(300);
    EXPECT_EQ(firesFor("ctrl+shift+s"), 1);
    ASSERT_TRUE(xmodmap({ "keycode 248 = NoSymbol", "keycode 39 = s S s S" }));
    QTest::qWait(300);
    EXPECT_EQ(firesFor("ctrl+shift+s"), 1);
}

TEST_F(ShortcutOnScreen, APausedShortcutLetsTheChordThroughUntilItResumes)
{
    start();
    shortcut->setPaused(true);
    EXPECT_FALSE(shortcut->isGrabbed());
    EXPECT_TRUE(rival.isFree(kKeysymS, kControl | kShift));
    EXPECT_EQ(firesFor("ctrl+shift+s"), 0);
    shortcut->setPaused(false);
    EXPECT_TRUE(shortcut->isGrabbed());
    EXPECT_EQ(firesFor("ctrl+shift+s"), 1);
}

TEST_F(ShortcutOnScreen, DeletingTheShortcutFromItsOwnHandlerIsSafe)
{
    start();
    QObject::connect(shortcut.get(), &GlobalShortcut::keyUp, [this] { shortcut.reset(); });
    EXPECT_EQ(firesFor("ctrl+shift+s"), 1);
    EXPECT_EQ(shortcut, nullptr);
    EXPECT_TRUE(rival.isFree(kKeysymS, kControl | kShift));
}
