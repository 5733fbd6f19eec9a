/*
 * Checks how SDAlarms turns the stored alarmsEnabled number and the custom remindersN minutes into
 * a lead time in seconds and a localized title. Each table row writes both settings into a fresh
 * SDUserDefaults, reads the choice back with SDAlarms::stored, and compares rawValue, timeInterval
 * and title, called with and without the second argument. Expected titles come from the same
 * localization lookup, with the formatted key's "%@" filled by the minutes text. Two more tests
 * pin which raw values exist and the order of allValues.
 */
#include "Core/Localization/SDLocalization.h"
#include "Core/Reminders/SDAlarms.h"
#include "Core/Settings/SDUserDefaults.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QString text(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

QString formattedTitle(const QString &argument)
{
    QString format = text("STR_ALARMS_ENABLED_FORMATTED");
    // Every "%@" in the format is replaced by the argument, as the expected value for the
    // formatted title.
    return format.replace(QStringLiteral("%@"), argument);
}

struct AlarmRow
{
    const char *name;
    int alarmsEnabled;
    QVariant remindersN; // invalid: unset
    double seconds;
    const char *titleKey; // the plain title's key, or null for the formatted one
    const char *titleArgument;
};

const AlarmRow kAlarmRows[] = {
    { "disabled", 0, {}, 0, "STR_ALARMS_DISABLED", nullptr },
    { "at the start", 1, {}, 0, "STR_ALARMS_ENABLED", nullptr },
    { "5 minutes", 2, {}, 300, nullptr, "5" },
    { "10 minutes", 3, {}, 600, nullptr, "10" },
    { "15 minutes", 4, {}, 900, nullptr, "15" },
    { "30 minutes", 5, {}, 1800, nullptr, "30" },
    { "60 minutes", 6, {}, 3600, nullptr, "60" },
    // The custom minutes are used only by the custom case.
    { "presets ignore custom minutes", 4, 45, 900, nullptr, "15" },
    { "custom 45 stored as integer", 7, 45, 2700, nullptr, "45.0" },
    { "custom 45 stored as double", 7, 45.0, 2700, nullptr, "45.0" },
    { "custom fraction", 7, 2.5, 150, nullptr, "2.5" },
    { "custom unset", 7, {}, 0, nullptr, "0" },
    { "custom not a number", 7, QStringLiteral("45"), 0, nullptr, "0" },
    { "custom 0", 7, 0, 0, nullptr, "0.0" },
};

} // namespace

TEST(SDAlarms, LeadTimesAndTitlesOfEveryCase)
{
    test::FakeClock clock;
    for (const AlarmRow &row : kAlarmRows) {
        SCOPED_TRACE(row.name);
        // Fresh settings for each row, so an earlier row's remindersN cannot leak into the next.
        SDUserDefaults settings(QString(), nullptr, clock);
        settings.setValue(row.alarmsEnabled, SETTINGS_KEY::alarmsEnabled);
        settings.setValue(row.remindersN, SETTINGS_KEY::remindersN);

        const std::optional<SDAlarms> alarms = SDAlarms::stored(settings);
        ASSERT_TRUE(alarms.has_value());
        EXPECT_EQ(alarms->rawValue(), row.alarmsEnabled);
        EXPECT_DOUBLE_EQ(alarms->timeInterval(settings), row.seconds);

        const QString expected = row.titleKey
            ? text(row.titleKey)
            : formattedTitle(QString::fromLatin1(row.titleArgument));
        EXPECT_EQ(alarms->title(settings), expected);
        // Passing true as the second argument must not change the title in any row.
        EXPECT_EQ(alarms->title(settings, true), expected);
    }
}

TEST(SDAlarms, RawValuesOutsideTheCasesGiveNothing)
{
    // Values just outside 0..7 on both sides, and one far outside, map to no case.
    for (const qint64 raw : { -1LL, 8LL, 100LL }) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(SDAlarms::fromRawValue(raw).has_value());
    }
    // Each raw value from 0 through 7 round-trips through fromRawValue.
    for (qint64 raw = 0; raw <= 7; ++raw)
        EXPECT_EQ(SDAlarms::fromRawValue(raw)->rawValue(), raw);

    test::FakeClock clock;
    SDUserDefaults settings(QString(), nullptr, clock);
    EXPECT_FALSE(SDAlarms::stored(settings).has_value()) << "unset";
    settings.setValue(9, SETTINGS_KEY::alarmsEnabled);
    // A stored value outside the cases reads as no choice, the same as an unset one.
    EXPECT_FALSE(SDAlarms::stored(settings).has_value()) << "out of range";
}

TEST(SDAlarms, ChoicesAreThePresetsInOrder)
{
    const std::vector<SDAlarms> &all = SDAlarms::allValues();
    // Seven choices with raw values 0 to 6, so the custom case 7 is not among them.
    ASSERT_EQ(all.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(all[static_cast<size_t>(i)].rawValue(), i);
}
