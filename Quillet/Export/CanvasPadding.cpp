/*
 * Margins arrive by two routes: the constructor clamps a bad side to 0 and keeps the rest, while
 * parsing stored JSON refuses the whole array at its first bad side.
 */
#include "Quillet/Export/CanvasPadding.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

CanvasPadding::CanvasPadding(int64_t left, int64_t bottom, int64_t right, int64_t top)
    : left(std::max<int64_t>(0, left))
    , bottom(std::max<int64_t>(0, bottom))
    , right(std::max<int64_t>(0, right))
    , top(std::max<int64_t>(0, top))
{
}

std::optional<CanvasPadding> CanvasPadding::fromArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.size() != 4)
        return std::nullopt;
    int64_t sides[4];
    for (int i = 0; i < 4; ++i) {
        if (!array[i].isDouble())
            return std::nullopt;
        const double side = array[i].toDouble();
        // 2^63 does not fit; JSON numbers are doubles, so compare before converting.
        if (!std::isfinite(side) || side != std::trunc(side) || side < 0 || side >= 9223372036854775808.0)
            return std::nullopt;
        // The range test above keeps this cast defined. [0, 8, 2.0, -0.0] passes as 0, 8, 2, 0,
        // while 1.5 rejects the array.
        sides[i] = static_cast<int64_t>(side);
    }
    return CanvasPadding(sides[0], sides[1], sides[2], sides[3]);
}
