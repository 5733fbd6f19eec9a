#pragma once

#include <QtGlobal>

namespace velmora {

// The dashboard's period: how far back the figures count and how the chart's ten points are
// spaced. No raw values: nothing may rely on the order of the cases.
enum class Period { MONTHS, DAYS, WEEKS };

// The look-back of a period in seconds (MONTHS is about 304.4 days, not ten times 30).
constexpr qint64 lookBackSeconds(Period period)
{
    switch (period) {
    case Period::MONTHS:
        return 26'300'000;
    case Period::WEEKS:
        return 6'048'000;
    case Period::DAYS:
        break;
    }
    return 864'000;
}

} // namespace velmora
