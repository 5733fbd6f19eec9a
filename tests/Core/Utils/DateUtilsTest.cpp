#include "Core/Utils/DateUtils.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/DateFormatter.h"
#include "support/FakeClock.h"
#include "SystemZone.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmora;
using velmora::test::FakeClock;
using velmora::test::kTestZones;
using velmora::test::ScopedSystemZone;
using velmora::test::utc;

namespace {

QTimeZone zone(const char *id)
{
    const QTimeZone z { QByteArray(id) };
    EXPECT_TRUE(z.isValid()) << id;
    return z;
}

std::string trace(const char *zoneId, const char *name)
{
    return std::string(zoneId) + ": " + name;
}

} // namespace

TEST(DateUtils, SystemZoneSwitchIsEffective)
{
    // The other tests rely on this to prove that their results do not follow the system zone.
    ScopedSystemZone berlin("Europe/Berlin");
    EXPECT_EQ(utc(2024, 7, 1, 12).toLocalTime().offsetFromUtc(), 7200);
    ScopedSystemZone kiritimati("Pacific/Kiritimati");
    EXPECT_EQ(utc(2024, 7, 1, 12).toLocalTime().offsetFromUtc(), 14 * 3600);
}

TEST(DateUtils, LocalDateIsTheClockReadingLabelledUtc)
{
    struct Row
    {
        const char *name;
        QDateTime now;
        QTimeZone zone;
        QDateTime expected;
    };
    const Row rows[] = {
        { "three hours ahead", utc(2024, 3, 5, 22, 30), QTimeZone(3 * 3600),
            utc(2024, 3, 6, 1, 30) },
        { "Moscow", utc(2024, 3, 5, 22, 30), zone("Europe/Moscow"), utc(2024, 3, 6, 1, 30) },
        { "five hours behind", utc(2024, 3, 1, 2), zone("America/New_York"), utc(2024, 2, 29, 21) },
        { "Berlin before spring change", utc(2024, 3, 31, 0, 59, 59), zone("Europe/Berlin"),
            utc(2024, 3, 31, 1, 59, 59) },
        { "Berlin after spring change", utc(2024, 3, 31, 1), zone("Europe/Berlin"),
            utc(2024, 3, 31, 3) },
        { "Berlin before autumn change", utc(2024, 10, 27, 0, 59), zone("Europe/Berlin"),
            utc(2024, 10, 27, 2, 59) },
        { "Berlin after autumn change", utc(2024, 10, 27, 1), zone("Europe/Berlin"),
            utc(2024, 10, 27, 2) },
        { "Kiritimati", utc(2024, 3, 5, 12), zone("Pacific/Kiritimati"), utc(2024, 3, 6, 2) },
        { "UTC", utc(2024, 3, 5, 12), QTimeZone::utc(), utc(2024, 3, 5, 12) },
    };
    for (const char *systemZone : kTestZones) {
        ScopedSystemZone scoped(systemZone);
        for (const Row &row : rows) {
            SCOPED_TRACE(trace(systemZone, row.name));
            const FakeClock clock(row.now, row.zone);
            const QDateTime local = DateUtils::localDate(clock);
            EXPECT_EQ(local, row.expected);
            EXPECT_EQ(local.timeSpec(), Qt::UTC);
            EXPECT_EQ(DateUtils::day(local), row.expected.date().day());
        }
    }
}

