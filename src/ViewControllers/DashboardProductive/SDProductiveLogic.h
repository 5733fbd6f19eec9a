#pragma once

#include "ViewControllers/DashboardProductive/Period.h"
#include "ViewControllers/DashboardProductive/ProductiveData.h"
#include "ViewControllers/DashboardProductive/TableViewData.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class Clock;

// The dashboard's state and its aggregation, without widgets: the kept statistics reply, the
// staff list, the period and the filter, and the rows built from them.
//
// Aggregation (prepareItemsWithFilter), per e-mail of the reply, in reply order:
//   - an assignment counts with the all-tasks filter, or when its "customeremail" equals the
//     signed-in login exactly; its date ("dd.MM.yyyy HH:mm:ss", UTC) must be readable (an
//     unreadable one is skipped) and strictly later than the period start (the wall-clock now
//     minus the period's look-back; no upper bound);
//   - all entries of one e-mail add up, however often the reply lists it: one employee, one row;
//   - counted assignments of one exact date merge into one point, moved to the end of the list
//     and carrying the later assignment's customer;
//   - no counted assignment, or P = N = 0: no row. Else the percentage (percentage()) and one
//     row per staff row with that e-mail (none when the staff list lacks it), in staff order.
//
// Thread: any, one at a time; the window uses it on the GUI thread.
class SDProductiveLogic
{
public:
    static constexpr qint64 months = lookBackSeconds(Period::MONTHS);
    static constexpr qint64 weeks = lookBackSeconds(Period::WEEKS);
    static constexpr qint64 days = lookBackSeconds(Period::DAYS);
    static constexpr int kShortRowHeight = 50;
    static constexpr int kTallRowHeight = 400;

    // The period menu's rows, in order: "STR_PERIOD", "STR_DAYS", "STR_WEEKS", "STR_MONTHS".
    static constexpr int kPeriodMenuRows = 4;

    // `clock` must outlive this object; `login` gives the signed-in login (none: nobody).
    SDProductiveLogic(const Clock &clock, std::function<std::optional<QString>()> login);

    std::optional<ProductiveData> productiveDatas;
    QList<ProductiveStaffRow> staff;
    QList<TableViewData> items;
    bool allTasksActive = true;
    Period periodDate = Period::DAYS;

    // Rebuilds `items` from the reply, the staff list, the period and the filter.
    void prepareItemsWithFilter();

    // The period of a menu row: "STR_WEEKS" and "STR_MONTHS" theirs, every other row DAYS.
    static Period periodForMenuRow(int row);
    // P / (P + N) × 100, with 0 for P = 0 < N, 100 for N = 0 < P, 50 for P = N.
    static double percentage(double positive, double negative);
    // 400 for a row showing its chart, else 50.
    static int heightOfRow(const TableViewData &row);
    // Flips a row between short and tall; false for a row that does not exist.
    bool flipCollapsed(int row);

private:
    const Clock &m_clock;
    std::function<std::optional<QString>()> m_login;
};

} // namespace velmora
