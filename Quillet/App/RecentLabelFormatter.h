#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

struct RecentEntry;

// The caption and tool-tip text of a saved note in the recents tray.
namespace RecentLabelFormatter {

// "HH:mm" for a note saved on now's day, "MMM d HH:mm" for an earlier day of now's year, else
// "MMM d yyyy"; with long, " — " and "1 layer" or "<n> layers" follow. Dates are read in zone,
// month names in locale: the user's own unless a test chooses.
QString label(const RecentEntry &entry, bool isLong, const QDateTime &now,
    const QTimeZone &zone = QTimeZone::systemTimeZone(), const QLocale &locale = QLocale::system());

} // namespace RecentLabelFormatter