TEST(DateUtils, ComponentsAreReadInUtc)
{
    const QDateTime date = utc(2024, 3, 10, 23, 45, 30);
    for (const char *systemZone : kTestZones) {
        ScopedSystemZone scoped(systemZone);
        SCOPED_TRACE(systemZone);
        EXPECT_EQ(DateUtils::year(date), 2024);
        EXPECT_EQ(DateUtils::utcMonth(date), 3);
        EXPECT_EQ(DateUtils::utcDay(date), 10);
        EXPECT_EQ(DateUtils::hour(date), 23);
        EXPECT_EQ(DateUtils::minute(date), 45);
        EXPECT_EQ(DateUtils::second(date), 30);
        // 10 March 2024 is a Sunday: 1 in the Sunday-first count, 7 in Qt's.
        EXPECT_EQ(DateUtils::weekdaySundayFirst(date), 1);
        EXPECT_EQ(DateUtils::weekdaySundayFirst(utc(2024, 3, 9, 23, 59)), 7);
        EXPECT_EQ(DateUtils::weekdaySundayFirst(utc(2024, 3, 4)), 2);

        const DateComponents ymd = DateUtils::components(SDCalendarUnitYearMonthDay, date);
        EXPECT_EQ(ymd, (DateComponents { 2024, 3, 10, {}, {}, {} }));
        const DateComponents hms = DateUtils::components(SDCalendarUnitHourMinuteSecond, date);
        EXPECT_EQ(hms, (DateComponents { {}, {}, {}, 23, 45, 30 }));
        EXPECT_EQ(DateUtils::components(SDCalendarUnitYearMonthDayHourMinuteSecond, date),
            (DateComponents { 2024, 3, 10, 23, 45, 30 }));
        EXPECT_EQ(DateUtils::date(
                      DateUtils::components(SDCalendarUnitYearMonthDayHourMinuteSecond, date)),
            date);
        EXPECT_EQ(DateUtils::date(ymd), utc(2024, 3, 10));
    }
}

TEST(DateUtils, DateFromComponents)
{
    struct Row
    {
        const char *name;
        DateComponents components;
        std::optional<QDateTime> expected;
    };
    const Row rows[] = {
        { "year only", { 2024, {}, {}, {}, {}, {} }, utc(2024, 1, 1) },
        { "full", { 2024, 2, 29, 23, 59, 59 }, utc(2024, 2, 29, 23, 59, 59) },
        { "no year", { {}, 3, 5, {}, {}, {} }, std::nullopt },
        { "no such day", { 2023, 2, 29, {}, {}, {} }, std::nullopt },
        { "no such hour", { 2024, 3, 5, 24, 0, 0 }, std::nullopt },
        { "hour in Berlin's gap is a plain UTC hour", { 2024, 3, 31, 2, 30, 0 },
            utc(2024, 3, 31, 2, 30) },
    };
    ScopedSystemZone berlin("Europe/Berlin");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DateUtils::date(row.components), row.expected);
    }
}

TEST(DateUtils, IsSameDay)
{
    struct Row
    {
        const char *name;
        std::optional<DateComponents> a;
        std::optional<DateComponents> b;
        bool same;
    };
    const Row rows[] = {
        { "same day, other times", DateComponents { 2024, 3, 5, 1, 0, 0 },
            DateComponents { 2024, 3, 5, 23, 0, 0 }, true },
        { "other day", DateComponents { 2024, 3, 5, {}, {}, {} },
            DateComponents { 2024, 3, 6, {}, {}, {} }, false },
        { "other year", DateComponents { 2023, 3, 5, {}, {}, {} },
            DateComponents { 2024, 3, 5, {}, {}, {} }, false },
        { "both absent", std::nullopt, std::nullopt, true },
        { "one absent", DateComponents { 2024, 3, 5, {}, {}, {} }, std::nullopt, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DateUtils::isSameDay(row.a, row.b), row.same);
        EXPECT_EQ(DateUtils::isSameDay(row.b, row.a), row.same);
    }
}

