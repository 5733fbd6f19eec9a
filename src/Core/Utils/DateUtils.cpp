/*
 * Implements the wall-clock date helpers on Qt's Gregorian calendar. Every reader converts its
 * input to UTC before taking fields, and every built result goes through utcOf(), so it carries
 * Qt::UTC and is invalid when its date or time is invalid. Month and year shifts share
 * shiftMonthsKeepingDay(). The term texts combine cached short month names, weekday names from
 * DateFormatter, the locale's short clock times and localized words, with today taken only from
 * the Clock passed in. The one shared state is the month-name cache, guarded by its mutex.
 */
#include "Core/Utils/DateUtils.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/DateFormatter.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <QTime>

#include <algorithm>
#include <mutex>

namespace velmora {

namespace {

// 1 January of year 1 is Julian day 1721426.
constexpr qint64 kJulianDayBeforeEra = 1721425;

// Absent and invalid both count as missing.
bool present(const std::optional<QDateTime> &date)
{
    return date && date->isValid();
}

QDateTime utcOf(const QDate &date, const QTime &time = QTime(0, 0))
{
    // An invalid date or time gives an invalid moment, so callers' validity checks carry the
    // failure on.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

// The first `count` user-perceived characters, so a letter with its marks is never split.
QString leftGraphemes(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    // Each step passes one grapheme boundary; a text with fewer than count graphemes is returned
    // whole.
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    return seen < count ? text : text.left(finder.position());
}

QDateTime shiftMonthsKeepingDay(const QDateTime &date, qint64 monthDelta)
{
    if (!date.isValid())
        return {};
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime clock = utc.time();
    // Months are counted from year 0: January 2024 plus 1 gives 2024 * 12 + 0 + 1 = 24289, which
    // is year 2024, month 2.
    const qint64 totalMonths = qint64(day.year()) * 12 + (day.month() - 1) + monthDelta;
    // Floor division is needed because C++ division truncates toward zero: a total of -1 gives
    // year (-12) / 12 = -1 and month 12. QDate has no year 0, so a shift landing there fails the
    // check below.
    const qint64 year = totalMonths >= 0 ? totalMonths / 12 : (totalMonths - 11) / 12;
    const int month = int(totalMonths - year * 12) + 1;
    const QDate first(int(year), month, 1);
    if (!first.isValid())
        return {};
    // The day is lowered to the target month's length: 31 January 2024 plus one month gives 29
    // February.
    const QDate target(first.year(), month, std::min(day.day(), first.daysInMonth()));
    // Rebuilding the time from hours, minutes and seconds drops the milliseconds.
    return utcOf(target, QTime(clock.hour(), clock.minute(), clock.second()));
}

QString dayWordOrDate(
    const QDate &day, const QDate &today, bool inThisYear, const QString &monthName)
{
    // Positive for past days: tomorrow is -1 and yesterday is 1.
    const qint64 distance = DateUtils::ordinalDayInEra(today) - DateUtils::ordinalDayInEra(day);
    if (distance == 0)
        return SDLocalization::localizedStringForKey(QStringLiteral("STR_TODAY"));
    if (distance == -1)
        return SDLocalization::localizedStringForKey(QStringLiteral("STR_TOMORROW"));
    if (distance == 1)
        return SDLocalization::localizedStringForKey(QStringLiteral("STR_YESTERDAY"));
    // Two ASCII digits, then the short month name, then the year only outside the current year, as
    // in "05 Mar 2023" in an English locale.
    QString text = QString::asprintf("%02d ", day.day()) + monthName;
    if (!inThisYear)
        text += QLatin1Char(' ') + QString::number(day.year());
    return text;
}

} // namespace

QTimeZone DateUtils::utcTimeZone()
{
    return QTimeZone::utc();
}

QDateTime DateUtils::localDate(const Clock &clock)
{
    return clock.wallClockNow();
}

int DateUtils::year(const QDateTime &date)
{
    // Converts to UTC first, so a moment held in another zone or offset is read by its UTC clock
    // reading; the other field getters do the same.
    return date.isValid() ? date.toUTC().date().year() : 0;
}

int DateUtils::month(const QDateTime &date)
{
    return date.isValid() ? date.toUTC().date().month() : 0;
}

int DateUtils::day(const QDateTime &date)
{
    return date.isValid() ? date.toUTC().date().day() : 0;
}

int DateUtils::hour(const QDateTime &date)
{
    return date.isValid() ? date.toUTC().time().hour() : 0;
}

int DateUtils::minute(const QDateTime &date)
{
    return date.isValid() ? date.toUTC().time().minute() : 0;
}

int DateUtils::second(const QDateTime &date)
{
    return date.isValid() ? date.toUTC().time().second() : 0;
}

int DateUtils::weekdaySundayFirst(const QDateTime &date)
{
    if (!date.isValid())
        return 0;
    // dayOfWeek() runs from Monday 1 to Sunday 7; % 7 turns Sunday into 0, so adding 1 gives
    // Sunday 1, Monday 2 and Saturday 7.
    return date.toUTC().date().dayOfWeek() % 7 + 1;
}

DateComponents DateUtils::components(CalendarUnits units, const QDateTime &date)
{
    DateComponents result;
    // An invalid date leaves every field absent; a valid one fills only the flagged fields.
    if (!date.isValid())
        return result;
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    if (units.testFlag(CalendarUnit::Year))
        result.year = d.year();
    if (units.testFlag(CalendarUnit::Month))
        result.month = d.month();
    if (units.testFlag(CalendarUnit::Day))
        result.day = d.day();
    if (units.testFlag(CalendarUnit::Hour))
        result.hour = t.hour();
    if (units.testFlag(CalendarUnit::Minute))
        result.minute = t.minute();
    if (units.testFlag(CalendarUnit::Second))
        result.second = t.second();
    return result;
}

std::optional<QDateTime> DateUtils::date(const DateComponents &components)
{
    if (!components.year)
        return std::nullopt;
    // Missing fields take their defaults: {2024, day 31} gives 31 January 2024 00:00 UTC, while
    // {2023, 2, 29} names no date and gives none.
    const QDateTime result
        = utcOf(QDate(*components.year, components.month.value_or(1), components.day.value_or(1)),
            QTime(components.hour.value_or(0), components.minute.value_or(0),
                components.second.value_or(0)));
    if (!result.isValid())
        return std::nullopt;
    return result;
}

bool DateUtils::isSameDay(
    const std::optional<DateComponents> &a, const std::optional<DateComponents> &b)
{
    if (!a || !b)
        return !a && !b;
    // Absent fields compare equal to each other and unequal to a present one.
    return a->year == b->year && a->month == b->month && a->day == b->day;
}

QDateTime DateUtils::startOfDay(const QDateTime &date)
{
    return date.isValid() ? utcOf(date.toUTC().date()) : QDateTime();
}

std::optional<QDateTime> DateUtils::startOfWeek(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    const QDate day = date.toUTC().date();
    // dayOfWeek() % 7 is 0 on Sunday, so this is the Sunday on or before the day.
    const QDate sunday = day.addDays(-(day.dayOfWeek() % 7));
    // Sunday plus one day: for Wednesday 10 January 2024 the Sunday is 7 January and the result is
    // Monday 8 January; for Sunday 7 January itself it is the same Monday, one day after the date.
    return utcOf(sunday.addDays(1));
}

std::optional<QDateTime> DateUtils::endOfWeek(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    const QDate day = date.toUTC().date();
    const QDate sunday = day.addDays(-(day.dayOfWeek() % 7));
    // Seven days past that Sunday: Wednesday 10 January 2024 gives Sunday 14 January.
    return utcOf(sunday.addDays(7));
}

std::optional<QDateTime> DateUtils::startOfMonth(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    const QDate day = date.toUTC().date();
    return utcOf(QDate(day.year(), day.month(), 1));
}

std::optional<QDateTime> DateUtils::endOfMonth(const QDateTime &date)
{
    const std::optional<QDateTime> start = startOfMonth(date);
    if (!start)
        return std::nullopt;
    // One month past the first day, less one day: February 2024 gives 1 March minus a day, which
    // is 29 February.
    return utcOf(start->date().addMonths(1).addDays(-1));
}

qint64 DateUtils::ordinalDayInEra(const QDate &date)
{
    return date.isValid() ? date.toJulianDay() - kJulianDayBeforeEra : 0;
}

QDateTime DateUtils::shiftForDays(const QDateTime &date, qint64 numberOfDays)
{
    // Counting in UTC seconds means no DST change alters a day's length; the result is in UTC.
    return date.isValid() ? date.toUTC().addSecs(numberOfDays * oneDayTI) : QDateTime();
}

QDateTime DateUtils::shiftForWeeks(const QDateTime &date, qint64 numberOfWeeks)
{
    return date.isValid() ? date.toUTC().addSecs(numberOfWeeks * oneWeekTI) : QDateTime();
}

QDateTime DateUtils::shiftForMonths(const QDateTime &date, int numberOfMonths)
{
    return shiftMonthsKeepingDay(date, numberOfMonths);
}

QDateTime DateUtils::shiftForYears(const QDateTime &date, int numberOfYears)
{
    // Years become months in 64 bits so a large count cannot overflow int; 29 February 2024 plus
    // one year gives 28 February 2025.
    return shiftMonthsKeepingDay(date, qint64(numberOfYears) * 12);
}

qint64 DateUtils::shiftIntervalForMonths(const QDateTime &date, int numberOfMonths)
{
    const QDateTime shifted = shiftForMonths(date, numberOfMonths);
    // Gives 0 also when the shift fails, either for an invalid date or for a target outside
    // QDate's range.
    return shifted.isValid() ? date.secsTo(shifted) : 0;
}

qint64 DateUtils::shiftIntervalForYears(const QDateTime &date, int numberOfYears)
{
    const QDateTime shifted = shiftForYears(date, numberOfYears);
    return shifted.isValid() ? date.secsTo(shifted) : 0;
}

double DateUtils::timeIntervalSinceDate(const QDateTime &date, const QDateTime &since)
{
    if (!date.isValid() || !since.isValid())
        return 0.0;
    // Dividing milliseconds by 1000 keeps the fraction; the result is positive when date is after
    // since.
    return static_cast<double>(since.msecsTo(date)) / 1000.0;
}

QLocale DateUtils::interfaceLocale()
{
    return QLocale(SDLocalization::currentLocale());
}

QStringList DateUtils::monthNames()
{
    return monthNames(interfaceLocale());
}

QStringList DateUtils::monthNames(const QLocale &locale)
{
    // Term texts ask for a name several times per row; the names of a language never change.
    static std::mutex mutex;
    // Entries are never removed, so the cache grows by one entry per distinct locale asked for.
    static QHash<QString, QStringList> cache;
    // name() alone drops the script (sr_RS names two alphabets); bcp47Name() keeps it.
    const QString localeName = locale.name() + QLatin1Char('|') + locale.bcp47Name();
    {
        // The lock is released while the names are built, so two threads may build one locale's
        // names at once; the later insert replaces an equal list.
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(localeName);
        if (it != cache.cend())
            return it.value();
    }
    QStringList names;
    names.reserve(12);
    for (int m = 1; m <= 12; ++m)
        names.append(leftGraphemes(locale.monthName(m, QLocale::ShortFormat), 3));
    std::lock_guard lock(mutex);
    cache.insert(localeName, names);
    return names;
}

QString DateUtils::monthName(int month)
{
    return monthName(month, interfaceLocale());
}

QString DateUtils::monthName(int month, const QLocale &locale)
{
    if (month < 1 || month > 12)
        return {};
    // Months 1 to 12 map to indexes 0 to 11.
    return monthNames(locale).at(month - 1);
}

QString DateUtils::getFormattedDateString(const QDateTime &date, const QString &format)
{
    return getFormattedDateString(date, format, interfaceLocale());
}

QString DateUtils::getFormattedDateString(
    const QDateTime &date, const QString &format, const QLocale &locale)
{
    // The zone is always UTC, so the fields come out as the stored wall-clock reading.
    return DateFormatter::format(date, format, locale, QTimeZone::utc());
}

QString DateUtils::termString(const std::optional<QDateTime> &fromDate,
    const std::optional<QDateTime> &toDate, bool showDayOfWeek, const Clock &clock)
{
    return termString(fromDate, toDate, showDayOfWeek, clock, interfaceLocale());
}

QString DateUtils::termString(const std::optional<QDateTime> &fromDate,
    const std::optional<QDateTime> &toDate, bool showDayOfWeek, const Clock &clock,
    const QLocale &locale)
{
    if (!present(fromDate) || !present(toDate))
        return {};

    const QDateTime begin = fromDate->toUTC();
    const QDateTime end = toDate->toUTC();
    const QDate b = begin.date();
    const QDate e = end.date();
    const QTime bt = begin.time();
    const QTime et = end.time();
    // Today is the clock's wall-clock date; it decides the today, tomorrow and yesterday words and
    // which years are shown.
    const QDate today = clock.wallClockNow().date();

    // Whole days: a span of exact days starting on a full hour (10:00:00 to 09:59:59), or any
    // span from the night's first hour to its last.
    const bool wholeDay = (bt.minute() == 0 && et.minute() == 59 && bt.second() == 0
                              && et.second() == 59 && bt.hour() == et.hour() + 1)
        || (bt.hour() == 0 && et.hour() == 23);
    const bool beginThisYear = b.year() == today.year();
    const bool endThisYear = e.year() == today.year();

    const QStringList months = monthNames(locale);
    const QString bMonth = months.at(b.month() - 1);
    const QString eMonth = months.at(e.month() - 1);
    const auto dd = [](int n) { return QString::asprintf("%02d", n); };
    const auto timeText = [&](const QTime &t) { return locale.toString(t, QLocale::ShortFormat); };
    const QString space(QLatin1Char(' '));
    const QString comma = QStringLiteral(", ");
    // An en dash joins ends on different days; a same-day time range uses a plain hyphen.
    const QString rangeDash = QStringLiteral(" \u2013 ");

    // For one day: the day word or date, the weekday when asked, then the start time and, when the
    // ends differ, " - " and the end time; whole days show no times.
    if (b == e) {
        QString text = dayWordOrDate(b, today, beginThisYear, bMonth);
        if (showDayOfWeek)
            text += comma + DateFormatter::format(begin, u"E", locale, QTimeZone::utc());
        if (!wholeDay) {
            text += comma + timeText(bt);
            if (begin != end)
                text += QStringLiteral(" - ") + timeText(et);
        }
        return text;
    }

    if (wholeDay) {
        // Whole days in one month read as "05-07 Mar" in an English locale, with the year added
        // once when it is not the current year.
        if (b.year() == e.year() && b.month() == e.month()) {
            QString text = dd(b.day()) + QLatin1Char('-') + dd(e.day()) + space + bMonth;
            if (!beginThisYear)
                text += space + QString::number(b.year());
            return text;
        }
        // Whole days across months or years read as "28 Feb – 03 Mar", each end carrying its own
        // year when it is not the current year.
        QString from = dd(b.day()) + space + bMonth;
        if (!beginThisYear)
            from += space + QString::number(b.year());
        QString to = dd(e.day()) + space + eMonth;
        if (!endThisYear)
            to += space + QString::number(e.year());
        return from + rangeDash + to;
    }

    // A timed span across days gives both ends with their dates and short times.
    QString from = dd(b.day()) + space + bMonth;
    if (!beginThisYear)
        from += space + QString::number(b.year());
    from += comma + timeText(bt);
    QString to = dd(e.day()) + space + eMonth;
    if (!endThisYear)
        to += space + QString::number(e.year());
    to += comma + timeText(et);
    return from + rangeDash + to;
}

QString DateUtils::termStringToday(const std::optional<QDateTime> &fromDate,
    const std::optional<QDateTime> &toDate, bool showDayOfWeek, const Clock &clock)
{
    return termStringToday(fromDate, toDate, showDayOfWeek, clock, interfaceLocale());
}

QString DateUtils::termStringToday(const std::optional<QDateTime> &fromDate,
    const std::optional<QDateTime> &toDate, bool showDayOfWeek, const Clock &clock,
    const QLocale &locale)
{
    if (!present(fromDate) || !present(toDate))
        return {};
    // Only the two UTC dates are compared; they do not need to be today.
    if (fromDate->toUTC().date() != toDate->toUTC().date())
        return {};
    QString text = SDLocalization::localizedStringForKey(QStringLiteral("STR_TODAY"));
    if (showDayOfWeek) {
        // The weekday is today's, taken from the clock, not the term's.
        const QDateTime today = utcOf(clock.wallClockNow().date());
        text += QStringLiteral(", ") + DateFormatter::format(today, u"E", locale, QTimeZone::utc());
    }
    return text;
}

} // namespace velmora
