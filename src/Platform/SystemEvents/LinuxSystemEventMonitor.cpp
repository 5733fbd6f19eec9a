/*
 * Detects wakes from sleep and changes of the system time zone from four sources: logind and
 * timedated signals on the system bus, a watch on /etc/localtime, and a one-minute poll comparing
 * wall-clock and elapsed-time steps. Every source goes through reportWake or checkZone, which keep
 * the last reported state so each event is emitted once. start must run first: it records the
 * baseline zone, wall time and elapsed time that later checks compare against. The Sources hooks
 * can replace the clocks and the zone lookup.
 */
#include "Platform/SystemEvents/LinuxSystemEventMonitor.h"

#include "Core/Log/Log.h"

#include <QDBusConnection>
#include <QFileSystemWatcher>
#include <QTimeZone>
#include <QTimer>

namespace velmora {

namespace {

constexpr int kTickMs = 60 * 1000;
// A wall clock that moved this much further than the elapsed time means the machine slept.
constexpr qint64 kJumpMs = 30 * 1000;
// logind and the timer may both see one wake: the second report within this span is dropped.
constexpr qint64 kSameWakeMs = 2 * kTickMs;
const QString kLocaltime = QStringLiteral("/etc/localtime");

} // namespace

LinuxSystemEventMonitor::LinuxSystemEventMonitor(QObject *parent)
    : LinuxSystemEventMonitor(Sources {}, parent)
{ }

LinuxSystemEventMonitor::LinuxSystemEventMonitor(Sources sources, QObject *parent)
    : SystemEventMonitor(parent)
    , m_sources(std::move(sources))
{ }

LinuxSystemEventMonitor::~LinuxSystemEventMonitor() = default;

void LinuxSystemEventMonitor::start()
{
    // Without this guard a second start would add another timer and duplicate bus connections.
    if (m_started)
        return;
    m_started = true;
    // The baseline is taken here, so the first poll one minute later compares against the moment
    // of start.
    m_elapsed.start();
    m_zoneId = zoneNow();
    m_lastWall = wallNow();
    m_lastElapsed = elapsedNow();

    m_tick = new QTimer(this);
    m_tick->setInterval(kTickMs);
    connect(m_tick, &QTimer::timeout, this, &LinuxSystemEventMonitor::poll);
    m_tick->start();
    if (!m_sources.watchSystem)
        return;

    // When the bus is not connected, the timer is the only source of wakes, and zone changes come
    // from the timer and the file watch.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        bus.connect(QStringLiteral("org.freedesktop.login1"),
                    QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"),
                    QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
        bus.connect(QStringLiteral("org.freedesktop.timedate1"),
                    QStringLiteral("/org/freedesktop/timedate1"),
                    QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this,
                    SLOT(onTimedatePropertiesChanged()));
    } else {
        VLOG_I(QStringLiteral("no system bus: wake and time-zone changes come from the clock "
                              "timer only"));
    }

    m_watcher = new QFileSystemWatcher(this);
    // /etc/localtime is replaced, not written: watch the folder too, and re-add the file.
    m_watcher->addPath(QStringLiteral("/etc"));
    rewatchLocaltime();
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        rewatchLocaltime();
        checkZone();
    });
    // A new /etc/localtime created after the old one was removed shows up only as a folder change.
    // Unrelated changes in /etc emit nothing, because checkZone compares zone ids.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        rewatchLocaltime();
        checkZone();
    });
}

void LinuxSystemEventMonitor::poll()
{
    checkClock();
    checkZone();
}

QDateTime LinuxSystemEventMonitor::wallNow() const
{
    return m_sources.wallClock ? m_sources.wallClock() : QDateTime::currentDateTimeUtc();
}

qint64 LinuxSystemEventMonitor::elapsedNow() const
{
    return m_sources.elapsedMs ? m_sources.elapsedMs() : m_elapsed.elapsed();
}

QByteArray LinuxSystemEventMonitor::zoneNow() const
{
    return m_sources.zoneId ? m_sources.zoneId() : QTimeZone::systemTimeZoneId();
}

void LinuxSystemEventMonitor::onPrepareForSleep(bool sleeping)
{
    // PrepareForSleep(true) comes before the sleep; only the false form, sent on resume, counts as
    // a wake.
    if (!sleeping)
        reportWake();
}

void LinuxSystemEventMonitor::onTimedatePropertiesChanged()
{
    checkZone();
}

void LinuxSystemEventMonitor::checkClock()
{
    const QDateTime wall = wallNow();
    const qint64 elapsed = elapsedNow();
    // Example: the wall clock moved 3660000 ms while the elapsed time moved 60000 ms; the
    // difference of 3600000 ms is over 30000, so a wake is reported. A clock set back gives a
    // negative difference and no wake.
    const qint64 wallStep = m_lastWall.msecsTo(wall);
    const qint64 elapsedStep = elapsed - m_lastElapsed;
    m_lastWall = wall;
    m_lastElapsed = elapsed;
    // QElapsedTimer's monotonic clock stops while the machine sleeps; the wall clock does not.
    if (wallStep - elapsedStep > kJumpMs)
        reportWake();
}

void LinuxSystemEventMonitor::checkZone()
{
    const QByteArray zone = zoneNow();
    // A change seen by both timedated and the file watch emits once, since the second check finds
    // the id already stored.
    if (zone == m_zoneId)
        return;
    m_zoneId = zone;
    Q_EMIT timeZoneChanged();
}

void LinuxSystemEventMonitor::reportWake()
{
    const qint64 now = elapsedNow();
    // m_lastWakeReportedAt starts at -1, so the first wake always passes.
    if (m_lastWakeReportedAt >= 0 && now - m_lastWakeReportedAt < kSameWakeMs)
        return;
    m_lastWakeReportedAt = now;
    // The timer's baseline restarts here so the same jump is not counted again.
    m_lastWall = wallNow();
    m_lastElapsed = now;
    Q_EMIT didWake();
}

void LinuxSystemEventMonitor::rewatchLocaltime()
{
    // The null check makes this do nothing when no watcher exists.
    if (m_watcher && !m_watcher->files().contains(kLocaltime))
        m_watcher->addPath(kLocaltime);
}

} // namespace velmora