TEST(DateUtils, WeekBounds)
{
    struct Row
    {
        const char *name;
        QDateTime date;
        QDateTime start;
        QDateTime end;
    };
    const Row rows[] = {
        { "Tuesday", utc(2024, 3, 5, 14, 30), utc(2024, 3, 4), utc(2024, 3, 10) },
        { "Monday midnight", utc(2024, 3, 4), utc(2024, 3, 4), utc(2024, 3, 10) },
        { "Saturday night", utc(2024, 3, 9, 23, 59, 59), utc(2024, 3, 4), utc(2024, 3, 10) },
        // A Sunday opens the next Sunday-to-Saturday week, whose Monday is the day after.
        { "Sunday", utc(2024, 3, 10, 12), utc(2024, 3, 11), utc(2024, 3, 17) },
        { "Berlin's spring change", utc(2024, 3, 31, 2, 30), utc(2024, 4, 1), utc(2024, 4, 7) },
        { "Berlin's autumn change", utc(2024, 10, 27, 2, 30), utc(2024, 10, 28), utc(2024, 11, 3) },
        { "last day of the year", utc(2024, 12, 31, 23), utc(2024, 12, 30), utc(2025, 1, 5) },
        { "first day of the year", utc(2025, 1, 1), utc(2024, 12, 30), utc(2025, 1, 5) },
    };
    for (const char *systemZone : kTestZones) {
        ScopedSystemZone scoped(systemZone);
        for (const Row &row : rows) {
            SCOPED_TRACE(trace(systemZone, row.name));
            EXPECT_EQ(DateUtils::startOfWeek(row.date), row.start);
            EXPECT_EQ(DateUtils::endOfWeek(row.date), row.end);
        }
        // Every day of a leap year: a Monday, and the end six days later.
        for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1)) {
            const QDateTime date(d, QTime(13, 0), Qt::UTC);
            const auto start = DateUtils::startOfWeek(date);
            const auto end = DateUtils::endOfWeek(date);
            ASSERT_TRUE(start && end);
            EXPECT_EQ(start->date().dayOfWeek(), Qt::Monday)
                << d.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(start->secsTo(*end), 6 * DateUtils::oneDayTI);
        }
    }
    EXPECT_EQ(DateUtils::startOfWeek(QDateTime()), std::nullopt);
}

TEST(DateUtils, MonthBounds)
{
    struct Row
    {
        const char *name;
        QDateTime date;
        QDateTime start;
        QDateTime end;
    };
    const Row rows[] = {
        { "first of March", utc(2024, 3, 1), utc(2024, 3, 1), utc(2024, 3, 31) },
        { "first of February 2024", utc(2024, 2, 1), utc(2024, 2, 1), utc(2024, 2, 29) },
        { "mid February 2024", utc(2024, 2, 15, 12, 34), utc(2024, 2, 1), utc(2024, 2, 29) },
        { "last second of February 2024", utc(2024, 2, 29, 23, 59, 59), utc(2024, 2, 1),
            utc(2024, 2, 29) },
        { "February 2023", utc(2023, 2, 10), utc(2023, 2, 1), utc(2023, 2, 28) },
        { "December", utc(2024, 12, 31, 23, 59, 59), utc(2024, 12, 1), utc(2024, 12, 31) },
        { "Berlin's spring change", utc(2024, 3, 31, 2, 30), utc(2024, 3, 1), utc(2024, 3, 31) },
    };
    for (const char *systemZone : kTestZones) {
        ScopedSystemZone scoped(systemZone);
        for (const Row &row : rows) {
            SCOPED_TRACE(trace(systemZone, row.name));
            EXPECT_EQ(DateUtils::startOfMonth(row.date), row.start);
            EXPECT_EQ(DateUtils::endOfMonth(row.date), row.end);
        }
    }
}

TEST(DateUtils, OrdinalDayInEra)
{
    EXPECT_EQ(DateUtils::ordinalDayInEra(QDate(2024, 3, 5)), 738950);
    EXPECT_EQ(DateUtils::ordinalDayInEra(QDate(1, 1, 1)), 1);
    EXPECT_EQ(DateUtils::ordinalDayInEra(QDate(2024, 3, 6))
            - DateUtils::ordinalDayInEra(QDate(2024, 3, 5)),
        1);
    EXPECT_EQ(DateUtils::ordinalDayInEra(QDate(2025, 1, 1))
            - DateUtils::ordinalDayInEra(QDate(2024, 12, 31)),
        1);
}

