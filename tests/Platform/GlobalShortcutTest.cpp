/*
 * Checks which chord a shortcut answers with and how chords become text, as far as that goes
 * without a key grab. Each stored value goes through a temporary defaults store into a new
 * shortcut, whose binding is then compared with the expected chord. The chord helpers are static
 * and need neither store nor shortcut.
 */
#include "Quillet/Platform/GlobalShortcut.h"

#include "Support/TemporaryDefaults.h"

#include <gtest/gtest.h>

// Without an X11 display (these tests run offscreen) the shortcut still knows its binding; the
// grabs themselves are tested on Xvfb.

namespace {

const QKeyCombination kCtrlShiftS(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S);

} // namespace

TEST(GlobalShortcut, CaptureRegionIsNamedAndDefaultsToCtrlShiftS)
{
    const ShortcutName name = ShortcutName::captureRegion();
    EXPECT_EQ(name.name, QStringLiteral("captureRegion"));
    EXPECT_EQ(name.defaultBinding, kCtrlShiftS);
    EXPECT_EQ(
        GlobalShortcut::preferenceKey(name.name), QStringLiteral("globalShortcut.captureRegion"));
}

TEST(GlobalShortcut, TheStoredBindingIsReadAndAnythingButOneChordWithAModifierFallsBack)
{
    struct Case
    {
        const char *name;
        DefaultsValue stored;
        QKeyCombination expected;
    };
    // The last five rows must all give the default chord. "Ctrl+K, Ctrl+J" parses as a sequence of
    // two chords, and the integer 7 is a proper stored value of the wrong type.
    const Case cases[] = {
        { "chord", DefaultsValue::fromString(QStringLiteral("Ctrl+Alt+K")),
            QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K) },
        { "function key with Meta", DefaultsValue::fromString(QStringLiteral("Meta+F5")),
            QKeyCombination(Qt::MetaModifier, Qt::Key_F5) },
        { "no modifier", DefaultsValue::fromString(QStringLiteral("K")), kCtrlShiftS },
        { "two chords", DefaultsValue::fromString(QStringLiteral("Ctrl+K, Ctrl+J")), kCtrlShiftS },
        { "garbage", DefaultsValue::fromString(QStringLiteral("Ctrl+Nope")), kCtrlShiftS },
        { "empty", DefaultsValue::fromString(QString()), kCtrlShiftS },
        { "not a string", DefaultsValue::fromInteger(7), kCtrlShiftS },
    };
    for (const Case &c : cases) {
        TemporaryDefaults defaults;
        // Stored before the shortcut is constructed, and in a new store for each case, so no row
        // sees the value of the one before.
        defaults.store().setObject(u"globalShortcut.captureRegion", c.stored);
        const GlobalShortcut shortcut(ShortcutName::captureRegion());
        EXPECT_EQ(shortcut.binding(), c.expected) << c.name;
    }
}

TEST(GlobalShortcut, WithoutADisplayNothingIsGrabbedAndRebindingIsRefusedUnstored)
{
    TemporaryDefaults defaults;
    GlobalShortcut shortcut(ShortcutName::captureRegion());
    EXPECT_FALSE(shortcut.isAvailable());
    EXPECT_FALSE(shortcut.isGrabbed());

    const auto bound = shortcut.setBinding(QKeyCombination(Qt::ControlModifier, Qt::Key_K));
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error(), ShortcutError::unavailable);
    EXPECT_EQ(shortcut.binding(), kCtrlShiftS);
    // No file at all means that neither construction nor the refused chord wrote to the store.
    EXPECT_FALSE(QFile::exists(defaults.filePath()));

    // There is still no display, yet the error differs: a chord without a modifier is refused
    // before availability is looked at.
    const auto plain = shortcut.setBinding(QKeyCombination(Qt::NoModifier, Qt::Key_K));
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), ShortcutError::noModifier);
}

TEST(GlobalShortcut, ChordsAreNormalizedAndWrittenWithPlusSigns)
{
    struct Case
    {
        QKeyCombination chord;
        const char *text;
        bool hasModifier;
    };
    // Keypad and group-switch bits are dropped from the text and do not count as modifiers, so
    // keypad 5 alone is "5" and has none. Qt reports Shift+Tab as Key_Backtab, which has to come
    // out as Tab.
    const Case cases[] = {
        { kCtrlShiftS, "Ctrl+Shift+S", true },
        { QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5), "Ctrl+5", true },
        { QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab), "Shift+Tab", true },
        { QKeyCombination(Qt::AltModifier | Qt::MetaModifier, Qt::Key_F12), "Meta+Alt+F12", true },
        { QKeyCombination(Qt::KeypadModifier, Qt::Key_5), "5", false },
        { QKeyCombination(Qt::GroupSwitchModifier, Qt::Key_A), "A", false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GlobalShortcut::displayText(c.chord), QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(GlobalShortcut::hasModifier(c.chord), c.hasModifier) << c.text;
    }
}
