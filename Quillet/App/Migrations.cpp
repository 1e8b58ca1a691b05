/*
 * Copies preferences from an older domain into the current store once, guarded by a flag kept in
 * that same store.
 */
#include "Quillet/App/Migrations.h"

#include "Quillet/Platform/UserDefaults.h"

Q_LOGGING_CATEGORY(lcMigration, "migration")

namespace Migrations {

QStringView legacyDomainName()
{
    return u"Vorel";
}

QStringView migratedFlagKey()
{
    return u"didMigrateVorelDefaults";
}

void migrateUserDefaultsIfNeeded(UserDefaults &defaults, QStringView legacyDomain)
{
    if (defaults.boolean(migratedFlagKey()).value_or(false))
        return;

    const std::optional<UserDefaults::Dictionary> legacy
        = UserDefaults::readPersistentDomain(UserDefaults::domainFilePath(legacyDomain));
    // No result and an empty one count alike: the flag is set and later runs do not look again.
    if (!legacy || legacy->isEmpty()) {
        qCInfo(lcMigration, "no legacy Vorel defaults to migrate");
        defaults.setBool(migratedFlagKey(), true);
        return;
    }

    int copied = 0;
    for (auto it = legacy->cbegin(); it != legacy->cend(); ++it) {
        if (defaults.object(it.key()))
            continue;
        defaults.setObject(it.key(), it.value());
        ++copied;
    }
    qCInfo(lcMigration, "migrated %d legacy pref key(s) from %s to the new bundle id", copied,
        qUtf8Printable(legacyDomain.toString()));
    // Set after the loop, so an interrupted copy can run again; keys already copied then have a
    // value and are skipped.
    defaults.setBool(migratedFlagKey(), true);
}

} // namespace Migrations
