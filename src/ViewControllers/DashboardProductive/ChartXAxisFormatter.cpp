/*
 * Turns a chart x value into its axis label through the optional date formatter. The value's UTC
 * calendar day gives the day of the month, the ISO week or the short month name, in the
 * formatter's locale.
 */
#include "ViewControllers/DashboardProductive/ChartXAxisFormatter.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace velmora {

QString ChartXAxisFormatter::stringForValue(double value) const
{
    if (!dateFormatter || !std::isfinite(value))
        return {};
    // Flooring drops fractions of a second, so 86399.9 still reads as 1 January 1970 (its last
    // second).
    const QDate date
        = QDateTime::fromSecsSinceEpoch(qint64(std::floor(value)), QTimeZone::utc()).date();
    switch (dateFormatter->period) {
    case Period::DAYS:
        return dateFormatter->locale.toString(date.day());
    case Period::WEEKS:
        // ISO weeks, as the chart's weeks are: Monday first, week 1 holds the first Thursday.
        return dateFormatter->locale.toString(date.weekNumber()).rightJustified(2,
            dateFormatter->locale.zeroDigit().at(0));
    case Period::MONTHS:
        return dateFormatter->locale.standaloneMonthName(date.month(), QLocale::ShortFormat);
    }
    return {};
}

} // namespace velmora
