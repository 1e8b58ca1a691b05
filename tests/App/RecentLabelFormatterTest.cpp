/*
 * Pins down the caption text for saved captures: time alone on the current day, month, day and
 * time earlier in the same year, and month, day and year for another year. The present moment,
 * time zone and locale are all passed in, so the expected texts don't hang on the clock or
 * settings of the machine running the tests. The entries come from savedAt, and the captions are
 * compared as exact strings.
 */
#include "Quillet/App/RecentLabelFormatter.h"
#include "Quillet/Recents/RecentEntry.h"

#include <gtest/gtest.h>

namespace {

RecentEntry savedAt(const QDateTime &date, int64_t layers = 0)
{
    RecentEntry entry;
    entry.id = QUuid::createUuid();
    entry.savedAt = date;
    entry.filename = QStringLiteral("Screenshot");
    entry.layerCount = layers;
    return entry;
}

TEST(RecentLabelFormatterTest, CaptionsByDayAndYearInTheGivenZone)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Fixed "now" that the cases are measured against; its date and year in Berlin decide which
    // caption form applies.
    const QDateTime now(QDate(2026, 6, 15), QTime(10, 30), berlin);
    const struct
    {
        const char *name;
        QDateTime saved;
        QString caption;
    } cases[] = {
        { "earlier today", QDateTime(QDate(2026, 6, 15), QTime(0, 5), berlin), "00:05" },
        // 23:30 UTC on the 14th is already the 15th in Berlin.
        { "today in local time", QDateTime(QDate(2026, 6, 14), QTime(23, 30), QTimeZone::utc()),
            "01:30" },
        { "yesterday", QDateTime(QDate(2026, 6, 14), QTime(21, 7), berlin), "Jun 14 21:07" },
        { "January of this year", QDateTime(QDate(2026, 1, 2), QTime(9, 0), berlin),
            "Jan 2 09:00" },
        { "last year", QDateTime(QDate(2025, 12, 31), QTime(23, 59), berlin), "Dec 31 2025" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Passing false asks for the short form, which leaves out the layer count.
        EXPECT_EQ(
            RecentLabelFormatter::label(savedAt(c.saved), false, now, berlin, english), c.caption);
    }
}

TEST(RecentLabelFormatterTest, LongLabelCountsLayers)
{
    const QTimeZone zone = QTimeZone::utc();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0), zone);
    const QDateTime saved(QDate(2026, 6, 15), QTime(8, 45), zone);
    // Only a count of exactly 1 takes the singular; 0 and 12 both read "layers".
    EXPECT_EQ(RecentLabelFormatter::label(savedAt(saved, 1), true, now, zone, english),
        QStringLiteral("08:45 — 1 layer"));
    EXPECT_EQ(RecentLabelFormatter::label(savedAt(saved, 0), true, now, zone, english),
        QStringLiteral("08:45 — 0 layers"));
    EXPECT_EQ(RecentLabelFormatter::label(savedAt(saved, 12), true, now, zone, english),
        QStringLiteral("08:45 — 12 layers"));
}

TEST(RecentLabelFormatterTest, MonthNamesFollowTheLocale)
{
    const QTimeZone zone = QTimeZone::utc();
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0), zone);
    // An earlier day of the same year, because a date equal to today's would give a caption
    // without a month name.
    const QDateTime saved(QDate(2026, 3, 4), QTime(16, 20), zone);
    EXPECT_EQ(
        RecentLabelFormatter::label(savedAt(saved), false, now, zone, QLocale(QLocale::German)),
        QStringLiteral("März 4 16:20"));
}

} // namespace
