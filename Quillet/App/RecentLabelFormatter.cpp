/*
 * Picks a date format by comparing calendar dates, then appends the layer count for the long form.
 */
#include "Quillet/App/RecentLabelFormatter.h"

#include "Quillet/Recents/RecentEntry.h"

namespace RecentLabelFormatter {

QString label(const RecentEntry &entry, bool isLong, const QDateTime &now, const QTimeZone &zone,
    const QLocale &locale)
{
    // Both times move to one zone before their dates are compared. Today means the same calendar
    // day, not the last 24 hours: a note saved at 23:50 and labelled at 00:10 already shows its
    // day.
    const QDateTime saved = entry.savedAt.toTimeZone(zone);
    const QDateTime current = now.toTimeZone(zone);
    const bool today = saved.date() == current.date();
    const bool thisYear = saved.date().year() == current.date().year();

    QString text = today
        ? locale.toString(saved, QStringLiteral("HH:mm"))
        : locale.toString(
            saved, thisYear ? QStringLiteral("MMM d HH:mm") : QStringLiteral("MMM d yyyy"));
    if (!isLong)
        return text;
    text += QStringLiteral(" — ");
    text += entry.layerCount == 1 ? QStringLiteral("1 layer")
                                  : QString::number(entry.layerCount) + QStringLiteral(" layers");
    return text;
}

} // namespace RecentLabelFormatter
