#pragma once

#include <QLoggingCategory>
#include <QStringView>

class UserDefaults;

Q_DECLARE_LOGGING_CATEGORY(lcMigration)

// The one-time copy of the former product's preferences into this application's store.
namespace Migrations {

// The former product's preferences domain ("Vorel": $XDG_CONFIG_HOME/Vorel/preferences.json).
QStringView legacyDomainName();
// Set once the copy has run, whether or not anything was copied.
QStringView migratedFlagKey();

// Copies every legacy key the store has no value for, keeps the values it has, and sets the flag;
// the legacy file is only read. Does nothing, silently, once the flag is set.
void migrateUserDefaultsIfNeeded(UserDefaults &defaults, QStringView legacyDomain);

} // namespace Migrations
