#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <chrono>

class QTimer;

namespace velmora {

class Clock;
class NotificationCenter;

// Posts "updateCurrentDay" when the user's local date changes: at local midnight (or the first
// moment of a day that starts later), after a time-zone change that moves the date, and after
// sleep or a clock change that crossed midnight. The overdue list moves its start of today on it.
//
// One single-shot timer is armed for the next local day's start, but never for longer than
// `recheckInterval`: the timer runs on the monotonic clock, which neither follows a changed wall
// clock or zone nor runs while the computer sleeps, so the date is compared at least that often.
//
// Thread: lives on the GUI thread and posts there. The clock and the centre must outlive it.
class DayChangeWatcher : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        std::chrono::milliseconds recheckInterval = std::chrono::minutes(1);
    };

    DayChangeWatcher(const Clock &clock, NotificationCenter &center, Settings settings,
        QObject *parent = nullptr);
    DayChangeWatcher(const Clock &clock, NotificationCenter &center, QObject *parent = nullptr);
    ~DayChangeWatcher() override;

    // Takes the local date now as the current one and arms the timer.
    void start();
    void stop();
    bool isActive() const;

    // Compares the local date now with the current one: when it differs, makes it current and
    // posts "updateCurrentDay" once (true). Re-arms the timer while started. The timer calls it;
    // the program may also call it on wake.
    bool check();

    // The local date last seen.
    QDate currentDate() const { return m_date; }
    // The start of the next local day the timer is aimed at; invalid while stopped.
    QDateTime nextDayStart() const { return m_nextDayStart; }

    // The first instant after `now` at which a new local day of `zone` begins. Days that begin
    // later than 00:00 (a spring-forward at midnight) or that a zone skipped entirely are
    // handled: the instant is when the local date next changes.
    static QDateTime nextDayStartAfter(const QDateTime &now, const QTimeZone &zone);

private:
    void arm();

    const Clock &m_clock;
    NotificationCenter &m_center;
    Settings m_settings;
    QTimer *m_timer = nullptr;
    bool m_started = false;
    QDate m_date;
    QDateTime m_nextDayStart;
};

} // namespace velmora
