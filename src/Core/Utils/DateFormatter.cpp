/*
 * Turns a moment into text by an LDML-style pattern. format() first moves the moment into the
 * given zone, or into UTC when the zone is invalid, then scans the pattern once. Quoted literals
 * and non-letters are copied, and each run of one ASCII letter becomes a field whose length picks
 * a width or a name style. Numbers pass through number(), which pads and then swaps in the
 * locale's digits; names come from QLocale, with nameFormat() choosing their length; weekOfYear()
 * serves the week-based fields. No state is kept between calls.
 */
#include "Core/Utils/DateFormatter.h"

#include <QDate>
#include <QTime>

#include <cstdlib>

namespace velmora {

namespace {

// ASCII digits of `value`, zero-padded to `width`, then written in the locale's digits.
QString number(const QLocale &locale, qint64 value, int width)
{
    // Pads the absolute value so the width counts digits only; the locale's minus sign goes in
    // front afterwards, so -5 at width 3 becomes the sign followed by "005".
    QString text = QString::number(std::llabs(value)).rightJustified(width, QLatin1Char('0'));
    // Digits are mapped only when the locale's zero is one code point other than ASCII '0';
    // otherwise the ASCII text is kept.
    const QList<uint> zero = locale.zeroDigit().toUcs4();
    if (zero.size() == 1 && zero.first() != '0') {
        QString native;
        for (QChar c : text) {
            // Digit d becomes the code point d places after the locale's zero.
            const char32_t digit = char32_t(zero.first() + (c.unicode() - '0'));
            native += QString::fromUcs4(&digit, 1);
        }
        text = native;
    }
    return value < 0 ? locale.negativeSign() + text : text;
}

// Three letters give short names, four give long names, and five or more give narrow names; fewer
// than three also give short names, which is what a one- or two-letter E gets.
QLocale::FormatType nameFormat(int count)
{
    if (count >= 5)
        return QLocale::NarrowFormat;
    if (count == 4)
        return QLocale::LongFormat;
    return QLocale::ShortFormat;
}

QString offsetText(int offsetSeconds, bool withColon)
{
    // Offset seconds are cut to whole minutes: -19800 gives 330 minutes, written "-05:30" or
    // "-0530".
    const int total = std::abs(offsetSeconds) / 60;
    return QString::asprintf(withColon ? "%c%02d:%02d" : "%c%02d%02d",
        offsetSeconds < 0 ? '-' : '+', total / 60, total % 60);
}

} // namespace

DateFormatter::Week DateFormatter::weekOfYear(const QDate &date, const QLocale &locale)
{
    // Qt::DayOfWeek counts Monday as 1 and Sunday as 7, as QDate::dayOfWeek() does, so the two
    // compare directly.
    const int firstDay = static_cast<int>(locale.firstDayOfWeek());
    const int minimalDays = firstDay == Qt::Monday ? 4 : 1;

    const auto weekStart
        = [&](const QDate &d) { return d.addDays(-((d.dayOfWeek() - firstDay + 7) % 7)); };
    const auto firstWeekStart = [&](int year) {
        const QDate jan1(year, 1, 1);
        const QDate start = weekStart(jan1);
        // Counts how many days of that week fall in the new year; too few push week 1 a week
        // later. With Monday first in 2021, 1 January is a Friday whose week starts 28 December,
        // only 3 days fall in 2021, so week 1 starts 4 January.
        const qint64 daysOfYearInWeek = 7 - start.daysTo(jan1);
        return daysOfYearInWeek >= minimalDays ? start : start.addDays(7);
    };

    // A date before its year's week 1 belongs to the previous year, and one on or after next
    // year's week 1 belongs to that year: 2 January 2021 gives year 2020 and week 369 / 7 + 1 =
    // 53.
    int year = date.year();
    if (date < firstWeekStart(year))
        --year;
    else if (date >= firstWeekStart(year + 1))
        ++year;
    return { year, static_cast<int>(firstWeekStart(year).daysTo(date) / 7) + 1 };
}

QString DateFormatter::format(
    const QDateTime &moment, QStringView pattern, const QLocale &locale, const QTimeZone &zone)
{
    if (!moment.isValid())
        return {};
    const QDateTime local = zone.isValid() ? moment.toTimeZone(zone) : moment.toUTC();
    const QDate date = local.date();
    const QTime time = local.time();

    QString out;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'')) {
            // Two quotes outside a literal write one quote.
            if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('\'')) {
                out += QLatin1Char('\'');
                i += 2;
                continue;
            }
            // A quoted literal runs to the next single quote; '' inside it is one quote.
            ++i;
            // An unclosed literal runs to the end of the pattern.
            while (i < pattern.size()) {
                if (pattern[i] == QLatin1Char('\'')) {
                    if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('\'')) {
                        out += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern[i++];
            }
            continue;
        }
        // Only ASCII letters are fields; digits, punctuation and other scripts pass through
        // unchanged.
        const bool isLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!isLetter) {
            out += c;
            ++i;
            continue;
        }

        int count = 0;
        // The whole run of one letter forms a single field, so "MMdd" is two fields of count 2.
        while (i < pattern.size() && pattern[i] == c) {
            ++count;
            ++i;
        }

        switch (c.toLatin1()) {
        case 'y':
            // Exactly two letters give the year mod 100 (2024 gives "24"); any other count pads
            // the full year, so "yyyyy" gives "02024".
            out += count == 2 ? number(locale, date.year() % 100, 2)
                              : number(locale, date.year(), count);
            break;
        case 'Y': {
            // The week-based year differs from y near the year's ends: 2 January 2021 is in 2020
            // with Monday-first weeks.
            const int year = weekOfYear(date, locale).year;
            out += count == 2 ? number(locale, year % 100, 2) : number(locale, year, count);
            break;
        }
        case 'M':
        case 'L':
            // One or two letters give the number; more give names, M in format form and L in
            // standalone form.
            if (count <= 2) {
                out += number(locale, date.month(), count);
            } else {
                out += c == QLatin1Char('M')
                    ? locale.monthName(date.month(), nameFormat(count))
                    : locale.standaloneMonthName(date.month(), nameFormat(count));
            }
            break;
        case 'd':
            out += number(locale, date.day(), count);
            break;
        case 'D':
            out += number(locale, date.dayOfYear(), count);
            break;
        case 'E':
            out += locale.dayName(date.dayOfWeek(), nameFormat(count));
            break;
        case 'e':
        case 'c':
            if (count <= 2) {
                // The weekday counted from the locale's first day: with Sunday first, a Monday
                // gives (1 - 7 + 7) % 7 + 1 = 2.
                const int local
                    = (date.dayOfWeek() - static_cast<int>(locale.firstDayOfWeek()) + 7) % 7 + 1;
                out += number(locale, local, count);
            } else {
                out += c == QLatin1Char('e')
                    ? locale.dayName(date.dayOfWeek(), nameFormat(count))
                    : locale.standaloneDayName(date.dayOfWeek(), nameFormat(count));
            }
            break;
        case 'a':
            out += time.hour() < 12 ? locale.amText() : locale.pmText();
            break;
        case 'h':
            // Hours 1 to 12: midnight and noon show 12, and 13:00 shows 1.
            out += number(locale, time.hour() % 12 == 0 ? 12 : time.hour() % 12, count);
            break;
        case 'H':
            out += number(locale, time.hour(), count);
            break;
        case 'k':
            // Hours 1 to 24: midnight shows 24.
            out += number(locale, time.hour() == 0 ? 24 : time.hour(), count);
            break;
        case 'K':
            out += number(locale, time.hour() % 12, count);
            break;
        case 'm':
            out += number(locale, time.minute(), count);
            break;
        case 's':
            out += number(locale, time.second(), count);
            break;
        case 'S': {
            // Fraction of a second, cut to `count` digits.
            QString digits = QString::asprintf("%03d", time.msec());
            // With 45 ms the text is "045": S gives "0", SS gives "04" and SSSS gives "0450";
            // number() pads back to count, so leading zeros lost in toLongLong() return.
            digits
                = count <= 3 ? digits.left(count) : digits.leftJustified(count, QLatin1Char('0'));
            out += number(locale, digits.toLongLong(), count);
            break;
        }
        case 'w':
            out += number(locale, weekOfYear(date, locale).week, count);
            break;
        case 'Z':
            // Four letters give "GMT+05:30"; five give "Z" at a zero offset and "+05:30"
            // otherwise; any other count gives "+0530".
            if (count == 4)
                out += QStringLiteral("GMT") + offsetText(local.offsetFromUtc(), true);
            else if (count == 5)
                out += local.offsetFromUtc() == 0 ? QStringLiteral("Z")
                                                  : offsetText(local.offsetFromUtc(), true);
            else
                out += offsetText(local.offsetFromUtc(), false);
            break;
        case 'z':
            out += local.timeZoneAbbreviation();
            break;
        default:
            // An unknown letter is written back as its whole run, so "qq" stays "qq".
            out += QString(count, c);
            break;
        }
    }
    return out;
}

} // namespace velmora
