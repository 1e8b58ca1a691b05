#pragma once

#include "Quillet/Platform/DefaultsValue.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

// The typed key-value store behind the preferences: one JSON object in a file, read once when the
// store opens and written again, atomically, on every change. Registered defaults live in memory
// only and answer for keys the file does not hold. A value of another type than the one asked for
// reads as no value. A file that does not parse is moved aside to "<file>.corrupt" and the store
// starts empty. Safe to use from any thread.
class UserDefaults
{
public:
    using Dictionary = QMap<QString, DefaultsValue>;

    // Opens the store kept in filePath; a missing file is an empty store, created on first change.
    explicit UserDefaults(QString filePath);
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // This application's store, $XDG_CONFIG_HOME/Quillet/preferences.json, opened on first use.
    static UserDefaults &standard();
    // Makes store the one standard() returns (tests point it at a temporary folder) and hands back
    // the previous one; null opens the default file again on next use. Nobody may keep a reference
    // from standard() across this call.
    static std::unique_ptr<UserDefaults> replaceStandard(std::unique_ptr<UserDefaults> store);
    // The file of a domain under the configuration folder: "Quillet", or the former product's
    // "Vorel".
    static QString domainFilePath(QStringView domainName);
    // What another domain's file holds, read without opening it as a store: nothing is renamed or
    // written. No value when the file is missing, unreadable or does not parse.
    static std::optional<Dictionary> readPersistentDomain(const QString &filePath);

    QString filePath() const { return m_filePath; }

    // The stored value, else the registered default, else none.
    std::optional<DefaultsValue> object(QStringView key) const;
    std::optional<bool> boolean(QStringView key) const;
    // Only a whole number: 2.5 (and 2.0 as written by setDouble) reads as none.
    std::optional<qint64> integer(QStringView key) const;
    // Whole numbers and fractions.
    std::optional<double> number(QStringView key) const;
    std::optional<QString> string(QStringView key) const;
    std::optional<QByteArray> data(QStringView key) const;
    std::optional<DefaultsValue::Array> array(QStringView key) const;

    // A value holding NaN or an infinity is refused (JSON cannot keep it): nothing changes.
    void setObject(QStringView key, const DefaultsValue &value);
    void setBool(QStringView key, bool value) { setObject(key, DefaultsValue::fromBool(value)); }
    void setInteger(QStringView key, qint64 value)
    {
        setObject(key, DefaultsValue::fromInteger(value));
    }
    void setDouble(QStringView key, double value)
    {
        setObject(key, DefaultsValue::fromDouble(value));
    }
    void setString(QStringView key, const QString &value)
    {
        setObject(key, DefaultsValue::fromString(value));
    }
    void setData(QStringView key, const QByteArray &value)
    {
        setObject(key, DefaultsValue::fromData(value));
    }
    void setArray(QStringView key, const DefaultsValue::Array &value)
    {
        setObject(key, DefaultsValue::fromArray(value));
    }
    void removeObject(QStringView key);

    // Adds to the registered defaults (memory only, never written).
    void registerDefaults(const Dictionary &defaults);
    // What the file holds, without the registered defaults.
    Dictionary persistentDomain() const;

private:
    void load();
    void writeLocked() const;

    const QString m_filePath;
    mutable QMutex m_mutex;
    Dictionary m_values;
    Dictionary m_registered;
    // False when the file exists but could not be read or moved aside: writing would destroy it.
    bool m_writable = true;
};
