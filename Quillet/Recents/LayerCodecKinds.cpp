/*
 * Builds one layer object from one saved dictionary, with a reader for each layer class. A reader
 * first fetches what the constructor needs and returns null if that does not read, so no
 * half-placed layer is ever made. It then overwrites the new layer's fields with the optional
 * values that read, leaving the class's defaults elsewhere. The small read functions at the top
 * hold that rule, and the value functions of LayerCodec.cpp do the checking. Several readers end
 * by handing the dictionary and the layer to applyTransformFields().
 */
#include "Quillet/Recents/LayerCodecKinds.h"

#include "Quillet/Editor/ArrowLayer.h"
#include "Quillet/Editor/BlurLayer.h"
#include "Quillet/Editor/EllipseLayer.h"
#include "Quillet/Editor/HighlighterLayer.h"
#include "Quillet/Editor/LineLayer.h"
#include "Quillet/Editor/NumberedStampLayer.h"
#include "Quillet/Editor/PenLayer.h"
#include "Quillet/Editor/PixelateLayer.h"
#include "Quillet/Editor/RectLayer.h"
#include "Quillet/Editor/RedactLayer.h"
#include "Quillet/Editor/SpotlightLayer.h"
#include "Quillet/Editor/StampGlyph.h"
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"

#include <algorithm>

