/*
 * Checks how preferences survive the trip to a JSON file and back, and what the loaders return
 * when the file holds something else. Values go in either through the savers or as hand-written
 * JSON, the store is reloaded, and the loaders are compared with the expected result. The pattern
 * throughout is that a value of the wrong type counts as missing, and an out-of-range style number
 * is clamped on reading. Snapping to presets is a separate step applied after loading. The tests
 * share one fixture, whose temporary store has to exist before a loader or saver runs.
 */
#include "Quillet/Settings/UserPreferences.h"

#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Settings/StoredColor.h"
#include "Support/TemporaryDefaults.h"

#include <QColor>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace UserPreferences;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own
// TemporaryDefaults and none sees values saved by another.
class UserPreferencesTest : public ::testing::Test
{
protected:
    TemporaryDefaults defaults;
};

// One row of the table that lets the same checks run over the style numbers, whatever the
// signature of their own loader and saver.
struct NumberKey
{
    // A view that owns no text, so it has to refer to a constant or a literal that outlives the
    // row.
    QStringView key;
    std::function<std::optional<double>()> load;
    std::function<void(double)> save;
    // Empty for a loader that reports a missing value to its caller, a number for a loader that
    // supplies its own default.
    std::optional<double> whenAbsent;
    Range range;
};

// Every style number, with its reader, its writer, its default and the range it is read into.
std::vector<NumberKey> numberKeys()
{
    // Adapts a loader that returns a plain double to the optional-returning type of load, so both
    // kinds of loader can be compared with whenAbsent.
    auto optional = [](auto load) { return [load] { return std::optional<double>(load()); }; };
    // The rect row represents the per-tool widths, whose keys are "toolWidth." followed by the
    // tool's raw value. The text size row writes its key straight to the store.
    return {
        { Key::lastLineWidth, loadLineWidth, saveLineWidth, std::nullopt, kLineWidthRange },
        { u"toolWidth.rect", [] { return loadToolWidth(EditorTool::rect); },
            [](double v) { saveToolWidth(v, EditorTool::rect); }, std::nullopt, kLineWidthRange },
        { Key::lastTextFontSize, loadTextFontSize,
            [](double v) { UserDefaults::standard().setDouble(Key::lastTextFontSize, v); },
            std::nullopt, kTextFontSizeRange },
        { Key::brushRadius, optional(loadBrushRadius), saveBrushRadius, 22, kBrushRadiusRange },
        { Key::highlighterThickness, optional(loadHighlighterThickness), saveHighlighterThickness,
            14, kHighlighterThicknessRange },
        { Key::highlighterAlpha, optional(loadHighlighterAlpha), saveHighlighterAlpha, 0.38,
            kHighlighterAlphaRange },
        { Key::arrowHeadScale, optional(loadArrowHeadScale), saveArrowHeadScale, 1.0,
            kArrowHeadScaleRange },
        { Key::rectCornerRadius, optional(loadRectCornerRadius), saveRectCornerRadius, 0,
            kRectCornerRadiusRange },
        { Key::spotlightDim, optional(loadSpotlightDim), saveSpotlightDim, 0.55,
            kSpotlightDimRange },
    };
}

// Makes a whole JSON object with a single member. The value is inserted as it is, so a string
// needs its own quotes: member(u"a", "\"3\"") gives {"a": "3"}. Malformed or wrongly typed values
// can be passed on purpose.
QByteArray member(QStringView key, const QByteArray &json)
{
    return "{\"" + key.toUtf8() + "\": " + json + "}";
}

} // namespace

