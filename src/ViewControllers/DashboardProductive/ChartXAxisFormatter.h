#pragma once

#include "ViewControllers/DashboardProductive/Period.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace velmora {

// The chart's x-axis labels: an x value (seconds since 1970) as the day of the month ("d"),
// the ISO week of the year ("ww") or the short month name ("MMM"), read in UTC, in the
// interface language.
//
// A value; any thread.
class ChartXAxisFormatter
{
public:
    struct DateFormatter
    {
        Period period = Period::DAYS;
        QLocale locale;
    };

    // Absent at creation: every label is the empty text.
    std::optional<DateFormatter> dateFormatter;

    QString stringForValue(double value) const;
};

} // namespace velmora