TEST(DateUtils, CalendarShifts)
{
    enum class Kind { Months, Years };
    struct Row
    {
        const char *name;
        Kind kind;
        QDateTime date;
        int n;
        QDateTime expected;
    };
    const Row rows[] = {
        { "31 Jan + 1 month, leap year", Kind::Months, utc(2024, 1, 31, 10), 1,
            utc(2024, 2, 29, 10) },
        { "31 Jan + 1 month, common year", Kind::Months, utc(2023, 1, 31, 10), 1,
            utc(2023, 2, 28, 10) },
        { "15 Jan - 2 months", Kind::Months, utc(2024, 1, 15), -2, utc(2023, 11, 15) },
        { "15 Jan - 25 months", Kind::Months, utc(2024, 1, 15), -25, utc(2021, 12, 15) },
        { "31 Jan + 13 months", Kind::Months, utc(2024, 1, 31, 8), 13, utc(2025, 2, 28, 8) },
        { "31 Mar - 1 month", Kind::Months, utc(2024, 3, 31, 2, 30), -1, utc(2024, 2, 29, 2, 30) },
        { "Berlin's lost hour + 1 month", Kind::Months, utc(2024, 2, 29, 2, 30), 1,
            utc(2024, 3, 29, 2, 30) },
        { "milliseconds dropped", Kind::Months, utc(2024, 3, 5, 14, 30, 0, 750), 0,
            utc(2024, 3, 5, 14, 30) },
        { "29 Feb + 1 year", Kind::Years, utc(2024, 2, 29, 9), 1, utc(2025, 2, 28, 9) },
        { "29 Feb + 4 years", Kind::Years, utc(2024, 2, 29, 9), 4, utc(2028, 2, 29, 9) },
        { "29 Feb - 1 year", Kind::Years, utc(2024, 2, 29), -1, utc(2023, 2, 28) },
        // Wall-clock times in a zone's gap or overlap shift like any other time.
        { "Berlin's lost hour - 1 year", Kind::Years, utc(2025, 3, 30, 2, 30), -1,
            utc(2024, 3, 30, 2, 30) },
        { "into Berlin's lost hour", Kind::Years, utc(2023, 3, 31, 2, 30), 1,
            utc(2024, 3, 31, 2, 30) },
        { "into Berlin's repeated hour", Kind::Years, utc(2023, 10, 27, 2, 30), 1,
            utc(2024, 10, 27, 2, 30) },
        { "into New York's lost hour", Kind::Years, utc(2023, 3, 10, 2, 30), 1,
            utc(2024, 3, 10, 2, 30) },
    };
    for (const char *systemZone : kTestZones) {
        ScopedSystemZone scoped(systemZone);
        for (const Row &row : rows) {
            SCOPED_TRACE(trace(systemZone, row.name));
            const QDateTime shifted = row.kind == Kind::Months
                ? DateUtils::shiftForMonths(row.date, row.n)
                : DateUtils::shiftForYears(row.date, row.n);
            EXPECT_EQ(shifted, row.expected);
            EXPECT_EQ(shifted.timeSpec(), Qt::UTC);
            const qint64 interval = row.kind == Kind::Months
                ? DateUtils::shiftIntervalForMonths(row.date, row.n)
                : DateUtils::shiftIntervalForYears(row.date, row.n);
            EXPECT_EQ(interval, row.date.secsTo(row.expected));
        }
        SCOPED_TRACE(systemZone);
        // A month across a DST change is whole days of wall-clock time.
        EXPECT_EQ(
            DateUtils::shiftIntervalForMonths(utc(2024, 3, 15, 10), 1), 31 * DateUtils::oneDayTI);
        EXPECT_EQ(DateUtils::shiftIntervalForYears(utc(2024, 2, 29), 1), 365 * DateUtils::oneDayTI);
        EXPECT_EQ(DateUtils::shiftForDays(utc(2024, 3, 30, 2, 30), 2), utc(2024, 4, 1, 2, 30));
        EXPECT_EQ(DateUtils::shiftForWeeks(utc(2024, 3, 5, 14), -1), utc(2024, 2, 27, 14));
        EXPECT_DOUBLE_EQ(
            DateUtils::timeIntervalSinceDate(utc(2024, 3, 5, 0, 0, 1, 500), utc(2024, 3, 5)), 1.5);
        EXPECT_DOUBLE_EQ(
            DateUtils::timeIntervalSinceDate(utc(2024, 3, 5), utc(2024, 3, 6)), -86400.0);
    }
}

