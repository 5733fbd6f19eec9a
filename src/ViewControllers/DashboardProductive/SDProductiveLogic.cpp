/*
 * Builds the dashboard rows. The reply's assignments are tallied per e-mail and filtered by login
 * and period. Each tally becomes a percentage and is matched against the staff list, and the rows
 * are sorted into staff order. The static helpers map menu rows to periods and compute percentages
 * and row heights, while flipCollapsed toggles a built row between its forms.
 */
#include "ViewControllers/DashboardProductive/SDProductiveLogic.h"

#include "Core/Utils/Clock.h"
#include "Core/Utils/Utils.h"

#include <QHash>

#include <algorithm>

namespace velmora {

namespace {

// What one e-mail adds up to over the reply.
struct Tally
{
    QString email;
    // Set by any assignment that passes the filters, even one whose values are both zero.
    bool counted = false;
    double positive = 0;
    double negative = 0;
    QList<TableViewData::DateInfo> points;
};

// Merges a point with an earlier one of the same date. Example: points hold (d1, 2, 1) and (d2, 1,
// 0); adding (d1, 3, 0) removes the first and appends (d1, 5, 1) with the new customer, giving d2
// then d1.
void addPoint(QList<TableViewData::DateInfo> &points, const QString &customer,
    const QDateTime &date, double positive, double negative)
{
    const auto same = std::find_if(points.begin(), points.end(),
        [&date](const TableViewData::DateInfo &point) { return point.date == date; });
    if (same != points.end()) {
        positive += same->positive;
        negative += same->negative;
        points.erase(same);
    }
    points.append(TableViewData::DateInfo { customer, date, positive, negative });
}

} // namespace

SDProductiveLogic::SDProductiveLogic(const Clock &clock,
    std::function<std::optional<QString>()> login)
    : m_clock(clock)
    , m_login(std::move(login))
{ }

Period SDProductiveLogic::periodForMenuRow(int row)
{
    switch (row) {
    case 2:
        return Period::WEEKS;
    case 3:
        return Period::MONTHS;
    default:
        return Period::DAYS;
    }
}

// Examples: P=1, N=3 gives 25; P=3, N=1 gives 75; P=0, N=3 gives 0; P=3, N=0 gives 100. P=N=0
// would give 100, but the aggregation drops such tallies first.
double SDProductiveLogic::percentage(double positive, double negative)
{
    if (negative > positive)
        return positive == 0 ? 0 : positive / (positive + negative) * 100;
    if (negative == 0)
        return 100;
    if (negative == positive)
        return 50;
    return positive / (positive + negative) * 100;
}

int SDProductiveLogic::heightOfRow(const TableViewData &row)
{
    return row.collapsed ? kTallRowHeight : kShortRowHeight;
}

bool SDProductiveLogic::flipCollapsed(int row)
{
    // An out-of-range row leaves items untouched.
    if (row < 0 || row >= items.size())
        return false;
    items[row].collapsed = !items[row].collapsed;
    return true;
}

void SDProductiveLogic::prepareItemsWithFilter()
{
    items.clear();
    if (!productiveDatas)
        return;
    const QDateTime periodStart = m_clock.wallClockNow().addSecs(-lookBackSeconds(periodDate));
    // The login is read once per rebuild, so every assignment is compared against the same value.
    const std::optional<QString> login = m_login ? m_login() : std::nullopt;

    // One tally per e-mail, in the order the e-mails first appear.
    QList<Tally> tallies;
    QHash<QString, qsizetype> byEmail;
    for (const ProductiveData::Employees &employee : productiveDatas->employees) {
        auto found = byEmail.constFind(employee.email);
        if (found == byEmail.constEnd()) {
            found = byEmail.insert(employee.email, tallies.size());
            tallies.append(Tally { employee.email, false, 0, 0, {} });
        }
        Tally &tally = tallies[*found];
        for (const ProductiveData::Employees::Assigments &a : employee.assigments) {
            if (!allTasksActive && (!login || a.customeremail != *login))
                continue;
            const std::optional<QDateTime> date = Utils::serverDate(a.date);
            // An assignment exactly at the period start is excluded.
            if (!date || *date <= periodStart)
                continue;
            const double positive = double(a.valuepositive);
            const double negative = double(a.valuenegative);
            tally.counted = true;
            tally.positive += positive;
            tally.negative += negative;
            addPoint(tally.points, a.customeremail, *date, positive, negative);
        }
    }

    for (const Tally &tally : std::as_const(tallies)) {
        if (!tally.counted || (tally.positive == 0 && tally.negative == 0))
            continue;
        const double procent = percentage(tally.positive, tally.negative);
        // Each staff row with the tally's e-mail gets its own row, with orderInt holding its staff
        // index. The stable sort below then puts the rows in staff order rather than reply order.
        for (int i = 0; i < staff.size(); ++i) {
            const ProductiveStaffRow &person = staff.at(i);
            if (person.email != tally.email)
                continue;
            TableViewData row;
            row.userUid = person.uid;
            row.userEmail = person.email;
            row.userName = person.name;
            row.userAvatar = person.avatar;
            row.positive = tally.positive;
            row.negative = tally.negative;
            row.procent = procent;
            // Every rebuilt row starts short, so earlier flips do not carry over.
            row.collapsed = false;
            row.dateInfo = tally.points;
            row.orderInt = i;
            items.append(row);
        }
    }
    std::stable_sort(items.begin(), items.end(),
        [](const TableViewData &a, const TableViewData &b) { return a.orderInt < b.orderInt; });
}

} // namespace velmora
