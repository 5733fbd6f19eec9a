/*
 * Checks how wall-clock notification components resolve to an instant in a given time zone. The
 * rows cover daylight-saving gaps and overlaps, a floor below which no instant is returned, and
 * impossible readings. A round trip through a date-time reading is checked too.
 */
#include "Platform/LocalNotifications/NotificationDateComponents.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QDateTime utcTime(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

struct ResolveCase
{
    const char *name;
    const char *zone;
    NotificationDateComponents components;
    QDateTime notBefore;
    std::optional<QDateTime> expected;
};

void PrintTo(const ResolveCase &row, std::ostream *os)
{
    *os << row.name;
}

class NextInstant : public ::testing::TestWithParam<ResolveCase>
{
};

TEST_P(NextInstant, MatchesTheLocalClockOfTheZone)
{
    const ResolveCase &row = GetParam();
    const QTimeZone zone(row.zone);
    ASSERT_TRUE(zone.isValid()) << row.zone;

    // nextInstant takes the zone and a floor, and returns nothing when the reading is impossible
    // or every matching instant lies before the floor.
    const std::optional<QDateTime> instant = row.components.nextInstant(zone, row.notBefore);

    // Presence is compared first, so the dereference below only runs when both sides hold an
    // instant.
    ASSERT_EQ(instant.has_value(), row.expected.has_value());
    if (row.expected) {
        // Compared in UTC so the expected column can be written without offsets.
        EXPECT_EQ(instant->toUTC(), *row.expected)
            << instant->toUTC().toString(Qt::ISODate).toStdString();
    }
}

// A floor early enough to rule out no row; rows that test the floor set their own.
const QDateTime early = utcTime(2024, 1, 1, 0, 0);

// In the Berlin gap, 02:00, 02:30 and 03:00 all resolve to 03:00 local, 01:00 UTC, while 01:59:59
// is still UTC+1. In the overlap, 02:30 occurs at 00:30 and again at 01:30 UTC; a floor of 01:10
// gives the second, and a floor of 01:31 gives none. Lord Howe shifts by half an hour, so 02:10
// resolves to 02:30 at UTC+11, which is 15:30 UTC the previous day. A floor equal to the instant
// still matches, but one second later it does not.
INSTANTIATE_TEST_SUITE_P(
    Zones, NextInstant,
    ::testing::Values(
        ResolveCase{"BerlinSummer", "Europe/Berlin", {2024, 6, 1, 9, 0, {}}, early,
                    utcTime(2024, 6, 1, 7, 0)},
        ResolveCase{"BerlinWinterWithSeconds", "Europe/Berlin", {2024, 1, 15, 9, 0, 30}, early,
                    utcTime(2024, 1, 15, 8, 0, 30)},
        // Skipped by spring-forward: the first valid local time after the gap.
        ResolveCase{"BerlinGap", "Europe/Berlin", {2024, 3, 31, 2, 30, {}}, early,
                    utcTime(2024, 3, 31, 1, 0)},
        ResolveCase{"BerlinGapStart", "Europe/Berlin", {2024, 3, 31, 2, 0, {}}, early,
                    utcTime(2024, 3, 31, 1, 0)},
        ResolveCase{"BerlinJustAfterGap", "Europe/Berlin", {2024, 3, 31, 3, 0, {}}, early,
                    utcTime(2024, 3, 31, 1, 0)},
        ResolveCase{"BerlinJustBeforeGap", "Europe/Berlin", {2024, 3, 31, 1, 59, 59}, early,
                    utcTime(2024, 3, 31, 0, 59, 59)},
        // Shown twice by fall-back: the first occurrence.
        ResolveCase{"BerlinOverlap", "Europe/Berlin", {2024, 10, 27, 2, 30, {}}, early,
                    utcTime(2024, 10, 27, 0, 30)},
        // Asked for between the two occurrences: the second one is still ahead.
        ResolveCase{"BerlinOverlapAfterFirst", "Europe/Berlin", {2024, 10, 27, 2, 30, {}},
                    utcTime(2024, 10, 27, 1, 10), utcTime(2024, 10, 27, 1, 30)},
        ResolveCase{"BerlinOverlapBothPassed", "Europe/Berlin", {2024, 10, 27, 2, 30, {}},
                    utcTime(2024, 10, 27, 1, 31), std::nullopt},
        ResolveCase{"NewYorkGap", "America/New_York", {2024, 3, 10, 2, 30, {}}, early,
                    utcTime(2024, 3, 10, 7, 0)},
        ResolveCase{"NewYorkOverlap", "America/New_York", {2024, 11, 3, 1, 30, {}}, early,
                    utcTime(2024, 11, 3, 5, 30)},
        // A half-hour shift: 02:00 to 02:30.
        ResolveCase{"LordHoweGap", "Australia/Lord_Howe", {2024, 10, 6, 2, 10, {}}, early,
                    utcTime(2024, 10, 5, 15, 30)},
        ResolveCase{"TokyoNoShifts", "Asia/Tokyo", {2024, 3, 31, 2, 30, {}}, early,
                    utcTime(2024, 3, 30, 17, 30)},
        ResolveCase{"Utc", "UTC", {2024, 2, 29, 23, 59, 59}, early, utcTime(2024, 2, 29, 23, 59, 59)},
        ResolveCase{"ExactlyAtTheFloor", "UTC", {2024, 5, 1, 10, 0, {}}, utcTime(2024, 5, 1, 10, 0),
                    utcTime(2024, 5, 1, 10, 0)},
        ResolveCase{"OneSecondBeforeTheFloor", "UTC", {2024, 5, 1, 9, 59, 59},
                    utcTime(2024, 5, 1, 10, 0), std::nullopt},
        ResolveCase{"ImpossibleDate", "UTC", {2023, 2, 29, 9, 0, {}}, early, std::nullopt},
        ResolveCase{"ImpossibleTime", "UTC", {2024, 2, 1, 24, 0, {}}, early, std::nullopt}),
    [](const ::testing::TestParamInfo<ResolveCase> &info) { return info.param.name; });

TEST(NotificationDateComponents, ReadsADateTimeAsItStands)
{
    const QDateTime reading = utcTime(2024, 7, 8, 14, 30, 5);
    // fromDateTime takes the fields as the date-time shows them, and wallClockReading gives back
    // an equal date-time.
    const NotificationDateComponents components = NotificationDateComponents::fromDateTime(reading);
    EXPECT_EQ(components, (NotificationDateComponents{2024, 7, 8, 14, 30, 5}));
    EXPECT_EQ(components.wallClockReading(), reading);
}

} // namespace
