#pragma once

#include "Quillet/Editor/AnnotationLayer.h"
#include "Quillet/Platform/RgbaF.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Reading saved layer dictionaries back into layers, and the value forms the readers and writers
// share. Saved layers come from files, so the readers are lenient about what they do not need and
// strict about what they use: only a layer's geometry keys are required, an unusable optional
// value leaves the field as a new layer has it, and no number that is not finite gets in.
namespace LayerCodec {

// Coordinates of a saved point are clamped into ±kCoordinateLimit points, far beyond any picture
// and its margin but small enough that pixel arithmetic on them stays exact and in range.
inline constexpr double kCoordinateLimit = 1e9;

// Bounds on what saved layers may hold, so that a hostile file costs bounded time to read and
// draw: longer strokes and texts are cut, with a log line; a session reader reads at most
// kMaximumLayers layers and refuses a file larger than kMaximumSessionFileBytes before parsing it.
// The editor holds the stroke and text bounds itself (a stroke or text ends there, with a log
// line), and the session store writes no file beyond the other two, so whatever the application
// saved reads back whole.
inline constexpr qsizetype kMaximumPointsPerStroke = 100'000;
// Drawing a stroke costs with its length: a file's random points make each step cross the picture.
// 25 times the longest side a picture may have.
inline constexpr double kMaximumStrokeLength = 500'000;
inline constexpr qsizetype kMaximumTextLength = 100'000;
// More than a session file of kMaximumSessionFileBytes holds of the smallest layers the editor
// saves (each well over 100 bytes with its id).
inline constexpr qsizetype kMaximumLayers = 1'000'000;
inline constexpr qint64 kMaximumSessionFileBytes = 64 * 1024 * 1024;

// Any JSON number (integral or not). Not a number, a boolean, a string such as "NaN", or a
// non-finite value (which only an in-memory dictionary can hold) give no value.
std::optional<double> cgFloat(const QJsonValue &value);
// A JSON number as an integer: a whole number as it is, a fraction truncated toward zero. Not a
// number, or beyond the range of int64_t, gives no value.
std::optional<int64_t> integer(const QJsonValue &value);
// An object whose "x" and "y" read with cgFloat(); other keys are ignored. Each coordinate is
// clamped into ±kCoordinateLimit.
std::optional<QPointF> point(const QJsonValue &value);
// An array of objects, in order; an element without a usable "x" or "y" is skipped. Anything but
// an array, or an array with any element that is not an object, gives the empty list. Only the
// first kMaximumPointsPerStroke elements are read, and the points end where the polyline through
// them would grow longer than kMaximumStrokeLength.
std::vector<QPointF> points(const QJsonValue &value);
// An array of at least four numbers [red, green, blue, alpha] in sRGB; further elements are
// ignored. Components are clamped into 0...1. Anything else gives no colour.
std::optional<RgbaF> color(const QJsonValue &value);

// The written forms: a point as {"x", "y"} and a colour as [red, green, blue, alpha].
QJsonObject pointValue(QPointF point);
QJsonArray pointsValue(const std::vector<QPointF> &points);
QJsonArray colorArray(const RgbaF &color);

// A new layer of the class that "kind" names, read from its dictionary, with a new id. An empty
// dictionary, a missing or unknown kind, or a dictionary the class cannot read gives none.
std::shared_ptr<AnnotationLayer> deserialize(const QJsonObject &dictionary);

// The reader of one layer class (what would be the class's own static deserialize): the same
// rules, without looking at "kind". Specialised for every layer class in LayerCodecKinds.h.
template <typename Layer> std::shared_ptr<Layer> deserialize(const QJsonObject &dictionary);

// The layers of an array of dictionaries, in order, skipping those that do not read; at most
// kMaximumLayers of them. Anything but an array gives none.
std::vector<std::shared_ptr<AnnotationLayer>> deserializeLayers(const QJsonValue &value);

// A saved text cut to kMaximumTextLength, never inside a surrogate pair.
QString boundedText(QString text);

} // namespace LayerCodec
