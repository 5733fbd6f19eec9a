#pragma once

#include "Core/Task/TaskSeries.h"

namespace velmora {

struct TaskSeriesColumns;

// One recurrence rule as the recurrence editor reads and writes it. The task panel builds one from
// a task (`fromColumns`), hands it to the editor by reference and writes it back (`toColumns`).
//
// A fresh object has an empty weekday set; `reset()` leaves Monday alone in it, like the reset
// state of the task's columns. Every `set…` operation starts with `reset()`, so an object filled
// by one carries its own kind's fields and reset values everywhere else.
class SDSeriesDTO
{
public:
    VLTaskSeriesType type = VLTaskSeriesType::None;
    VLTaskSeriesAfterType afterType = VLTaskSeriesAfterType::EveryDay;
    VLTaskSeriesMonthType monthType = VLTaskSeriesMonthType::Every;
    VLTaskSeriesWeek daysOfWeek = VLTaskSeriesWeek::None;
    VLTaskSeriesYearType yearType = VLTaskSeriesYearType::Every;
    int afterCount = 1;
    int weekCount = 1;
    int monthCount = 1;
    int monthDay = 1;
    VLTaskSeriesWeekType monthWeekType = VLTaskSeriesWeekType::Week1;
    VLTaskSeriesWeekDay monthDayOfWeek = VLTaskSeriesWeekDay::Mon;
    VLTaskSeriesMonth yearMonth = VLTaskSeriesMonth::Jan;
    VLTaskSeriesWeekType yearWeekType = VLTaskSeriesWeekType::Week1;
    int yearMonthDay = 1;
    VLTaskSeriesWeekDay yearDayOfWeek = VLTaskSeriesWeekDay::Mon;

    void reset();
    void setAfterCount(int count, VLTaskSeriesAfterType unit);
    void setWeekCount(int count, VLTaskSeriesWeek days);
    void setMonthCount(int count, int day);
    void setMonthCount(int count, VLTaskSeriesWeekType weekType, VLTaskSeriesWeekDay weekday);
    void setYearMonth(VLTaskSeriesMonth month, int day);
    void setYearMonth(
        VLTaskSeriesMonth month, VLTaskSeriesWeekType weekType, VLTaskSeriesWeekDay weekday);

    // The rule of a task's columns. A stored kind outside 0..4 reads as None; any other stored
    // value outside its enumeration leaves that field at its fresh value.
    static SDSeriesDTO fromColumns(const TaskSeriesColumns &columns);
    // The columns of this rule: enumerations as raw values, each weekday flag from `daysOfWeek`,
    // no `seriesEnd` (a rule written from the editor has no end).
    TaskSeriesColumns toColumns() const;

    bool operator==(const SDSeriesDTO &) const = default;
};

} // namespace velmora