TEST_F(UserPreferencesTest, AnEmptyStoreGivesTheDefaults)
{
    EXPECT_EQ(loadStrokeColor(), std::nullopt);
    EXPECT_EQ(loadLineWidth(), std::nullopt);
    EXPECT_EQ(loadTextFontSize(), std::nullopt);
    EXPECT_TRUE(loadTextHaloEnabled());
    EXPECT_EQ(loadTextHaloColor(), (RgbaF { 0, 0, 0, 0.7 }));
    EXPECT_EQ(loadBrushRadius(), 22);
    EXPECT_EQ(loadHighlighterThickness(), 14);
    EXPECT_EQ(loadHighlighterAlpha(), 0.38);
    EXPECT_EQ(loadArrowHeadScale(), 1.0);
    EXPECT_FALSE(loadArrowDoubleHead());
    EXPECT_EQ(loadRectCornerRadius(), 0);
    EXPECT_EQ(loadSpotlightDim(), 0.55);
    EXPECT_EQ(loadMarginColor(), MarginColor::white);
    EXPECT_EQ(timedSnapDelay(), 5);
    EXPECT_FALSE(useSystemSelector());
    EXPECT_FALSE(captureSoundEnabled());
    EXPECT_FALSE(copySoundEnabled());
    EXPECT_FALSE(hasSeenFirstLaunch());
    // Covers the tools that have no stored colour or width as well, which must also answer with
    // nothing.
    for (EditorTool tool : allEditorTools) {
        EXPECT_EQ(loadToolColor(tool), std::nullopt);
        EXPECT_EQ(loadToolWidth(tool), std::nullopt);
    }
    // Reading writes nothing.
    EXPECT_FALSE(QFile::exists(defaults.filePath()));
    // Has to come after the check that no file exists, because counting a copy stores the new
    // count.
    EXPECT_EQ(incrementCopyCount(), 1);
}

// A loaded value is snapped before it is applied, so a default missing from its preset list would
// be changed on a fresh store. The comparison is exact, which means 0.38 in the list must be the
// same double as the default.
TEST_F(UserPreferencesTest, DefaultsOfSnappedKeysArePresets)
{
    auto contains = [](auto list, double value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    EXPECT_TRUE(contains(highlighterThicknessOptions, loadHighlighterThickness()));
    EXPECT_TRUE(contains(highlighterAlphaOptions, loadHighlighterAlpha()));
    EXPECT_TRUE(contains(arrowHeadScaleOptions, loadArrowHeadScale()));
    EXPECT_TRUE(contains(rectCornerRadiusOptions, loadRectCornerRadius()));
}

TEST_F(UserPreferencesTest, StyleNumbersRoundTripExactlyAcrossARestart)
{
    for (const NumberKey &k : numberKeys()) {
        SCOPED_TRACE(k.key.toString().toStdString());
        // A point about 31% into the range, so clamping cannot alter it and an accidental default
        // is unlikely to match. For the brush radius, read into 1 to 200, it is 1 + 199 * 0.3137 =
        // 63.4263.
        const double value = k.range.min + (k.range.max - k.range.min) * 0.3137;
        k.save(value);
        // Without the reload the loader could be answered from memory, and nothing would be
        // learned about the file.
        defaults.reload();
        EXPECT_EQ(k.load(), value);
        EXPECT_EQ(UserDefaults::standard().integer(k.key), std::nullopt) << "stored as a double";
    }
    // A whole number is stored as a double too, and still read as one.
    saveBrushRadius(30);
    // The ".0" carries the type: a number written without it comes back as an integer, as the
    // timed snap and copy count tests show.
    EXPECT_TRUE(defaults.fileText().contains("\"brushRadius\": 30.0"));
}

TEST_F(UserPreferencesTest, StyleNumbersOfTheWrongTypeReadAsMissing)
{
    for (const NumberKey &k : numberKeys()) {
        // A string, a boolean, an array, a data object and null. The string holds a digit and must
        // still not be converted.
        for (const QByteArray json : { "\"3\"", "true", "[3]", "{\"data\": \"AA==\"}", "null" }) {
            SCOPED_TRACE((k.key.toString() + " = " + json).toStdString());
            defaults.writeFileAndReload(member(k.key, json));
            EXPECT_EQ(k.load(), k.whenAbsent);
        }
        // A whole number written by hand, or by the former product, is still a number.
        defaults.writeFileAndReload(member(k.key, "1"));
        // The expected value is 1 moved into the key's range: the brush radius reads 1, while the
        // text size, whose lower bound is 4, reads 4.
        EXPECT_EQ(k.load(), std::clamp(1.0, k.range.min, k.range.max));
    }
}

// The values are written to the file by hand because the rule belongs to the loaders: whatever the
// savers do, a file edited elsewhere must not deliver a size outside the range.
TEST_F(UserPreferencesTest, ValuesThatWouldBreakDrawingAreClampedOnReading)
{
    struct Case
    {
        QStringView key;
        QByteArray stored;
        std::function<std::optional<double>()> load;
        double expected;
    };
    // The expected numbers are the range bounds written out, not taken from the range constants,
    // so changing a bound makes a row fail. For example, a brush radius of 0 reads 1 and 1e300
    // reads 200.
    const Case cases[] = {
        { Key::brushRadius, "0", [] { return loadBrushRadius(); }, 1 },
        { Key::brushRadius, "1e300", [] { return loadBrushRadius(); }, 200 },
        { Key::lastLineWidth, "-3.5", loadLineWidth, 0.5 },
        { Key::lastLineWidth, "0", loadLineWidth, 0.5 },
        { u"toolWidth.pen", "1e9", [] { return loadToolWidth(EditorTool::pen); }, 100 },
        { Key::spotlightDim, "1.5", [] { return loadSpotlightDim(); }, 1 },
        { Key::spotlightDim, "-0.2", [] { return loadSpotlightDim(); }, 0 },
        { Key::highlighterAlpha, "7", [] { return loadHighlighterAlpha(); }, 1 },
        { Key::highlighterThickness, "-14", [] { return loadHighlighterThickness(); }, 1 },
        { Key::lastTextFontSize, "100000", loadTextFontSize, 512 },
        { Key::lastTextFontSize, "0.001", loadTextFontSize, 4 },
        { Key::arrowHeadScale, "0", [] { return loadArrowHeadScale(); }, 0.1 },
        { Key::rectCornerRadius, "-8", [] { return loadRectCornerRadius(); }, 0 },
        // In range: unchanged, and not snapped by the reader.
        { Key::spotlightDim, "0.3", [] { return loadSpotlightDim(); }, 0.3 },
        { Key::highlighterAlpha, "0.3", [] { return loadHighlighterAlpha(); }, 0.3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.key.toString() + " = " + c.stored).toStdString());
        defaults.writeFileAndReload(member(c.key, c.stored));
        // An empty optional never equals a number, so this also fails if an out-of-range value is
        // treated as missing instead of being clamped.
        EXPECT_EQ(c.load(), c.expected);
    }
}

