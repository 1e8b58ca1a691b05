#pragma once

#include "Quillet/Platform/Result.h"

#include <QString>

#include <variant>

// The application's login item: an XDG autostart entry that starts this binary when the user logs
// in. It counts as enabled while the entry exists as a regular file, starts this binary and is
// neither hidden nor switched off.
class LaunchAtLogin
{
public:
    LaunchAtLogin(QString entryPath, QString executablePath);
    // $XDG_CONFIG_HOME/autostart/quillet.desktop for the running executable.
    static LaunchAtLogin forThisApplication();
    static QString defaultEntryPath();

    QString entryPath() const { return m_entryPath; }
    QString executablePath() const { return m_executablePath; }

    bool isEnabled() const;
    // Writes the entry atomically, creating the autostart folder when needed. The error is the
    // system's text for what failed.
    Result<std::monostate, QString> registerItem() const;
    // Removes the entry; a missing entry is already unregistered.
    Result<std::monostate, QString> unregisterItem() const;

    // The desktop entry's Exec value that starts exactly path, and the program an Exec value
    // starts (empty when it cannot be read).
    static QString execValue(const QString &path);
    static QString programOfExecValue(const QString &value);

private:
    QString m_entryPath;
    QString m_executablePath;
};
