/*
 * Reads and writes typed settings through one shared store, with the rules for bad values applied
 * on reading. Numbers and colours pass through small helpers that turn missing or unusable entries
 * into no value; the public loaders then either hand that on or put a default in its place. Savers
 * write numbers as given, so a stored number may lie outside its range until it is loaded.
 * Per-tool settings are also gated by the canvas's tool sets, in both directions.
 */
#include "Quillet/Settings/UserPreferences.h"

#include "Quillet/Editor/CanvasView.h"
#include "Quillet/Platform/UserDefaults.h"
#include "Quillet/Settings/StoredColor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace UserPreferences {

namespace {

UserDefaults &store()
{
    return UserDefaults::standard();
}

// Infinities and NaN count as missing instead of being pulled to a limit; NaN in particular would
// slip through std::clamp, since its comparisons are all false. A finite line width of 250 reads
// as 100.
std::optional<double> loadNumber(QStringView key, Range range)
{
    std::optional<double> value = store().number(key);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return std::clamp(*value, range.min, range.max);
}

// Missing data and data that does not decode give the same empty result, so a caller's single
// fallback covers both.
std::optional<RgbaF> loadColor(QStringView key)
{
    std::optional<QByteArray> data = store().data(key);
    return data ? StoredColor::decode(*data) : std::nullopt;
}

void saveColor(QStringView key, const RgbaF &color)
{
    // A colour that cannot be encoded is not stored; the old value stays.
    if (std::optional<QByteArray> data = StoredColor::encode(color))
        store().setData(key, *data);
}

// Suits only settings that are off until stored; one that starts on needs its own fallback, as
// loadTextHaloEnabled() has.
bool loadSwitch(QStringView key)
{
    return store().boolean(key).value_or(false);
}

} // namespace

QString toolColorKey(EditorTool tool)
{
    return QStringLiteral("toolColor.") + rawValue(tool);
}

QString toolWidthKey(EditorTool tool)
{
    return QStringLiteral("toolWidth.") + rawValue(tool);
}

double snapped(double value, std::span<const double> presets)
{
    // front() and subspan(1) below need at least one preset.
    if (presets.empty())
        return value;
    double best = presets.front();
    for (double preset : presets.subspan(1)) {
        // The strict comparison keeps the earlier preset on a tie: for 8, 14, 22 a value of 18 is
        // 4 away from both 14 and 22 and gives 14.
        if (std::abs(preset - value) < std::abs(best - value))
            best = preset;
    }
    return best;
}

std::optional<RgbaF> loadStrokeColor()
{
    return loadColor(Key::lastStrokeColor);
}

void saveStrokeColor(const RgbaF &color)
{
    saveColor(Key::lastStrokeColor, color);
}

std::optional<RgbaF> loadToolColor(EditorTool tool)
{
    // Checked on loading too, so an entry already stored for a tool outside the set is ignored.
    if (!CanvasView::colorMemoryTools().contains(tool))
        return std::nullopt;
    // The key is a temporary string that lives until the call returns, so the view passed on stays
    // valid.
    return loadColor(toolColorKey(tool));
}

void saveToolColor(const RgbaF &color, EditorTool tool)
{
    if (CanvasView::colorMemoryTools().contains(tool))
        saveColor(toolColorKey(tool), color);
}

std::optional<double> loadLineWidth()
{
    return loadNumber(Key::lastLineWidth, kLineWidthRange);
}

void saveLineWidth(double width)
{
    store().setDouble(Key::lastLineWidth, width);
}

std::optional<double> loadToolWidth(EditorTool tool)
{
    if (!CanvasView::widthMemoryTools().contains(tool))
        return std::nullopt;
    return loadNumber(toolWidthKey(tool), kLineWidthRange);
}

void saveToolWidth(double width, EditorTool tool)
{
    if (CanvasView::widthMemoryTools().contains(tool))
        store().setDouble(toolWidthKey(tool), width);
}

std::optional<double> loadTextFontSize()
{
    return loadNumber(Key::lastTextFontSize, kTextFontSizeRange);
}

bool loadTextHaloEnabled()
{
    return store().boolean(Key::textHaloEnabled).value_or(true);
}