TEST_F(UserPreferencesTest, NonFiniteStyleNumbersAreNeverStored)
{
    saveBrushRadius(30);
    // A refused save leaves the key as it was: the brush radius keeps its 30, and the line width,
    // never saved before, stays absent.
    saveBrushRadius(std::numeric_limits<double>::quiet_NaN());
    saveLineWidth(std::numeric_limits<double>::infinity());
    EXPECT_EQ(loadBrushRadius(), 30);
    EXPECT_EQ(loadLineWidth(), std::nullopt);
    // A number beyond a double in the file is no number at all.
    defaults.writeFileAndReload(member(Key::brushRadius, "-1e999"));
    // 22 is the default for a missing value. Had the overflowing number been taken as minus
    // infinity and clamped, the result would be the lower bound, 1.
    EXPECT_EQ(loadBrushRadius(), 22);
}

// The rule for ties matters because the presets are few and whole numbers often fall midway. With
// presets 8, 14 and 22, the value 11 is 3 away from both 8 and 14 and goes to 8, while 11.01 goes
// to 14.
TEST_F(UserPreferencesTest, SnappingPicksTheNearestPresetAndTheEarlierOnATie)
{
    struct Case
    {
        double value;
        std::span<const double> presets;
        double expected;
    };
    // Values beyond either end take the end preset: -5 gives 8 and 30 gives 22. With no presets at
    // all the value passes through unchanged, as 3.25 does.
    const Case cases[] = {
        { 11, highlighterThicknessOptions, 8 }, // equally far from 8 and 14
        { 11.01, highlighterThicknessOptions, 14 },
        { 18, highlighterThicknessOptions, 14 }, // equally far from 14 and 22
        { 30, highlighterThicknessOptions, 22 },
        { -5, highlighterThicknessOptions, 8 },
        { 0.3, highlighterAlphaOptions, 0.25 },
        { 0.465, highlighterAlphaOptions, 0.38 }, // equally far from 0.38 and 0.55
        { 0.55, highlighterAlphaOptions, 0.55 },
        { 0.85, arrowHeadScaleOptions, 0.7 },
        { 1.2, arrowHeadScaleOptions, 1.0 },
        { 4, rectCornerRadiusOptions, 0 },
        { 5, rectCornerRadiusOptions, 8 },
        { 3.25, {}, 3.25 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(snapped(c.value, c.presets), c.expected);
    }
    // From the store, as the window controller applies it.
    saveHighlighterAlpha(0.3);
    // The loader returns the stored 0.3, and only this step moves it: 0.25 is 0.05 away and 0.38
    // is 0.08 away, so 0.25 wins.
    EXPECT_EQ(snapped(loadHighlighterAlpha(), highlighterAlphaOptions), 0.25);
}

// Saves a colour and a width for every tool, then requires that keys exist just for the tools
// CanvasView lists. The savers must therefore ignore the other tools instead of leaving entries
// that no loader returns.
TEST_F(UserPreferencesTest, PerToolKeysExistOnlyForTheMemoryTools)
{
    const RgbaF colour { 0.1, 0.2, 0.3, 0.4 };
    for (EditorTool tool : allEditorTools) {
        saveToolColor(colour, tool);
        saveToolWidth(6, tool);
    }
    defaults.reload();
    // The whole stored dictionary is compared, not single keys, so an unexpected extra key fails
    // the test too.
    const UserDefaults::Dictionary stored = UserDefaults::standard().persistentDomain();
    QStringList expectedKeys;
    for (EditorTool tool : allEditorTools) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        const bool colours = CanvasView::colorMemoryTools().contains(tool);
        const bool widths = CanvasView::widthMemoryTools().contains(tool);
        EXPECT_EQ(loadToolColor(tool), colours ? std::optional(colour) : std::nullopt);
        EXPECT_EQ(loadToolWidth(tool), widths ? std::optional(6.0) : std::nullopt);
        if (colours)
            expectedKeys << "toolColor." + rawValue(tool);
        if (widths)
            expectedKeys << "toolWidth." + rawValue(tool);
    }
    // The list was built tool by tool with colour and width keys interleaved, so it needs sorting
    // before it can match the order of the stored keys.
    expectedKeys.sort();
    EXPECT_EQ(stored.keys(), expectedKeys);
    // These two literal keys guard against an empty result: if both tool sets were empty, the
    // comparisons above would still hold. They also fix the spelling used in the file.
    EXPECT_TRUE(stored.contains("toolColor.numberedStamp"));
    EXPECT_TRUE(stored.contains("toolWidth.arrow"));

    // A key written by hand for another tool is not read.
    UserDefaults::standard().setDouble(u"toolWidth.highlighter", 9);
    EXPECT_EQ(loadToolWidth(EditorTool::highlighter), std::nullopt);
}

