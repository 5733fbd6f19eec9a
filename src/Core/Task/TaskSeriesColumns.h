#pragma once

#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

namespace velmora {

class ServerRecord;

// A task's recurrence rule exactly as its series columns hold it: raw 32-bit values, including
// values outside the enumerations (the server's data is stored as it comes, and the text and the
// next-occurrence computation must treat those the documented way). The default state is the
// reset state of a task without a rule.
//
// Plain value; no database access. The task record reads and writes its columns through
// `fields()`, `value()` and `setValue()`, and the server's series block through
// `toServerTexts()` / `fromServerTexts()`.
struct TaskSeriesColumns
{
    qint32 seriesType = 0;
    qint32 seriesAfterType = 1;
    qint32 seriesAfterCount = 1;
    qint32 seriesWeekCount = 1;
    bool seriesWeekMon = true;
    bool seriesWeekTue = false;
    bool seriesWeekWed = false;
    bool seriesWeekThu = false;
    bool seriesWeekFri = false;
    bool seriesWeekSat = false;
    bool seriesWeekSun = false;
    qint32 seriesMonthType = 1;
    qint32 seriesMonthCount = 1;
    qint32 seriesMonthDay = 1;
    qint32 seriesMonthWeekType = 1;
    qint32 seriesMonthDayOfWeek = 1;
    qint32 seriesYearType = 1;
    qint32 seriesYearMonth = 1;
    qint32 seriesYearMonthDay = 1;
    qint32 seriesYearWeekType = 1;
    qint32 seriesYearDayOfWeek = 1;
    // Last wall-clock date on which an occurrence may begin; none = no end.
    std::optional<QDateTime> seriesEnd;

    static constexpr int kFieldCount = 21;

    // One series column and its key in the server's task dictionary.
    struct Field
    {
        const char *column;
        const char *serverKey;
    };
    // The 21 series columns in table order (seriesEnd, whose server form is a date text, and the
    // counter are mapped by the task record).
    static const std::array<Field, kFieldCount> &fields();

    // The stored value of field `index` (0..20, the order of `fields()`); weekday flags as 0/1.
    qint32 value(int index) const;
    // Stores `raw` into field `index`; a weekday flag is true for any non-zero value.
    void setValue(int index, qint32 raw);

    // The weekday flag of a weekday numbered Monday 1 .. Sunday 7; false outside that range.
    bool weekdayFlag(int mondayBasedDay) const;

    // The reset state: no rule, Monday flagged, every other value 1, no end.
    static TaskSeriesColumns resetState() { return {}; }

    // The 21 values as the upload sends them: decimal text under the server key (flags "0"/"1").
    QJsonObject toServerTexts() const;
    // The 21 values from a server task dictionary. Every key must be present and hold text that
    // reads as a decimal 32-bit integer (optional sign, ASCII digits only); otherwise the error
    // names the key. `seriesEnd` is left unset for the caller to read from "SeriesEnd".
    static Result<TaskSeriesColumns> fromServerTexts(const QJsonObject &dictionary);
    static Result<TaskSeriesColumns> fromServerTexts(const ServerRecord &record);

    bool operator==(const TaskSeriesColumns &) const = default;
};

} // namespace velmora
