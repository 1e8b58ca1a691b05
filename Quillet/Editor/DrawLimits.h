#pragma once

#include <algorithm>
#include <cmath>

// Sizes reach a layer from files and preferences as well as from the editor. Drawing, measuring
// and hit testing read them through these limits, so no value can crash, divide by zero or make
// the painter hang; the stored field keeps whatever was assigned.
namespace DrawLimits {

// Larger than any side the pixel budget allows a picture and its margin to have.
constexpr double kMaximumLength = 20000;

// `value` within [lowest, highest]; not a number gives `fallback`, the infinities the nearer end.
inline double clamped(double value, double fallback, double lowest, double highest)
{
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, lowest, highest);
}

} // namespace DrawLimits