TEST_F(UserPreferencesTest, ColoursAreStoredAsDataAndComeBackExactly)
{
    const RgbaF stroke { 0.945, 0.262, 0.478, 1 };
    saveStrokeColor(stroke);
    saveTextHaloColor({ 1, 1, 1, 0.25 });
    // A colour made in another model arrives as its sRGB components.
    const RgbaF fromHsv = RgbaF::fromQColor(QColor::fromHsvF(0.6f, 0.5f, 0.75f, 0.5f));
    saveToolColor(fromHsv, EditorTool::stamp);
    defaults.reload();

    EXPECT_EQ(loadStrokeColor(), stroke);
    EXPECT_EQ(loadTextHaloColor(), (RgbaF { 1, 1, 1, 0.25 }));
    EXPECT_EQ(loadToolColor(EditorTool::stamp), fromHsv);
    // Compares the raw stored bytes with the encoder's output, which ties the preference to the
    // StoredColor layout and not merely to a loader and saver that agree with each other.
    EXPECT_EQ(UserDefaults::standard().data(Key::lastStrokeColor), StoredColor::encode(stroke));
    EXPECT_TRUE(defaults.fileText().contains("\"lastStrokeColor\": {\"data\": \"c1JHQj/"));
}

TEST_F(UserPreferencesTest, UnreadableColoursCountAsMissing)
{
    // The first is valid base64 but yields three bytes, where a stored colour needs 36. The others
    // are broken base64 and three JSON types that are not data.
    for (const QByteArray json :
        { "{\"data\": \"AAAA\"}", "{\"data\": \"not base64!\"}", "\"red\"", "[1, 0, 0, 1]", "1" }) {
        SCOPED_TRACE(json.toStdString());
        defaults.writeFileAndReload(
            "{\"lastStrokeColor\": " + json + ", \"textHaloColor\": " + json + "}");
        EXPECT_EQ(loadStrokeColor(), std::nullopt);
        // The two loaders treat a missing colour differently: the stroke colour comes back empty,
        // while the halo falls back to black at 0.7 alpha.
        EXPECT_EQ(loadTextHaloColor(), (RgbaF { 0, 0, 0, 0.7 }));
    }
}

