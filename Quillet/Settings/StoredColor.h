#pragma once

#include "Quillet/Platform/RgbaF.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// How a colour preference is kept as data: the four bytes "sRGB", then red, green, blue and alpha
// as IEEE 754 doubles, big-endian, 36 bytes in all. Every finite component comes back bit for bit.
namespace StoredColor {

inline constexpr qsizetype kSize = 4 + 4 * 8;

// No data for a colour with a non-finite component: such a colour is not stored.
std::optional<QByteArray> encode(const RgbaF &color);
// No colour for data of another form or with a non-finite component; components outside 0...1
// are clamped.
std::optional<RgbaF> decode(QByteArrayView data);

} // namespace StoredColor
