#include "Platform/LocalNotifications/NotificationDateComponents.h"

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

constexpr qint64 secondsPerDay = 24 * 60 * 60;

QDateTime utcInstant(qint64 secsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC);
}

} // namespace

NotificationDateComponents NotificationDateComponents::fromDateTime(const QDateTime &dateTime)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

bool NotificationDateComponents::isValid() const
{
    return QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second.value_or(0));
}

QDateTime NotificationDateComponents::wallClockReading() const
{
    if (!isValid())
        return {};
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second.value_or(0)), Qt::UTC);
}

std::optional<QDateTime> NotificationDateComponents::nextInstant(const QTimeZone &zone,
                                                                 const QDateTime &notBefore) const
{
    if (!isValid())
        return std::nullopt;
    const QTimeZone usedZone = zone.isValid() ? zone : QTimeZone::utc();
    // The reading as if it were UTC; the instant it names lies within a day of it, since no
    // offset exceeds 14 hours.
    const qint64 reading = wallClockReading().toSecsSinceEpoch();

    // Every offset in force around the reading. A reading is valid under an offset when that
    // offset is the one in force at the instant it names; Qt's own mapping of a skipped time
    // (shifting it by the gap's length) is not what a reminder wants, so the mapping is done
    // here.
    std::vector<int> offsets{usedZone.offsetFromUtc(utcInstant(reading - secondsPerDay))};
    QTimeZone::OffsetDataList transitions;
    if (usedZone.hasTransitions()) {
        transitions = usedZone.transitions(utcInstant(reading - secondsPerDay),
                                           utcInstant(reading + secondsPerDay));
        for (const QTimeZone::OffsetData &transition : transitions)
            offsets.push_back(transition.offsetFromUtc);
    }

    std::vector<qint64> occurrences;
    for (const int offset : offsets) {
        const qint64 candidate = reading - offset;
        if (usedZone.offsetFromUtc(utcInstant(candidate)) == offset)
            occurrences.push_back(candidate);
    }

    if (occurrences.empty()) {
        // The reading falls in a gap: the first valid local time after it is the moment of the
        // transition that skipped it.
        for (const QTimeZone::OffsetData &transition : transitions) {
            const qint64 at = transition.atUtc.toSecsSinceEpoch();
            const int before = usedZone.offsetFromUtc(utcInstant(at - 1));
            if (at + before <= reading && reading < at + transition.offsetFromUtc) {
                occurrences.push_back(at);
                break;
            }
        }
    }

    std::sort(occurrences.begin(), occurrences.end());
    const qint64 floor = notBefore.toSecsSinceEpoch();
    for (const qint64 occurrence : occurrences) {
        if (occurrence >= floor)
            return utcInstant(occurrence);
    }
    return std::nullopt;
}

} // namespace velmora
