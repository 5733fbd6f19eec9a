/*
 * Maps the 21 recurrence columns between three shapes: the named struct fields, an index 0..20
 * shared with the key table, and the server dictionary of decimal texts. `fields()`, `value()` and
 * `setValue()` all rely on the same order, so adding or moving a field means changing the table,
 * both switches and `kFieldCount` together. `toServerTexts` walks the indices reading `value()`.
 * `fromServerTexts` walks them writing `setValue()` and stops at the first missing or unreadable
 * key. `weekdayFlag` depends on the seven flags sitting at indices 4..10.
 */
#include "Core/Task/TaskSeriesColumns.h"

#include "Core/Utils/ServerRecord.h"
#include "Core/Utils/Utils.h"

#include <QJsonValue>

namespace velmora {

const std::array<TaskSeriesColumns::Field, TaskSeriesColumns::kFieldCount> &
TaskSeriesColumns::fields()
{
    // Built once on first call; the entry at position i must name the field that case i of
    // `value()` and `setValue()` handles, or the upload and the parse would swap values between
    // keys.
    static const std::array<Field, kFieldCount> table { {
        { "seriesType", "SeriesType" },
        { "seriesAfterType", "SeriesAfterType" },
        { "seriesAfterCount", "SeriesAfterCount" },
        { "seriesWeekCount", "SeriesWeekCount" },
        { "seriesWeekMon", "SeriesWeekMon" },
        { "seriesWeekTue", "SeriesWeekTue" },
        { "seriesWeekWed", "SeriesWeekWed" },
        { "seriesWeekThu", "SeriesWeekThu" },
        { "seriesWeekFri", "SeriesWeekFri" },
        { "seriesWeekSat", "SeriesWeekSat" },
        { "seriesWeekSun", "SeriesWeekSun" },
        { "seriesMonthType", "SeriesMonthType" },
        { "seriesMonthCount", "SeriesMonthCount" },
        { "seriesMonthDay", "SeriesMonthDay" },
        { "seriesMonthWeekType", "SeriesMonthWeekType" },
        { "seriesMonthDayOfWeek", "SeriesMonthDayOfWeek" },
        { "seriesYearType", "SeriesYearType" },
        { "seriesYearMonth", "SeriesYearMonth" },
        { "seriesYearMonthDay", "SeriesYearMonthDay" },
        { "seriesYearWeekType", "SeriesYearWeekType" },
        { "seriesYearDayOfWeek", "SeriesYearDayOfWeek" },
    } };
    return table;
}

qint32 TaskSeriesColumns::value(int index) const
{
    switch (index) {
    case 0:
        return seriesType;
    case 1:
        return seriesAfterType;
    case 2:
        return seriesAfterCount;
    case 3:
        return seriesWeekCount;
    case 4:
        // Flags come out as 0/1, so `toServerTexts` writes "0" or "1" for them.
        return seriesWeekMon ? 1 : 0;
    case 5:
        return seriesWeekTue ? 1 : 0;
    case 6:
        return seriesWeekWed ? 1 : 0;
    case 7:
        return seriesWeekThu ? 1 : 0;
    case 8:
        return seriesWeekFri ? 1 : 0;
    case 9:
        return seriesWeekSat ? 1 : 0;
    case 10:
        return seriesWeekSun ? 1 : 0;
    case 11:
        return seriesMonthType;
    case 12:
        return seriesMonthCount;
    case 13:
        return seriesMonthDay;
    case 14:
        return seriesMonthWeekType;
    case 15:
        return seriesMonthDayOfWeek;
    case 16:
        return seriesYearType;
    case 17:
        return seriesYearMonth;
    case 18:
        return seriesYearMonthDay;
    case 19:
        return seriesYearWeekType;
    case 20:
        return seriesYearDayOfWeek;
    default:
        // An index outside 0..20 stops a debug build; with asserts compiled out, it reads as 0.
        Q_ASSERT_X(false, "TaskSeriesColumns::value", "index out of range");
        return 0;
    }
}

void TaskSeriesColumns::setValue(int index, qint32 raw)
{
    switch (index) {
    case 0:
        seriesType = raw;
        break;
    case 1:
        seriesAfterType = raw;
        break;
    case 2:
        seriesAfterCount = raw;
        break;
    case 3:
        seriesWeekCount = raw;
        break;
    case 4:
        // Any non-zero raw value becomes true, so a stored 5 reads back through `value(4)` as 1
        // and is uploaded as "1".
        seriesWeekMon = raw != 0;
        break;
    case 5:
        seriesWeekTue = raw != 0;
        break;
    case 6:
        seriesWeekWed = raw != 0;
        break;
    case 7:
        seriesWeekThu = raw != 0;
        break;
    case 8:
        seriesWeekFri = raw != 0;
        break;
    case 9:
        seriesWeekSat = raw != 0;
        break;
    case 10:
        seriesWeekSun = raw != 0;
        break;
    case 11:
        seriesMonthType = raw;
        break;
    case 12:
        seriesMonthCount = raw;
        break;
    case 13:
        seriesMonthDay = raw;
        break;
    case 14:
        seriesMonthWeekType = raw;
        break;
    case 15:
        seriesMonthDayOfWeek = raw;
        break;
    case 16:
        seriesYearType = raw;
        break;
    case 17:
        seriesYearMonth = raw;
        break;
    case 18:
        seriesYearMonthDay = raw;
        break;
    case 19:
        seriesYearWeekType = raw;
        break;
    case 20:
        seriesYearDayOfWeek = raw;
        break;
    default:
        // An index outside 0..20 stops a debug build; with asserts compiled out, nothing is
        // stored.
        Q_ASSERT_X(false, "TaskSeriesColumns::setValue", "index out of range");
        break;
    }
}

bool TaskSeriesColumns::weekdayFlag(int mondayBasedDay) const
{
    // Example: Wednesday (3) reads index 6, `seriesWeekWed`; 0 or 8 never reach `value()`.
    if (mondayBasedDay < 1 || mondayBasedDay > 7)
        return false;
    // The seven flags sit in Monday-to-Sunday order right after the first four fields.
    return value(3 + mondayBasedDay) != 0;
}

QJsonObject TaskSeriesColumns::toServerTexts() const
{
    QJsonObject out;
    // Example: `seriesAfterCount` 3 is written as "SeriesAfterCount": "3"; negative values keep
    // their sign.
    for (int i = 0; i < kFieldCount; ++i)
        out.insert(QLatin1String(fields()[i].serverKey), QString::number(value(i)));
    return out;
}

Result<TaskSeriesColumns> TaskSeriesColumns::fromServerTexts(const QJsonObject &dictionary)
{
    // Wraps the dictionary so both overloads share one parse path.
    return fromServerTexts(ServerRecord(dictionary));
}

Result<TaskSeriesColumns> TaskSeriesColumns::fromServerTexts(const ServerRecord &record)
{
    // The keys as texts made once: every task of a document is looked up for all 21.
    static const std::array<QString, kFieldCount> keys = [] {
        std::array<QString, kFieldCount> made;
        for (int i = 0; i < kFieldCount; ++i)
            made[size_t(i)] = QString::fromLatin1(fields()[i].serverKey);
        return made;
    }();
    // Starts from the reset state, but on success every one of the 21 values is overwritten;
    // `seriesEnd` keeps its unset default.
    TaskSeriesColumns columns;
    for (int i = 0; i < kFieldCount; ++i) {
        const QString &key = keys[size_t(i)];
        const std::optional<QStringView> text = record.textView(key);
        // Parsing stops at the first failing key in table order, so only that key is named and the
        // partly filled columns are dropped.
        if (!text)
            return Error::parse(QStringLiteral("series key missing or not text: ") + key);
        // `parseInt32` gives nothing for text that is not a 32-bit integer, which here includes
        // values past the int32 range.
        const std::optional<qint32> number = Utils::parseInt32(*text);
        if (!number)
            return Error::parse(QStringLiteral("series key is not a 32-bit integer: ") + key
                + QStringLiteral(" str:") + Utils::excerpt(*text));
        // For a weekday flag, any non-zero number such as "2" is stored as true.
        columns.setValue(i, *number);
    }
    return columns;
}

} // namespace velmora