TEST_F(UserPreferencesTest, AColourThatCannotBeStoredLeavesTheOldOne)
{
    saveStrokeColor({ 0.5, 0.5, 0.5, 1 });
    // The encoder returns nothing for a NaN component, and the saver must then leave the key
    // alone. Removing it would lose the user's last good colour.
    saveStrokeColor({ std::numeric_limits<double>::quiet_NaN(), 0, 0, 1 });
    EXPECT_EQ(loadStrokeColor(), (RgbaF { 0.5, 0.5, 0.5, 1 }));
}

TEST_F(UserPreferencesTest, SwitchesAreOnlyBooleans)
{
    struct Case
    {
        QStringView key;
        std::function<bool()> load;
        bool whenAbsent;
    };
    // The halo switch is the one row that defaults to true, so it is the row that shows a stored 0
    // being ignored and not read as false.
    const Case cases[] = {
        { Key::textHaloEnabled, loadTextHaloEnabled, true },
        { Key::arrowDoubleHead, loadArrowDoubleHead, false },
        { Key::useSystemCaptureSelector, useSystemSelector, false },
        { Key::captureSoundEnabled, captureSoundEnabled, false },
        { Key::copySoundEnabled, copySoundEnabled, false },
        { Key::firstLaunchDone, hasSeenFirstLaunch, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString());
        // Tries both values because one of them always equals the default, and that one alone
        // could not show that the file was read.
        for (bool value : { true, false }) {
            defaults.writeFileAndReload(member(c.key, value ? "true" : "false"));
            EXPECT_EQ(c.load(), value);
        }
        for (const QByteArray json : { "1", "0", "\"true\"", "1.0" }) {
            defaults.writeFileAndReload(member(c.key, json));
            EXPECT_EQ(c.load(), c.whenAbsent) << json.toStdString();
        }
    }

    // The loop leaves its last value in the file, a firstLaunchDone of 1.0. Starting from an empty
    // object means the values read below come from the savers.
    defaults.writeFileAndReload("{}");
    saveTextHaloEnabled(false);
    saveArrowDoubleHead(true);
    markFirstLaunchSeen();
    defaults.reload();
    EXPECT_FALSE(loadTextHaloEnabled());
    EXPECT_TRUE(loadArrowDoubleHead());
    EXPECT_TRUE(hasSeenFirstLaunch());
    EXPECT_EQ(UserDefaults::standard().boolean(Key::firstLaunchDone), true);
}

