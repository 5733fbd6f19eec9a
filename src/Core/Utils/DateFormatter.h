#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

namespace velmora {

// Formats a moment with a Unicode (LDML) date pattern such as "d MMM", "EEEE, MMM d, yyyy",
// "LLLL yyyy", "dd.MM.yyyy, HH:mm" or "ww": the patterns the screens are written with, which
// QDateTime::toString does not speak ("E", "L", "c", "w", "a" differ or are missing).
//
// Names (months, weekdays, AM/PM) and digits come from `locale`; the calendar is Gregorian; the
// fields are read in `zone`. Supported letters: y Y M L d D E e c a h H k K m s S w Z z and
// quoted literals ('...', '' for a quote); any other letter is written as it stands.
//
// Thread: pure, callable from any thread.
class DateFormatter
{
public:
    static QString format(
        const QDateTime &moment, QStringView pattern, const QLocale &locale, const QTimeZone &zone);

    // The week of the year and the year it belongs to by the locale's week rule: weeks start on
    // the locale's first day; week 1 is the first with at least four days of the year when weeks
    // start on Monday (ISO), else the one holding 1 January.
    struct Week
    {
        int year;
        int week;
    };
    static Week weekOfYear(const QDate &date, const QLocale &locale);
};

} // namespace velmora
