/*
 * Maps a percentage to its level and to its text, both from the same truncated value, so the
 * colour, icon and shown number always agree.
 */
#include "ViewControllers/DashboardProductive/ProductiveLevel.h"

#include "ViewControllers/DashboardProductive/DashboardMetrics.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

qint64 truncated(double procent)
{
    // NaN and infinities count as 0, which falls in the bad band.
    if (!std::isfinite(procent))
        return 0;
    // Cuts toward zero: 57.8 gives 57 and -0.5 gives 0; values beyond the 64-bit range are clamped
    // to its ends.
    const double cut = std::trunc(procent);
    if (cut >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (cut <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return qint64(cut);
}

} // namespace

ProductiveLevel ProductiveLevel::of(double procent)
{
    const qint64 p = truncated(procent);
    // 39.9 is cut to 39 and counts as bad; 60.9 is cut to 60 and counts as normal.
    if (p >= 0 && p <= 39)
        return { Kind::Bad, DashboardMetrics::badColor(), QStringLiteral("badProductive"),
            QStringLiteral("STR_NEGATIVE_INFO_MESSAGE") };
    if (p >= 40 && p <= 60)
        return { Kind::Normal, DashboardMetrics::normalColor(),
            QStringLiteral("normalProductive"), QStringLiteral("STR_NEUTRAL_INFO_MESSAGE") };
    // Reached for anything above 60 and for any negative value.
    return { Kind::Good, DashboardMetrics::goodColor(), QStringLiteral("goodProductive"),
        QStringLiteral("STR_POSITIVE_INFO_MESSAGE") };
}

QString ProductiveLevel::procentText(double procent)
{
    return QString::number(truncated(procent)) + QLatin1Char('%');
}

} // namespace velmora
