#pragma once

#include "Quillet/Platform/RgbaF.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>

#include <vector>

// The value forms of a saved layer as the writers store them.
namespace SavedLayerValues {

// {"x", "y"} as doubles.
QJsonObject point(QPointF point);
QJsonArray points(const std::vector<QPointF> &points);
// [red, green, blue, alpha] in sRGB.
QJsonArray color(const RgbaF &color);

} // namespace SavedLayerValues
