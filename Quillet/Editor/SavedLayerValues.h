#pragma once

#include "Quillet/Platform/RgbaF.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>

#include <vector>

class AnnotationLayer;

// The value forms of a saved layer as the writers store them.
namespace SavedLayerValues {

// "kind" (the raw value) and "id" (upper case, without braces): the keys every layer writes.
QJsonObject header(const AnnotationLayer &layer);
// {"x", "y"} as doubles.
QJsonObject point(QPointF point);
QJsonArray points(const std::vector<QPointF> &points);
// [red, green, blue, alpha] in sRGB.
QJsonArray color(const RgbaF &color);

} // namespace SavedLayerValues
