#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora {

// A duration split by the working-day rule: `days` are working days of 8 hours.
struct SDTimingComponents
{
    int days = 0;
    int hours = 0;
    int min = 0;
    int sec = 0;

    friend bool operator==(const SDTimingComponents &, const SDTimingComponents &) = default;
};

// The short text of tracked work time shown in a task row's timing label.
//
// A working day is 8 hours, not 24: tracked time is counted against the working day. Texts come
// from the keys "STR_DAY_SHORT", "STR_HOURS_SHORT", "STR_MIN_SHORT" and "STR_SEC_SHORT".
// Thread: every operation may run on any thread; none keeps state.
class SDTiming
{
public:
    using TextLookup = std::function<QString(const QString &key)>;

    static constexpr std::int64_t kSecondsPerMinute = 60;
    static constexpr std::int64_t kSecondsPerHour = 3600;
    static constexpr std::int64_t kHoursPerWorkingDay = 8;
    static constexpr std::int64_t kSecondsPerWorkingDay = kHoursPerWorkingDay * kSecondsPerHour;

    // The text of `sec` tracked seconds, its units through SDLocalization. Only the largest
    // units are shown: "0"; seconds; minutes; hours and minutes; or working days alone. The
    // hour and day forms end with a blank. `inWorkTime` is accepted and plays no part.
    static QString longStrFromSec(
        std::int64_t sec, const std::optional<QDateTime> &inWorkTime = std::nullopt);
    // The same text with the unit texts taken from `lookup`.
    static QString longStrFromSec(
        std::int64_t sec, const std::optional<QDateTime> &inWorkTime, const TextLookup &lookup);

    // Working days, hours, minutes and seconds of `sec`; a value below one minute (negative
    // ones included) is all seconds.
    static SDTimingComponents componentsFromSec(std::int32_t sec);

    // Seconds until the text of `fact` tracked seconds next changes, between 1 and 60.
    static double timerPeriod(double fact);

    static SDTiming &shared();
};

} // namespace velmora
