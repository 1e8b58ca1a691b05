#pragma once

#include "Quillet/Editor/EditorTool.h"
#include "Quillet/Export/MarginColor.h"
#include "Quillet/Platform/RgbaF.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <span>

// The application's settings, read from and written to UserDefaults::standard() at the moment of
// each call, without a cache. Every key of the store is listed here, including those that their
// only user reads in place. A value of the wrong type reads as missing; numbers that would break
// drawing are clamped into the ranges below as they are read.
namespace UserPreferences {

namespace Key {
inline constexpr QStringView lastStrokeColor = u"lastStrokeColor";
inline constexpr QStringView lastLineWidth = u"lastLineWidth";
inline constexpr QStringView lastTextFontSize = u"lastTextFontSize";
inline constexpr QStringView textHaloEnabled = u"textHaloEnabled";
inline constexpr QStringView textHaloColor = u"textHaloColor";
inline constexpr QStringView brushRadius = u"brushRadius";
inline constexpr QStringView highlighterThickness = u"highlighterThickness";
inline constexpr QStringView highlighterAlpha = u"highlighterAlpha";
inline constexpr QStringView arrowHeadScale = u"arrowHeadScale";
inline constexpr QStringView arrowDoubleHead = u"arrowDoubleHead";
inline constexpr QStringView rectCornerRadius = u"rectCornerRadius";
inline constexpr QStringView spotlightDim = u"spotlightDim";
inline constexpr QStringView lastTool = u"lastTool";
inline constexpr QStringView marginColor = u"marginColor";
// "png" or "jpg", read in place by the window controller.
inline constexpr QStringView defaultImageFormat = u"defaultImageFormat";
// A folder path or the empty string, read in place by the window controller's save.
inline constexpr QStringView saveLocation = u"saveLocation";
inline constexpr QStringView timedSnapDelay = u"timedSnapDelay";
inline constexpr QStringView useSystemCaptureSelector = u"useSystemCaptureSelector";
inline constexpr QStringView captureSoundEnabled = u"captureSoundEnabled";
inline constexpr QStringView copySoundEnabled = u"copySoundEnabled";
inline constexpr QStringView lifetimeCopyCount = u"lifetimeCopyCount";
// The region-capture shortcut's chord ("Ctrl+Shift+S"), read and written by GlobalShortcut.
inline constexpr QStringView captureRegionShortcut = u"globalShortcut.captureRegion";
// Read in place by the canvas; nothing writes it.
inline constexpr QStringView canvasAutoGrowDisabled = u"canvasAutoGrowDisabled";
inline constexpr QStringView firstLaunchDone = u"firstLaunchDone";
// The one-time migration's own flag.
inline constexpr QStringView didMigrateVorelDefaults = u"didMigrateVorelDefaults";
// Registered on every start, never stored.
inline constexpr QStringView initialToolTipDelay = u"NSInitialToolTipDelay";
} // namespace Key

inline constexpr qint64 kInitialToolTipDelayMilliseconds = 250;

// "toolColor." / "toolWidth." followed by the tool's raw value.
QString toolColorKey(EditorTool tool);
QString toolWidthKey(EditorTool tool);

// The preset choices of the option popovers, in order.
inline constexpr std::array<double, 3> highlighterThicknessOptions { 8, 14, 22 };
inline constexpr std::array<double, 3> highlighterAlphaOptions { 0.25, 0.38, 0.55 };
inline constexpr std::array<double, 3> arrowHeadScaleOptions { 0.7, 1.0, 1.4 };
inline constexpr std::array<double, 2> rectCornerRadiusOptions { 0, 8 };

// The preset nearest to value; on a tie the earlier one. An empty list leaves value as it is.
double snapped(double value, std::span<const double> presets);

// What a stored style number is clamped into when it is read.
struct Range
{
    double min;
    double max;
};
inline constexpr Range kLineWidthRange { 0.5, 100 };
inline constexpr Range kTextFontSizeRange { 4, 512 };
inline constexpr Range kBrushRadiusRange { 1, 200 };
inline constexpr Range kHighlighterThicknessRange { 1, 200 };
inline constexpr Range kHighlighterAlphaRange { 0, 1 };
inline constexpr Range kArrowHeadScaleRange { 0.1, 10 };
inline constexpr Range kRectCornerRadiusRange { 0, 500 };
inline constexpr Range kSpotlightDimRange { 0, 1 };

std::optional<RgbaF> loadStrokeColor();
void saveStrokeColor(const RgbaF &color);
// Only the tools of CanvasView::colorMemoryTools() have a colour of their own: for any other
// tool loading gives none and saving does nothing.
std::optional<RgbaF> loadToolColor(EditorTool tool);
void saveToolColor(const RgbaF &color, EditorTool tool);

std::optional<double> loadLineWidth();
void saveLineWidth(double width);
// Only the tools of CanvasView::widthMemoryTools(), as for the colours.
std::optional<double> loadToolWidth(EditorTool tool);
void saveToolWidth(double width, EditorTool tool);

std::optional<double> loadTextFontSize();

bool loadTextHaloEnabled();
void saveTextHaloEnabled(bool enabled);
RgbaF loadTextHaloColor();
void saveTextHaloColor(const RgbaF &color);

double loadBrushRadius();
void saveBrushRadius(double radius);
double loadHighlighterThickness();
void saveHighlighterThickness(double thickness);
double loadHighlighterAlpha();
void saveHighlighterAlpha(double alpha);
double loadArrowHeadScale();
void saveArrowHeadScale(double scale);
bool loadArrowDoubleHead();
void saveArrowDoubleHead(bool doubleHead);
double loadRectCornerRadius();
void saveRectCornerRadius(double radius);
double loadSpotlightDim();
void saveSpotlightDim(double dim);

void saveTool(EditorTool tool);

// Missing or unknown text reads as white.
MarginColor loadMarginColor();
// Seconds; not clamped here (the capture coordinator clamps before its countdown).
qint64 timedSnapDelay();
bool useSystemSelector();
bool captureSoundEnabled();
bool copySoundEnabled();
bool hasSeenFirstLaunch();
void markFirstLaunchSeen();
// Adds one to the stored count and returns the new total; a negative stored count counts from 0,
// and the count stops at the largest 64-bit value.
qint64 incrementCopyCount();

// Registers the platform defaults that live in memory only ("NSInitialToolTipDelay").
void registerPlatformDefaults();

} // namespace UserPreferences
