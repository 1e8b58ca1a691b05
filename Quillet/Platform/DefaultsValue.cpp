/*
 * Typed readers for the value variant: each one asks the variant for exactly its own alternative
 * and returns no value when another is held, so nothing is converted. Only toNumber() accepts two
 * alternatives.
 */
#include "Quillet/Platform/DefaultsValue.h"

#include <cmath>

std::optional<bool> DefaultsValue::toBool() const
{
    if (const bool *value = std::get_if<bool>(&m_storage))
        return *value;
    return std::nullopt;
}

std::optional<qint64> DefaultsValue::toInteger() const
{
    if (const qint64 *value = std::get_if<qint64>(&m_storage))
        return *value;
    return std::nullopt;
}

// A whole number is widened to double, which is exact only up to 2^53: 9007199254740993 comes back
// as 9007199254740992. A NaN or an infinity yields no value.
std::optional<double> DefaultsValue::toNumber() const
{
    if (const qint64 *value = std::get_if<qint64>(&m_storage))
        return double(*value);
    if (const double *value = std::get_if<double>(&m_storage); value && std::isfinite(*value))
        return *value;
    return std::nullopt;
}

std::optional<QString> DefaultsValue::toString() const
{
    if (const QString *value = std::get_if<QString>(&m_storage))
        return *value;
    return std::nullopt;
}

std::optional<QByteArray> DefaultsValue::toData() const
{
    if (const QByteArray *value = std::get_if<QByteArray>(&m_storage))
        return *value;
    return std::nullopt;
}

std::optional<DefaultsValue::Array> DefaultsValue::toArray() const
{
    if (const Array *value = std::get_if<Array>(&m_storage))
        return *value;
    return std::nullopt;
}

// Arrays are searched recursively, so one NaN at any depth makes the outermost value false; an
// empty array is finite.
bool DefaultsValue::isFinite() const
{
    if (const double *value = std::get_if<double>(&m_storage))
        return std::isfinite(*value);
    if (const Array *array = std::get_if<Array>(&m_storage)) {
        for (const DefaultsValue &element : *array) {
            if (!element.isFinite())
                return false;
        }
    }
    return true;
}