void saveTextHaloEnabled(bool enabled)
{
    store().setBool(Key::textHaloEnabled, enabled);
}

RgbaF loadTextHaloColor()
{
    // The fallback is black at 70% opacity.
    return loadColor(Key::textHaloColor).value_or(RgbaF { 0, 0, 0, 0.7 });
}

void saveTextHaloColor(const RgbaF &color)
{
    saveColor(Key::textHaloColor, color);
}

double loadBrushRadius()
{
    // The fallback is applied after clamping, so a default must itself lie within its range.
    return loadNumber(Key::brushRadius, kBrushRadiusRange).value_or(22);
}

void saveBrushRadius(double radius)
{
    store().setDouble(Key::brushRadius, radius);
}

double loadHighlighterThickness()
{
    return loadNumber(Key::highlighterThickness, kHighlighterThicknessRange).value_or(14);
}

void saveHighlighterThickness(double thickness)
{
    store().setDouble(Key::highlighterThickness, thickness);
}

double loadHighlighterAlpha()
{
    return loadNumber(Key::highlighterAlpha, kHighlighterAlphaRange).value_or(0.38);
}

void saveHighlighterAlpha(double alpha)
{
    store().setDouble(Key::highlighterAlpha, alpha);
}

double loadArrowHeadScale()
{
    return loadNumber(Key::arrowHeadScale, kArrowHeadScaleRange).value_or(1.0);
}

void saveArrowHeadScale(double scale)
{
    store().setDouble(Key::arrowHeadScale, scale);
}

bool loadArrowDoubleHead()
{
    return loadSwitch(Key::arrowDoubleHead);
}

void saveArrowDoubleHead(bool doubleHead)
{
    store().setBool(Key::arrowDoubleHead, doubleHead);
}

double loadRectCornerRadius()
{
    return loadNumber(Key::rectCornerRadius, kRectCornerRadiusRange).value_or(0);
}

void saveRectCornerRadius(double radius)
{
    store().setDouble(Key::rectCornerRadius, radius);
}

double loadSpotlightDim()
{
    return loadNumber(Key::spotlightDim, kSpotlightDimRange).value_or(0.55);
}

void saveSpotlightDim(double dim)
{
    store().setDouble(Key::spotlightDim, dim);
}

void saveTool(EditorTool tool)
{
    store().setString(Key::lastTool, rawValue(tool));
}

MarginColor loadMarginColor()
{
    const QString text = store().string(Key::marginColor).value_or(QString());
    return marginColorFromRawValue(text).value_or(MarginColor::white);
}

qint64 timedSnapDelay()
{
    // Only a missing or wrongly typed entry gives 5; a stored zero or negative delay is returned
    // unchanged.
    return store().integer(Key::timedSnapDelay).value_or(5);
}

bool useSystemSelector()
{
    return loadSwitch(Key::useSystemCaptureSelector);
}

bool captureSoundEnabled()
{
    return loadSwitch(Key::captureSoundEnabled);
}

bool copySoundEnabled()
{
    return loadSwitch(Key::copySoundEnabled);
}

bool hasSeenFirstLaunch()
{
    return loadSwitch(Key::firstLaunchDone);
}

void markFirstLaunchSeen()
{
    store().setBool(Key::firstLaunchDone, true);
}

qint64 incrementCopyCount()
{
    // A stored -3 becomes 0 here, so the new total is 1.
    const qint64 stored = std::max<qint64>(store().integer(Key::lifetimeCopyCount).value_or(0), 0);
    // The limit is tested before adding because signed overflow is undefined behaviour; at the
    // limit the same number is written back.
    const qint64 total = stored == std::numeric_limits<qint64>::max() ? stored : stored + 1;
    store().setInteger(Key::lifetimeCopyCount, total);
    return total;
}

void registerPlatformDefaults()
{
    // Registered values are held in memory only, so this has to run in every process that relies
    // on the delay.
    store().registerDefaults({ { Key::initialToolTipDelay.toString(),
        DefaultsValue::fromInteger(kInitialToolTipDelayMilliseconds) } });
}

} // namespace UserPreferences
