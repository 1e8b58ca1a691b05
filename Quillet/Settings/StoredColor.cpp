/*
 * Packs a colour's components behind a tag as big-endian bit patterns, and unpacks them once size
 * and tag match.
 */
#include "Quillet/Settings/StoredColor.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>

namespace StoredColor {

namespace {
constexpr char kTag[4] = { 's', 'R', 'G', 'B' };
}

std::optional<QByteArray> encode(const RgbaF &color)
{
    // The length is passed because kTag has no terminating zero.
    QByteArray data(kTag, sizeof kTag);
    for (double component : color.components()) {
        if (!std::isfinite(component))
            return std::nullopt;
        char bytes[8];
        qToBigEndian(std::bit_cast<quint64>(component), bytes);
        data.append(bytes, sizeof bytes);
    }
    return data;
}

std::optional<RgbaF> decode(QByteArrayView data)
{
    // Checking the size first keeps memcmp and the reads below inside the data; the last component
    // starts at byte 28.
    if (data.size() != kSize || std::memcmp(data.data(), kTag, sizeof kTag) != 0)
        return std::nullopt;
    double components[4];
    for (int i = 0; i < 4; ++i)
        components[i] = std::bit_cast<double>(qFromBigEndian<quint64>(data.data() + 4 + 8 * i));
    return RgbaF::fromComponents(components[0], components[1], components[2], components[3]);
}

} // namespace StoredColor
