#pragma once

#include "Quillet/Platform/UserDefaults.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Points UserDefaults::standard() at preferences.json in a fresh temporary folder for the life of
// this object, and puts the previous store back afterwards.
class TemporaryDefaults
{
public:
    TemporaryDefaults();
    ~TemporaryDefaults();

    QString folder() const { return m_dir.path(); }
    QString filePath() const { return m_dir.filePath(QStringLiteral("preferences.json")); }
    UserDefaults &store() const { return UserDefaults::standard(); }

    // Opens the file again as a new process would, dropping the store's memory.
    void reload();
    // Replaces the file with text and reopens the store on it.
    void writeFileAndReload(const QByteArray &text);
    QByteArray fileText() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_previous;
};