TEST(DateUtils, MonthNames)
{
    const QStringList english = DateUtils::monthNames(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(english,
        QStringList({ "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
            "Dec" }));
    const QLocale russian(QStringLiteral("ru_RU"));
    const QStringList ru = DateUtils::monthNames(russian);
    ASSERT_EQ(ru.size(), 12);
    EXPECT_EQ(ru.at(2), QStringLiteral("мар")); // "мар." cut to three letters
    // Thai abbreviations carry vowel marks: three letters with their marks, never a bare mark.
    const QString thaiMarch = DateUtils::monthName(3, QLocale(QStringLiteral("th_TH")));
    EXPECT_EQ(thaiMarch, QStringLiteral("มี.ค"));
    EXPECT_EQ(DateUtils::monthName(3, QLocale(QStringLiteral("en_US"))), QStringLiteral("Mar"));
    EXPECT_EQ(DateUtils::monthName(0, QLocale(QStringLiteral("en_US"))), QString());
    EXPECT_EQ(DateUtils::monthName(13, QLocale(QStringLiteral("en_US"))), QString());
    EXPECT_EQ(DateUtils::monthNames().size(), 12);
}

TEST(DateFormatter, UnicodePatterns)
{
    struct Row
    {
        const char *pattern;
        const char *locale;
        QDateTime moment;
        QString expected;
    };
    const QDateTime t = utc(2024, 3, 5, 14, 30, 5, 250);
    const Row rows[] = {
        { "d MMM", "en_US", t, "5 Mar" },
        { "MMM d, yyyy", "en_US", t, "Mar 5, 2024" },
        { "EEEE, d MMM", "en_US", t, "Tuesday, 5 Mar" },
        { "EEEE, MMM d, yyyy", "en_US", t, "Tuesday, Mar 5, 2024" },
        { "E", "en_US", t, "Tue" },
        { ": dd MMM, E", "en_US", t, ": 05 Mar, Tue" },
        { "dd.MM.yyyy, HH:mm", "en_US", t, "05.03.2024, 14:30" },
        { "dd.MM.yyyy HH:mm:ss", "en_US", t, "05.03.2024 14:30:05" },
        { "h:mm a", "en_US", t, "2:30 PM" },
        { "hh:mm a", "en_US", utc(2024, 3, 5, 0, 7), "12:07 AM" },
        { "k:mm", "en_US", utc(2024, 3, 5, 0, 7), "24:07" },
        { "yy", "en_US", t, "24" },
        { "SSS", "en_US", t, "250" },
        { "S", "en_US", t, "2" },
        { "D", "en_US", t, "65" },
        { "HH 'o''clock'", "en_US", t, "14 o'clock" },
        { "''", "en_US", t, "'" },
        { "Z", "en_US", t, "+0000" },
        { "ZZZZZ", "en_US", t, "Z" },
        { "LLLL yyyy", "ru_RU", t, "март 2024" },
        { "d MMMM", "ru_RU", t, "5 марта" },
        { "dd", "ar_EG", t, "\u0660\u0665" },
        // Weeks: ISO rule where weeks start on Monday, the US rule where they start on Sunday.
        { "ww", "en_US", t, "10" },
        { "ww", "de_DE", t, "10" },
        { "w YYYY", "de_DE", utc(2024, 12, 30), "1 2025" },
        { "w YYYY", "de_DE", utc(2021, 1, 3), "53 2020" },
        { "w YYYY", "en_US", utc(2024, 12, 29), "1 2025" },
        { "w YYYY", "en_US", utc(2024, 12, 28), "52 2024" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " " + row.locale);
        EXPECT_EQ(DateFormatter::format(row.moment, QString::fromLatin1(row.pattern),
                      QLocale(QString::fromLatin1(row.locale)), QTimeZone::utc()),
            row.expected);
    }
    // Fields are read in the zone asked for.
    const QLocale en(QStringLiteral("en_US"));
    EXPECT_EQ(DateFormatter::format(utc(2024, 3, 31, 0, 30), u"HH:mm Z", en, zone("Europe/Berlin")),
        QStringLiteral("01:30 +0100"));
    EXPECT_EQ(DateFormatter::format(utc(2024, 3, 31, 1, 30), u"HH:mm Z", en, zone("Europe/Berlin")),
        QStringLiteral("03:30 +0200"));
    EXPECT_EQ(DateFormatter::format(QDateTime(), u"d", en, QTimeZone::utc()), QString());
}

TEST(DateUtils, FormattedDateStringIsUtcWhateverTheSystemZone)
{
    const QLocale en(QStringLiteral("en_US"));
    for (const char *systemZone : kTestZones) {
        ScopedSystemZone scoped(systemZone);
        SCOPED_TRACE(systemZone);
        EXPECT_EQ(DateUtils::getFormattedDateString(
                      utc(2024, 3, 5, 23), QStringLiteral("d MMM HH:mm"), en),
            QStringLiteral("5 Mar 23:00"));
        const QDateTime berlinNoon(QDate(2024, 7, 1), QTime(12, 0), zone("Europe/Berlin"));
        EXPECT_EQ(DateUtils::getFormattedDateString(berlinNoon, QStringLiteral("HH:mm"), en),
            QStringLiteral("10:00"));
    }
}

namespace {

QString T(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

} // namespace

// Today is 5 March 2024 on the user's clock, whichever zone the clock is in.
TEST(TermText, TermString)
{
    const QLocale en(QStringLiteral("en_US"));
    const auto time = [&](int h, int m) { return en.toString(QTime(h, m), QLocale::ShortFormat); };
    const QString dash = QStringLiteral(" \u2013 ");
    struct Row
    {
        const char *name;
        std::optional<QDateTime> begin;
        std::optional<QDateTime> end;
        bool showDayOfWeek;
        QString expected;
    };
    const Row rows[] = {
        { "today, whole day", utc(2024, 3, 5), utc(2024, 3, 5, 23, 59, 59), false, T("STR_TODAY") },
        { "today with weekday", utc(2024, 3, 5), utc(2024, 3, 5, 23, 59, 59), true,
            T("STR_TODAY") + ", Tue" },
        { "tomorrow, one moment", utc(2024, 3, 6, 10), utc(2024, 3, 6, 10), false,
            T("STR_TOMORROW") + ", " + time(10, 0) },
        { "tomorrow with weekday and times", utc(2024, 3, 6, 10), utc(2024, 3, 6, 11), true,
            T("STR_TOMORROW") + ", Wed, " + time(10, 0) + " - " + time(11, 0) },
        { "yesterday with times", utc(2024, 3, 4, 9), utc(2024, 3, 4, 17, 30), false,
            T("STR_YESTERDAY") + ", " + time(9, 0) + " - " + time(17, 30) },
        { "day of this year", utc(2024, 3, 10), utc(2024, 3, 10, 23, 59, 59), false, "10 Mar" },
        { "day of this year with weekday", utc(2024, 3, 10), utc(2024, 3, 10, 23, 59, 59), true,
            "10 Mar, Sun" },
        { "day of another year", utc(2023, 3, 10), utc(2023, 3, 10, 23, 59, 59), false,
            "10 Mar 2023" },
        { "same day a year ago is no day word", utc(2023, 3, 5), utc(2023, 3, 5, 23, 59, 59), false,
            "05 Mar 2023" },
        { "days of one month", utc(2024, 3, 7), utc(2024, 3, 9, 23, 59, 59), false, "07-09 Mar" },
        { "days of one month, other year", utc(2023, 3, 7), utc(2023, 3, 9, 23, 59, 59), false,
            "07-09 Mar 2023" },
        { "days across months", utc(2024, 3, 28), utc(2024, 4, 2, 23, 59, 59), false,
            "28 Mar" + dash + "02 Apr" },
        { "days into next year", utc(2024, 12, 28), utc(2025, 1, 2, 23, 59, 59), false,
            "28 Dec" + dash + "02 Jan 2025" },
        { "days from last year", utc(2023, 12, 28), utc(2024, 1, 2, 23, 59, 59), false,
            "28 Dec 2023" + dash + "02 Jan" },
        { "days of other years", utc(2022, 12, 28), utc(2023, 1, 2, 23, 59, 59), false,
            "28 Dec 2022" + dash + "02 Jan 2023" },
        { "times on two days", utc(2024, 3, 7, 10), utc(2024, 3, 8, 12), false,
            "07 Mar, " + time(10, 0) + dash + "08 Mar, " + time(12, 0) },
        { "times on two days, weekday never shown", utc(2024, 3, 7, 10), utc(2024, 3, 8, 12), true,
            "07 Mar, " + time(10, 0) + dash + "08 Mar, " + time(12, 0) },
        { "times into next year", utc(2024, 12, 31, 22), utc(2025, 1, 1, 2), false,
            "31 Dec, " + time(22, 0) + dash + "01 Jan 2025, " + time(2, 0) },
        { "times from last year", utc(2023, 12, 31, 22), utc(2024, 1, 1, 2), false,
            "31 Dec 2023, " + time(22, 0) + dash + "01 Jan, " + time(2, 0) },
        { "times of other years", utc(2022, 12, 31, 22), utc(2023, 1, 1, 2), false,
            "31 Dec 2022, " + time(22, 0) + dash + "01 Jan 2023, " + time(2, 0) },
        { "exact days from a full hour", utc(2024, 3, 7, 10), utc(2024, 3, 8, 9, 59, 59), false,
            "07-08 Mar" },
        { "first to last hour of one day", utc(2024, 3, 7, 0, 15), utc(2024, 3, 7, 23, 10), false,
            "07 Mar" },
        { "no begin", std::nullopt, utc(2024, 3, 5), false, "" },
        { "no end", utc(2024, 3, 5), std::nullopt, false, "" },
        { "invalid begin", QDateTime(), utc(2024, 3, 5), false, "" },
    };
    for (const char *zoneId : kTestZones) {
        ScopedSystemZone scoped(zoneId);
        const QTimeZone clockZone = zone(zoneId);
        // Noon of 5 March on the user's clock.
        const FakeClock clock(
            QDateTime(QDate(2024, 3, 5), QTime(12, 0), clockZone).toUTC(), clockZone);
        for (const Row &row : rows) {
            SCOPED_TRACE(trace(zoneId, row.name));
            EXPECT_EQ(DateUtils::termString(row.begin, row.end, row.showDayOfWeek, clock, en),
                row.expected);
        }
    }
}

TEST(TermText, TodayFollowsTheClockZone)
{
    const QLocale en(QStringLiteral("en_US"));
    struct Row
    {
        const char *name;
        QDateTime now;
        const char *zoneId;
        QDate day;
        QString expected;
    };
    const Row rows[] = {
        { "UTC evening", utc(2024, 3, 5, 22, 30), "UTC", QDate(2024, 3, 6), T("STR_TOMORROW") },
        { "Kiritimati is already on the next day", utc(2024, 3, 5, 22, 30), "Pacific/Kiritimati",
            QDate(2024, 3, 6), T("STR_TODAY") },
        { "New York is still on the day before", utc(2024, 3, 6, 3), "America/New_York",
            QDate(2024, 3, 5), T("STR_TODAY") },
        { "Berlin, night of the spring change", utc(2024, 3, 30, 23, 30), "Europe/Berlin",
            QDate(2024, 3, 31), T("STR_TODAY") },
        { "Berlin, night of the autumn change", utc(2024, 10, 26, 22, 30), "Europe/Berlin",
            QDate(2024, 10, 27), T("STR_TODAY") },
        { "Berlin, before midnight", utc(2024, 10, 26, 21, 30), "Europe/Berlin",
            QDate(2024, 10, 27), T("STR_TOMORROW") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const FakeClock clock(row.now, zone(row.zoneId));
        const QDateTime begin(row.day, QTime(0, 0), Qt::UTC);
        const QDateTime end(row.day, QTime(23, 59, 59), Qt::UTC);
        EXPECT_EQ(DateUtils::termString(begin, end, false, clock, en), row.expected);
    }
}

TEST(TermText, TermStringToday)
{
    const QLocale en(QStringLiteral("en_US"));
    const FakeClock clock(utc(2024, 3, 5, 12));
    struct Row
    {
        const char *name;
        std::optional<QDateTime> begin;
        std::optional<QDateTime> end;
        bool showDayOfWeek;
        QString expected;
    };
    const Row rows[] = {
        { "a day that is not today", utc(2024, 5, 20), utc(2024, 5, 20, 23, 59, 59), false,
            T("STR_TODAY") },
        { "weekday is today's", utc(2024, 5, 20), utc(2024, 5, 20, 23, 59, 59), true,
            T("STR_TODAY") + ", Tue" },
        { "two days", utc(2024, 5, 20), utc(2024, 5, 21), false, "" },
        { "no begin", std::nullopt, utc(2024, 5, 20), false, "" },
        { "no end", utc(2024, 5, 20), std::nullopt, true, "" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DateUtils::termStringToday(row.begin, row.end, row.showDayOfWeek, clock, en),
            row.expected);
    }
}
