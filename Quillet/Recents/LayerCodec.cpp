/*
 * Turns saved JSON into annotation layers. deserializeLayers() walks the array and hands its
 * elements to deserialize(), which picks the class from "kind" and passes the dictionary on to
 * that class's reader in LayerCodecKinds.cpp. Those readers call back into the value functions
 * here, which check and bound what they return. Failure travels as an empty optional, an empty
 * list or a null pointer, so one unreadable layer is dropped while its neighbours still load.
 */
#include "Quillet/Recents/LayerCodec.h"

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
#include "Quillet/Editor/StampLayer.h"
#include "Quillet/Editor/TextLayer.h"
#include "Quillet/Recents/LayerCodecKinds.h"

#include "Quillet/Platform/Geometry.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcLayerCodec, "layercodec")

namespace LayerCodec {

std::optional<double> cgFloat(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<int64_t> integer(const QJsonValue &value)
{
    // Qt answers a NaN's toInteger() with INT64_MIN whatever the fallback, so NaN goes first.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    // A whole number is taken as it is (its double may have lost digits beyond 2^53); toInteger()
    // answers its fallback for anything else, so two different fallbacks tell the cases apart.
    const qint64 whole = value.toInteger(0);
    // A 7 answers 7 to both calls and is returned. A 2.5 answers 0 and then 1, so it goes on to
    // the truncation and becomes 2.
    if (whole == value.toInteger(1))
        return whole;
    return cg::truncateToInt64(value.toDouble());
}

std::optional<QPointF> point(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<double> x = cgFloat(object.value(QLatin1String("x")));
    const std::optional<double> y = cgFloat(object.value(QLatin1String("y")));
    if (!x || !y)
        return std::nullopt;
    // A coordinate out of range moves to the limit instead of voiding the point: an x of 5e12
    // becomes 1e9.
    return QPointF(std::clamp(*x, -kCoordinateLimit, kCoordinateLimit),
        std::clamp(*y, -kCoordinateLimit, kCoordinateLimit));
}

// Keeps two failures apart: an element that is not an object voids the whole list, while an object
// without usable coordinates is passed over and adds nothing to the length.
std::vector<QPointF> points(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    const qsizetype count = std::min(array.size(), kMaximumPointsPerStroke);
    if (count < array.size())
        qCWarning(lcLayerCodec) << "a stroke of" << array.size() << "points is cut to" << count;
    std::vector<QPointF> result;
    result.reserve(size_t(count));
    double length = 0;
    bool cut = false;
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject())
            return {};
        const std::optional<QPointF> p = point(element);
        if (!p || cut)
            continue;
        // Measured from the last point kept, so a skipped element does not break the line. For x
        // values of 0, 300000 and 0 on one row the length reaches 300000, then 600000; that is
        // over the limit, and the first two points remain.
        if (!result.empty())
            length += std::hypot(p->x() - result.back().x(), p->y() - result.back().y());
        if (length > kMaximumStrokeLength) {
            qCWarning(lcLayerCodec) << "a stroke longer than" << kMaximumStrokeLength
                                    << "points is cut after" << result.size() << "points";
            // The loop runs on after the cut instead of breaking off, so that a later element that
            // is not an object still voids the list.
            cut = true;
            continue;
        }
        result.push_back(*p);
    }
    return result;
}

std::optional<RgbaF> color(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    // A colour is read whole or not at all: too few elements, or one unusable component, gives no
    // value, and the caller's field keeps the colour it had.
    if (array.size() < 4)
        return std::nullopt;
    double components[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> component = cgFloat(array.at(i));
        if (!component)
            return std::nullopt;
        components[i] = *component;
    }
    return RgbaF::fromComponents(components[0], components[1], components[2], components[3]);
}

// The keys have to stay the ones point() reads, or written points no longer load.
QJsonObject pointValue(QPointF point)
{
    return QJsonObject { { QStringLiteral("x"), point.x() }, { QStringLiteral("y"), point.y() } };
}

QJsonArray pointsValue(const std::vector<QPointF> &points)
{
    QJsonArray array;
    for (const QPointF &p : points)
        array.append(pointValue(p));
    return array;
}

QJsonArray colorArray(const RgbaF &color)
{
    // The model's colours are already sRGB components, so there is nothing to convert.
    return QJsonArray { color.red, color.green, color.blue, color.alpha };
}

std::shared_ptr<AnnotationLayer> deserialize(const QJsonObject &dictionary)
{
    // This also catches array elements that are not objects, because toObject() turns them into an
    // empty dictionary in deserializeLayers().
    if (dictionary.isEmpty())
        return nullptr;
    const QJsonValue kindValue = dictionary.value(QLatin1String("kind"));
    if (!kindValue.isString())
        return nullptr;
    const std::optional<LayerKind> kind = layerKindFromRawValue(kindValue.toString());
    if (!kind)
        return nullptr;
    // The explicit template argument selects the class's reader; a plain deserialize(dictionary)
    // would call this function again. There is no default case, so a compiler can warn when
    // LayerKind gains a value that is not handled here.
    switch (*kind) {
    case LayerKind::arrow:
        return deserialize<ArrowLayer>(dictionary);
    case LayerKind::text:
        return deserialize<TextLayer>(dictionary);
    case LayerKind::blur:
        return deserialize<BlurLayer>(dictionary);
    case LayerKind::rect:
        return deserialize<RectLayer>(dictionary);
    case LayerKind::ellipse:
        return deserialize<EllipseLayer>(dictionary);
    case LayerKind::line:
        return deserialize<LineLayer>(dictionary);
    case LayerKind::pen:
        return deserialize<PenLayer>(dictionary);
    case LayerKind::highlighter:
        return deserialize<HighlighterLayer>(dictionary);
    case LayerKind::stamp:
        return deserialize<StampLayer>(dictionary);
    case LayerKind::numberedStamp:
        return deserialize<NumberedStampLayer>(dictionary);
    case LayerKind::pixelate:
        return deserialize<PixelateLayer>(dictionary);
    case LayerKind::redact:
        return deserialize<RedactLayer>(dictionary);
    case LayerKind::spotlight:
        return deserialize<SpotlightLayer>(dictionary);
    }
    return nullptr;
}

std::vector<std::shared_ptr<AnnotationLayer>> deserializeLayers(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    // The limit counts elements, not layers that read: of 2500 elements the first 2000 are tried,
    // and if 10 of those fail the result holds 1990.
    const qsizetype count = std::min(array.size(), kMaximumLayers);
    if (count < array.size())
        qCWarning(lcLayerCodec) << "only the first" << count << "of" << array.size()
                                << "layers are read";
    std::vector<std::shared_ptr<AnnotationLayer>> layers;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::shared_ptr<AnnotationLayer> layer = deserialize(array.at(i).toObject()))
            layers.push_back(std::move(layer));
    }
    return layers;
}

QString boundedText(QString text)
{
    if (text.size() <= kMaximumTextLength)
        return text;
    // Sizes are in UTF-16 units. If the last unit to be kept, at index 99999, is the first half of
    // a surrogate pair, the cut would part it from its second half, so the text ends one unit
    // earlier, at 99999 units.
    qsizetype length = kMaximumTextLength;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    qCWarning(lcLayerCodec) << "a text of" << text.size() << "characters is cut to" << length;
    text.truncate(length);
    return text;
}

} // namespace LayerCodec
