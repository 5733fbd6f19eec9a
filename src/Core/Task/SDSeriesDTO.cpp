/*
 * Converts a task's repeat rule between its database columns and SDSeriesDTO, and builds a rule of
 * each kind. Each setter first resets every field, then fills only the fields of its own kind, so
 * values from a kind set earlier never stay in the new rule. fromColumns passes each raw enum
 * through vlTaskSeriesFromRaw, keeping the field's default when the raw value has no enumerator.
 * toColumns writes every field back raw, with the weekdays spread over one flag column each.
 */
#include "Core/Task/SDSeriesDTO.h"

#include "Core/Task/TaskSeriesColumns.h"

namespace velmora {

namespace {

// A raw value with no matching enumerator leaves the field at its default rather than storing an
// unknown value.
template <typename E> void assignIfValid(E &field, qint32 raw)
{
    if (const std::optional<E> value = vlTaskSeriesFromRaw<E>(raw))
        field = *value;
}

// The seven weekdays, in the order fromColumns checks each one's flag column.
constexpr VLTaskSeriesWeekDay kWeekdays[] = {
    VLTaskSeriesWeekDay::Mon,
    VLTaskSeriesWeekDay::Tue,
    VLTaskSeriesWeekDay::Wed,
    VLTaskSeriesWeekDay::Thu,
    VLTaskSeriesWeekDay::Fri,
    VLTaskSeriesWeekDay::Sat,
    VLTaskSeriesWeekDay::Sun,
};

} // namespace

void SDSeriesDTO::reset()
{
    *this = SDSeriesDTO();
    // After a reset Monday is the day of the week, so a rule built by any setter but setWeekCount
    // still writes Monday's flag.
    daysOfWeek = VLTaskSeriesWeek::Mon;
}

void SDSeriesDTO::setAfterCount(int count, VLTaskSeriesAfterType unit)
{
    reset();
    // A rule repeating after a count of units is stored with the Daily type; afterType carries the
    // unit.
    type = VLTaskSeriesType::Daily;
    afterCount = count;
    afterType = unit;
}

void SDSeriesDTO::setWeekCount(int count, VLTaskSeriesWeek days)
{
    reset();
    type = VLTaskSeriesType::Weekly;
    weekCount = count;
    daysOfWeek = days;
}

void SDSeriesDTO::setMonthCount(int count, int day)
{
    reset();
    type = VLTaskSeriesType::Monthly;
    // Every selects a fixed day of the month, WithWeekType a weekday of a given week; the two
    // setters fill the fields of one or the other.
    monthType = VLTaskSeriesMonthType::Every;
    monthCount = count;
    monthDay = day;
}

void SDSeriesDTO::setMonthCount(
    int count, VLTaskSeriesWeekType weekType, VLTaskSeriesWeekDay weekday)
{
    reset();
    type = VLTaskSeriesType::Monthly;
    monthType = VLTaskSeriesMonthType::WithWeekType;
    monthCount = count;
    monthWeekType = weekType;
    monthDayOfWeek = weekday;
}

void SDSeriesDTO::setYearMonth(VLTaskSeriesMonth month, int day)
{
    reset();
    type = VLTaskSeriesType::Yearly;
    yearType = VLTaskSeriesYearType::Every;
    yearMonthDay = day;
    yearMonth = month;
}

void SDSeriesDTO::setYearMonth(
    VLTaskSeriesMonth month, VLTaskSeriesWeekType weekType, VLTaskSeriesWeekDay weekday)
{
    reset();
    type = VLTaskSeriesType::Yearly;
    yearType = VLTaskSeriesYearType::WithWeekType;
    yearWeekType = weekType;
    yearDayOfWeek = weekday;
    yearMonth = month;
}

SDSeriesDTO SDSeriesDTO::fromColumns(const TaskSeriesColumns &columns)
{
    SDSeriesDTO dto;
    // A raw type with no enumerator reads as None.
    dto.type = vlTaskSeriesFromRaw<VLTaskSeriesType>(columns.seriesType)
                   .value_or(VLTaskSeriesType::None);
    assignIfValid(dto.afterType, columns.seriesAfterType);
    // Counts and days are copied as they are, with no range check.
    dto.afterCount = columns.seriesAfterCount;
    dto.weekCount = columns.seriesWeekCount;
    for (VLTaskSeriesWeekDay weekday : kWeekdays) {
        // Each weekday whose flag column is set is inserted into daysOfWeek; this does not call
        // reset(), so Monday is only there when its flag is.
        if (columns.weekdayFlag(vlTaskSeriesRaw(weekday)))
            dto.daysOfWeek.insert(VLTaskSeriesWeek::day(weekday));
    }
    assignIfValid(dto.monthType, columns.seriesMonthType);
    dto.monthCount = columns.seriesMonthCount;
    dto.monthDay = columns.seriesMonthDay;
    assignIfValid(dto.monthWeekType, columns.seriesMonthWeekType);
    assignIfValid(dto.monthDayOfWeek, columns.seriesMonthDayOfWeek);
    assignIfValid(dto.yearType, columns.seriesYearType);
    assignIfValid(dto.yearMonth, columns.seriesYearMonth);
    dto.yearMonthDay = columns.seriesYearMonthDay;
    assignIfValid(dto.yearWeekType, columns.seriesYearWeekType);
    assignIfValid(dto.yearDayOfWeek, columns.seriesYearDayOfWeek);
    return dto;
}

TaskSeriesColumns SDSeriesDTO::toColumns() const
{
    TaskSeriesColumns c;
    c.seriesType = vlTaskSeriesRaw(type);
    c.seriesAfterType = vlTaskSeriesRaw(afterType);
    c.seriesAfterCount = afterCount;
    c.seriesWeekCount = weekCount;
    c.seriesWeekMon = daysOfWeek.contains(VLTaskSeriesWeek::Mon);
    c.seriesWeekTue = daysOfWeek.contains(VLTaskSeriesWeek::Tue);
    c.seriesWeekWed = daysOfWeek.contains(VLTaskSeriesWeek::Wed);
    c.seriesWeekThu = daysOfWeek.contains(VLTaskSeriesWeek::Thu);
    c.seriesWeekFri = daysOfWeek.contains(VLTaskSeriesWeek::Fri);
    c.seriesWeekSat = daysOfWeek.contains(VLTaskSeriesWeek::Sat);
    c.seriesWeekSun = daysOfWeek.contains(VLTaskSeriesWeek::Sun);
    c.seriesMonthType = vlTaskSeriesRaw(monthType);
    c.seriesMonthCount = monthCount;
    c.seriesMonthDay = monthDay;
    c.seriesMonthWeekType = vlTaskSeriesRaw(monthWeekType);
    c.seriesMonthDayOfWeek = vlTaskSeriesRaw(monthDayOfWeek);
    c.seriesYearType = vlTaskSeriesRaw(yearType);
    c.seriesYearMonth = vlTaskSeriesRaw(yearMonth);
    c.seriesYearMonthDay = yearMonthDay;
    c.seriesYearWeekType = vlTaskSeriesRaw(yearWeekType);
    c.seriesYearDayOfWeek = vlTaskSeriesRaw(yearDayOfWeek);
    // The DTO writes no end: seriesEnd is always left empty here, and an end must be set on the
    // returned columns if one is wanted.
    c.seriesEnd.reset();
    return c;
}

} // namespace velmora
