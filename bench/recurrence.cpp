// Next occurrence of a recurring task whose term is ten years old: the completion of a long
// forgotten task must not walk the missed occurrences one by one.

#include "Core/Task/SDSeriesDTO.h"
#include "Core/Task/TaskSeriesCalculator.h"
#include "Core/Task/TaskSeriesColumns.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

// The term is 9:00 to 10:00 UTC on 12 March 2014 and now is noon on 13 March 2024, so every case
// has about ten years of missed occurrences between the term and the moment asked about.
const QDateTime kBegin(QDate(2014, 3, 12), QTime(9, 0), QTimeZone::utc());
const QDateTime kEnd(QDate(2014, 3, 12), QTime(10, 0), QTimeZone::utc());
const QDateTime kNow(QDate(2024, 3, 13), QTime(12, 0), QTimeZone::utc());

// The rule's columns are built once, before the timed loop, so only TaskSeriesCalculator::next is
// measured; any outcome other than Found marks the whole benchmark as failed.
void run(benchmark::State &state, const SDSeriesDTO &dto)
{
    const TaskSeriesColumns rule = dto.toColumns();
    for (auto _ : state) {
        TaskSeriesCalculator::Next next = TaskSeriesCalculator::next(rule, kBegin, kEnd, kNow);
        // Keeps the result live so the call in the loop is not optimised away.
        benchmark::DoNotOptimize(next);
        if (next.outcome != TaskSeriesCalculator::Outcome::Found)
            state.SkipWithError("no next occurrence");
    }
}

void DailyEveryDayTenYearsBehind(benchmark::State &state)
{
    SDSeriesDTO dto;
    dto.setAfterCount(1, VLTaskSeriesAfterType::EveryDay);
    run(state, dto);
}

void DailyEveryMonthTenYearsBehind(benchmark::State &state)
{
    SDSeriesDTO dto;
    dto.setAfterCount(1, VLTaskSeriesAfterType::EveryMonth);
    run(state, dto);
}

void WeeklyEveryDayTenYearsBehind(benchmark::State &state)
{
    SDSeriesDTO dto;
    dto.setWeekCount(1, VLTaskSeriesWeek::All);
    run(state, dto);
}

void WeeklyMonFriEvery2WeeksTenYearsBehind(benchmark::State &state)
{
    SDSeriesDTO dto;
    // Two weekdays combined as flags, with a step of two weeks.
    dto.setWeekCount(2, VLTaskSeriesWeek::Mon | VLTaskSeriesWeek::Fri);
    run(state, dto);
}

void MonthlyLastFridayTenYearsBehind(benchmark::State &state)
{
    SDSeriesDTO dto;
    dto.setMonthCount(1, VLTaskSeriesWeekType::WeekLast, VLTaskSeriesWeekDay::Fri);
    run(state, dto);
}

void MonthlyOnDay31TenYearsBehind(benchmark::State &state)
{
    SDSeriesDTO dto;
    // The 31st, a day that many months do not have.
    dto.setMonthCount(1, 31);
    run(state, dto);
}

} // namespace

BENCHMARK(DailyEveryDayTenYearsBehind);
BENCHMARK(DailyEveryMonthTenYearsBehind);
BENCHMARK(WeeklyEveryDayTenYearsBehind);
BENCHMARK(WeeklyMonFriEvery2WeeksTenYearsBehind);
BENCHMARK(MonthlyLastFridayTenYearsBehind);
BENCHMARK(MonthlyOnDay31TenYearsBehind);

BENCHMARK_MAIN();
