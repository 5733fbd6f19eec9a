#include "Core/Timing/SDTiming.h"

#include "Core/Localization/SDLocalization.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

const QString kDayShort = QStringLiteral("STR_DAY_SHORT");
const QString kHoursShort = QStringLiteral("STR_HOURS_SHORT");
const QString kMinShort = QStringLiteral("STR_MIN_SHORT");
const QString kSecShort = QStringLiteral("STR_SEC_SHORT");

} // namespace

QString SDTiming::longStrFromSec(std::int64_t sec, const std::optional<QDateTime> &inWorkTime)
{
    return longStrFromSec(sec, inWorkTime, &SDLocalization::localizedStringForKey);
}

QString SDTiming::longStrFromSec(
    std::int64_t sec, const std::optional<QDateTime> &, const TextLookup &lookup)
{
    const QChar blank = QLatin1Char(' ');
    if (sec == 0)
        return QStringLiteral("0");
    if (sec < kSecondsPerMinute)
        return QString::number(sec) + lookup(kSecShort);
    if (sec < kSecondsPerHour)
        return QString::number(sec / kSecondsPerMinute) + lookup(kMinShort);

    const std::int64_t hours = sec / kSecondsPerHour;
    if (sec < kSecondsPerWorkingDay) {
        const std::int64_t minutes = sec / kSecondsPerMinute - kSecondsPerMinute * hours;
        QString text = QString::number(hours) + lookup(kHoursShort) + blank;
        if (minutes != 0)
            text += QString::number(minutes) + lookup(kMinShort) + blank;
        return text;
    }
    return QString::number(hours / kHoursPerWorkingDay) + lookup(kDayShort) + blank;
}

SDTimingComponents SDTiming::componentsFromSec(std::int32_t sec)
{
    if (sec < kSecondsPerMinute)
        return { 0, 0, 0, sec };
    const int minutesTotal = sec / 60;
    const int seconds = sec - 60 * minutesTotal;
    if (minutesTotal < 60)
        return { 0, 0, minutesTotal, seconds };
    const int hoursTotal = minutesTotal / 60;
    const int minutes = minutesTotal - 60 * hoursTotal;
    const int days = hoursTotal / static_cast<int>(kHoursPerWorkingDay);
    return { days, hoursTotal - static_cast<int>(kHoursPerWorkingDay) * days, minutes, seconds };
}

double SDTiming::timerPeriod(double fact)
{
    // NaN and infinities name no moment; ticking each second is the harmless answer.
    if (!std::isfinite(fact) || fact < 60.0)
        return 1.0;
    const double remainder = std::round(std::fmod(fact, 60.0));
    if (remainder == 0.0)
        return 60.0;
    // A remainder rounding up to 60 (fact just under a whole minute) would give a zero period,
    // a timer that fires without pause; the text changes within the second, so tick in one.
    return std::max(1.0, 60.0 - remainder);
}

SDTiming &SDTiming::shared()
{
    static SDTiming instance;
    return instance;
}

} // namespace velmora