TEST_F(UserPreferencesTest, TimedSnapDelayIsAWholeNumberAndNotClamped)
{
    struct Case
    {
        QByteArray stored;
        qint64 expected;
    };
    // The type is decided by how the number is written: 2.0 is a double and gives the default 5,
    // although its value is whole. Integers come back as stored, so a caller of timedSnapDelay can
    // receive zero or a negative number.
    const Case cases[] = { { "12", 12 }, { "0", 0 }, { "-3", -3 }, { "600", 600 }, { "2.5", 5 },
        { "2.0", 5 }, { "\"7\"", 5 }, { "true", 5 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        defaults.writeFileAndReload(member(Key::timedSnapDelay, c.stored));
        EXPECT_EQ(timedSnapDelay(), c.expected);
    }
}

TEST_F(UserPreferencesTest, MarginColourReadsUnknownTextAsWhite)
{
    struct Case
    {
        QByteArray stored;
        MarginColor expected;
    };
    // The match is exact, including case and spaces: "Black" and "black " both read as white,
    // which is also the default for a missing key.
    const Case cases[] = {
        { "\"white\"", MarginColor::white },
        { "\"black\"", MarginColor::black },
        { "\"transparent\"", MarginColor::transparent },
        { "\"Black\"", MarginColor::white },
        { "\"black \"", MarginColor::white },
        { "\"\"", MarginColor::white },
        { "1", MarginColor::white },
        { "true", MarginColor::white },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        defaults.writeFileAndReload(member(Key::marginColor, c.stored));
        EXPECT_EQ(loadMarginColor(), c.expected);
    }
}

TEST_F(UserPreferencesTest, CopyCountCountsUpAndIsStoredAsAWholeNumber)
{
    EXPECT_EQ(incrementCopyCount(), 1);
    EXPECT_EQ(incrementCopyCount(), 2);
    EXPECT_EQ(incrementCopyCount(), 3);
    defaults.reload();
    EXPECT_EQ(UserDefaults::standard().integer(Key::lifetimeCopyCount), 3);
    // The newline straight after the 3 rules out a count written as 3.0, which would not be read
    // as an integer next time.
    EXPECT_TRUE(defaults.fileText().contains("\"lifetimeCopyCount\": 3\n"));

    struct Case
    {
        QByteArray stored;
        qint64 next;
    };
    // A negative count restarts as if it were 0, so -5 is followed by 1. At the top the count
    // saturates: the largest qint64 is followed by itself, where a plain increment would overflow,
    // which is undefined for signed integers.
    const Case cases[] = {
        { "41", 42 },
        { "-5", 1 },
        { "\"9\"", 1 },
        { "9.5", 1 },
        { "9223372036854775806", std::numeric_limits<qint64>::max() },
        { "9223372036854775807", std::numeric_limits<qint64>::max() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        defaults.writeFileAndReload(member(Key::lifetimeCopyCount, c.stored));
        EXPECT_EQ(incrementCopyCount(), c.next);
        // The returned number must also be the stored one, including at the saturated end.
        EXPECT_EQ(UserDefaults::standard().integer(Key::lifetimeCopyCount), c.next);
    }
}

TEST_F(UserPreferencesTest, TheLastToolIsStoredByItsRawValue)
{
    saveTool(EditorTool::numberedStamp);
    defaults.reload();
    // Raw values are part of the file format, here and in the per-tool keys, so changing one would
    // orphan what users have already stored.
    EXPECT_EQ(UserDefaults::standard().string(Key::lastTool), QStringLiteral("numberedStamp"));
}

TEST_F(UserPreferencesTest, ThePlatformDefaultIsRegisteredNotStored)
{
    // A registered value answers reads but belongs to the running store and not to the file. After
    // a reload it is gone until registerPlatformDefaults is called again.
    registerPlatformDefaults();
    EXPECT_EQ(UserDefaults::standard().integer(Key::initialToolTipDelay), 250);
    // Saving an unrelated key makes the store write its file, so the next check looks at real
    // contents and would catch a registered value written along with it.
    saveBrushRadius(20);
    EXPECT_FALSE(defaults.fileText().contains("NSInitialToolTipDelay"));
    defaults.reload();
    EXPECT_EQ(UserDefaults::standard().object(Key::initialToolTipDelay), std::nullopt);
}

TEST_F(UserPreferencesTest, ACorruptFileGivesTheDefaultsAndIsKeptAside)
{
    // The closing brace is missing, so the text is not valid JSON. Neither the 40 nor the 0.3 is
    // salvaged: the file is rejected as a whole and the defaults 22 and 0.55 apply.
    defaults.writeFileAndReload("{\"brushRadius\": 40, \"spotlightDim\": 0.3");
    EXPECT_EQ(loadBrushRadius(), 22);
    EXPECT_EQ(loadSpotlightDim(), 0.55);
    EXPECT_TRUE(QFile::exists(defaults.filePath() + ".corrupt"));
    // Saving must work again after the bad file was set aside, and the new value has to survive a
    // reload.
    saveBrushRadius(40);
    defaults.reload();
    EXPECT_EQ(loadBrushRadius(), 40);
}
