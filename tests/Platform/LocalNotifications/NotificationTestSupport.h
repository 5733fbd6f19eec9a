/*
 * Shared helpers for the notification tests. They cover event-loop waiting, a scriptable presenter
 * that records what it shows, a delegate that records presentation and click calls, and a scoped
 * collector of warning log entries.
 */
#pragma once

#include "Core/Log/Log.h"
#include "Platform/LocalNotifications/NotificationPresenter.h"
#include "Platform/LocalNotifications/UserNotificationCenterDelegate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>

#include <functional>
#include <vector>

namespace velmora::test {

// Runs the event loop until `condition` holds; the deadline only catches hangs.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Waits up to 20 ms for events on each turn, so conditions met by timers are seen without
        // busy spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Lets the queued callbacks of the current moment run.
inline void drainEvents()
{
    // Several passes, so callbacks that queue further callbacks also get to run.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class FakeNotificationPresenter final : public NotificationPresenter
{
    Q_OBJECT

public:
    struct Shown
    {
        Handle handle;
        QString title;
        QString body;
        bool sound;
    };

    bool available = true;
    QList<Shown> shown;

    // Answers inside the call on purpose: the centre must still defer its own callbacks.
    void probe(std::function<void(bool available)> done) override { done(available); }

    Handle show(const QString &title, const QString &body, bool sound) override
    {
        // Handles start at 1 and count up, so a high value like 9999 is one never issued in these
        // tests.
        const Handle handle = m_next++;
        shown.append({handle, title, body, sound});
        // With no service, each notification is reported closed on a later event-loop pass, after
        // show() has returned its handle.
        if (!available)
            QMetaObject::invokeMethod(
                this, [this, handle] { Q_EMIT closed(handle); }, Qt::QueuedConnection);
        return handle;
    }

    QStringList shownBodies() const
    {
        QStringList bodies;
        for (const Shown &s : shown)
            bodies.append(s.body);
        return bodies;
    }

    void click(Handle handle) { Q_EMIT activated(handle); }
    void dismiss(Handle handle) { Q_EMIT closed(handle); }

private:
    Handle m_next = 1;
};

class RecordingDelegate final : public UserNotificationCenterDelegate
{
public:
    NotificationOptions presentOptions =
        NotificationOption::Alert | NotificationOption::Sound | NotificationOption::Badge;
    // How often the click handler calls its completion.
    int completionsPerClick = 1;

    QList<NotificationRequest> presented;
    QList<NotificationRequest> clicked;

    NotificationOptions willPresent(const NotificationRequest &request) override
    {
        presented.append(request);
        return presentOptions;
    }

    void didReceive(const NotificationRequest &request, std::function<void()> completion) override
    {
        clicked.append(request);
        // Calls the completion completionsPerClick times, whether 0, 1 or more, so tests can
        // trigger the centre's misuse warnings.
        for (int i = 0; i < completionsPerClick; ++i)
            completion();
    }
};

// Collects log entries at warning level and above while alive.
class WarningLog
{
public:
    WarningLog()
    {
        // The observer id is kept for removal in the destructor; copying is deleted so no two
        // objects remove the same observer.
        m_id = Log::addObserver([this](const Log::Entry &entry) {
            if (entry.level >= Log::Level::Warning)
                messages.append(entry.message);
        });
    }
    ~WarningLog() { Log::removeObserver(m_id); }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    QStringList messages;

private:
    int m_id = 0;
};

} // namespace velmora::test
