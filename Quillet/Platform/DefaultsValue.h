#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace DefaultsJson {
class Parser;
}

// One value of the typed preference store: a boolean, a whole number, a number with a fraction, a
// string, bytes or an array of values. Whole numbers and fractions stay apart so that a reader
// asking for an integer can refuse 2.5, and 0 or 1 never pass for a boolean. Other JSON forms found
// in a file (null, plain objects) are kept as their text, so that rewriting the file loses nothing;
// they have no type and every typed reader refuses them.
class DefaultsValue
{
public:
    using Array = QList<DefaultsValue>;

    // JSON null, which has no type.
    DefaultsValue()
        : m_storage(Untyped { QByteArrayLiteral("null") })
    { }
    static DefaultsValue fromBool(bool value) { return DefaultsValue(value); }
    static DefaultsValue fromInteger(qint64 value) { return DefaultsValue(value); }
    static DefaultsValue fromDouble(double value) { return DefaultsValue(value); }
    static DefaultsValue fromString(QString value) { return DefaultsValue(std::move(value)); }
    static DefaultsValue fromData(QByteArray value) { return DefaultsValue(std::move(value)); }
    static DefaultsValue fromArray(Array value) { return DefaultsValue(std::move(value)); }

    std::optional<bool> toBool() const;
    std::optional<qint64> toInteger() const;
    // Whole numbers and fractions alike.
    std::optional<double> toNumber() const;
    std::optional<QString> toString() const;
    std::optional<QByteArray> toData() const;
    std::optional<Array> toArray() const;

    // A JSON form the store keeps but does not read (null, a plain object).
    bool isUntyped() const { return std::holds_alternative<Untyped>(m_storage); }
    // False for a number that JSON cannot hold (NaN, an infinity), here or inside an array.
    bool isFinite() const;

    struct Untyped
    {
        QByteArray json; // checked JSON text, written back as it stands
        friend bool operator==(const Untyped &, const Untyped &) = default;
    };
    using Storage = std::variant<bool, qint64, double, QString, QByteArray, Array, Untyped>;
    const Storage &storage() const { return m_storage; }

    friend bool operator==(const DefaultsValue &, const DefaultsValue &) = default;

private:
    // Only the file reader makes untyped values, from text it has checked.
    friend class DefaultsJson::Parser;

    template <typename T>
    explicit DefaultsValue(T value)
        : m_storage(std::move(value))
    { }

    Storage m_storage;
};
