#pragma once

#include "Platform/SystemEvents/SystemEventMonitor.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>

#include <functional>

class QTimer;
class QFileSystemWatcher;

namespace velmora {

// Wake and time-zone changes on a Linux desktop:
//   - wake: logind's PrepareForSleep(false) on the system bus;
//   - time zone: timedated's property change on the system bus and a watch on /etc/localtime;
//   - fallback for both, where the system bus or those services are missing (containers,
//     minimal sessions): a minute timer that notices the wall clock jumping ahead of the
//     elapsed time (the machine slept) and the system zone id changing.
// Each change is reported once: a zone change is only reported when the zone id differs from
// the last one reported, and a wake seen by both logind and the timer is reported once.
class LinuxSystemEventMonitor final : public SystemEventMonitor
{
    Q_OBJECT

public:
    // Where the fallback reads the time and the zone; empty members read the system's.
    struct Sources
    {
        std::function<QDateTime()> wallClock;
        std::function<qint64()> elapsedMs; // a clock that stops while the machine sleeps
        std::function<QByteArray()> zoneId;
        // False: no system bus and no /etc/localtime watch (tests).
        bool watchSystem = true;
    };

    explicit LinuxSystemEventMonitor(QObject *parent = nullptr);
    explicit LinuxSystemEventMonitor(Sources sources, QObject *parent = nullptr);
    ~LinuxSystemEventMonitor() override;

    void start() override;
    // One turn of the fallback timer: a clock jump reports a wake, a new zone id a change.
    void poll();

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);
    void onTimedatePropertiesChanged();

private:
    void checkClock();
    void checkZone();
    QDateTime wallNow() const;
    qint64 elapsedNow() const;
    QByteArray zoneNow() const;
    void reportWake();
    void rewatchLocaltime();

    QTimer *m_tick = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    Sources m_sources;
    QElapsedTimer m_elapsed;
    QDateTime m_lastWall;
    qint64 m_lastElapsed = 0;
    qint64 m_lastWakeReportedAt = -1;
    QByteArray m_zoneId;
    bool m_started = false;
};

} // namespace velmora
