#pragma once

#include <QList>

#include <cstdint>
#include <optional>

class QJsonValue;

// The margin around the picture in whole points. No side is ever negative.
struct CanvasPadding
{
    int64_t left = 0;
    int64_t bottom = 0;
    int64_t right = 0;
    int64_t top = 0;

    CanvasPadding() = default;
    // A negative side becomes 0.
    CanvasPadding(int64_t left, int64_t bottom, int64_t right, int64_t top);

    static CanvasPadding zero() { return {}; }
    // The stored form [left, bottom, right, top]: exactly four integral, non-negative numbers.
    // Anything else (a missing value, another count, a string, a boolean, a fraction, a value
    // beyond int64) gives no padding.
    static std::optional<CanvasPadding> fromArray(const QJsonValue &value);

    bool isZero() const { return left == 0 && bottom == 0 && right == 0 && top == 0; }
    int64_t horizontal() const { return left + right; }
    int64_t vertical() const { return bottom + top; }
    QList<int64_t> array() const { return { left, bottom, right, top }; }

    friend bool operator==(const CanvasPadding &, const CanvasPadding &) = default;
};
