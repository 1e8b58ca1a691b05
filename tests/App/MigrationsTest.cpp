/*
 * Exercises the one-time copy of preferences from a legacy domain's JSON file into the current
 * store. The migrating tests pair a temporary store with a LegacyDomain, call
 * migrateUserDefaultsIfNeeded and check the stored values, the didMigrateVorelDefaults flag and
 * the lines logged under "migration". The flag ties the calls together: once it is set, a further
 * call copies nothing and logs nothing. The last test pins the real legacy domain's name and the
 * end of its path.
 */
#include "App/AppLogTesting.h"
#include "Support/TemporaryDefaults.h"

#include "Quillet/App/Migrations.h"
#include "Quillet/Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// A legacy domain of its own for each test, under the test run's configuration folder.
struct LegacyDomain
{
    // The random part gives each instance a folder of its own, which matters because the
    // destructor removes that whole folder.
    QString name
        = QStringLiteral("VorelTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    QString filePath() const { return UserDefaults::domainFilePath(name); }
    void write(const QByteArray &json) const
    {
        QDir().mkpath(QFileInfo(filePath()).path());
        QFile file(filePath());
        // ASSERT_TRUE needs a function that returns void, and its failure leaves only write(), not
        // the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }
    ~LegacyDomain() { QDir(QFileInfo(filePath()).path()).removeRecursively(); }
};

TEST(MigrationsTest, CopiesOnlyMissingKeysCountsThemAndNeverRunsAgain)
{
    TemporaryDefaults defaults;
    LegacyDomain legacy;
    // Four keys, two of which the store sets below with other values, so 4 - 2 = 2 keys are left
    // to copy, the count the log must give.
    const QByteArray legacyText
        = R"({"marginColor": "black", "timedSnapDelay": 9, "saveLocation": "/old", "arrowDoubleHead": true})";
    legacy.write(legacyText);
    defaults.store().setString(u"marginColor", QStringLiteral("white"));
    defaults.store().setInteger(u"timedSnapDelay", 3);

    {
        // The block ends this capture before `again` starts another one further down.
        AppLog log({ QStringLiteral("migration") });
        Migrations::migrateUserDefaultsIfNeeded(defaults.store(), legacy.name);
        EXPECT_EQ(log.lines(),
            QStringList { QStringLiteral("migration: migrated 2 legacy pref key(s) from ")
                + legacy.name + QStringLiteral(" to the new bundle id") });
    }
    defaults.reload(); // what the next launch reads
    UserDefaults &store = defaults.store();
    EXPECT_EQ(store.string(u"marginColor"), QStringLiteral("white"));
    EXPECT_EQ(store.integer(u"timedSnapDelay"), 3);
    EXPECT_EQ(store.string(u"saveLocation"), QStringLiteral("/old"));
    EXPECT_EQ(store.boolean(u"arrowDoubleHead"), true);
    EXPECT_EQ(store.boolean(u"didMigrateVorelDefaults"), true);

    // The legacy file is left as it was, and a later launch reads it no more.
    QFile file(legacy.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), legacyText);
    // The store has no copySoundEnabled yet, so a second migration would copy it as a missing key;
    // only the flag keeps it out.
    legacy.write(R"({"copySoundEnabled": true})");
    AppLog again({ QStringLiteral("migration") });
    Migrations::migrateUserDefaultsIfNeeded(store, legacy.name);
    EXPECT_TRUE(again.lines().isEmpty());
    EXPECT_FALSE(store.boolean(u"copySoundEnabled"));
}

TEST(MigrationsTest, MissingEmptyOrBrokenLegacyFileIsLoggedOnceAndSetsTheFlag)
{
    const struct
    {
        const char *name;
        // No value means that no file is written, which differs from a file holding an empty
        // object.
        std::optional<QByteArray> text;
    } cases[] = {
        { "missing", std::nullopt },
        { "empty object", QByteArray("{}") },
        { "not JSON", QByteArray("{\"marginColor\": ") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDefaults defaults;
        LegacyDomain legacy;
        if (c.text)
            legacy.write(*c.text);
        AppLog log({ QStringLiteral("migration") });
        Migrations::migrateUserDefaultsIfNeeded(defaults.store(), legacy.name);
        // The second call must add nothing: the single line expected below covers both calls.
        Migrations::migrateUserDefaultsIfNeeded(defaults.store(), legacy.name);
        EXPECT_EQ(log.lines(),
            QStringList { QStringLiteral("migration: no legacy Vorel defaults to migrate") });
        EXPECT_EQ(defaults.store().boolean(u"didMigrateVorelDefaults"), true);
        if (c.text) {
            // Only read: not renamed aside as a broken store of our own would be.
            EXPECT_TRUE(QFileInfo::exists(legacy.filePath()));
        }
    }
}

TEST(MigrationsTest, TheFormerProductsFileIsVorelsPreferences)
{
    EXPECT_EQ(Migrations::legacyDomainName(), u"Vorel");
    EXPECT_TRUE(UserDefaults::domainFilePath(Migrations::legacyDomainName())
                    .endsWith(QStringLiteral("/Vorel/preferences.json")));
}

} // namespace