namespace LayerCodec {

namespace {

using namespace UserPreferences;

// The optional fields: each is overwritten only by a value that reads.
void readNumber(const QJsonObject &dictionary, QLatin1String key, Range range, double &field)
{
    // A number out of range is pulled to the nearer end, not refused: with a range of 1 to 20, a
    // saved 50 becomes 20. A string "50" does not read and leaves the field alone.
    if (const std::optional<double> value = cgFloat(dictionary.value(key)))
        field = std::clamp(*value, range.min, range.max);
}

void readColor(const QJsonObject &dictionary, QLatin1String key, RgbaF &field)
{
    if (const std::optional<RgbaF> value = color(dictionary.value(key)))
        field = *value;
}

void readBool(const QJsonObject &dictionary, QLatin1String key, bool &field)
{
    // Takes a JSON boolean and nothing else: a 1 or the string "true" leaves the field unchanged.
    const QJsonValue value = dictionary.value(key);
    if (value.isBool())
        field = value.toBool();
}

// The two points that place a layer: the ends of a line or the corners of a box, in the order they
// were saved.
struct PointPair
{
    QPointF first;
    QPointF second;
};

// Gives both points or nothing, so a caller has one check to make before it constructs the layer.
std::optional<PointPair> requiredPoints(
    const QJsonObject &dictionary, QLatin1String firstKey, QLatin1String secondKey)
{
    const std::optional<QPointF> first = point(dictionary.value(firstKey));
    if (!first)
        return std::nullopt;
    const std::optional<QPointF> second = point(dictionary.value(secondKey));
    if (!second)
        return std::nullopt;
    return PointPair { *first, *second };
}

// Keys used by more than one reader. They are part of the saved format: with a changed value,
// dictionaries saved under the old key would lose that field, or the whole layer where the key is
// required.
const QLatin1String kStart("start");
const QLatin1String kEnd("end");
const QLatin1String kP1("p1");
const QLatin1String kP2("p2");
const QLatin1String kCenter("center");
const QLatin1String kLineWidth("lineWidth");
const QLatin1String kStrokeColor("strokeColor");
const QLatin1String kDiameter("diameter");
const QLatin1String kPoints("points");
const QLatin1String kBrushPath("brushPath");
const QLatin1String kBrushRadius("brushRadius");

} // namespace

// Needs "start" and "end"; the width, colour and head fields are optional. The layer is
// constructed before the optional reads because those write straight into its members, whose
// initial values serve as the defaults.
template <> std::shared_ptr<ArrowLayer> deserialize<ArrowLayer>(const QJsonObject &dictionary)
{
    const std::optional<PointPair> ends = requiredPoints(dictionary, kStart, kEnd);
    if (!ends)
        return nullptr;
    auto layer = std::make_shared<ArrowLayer>(ends->first, ends->second);
    readNumber(dictionary, kLineWidth, kLineWidthRange, layer->lineWidth);
    readColor(dictionary, kStrokeColor, layer->strokeColor);
    readNumber(dictionary, QLatin1String("headScale"), kArrowHeadScaleRange, layer->headScale);
    readBool(dictionary, QLatin1String("headAtStart"), layer->headAtStart);
    applyTransformFields(dictionary, *layer);
    return layer;
}

// Reads the same keys as the arrow, without the two for the head.
template <> std::shared_ptr<LineLayer> deserialize<LineLayer>(const QJsonObject &dictionary)
{
    const std::optional<PointPair> ends = requiredPoints(dictionary, kStart, kEnd);
    if (!ends)
        return nullptr;
    auto layer = std::make_shared<LineLayer>(ends->first, ends->second);
    readNumber(dictionary, kLineWidth, kLineWidthRange, layer->lineWidth);
    readColor(dictionary, kStrokeColor, layer->strokeColor);
    applyTransformFields(dictionary, *layer);
    return layer;
}

template <> std::shared_ptr<RectLayer> deserialize<RectLayer>(const QJsonObject &dictionary)
{
    const std::optional<PointPair> corners = requiredPoints(dictionary, kP1, kP2);
    if (!corners)
        return nullptr;
    // The corners are passed on as saved, without sorting them here, so "p1" need not be the top
    // left one.
    auto layer = std::make_shared<RectLayer>(corners->first, corners->second);
    readNumber(dictionary, kLineWidth, kLineWidthRange, layer->lineWidth);
    readColor(dictionary, kStrokeColor, layer->strokeColor);
    readNumber(
        dictionary, QLatin1String("cornerRadius"), kRectCornerRadiusRange, layer->cornerRadius);
    applyTransformFields(dictionary, *layer);
    return layer;
}

// Has the keys of the rectangle except "cornerRadius", which is ignored if present.
template <> std::shared_ptr<EllipseLayer> deserialize<EllipseLayer>(const QJsonObject &dictionary)
{
    const std::optional<PointPair> corners = requiredPoints(dictionary, kP1, kP2);
    if (!corners)
        return nullptr;
    auto layer = std::make_shared<EllipseLayer>(corners->first, corners->second);
    readNumber(dictionary, kLineWidth, kLineWidthRange, layer->lineWidth);
    readColor(dictionary, kStrokeColor, layer->strokeColor);
    applyTransformFields(dictionary, *layer);
    return layer;
}

// The two corners are the whole saved state: a width, colour or transform in the dictionary is not
// looked at.
template <> std::shared_ptr<RedactLayer> deserialize<RedactLayer>(const QJsonObject &dictionary)
{
    const std::optional<PointPair> corners = requiredPoints(dictionary, kP1, kP2);
    if (!corners)
        return nullptr;
    return std::make_shared<RedactLayer>(corners->first, corners->second);
}

// Besides the corners it reads only "dim", and it applies no transform fields.
template <>
std::shared_ptr<SpotlightLayer> deserialize<SpotlightLayer>(const QJsonObject &dictionary)
{
    const std::optional<PointPair> corners = requiredPoints(dictionary, kP1, kP2);
    if (!corners)
        return nullptr;
    auto layer = std::make_shared<SpotlightLayer>(corners->first, corners->second);
    readNumber(dictionary, QLatin1String("dim"), kSpotlightDimRange, layer->dim);
    return layer;
}

// Needs a known glyph as well as a centre. There is no default glyph to fall back on, so an
// unknown name drops the layer.
template <> std::shared_ptr<StampLayer> deserialize<StampLayer>(const QJsonObject &dictionary)
{
    const std::optional<QPointF> center = point(dictionary.value(kCenter));
    if (!center)
        return nullptr;
    const QJsonValue glyphValue = dictionary.value(QLatin1String("glyph"));
    // The type is checked first because toString() would turn a number or a missing key into an
    // empty string and hand that to the lookup.
    const std::optional<StampGlyph> glyph
        = glyphValue.isString() ? stampGlyphFromRawValue(glyphValue.toString()) : std::nullopt;
    if (!glyph)
        return nullptr;
    auto layer = std::make_shared<StampLayer>(*center, *glyph);
    readNumber(dictionary, kDiameter, kDiameterRange, layer->diameter);
    readColor(dictionary, kStrokeColor, layer->strokeColor);
    applyTransformFields(dictionary, *layer);
    return layer;
}

// Needs a number as well as a centre. The number goes through integer(), so 3.9 gives stamp 3, and
// it is not clamped to a range here: zero and negative values are passed on as they are.
template <>
std::shared_ptr<NumberedStampLayer> deserialize<NumberedStampLayer>(const QJsonObject &dictionary)
{
    const std::optional<QPointF> center = point(dictionary.value(kCenter));
    if (!center)
        return nullptr;
    const std::optional<int64_t> number = integer(dictionary.value(QLatin1String("number")));
    if (!number)
        return nullptr;
    auto layer = std::make_shared<NumberedStampLayer>(*center, *number);
    readNumber(dictionary, kDiameter, kDiameterRange, layer->diameter);
    // The colour is saved under "fillColor" here, while the plain stamp uses "strokeColor";
    // neither reader accepts the other's key.
    readColor(dictionary, QLatin1String("fillColor"), layer->fillColor);
    applyTransformFields(dictionary, *layer);
    return layer;
}

// Only the origin is required. A missing "text", or one that is not a string, still gives a layer,
// with an empty text, while a very long one is shortened by boundedText().
template <> std::shared_ptr<TextLayer> deserialize<TextLayer>(const QJsonObject &dictionary)
{
    const std::optional<QPointF> origin = point(dictionary.value(QLatin1String("origin")));
    if (!origin)
        return nullptr;
    const QJsonValue textValue = dictionary.value(QLatin1String("text"));
    auto layer = std::make_shared<TextLayer>(
        *origin, textValue.isString() ? boundedText(textValue.toString()) : QString());
    readNumber(dictionary, QLatin1String("fontSize"), kTextFontSizeRange, layer->fontSize);
    readColor(dictionary, QLatin1String("textColor"), layer->textColor);
    readBool(dictionary, QLatin1String("haloEnabled"), layer->haloEnabled);
    readColor(dictionary, QLatin1String("haloColor"), layer->haloColor);
    applyTransformFields(dictionary, *layer);
    return layer;
}

// An empty stroke stands for several cases at once: a missing key, a value that is not an array,
// an array holding something other than objects, or no usable point. A single usable point is
// enough for a layer.
template <> std::shared_ptr<PenLayer> deserialize<PenLayer>(const QJsonObject &dictionary)
{
    std::vector<QPointF> stroke = points(dictionary.value(kPoints));
    if (stroke.empty())
        return nullptr;
    // The points are moved rather than copied, as a stroke may hold up to 100,000 of them; the
    // local vector must not be used after this.
    auto layer = std::make_shared<PenLayer>(std::move(stroke));
    readNumber(dictionary, kLineWidth, kLineWidthRange, layer->lineWidth);
    readColor(dictionary, kStrokeColor, layer->strokeColor);
    return layer;
}

template <>
std::shared_ptr<HighlighterLayer> deserialize<HighlighterLayer>(const QJsonObject &dictionary)
{
    std::vector<QPointF> stroke = points(dictionary.value(kPoints));
    if (stroke.empty())
        return nullptr;
    auto layer = std::make_shared<HighlighterLayer>(std::move(stroke));
    // Shares the "lineWidth" key with the pen but clamps to its own range, so the same saved
    // number can give different widths in the two classes.
    readNumber(dictionary, kLineWidth, kHighlighterThicknessRange, layer->lineWidth);
    // The opacity is a field of its own here, and no colour is read: a "strokeColor" in the
    // dictionary has no effect.
    readNumber(dictionary, QLatin1String("alpha"), kHighlighterAlphaRange, layer->alpha);
    return layer;
}

// Follows the pen's pattern, but with the points under "brushPath"; a dictionary that has them
// under "points" gives no layer.
template <> std::shared_ptr<BlurLayer> deserialize<BlurLayer>(const QJsonObject &dictionary)
{
    std::vector<QPointF> path = points(dictionary.value(kBrushPath));
    if (path.empty())
        return nullptr;
    auto layer = std::make_shared<BlurLayer>(std::move(path));
    // Two separate radii with separate ranges: "brushRadius" is shared with the pixelate reader,
    // "blurRadius" is read only here.
    readNumber(dictionary, kBrushRadius, kBrushRadiusRange, layer->brushRadius);
    readNumber(dictionary, QLatin1String("blurRadius"), kBlurRadiusRange, layer->blurRadius);
    return layer;
}

// Differs from the blur reader in its last field alone, "pixelScale" in place of "blurRadius", so
// a change to how the brush path is read belongs in both.
template <> std::shared_ptr<PixelateLayer> deserialize<PixelateLayer>(const QJsonObject &dictionary)
{
    std::vector<QPointF> path = points(dictionary.value(kBrushPath));
    if (path.empty())
        return nullptr;
    auto layer = std::make_shared<PixelateLayer>(std::move(path));
    readNumber(dictionary, kBrushRadius, kBrushRadiusRange, layer->brushRadius);
    readNumber(dictionary, QLatin1String("pixelScale"), kPixelScaleRange, layer->pixelScale);
    return layer;
}

} // namespace LayerCodec
