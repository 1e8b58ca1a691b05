#pragma once

#include "Quillet/Recents/LayerCodec.h"
#include "Quillet/Settings/UserPreferences.h"

class ArrowLayer;
class BlurLayer;
class EllipseLayer;
class HighlighterLayer;
class LineLayer;
class NumberedStampLayer;
class PenLayer;
class PixelateLayer;
class RectLayer;
class RedactLayer;
class SpotlightLayer;
class StampLayer;
class TextLayer;

// The reader of each layer class. A required key that does not read gives no layer; an optional
// one that does not read leaves the field as the class's constructor set it, and a readable
// number is clamped into the range the field can sensibly draw with (the ranges below).
namespace LayerCodec {

// The tool styles use the ranges the preference store holds them to; these are the fields that
// have no preference.
using UserPreferences::Range;
inline constexpr Range kBlurRadiusRange { 0, 200 };
inline constexpr Range kPixelScaleRange { 1, 200 };
inline constexpr Range kDiameterRange { 1, 2000 };

template <> std::shared_ptr<ArrowLayer> deserialize<ArrowLayer>(const QJsonObject &dictionary);
template <> std::shared_ptr<LineLayer> deserialize<LineLayer>(const QJsonObject &dictionary);
template <> std::shared_ptr<RectLayer> deserialize<RectLayer>(const QJsonObject &dictionary);
template <> std::shared_ptr<EllipseLayer> deserialize<EllipseLayer>(const QJsonObject &dictionary);
template <> std::shared_ptr<RedactLayer> deserialize<RedactLayer>(const QJsonObject &dictionary);
template <>
std::shared_ptr<SpotlightLayer> deserialize<SpotlightLayer>(const QJsonObject &dictionary);
template <> std::shared_ptr<StampLayer> deserialize<StampLayer>(const QJsonObject &dictionary);
template <>
std::shared_ptr<NumberedStampLayer> deserialize<NumberedStampLayer>(const QJsonObject &dictionary);

template <> std::shared_ptr<TextLayer> deserialize<TextLayer>(const QJsonObject &dictionary);
template <> std::shared_ptr<PenLayer> deserialize<PenLayer>(const QJsonObject &dictionary);
template <>
std::shared_ptr<HighlighterLayer> deserialize<HighlighterLayer>(const QJsonObject &dictionary);
template <> std::shared_ptr<BlurLayer> deserialize<BlurLayer>(const QJsonObject &dictionary);
template <>
std::shared_ptr<PixelateLayer> deserialize<PixelateLayer>(const QJsonObject &dictionary);

} // namespace LayerCodec
