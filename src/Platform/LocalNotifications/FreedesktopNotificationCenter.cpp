/*
 * Keeps scheduled requests in two structures that must stay in step. m_pending maps each
 * identifier to its Pending entry, and m_queue holds (fire moment, sequence, identifier) keys in
 * firing order, so every insert and removal goes through enqueue() and erase(). add() computes a
 * fire moment from the trigger, recheck() moves due entries out of both structures and hands them
 * to deliver(), and arm() resets the single timer after each change so it aims at the earliest
 * key. Shown notifications stay in m_shown under their presenter handle until the presenter
 * reports them closed, so a click can reach the delegate. Callbacks to the caller go through
 * post().
 */
#include "Platform/LocalNotifications/FreedesktopNotificationCenter.h"

#include "Core/Log/Log.h"
#include "Core/Utils/Clock.h"
#include "Platform/LocalNotifications/UserNotificationCenterDelegate.h"

#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

// True only when a QGuiApplication exists and is active; under a plain QCoreApplication
// qobject_cast gives null, so the program counts as in the background and requests are shown
// without asking the delegate.
bool applicationIsInFront()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr
        && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Watches the completion handed to the click handler: the handler owes exactly one call.
struct ClickCompletion
{
    QString identifier;
    bool called = false;

    // Runs when the last copy of the completion closure, which holds the shared_ptr, is released;
    // if the delegate dropped it uncalled, the missed call is logged here.
    ~ClickCompletion()
    {
        if (!called)
            VLOG_W(QStringLiteral("Click on notification %1 was never completed").arg(identifier));
    }
};

} // namespace

// Uses default Settings: a 30 s recheck interval, a 60 s grace and the application's own front
// state.
FreedesktopNotificationCenter::FreedesktopNotificationCenter(
    const Clock &clock, std::unique_ptr<NotificationPresenter> presenter, QObject *parent)
    : FreedesktopNotificationCenter(clock, std::move(presenter), Settings(), parent)
{
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(
    const Clock &clock, std::unique_ptr<NotificationPresenter> presenter, Settings settings,
    QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_presenter(std::move(presenter))
    , m_settings(std::move(settings))
    , m_timer(new QTimer(this))
    , m_zone(clock.timeZone())
{
    Q_ASSERT(m_presenter);
    // With this fallback, deliver() can call isInFront without checking that it is set.
    if (!m_settings.isInFront)
        m_settings.isInFront = applicationIsInFront;
    // QTimer takes an int of milliseconds; a day keeps far inside it.
    m_settings.recheckInterval = std::clamp<std::chrono::milliseconds>(
        m_settings.recheckInterval, std::chrono::milliseconds(1), std::chrono::hours(24));

    // Single-shot because arm() restarts it with a fresh delay after every change and every
    // recheck.
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &FreedesktopNotificationCenter::recheck);
    connect(m_presenter.get(), &NotificationPresenter::activated, this,
            &FreedesktopNotificationCenter::onActivated);
    // A closed handle can no longer be clicked, so it leaves m_shown here; this is the only place
    // entries are removed.
    connect(m_presenter.get(), &NotificationPresenter::closed, this,
            [this](NotificationPresenter::Handle handle) { m_shown.remove(handle); });
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() = default;

void FreedesktopNotificationCenter::requestAuthorization(NotificationOptions options,
                                                         AuthorizationCallback callback)
{
    assertThread();
    // The service shows whatever it is sent; the options are only the program's wish.
    Q_UNUSED(options);
    // post() adds one more event-loop hop, so the caller's callback never runs inside the probe's
    // answer or inside this call.
    m_presenter->probe([this, callback = std::move(callback)](bool available) {
        if (callback)
            post([callback, available] { callback(available); });
    });
}

void FreedesktopNotificationCenter::authorizationStatus(StatusCallback callback)
{
    assertThread();
    m_presenter->probe([this, callback = std::move(callback)](bool available) {
        if (!callback)
            return;
        post([callback, available] {
            // Reachability is the only test, so NotDetermined is never reported.
            callback(available ? NotificationAuthorizationStatus::Authorized
                               : NotificationAuthorizationStatus::Denied);
        });
    });
}

QList<NotificationRequest> FreedesktopNotificationCenter::pendingRequests() const
{
    assertThread();
    QList<NotificationRequest> requests;
    // Walking m_queue rather than m_pending gives the earliest-first order the interface promises.
    requests.reserve(static_cast<qsizetype>(m_queue.size()));
    for (const QueueKey &key : m_queue)
        requests.append(m_pending.value(std::get<2>(key)).request);
    return requests;
}

void FreedesktopNotificationCenter::removePendingRequests(const QStringList &identifiers)
{
    assertThread();
    for (const QString &identifier : identifiers)
        erase(identifier);
    // Removing the head can leave the timer aimed too early or at nothing, so it is re-armed from
    // the new head.
    arm();
}

void FreedesktopNotificationCenter::removeAllPendingRequests()
{
    assertThread();
    m_pending.clear();
    m_queue.clear();
    arm();
}

void FreedesktopNotificationCenter::add(const NotificationRequest &request,
                                        AddCompletion completion)
{
    assertThread();
    // Taking completion by reference holds only because report runs before add returns; post
    // copies completion into the queued call.
    const auto report = [this, &completion](Result<void> result) {
        if (completion)
            post([completion, result] { completion(result); });
    };

    if (request.identifier.isEmpty()) {
        report(Error::invalid(QStringLiteral("notification request without an identifier")));
        return;
    }
    if (!request.trigger.isValid()) {
        report(Error::invalid(
            QStringLiteral("notification %1 has an impossible date").arg(request.identifier)));
        return;
    }

    // Runs before the new fire moment is computed, so the new request and the waiting ones are
    // keyed in the same zone.
    rereadTriggersIfZoneChanged();
    // Removing first turns an add with a known identifier into a replacement, and the fresh
    // sequence sorts it after others due at the same moment.
    erase(request.identifier);

    // A request made for "now" reaches us a moment after its maker read the clock; the grace
    // keeps it from being lost to that delay.
    const QDateTime notBefore = m_clock.now().addSecs(-m_settings.lateGrace.count());
    // Example: now 09:00:30 and lateGrace 60 s give notBefore 08:59:30. A trigger for 09:00:00 is
    // kept, and arm() clamps its negative delay to 0, so it shows on the next pass. A trigger for
    // 08:58 has no occurrence at or after the floor and is dropped.
    const std::optional<QDateTime> fireAt = request.trigger.nextInstant(m_zone, notBefore);
    if (!fireAt) {
        VLOG_D(QStringLiteral("Notification %1 dropped: its time has passed")
                   .arg(request.identifier));
    } else {
        // notBeforeMs is kept so that a zone change re-reads the trigger against the same floor
        // used here.
        enqueue({request, fireAt->toMSecsSinceEpoch(), notBefore.toMSecsSinceEpoch(),
                 m_nextSequence++});
    }
    arm();
    // A dropped request still reports success.
    report({});
}

void FreedesktopNotificationCenter::setDelegate(UserNotificationCenterDelegate *delegate)
{
    assertThread();
    m_delegate = delegate;
}

void FreedesktopNotificationCenter::recheck()
{
    assertThread();
    rereadTriggersIfZoneChanged();

    const qint64 nowMs = m_clock.now().toMSecsSinceEpoch();
    QList<NotificationRequest> due;
    // Keys sort by fire moment first, so the loop stops at the first future key; take() keeps
    // m_pending in step with the queue.
    while (!m_queue.empty() && std::get<0>(*m_queue.begin()) <= nowMs) {
        const QString identifier = std::get<2>(*m_queue.begin());
        m_queue.erase(m_queue.begin());
        due.append(m_pending.take(identifier).request);
    }
    // Arm before delivering: the delegate may add or remove requests from inside willPresent.
    arm();
    for (const NotificationRequest &request : std::as_const(due))
        deliver(request);
}

std::optional<QDateTime> FreedesktopNotificationCenter::nextFireTime() const
{
    if (m_queue.empty())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::get<0>(*m_queue.begin()), Qt::UTC);
}

FreedesktopNotificationCenter::QueueKey FreedesktopNotificationCenter::keyOf(const Pending &pending)
{
    // erase() rebuilds this key to find the entry, so fireAtMs must not change while the entry is
    // queued; rereadTriggersIfZoneChanged clears the queue before changing it.
    return {pending.fireAtMs, pending.sequence, pending.request.identifier};
}

void FreedesktopNotificationCenter::assertThread() const
{
    Q_ASSERT(QThread::currentThread() == thread());
}

void FreedesktopNotificationCenter::enqueue(Pending pending)
{
    m_queue.insert(keyOf(pending));
    // The key is taken before pending is moved into the hash.
    m_pending.insert(pending.request.identifier, std::move(pending));
}

void FreedesktopNotificationCenter::erase(const QString &identifier)
{
    const auto it = m_pending.constFind(identifier);
    if (it == m_pending.constEnd())
        return;
    m_queue.erase(keyOf(*it));
    m_pending.erase(it);
}

void FreedesktopNotificationCenter::rereadTriggersIfZoneChanged()
{
    const QTimeZone zone = m_clock.timeZone();
    if (zone == m_zone)
        return;
    m_zone = zone;

    const qint64 nowMs = m_clock.now().toMSecsSinceEpoch();
    // Cleared first because each key still holds the old fire moment, and the set is rebuilt from
    // the recomputed entries.
    m_queue.clear();
    for (Pending &pending : m_pending) {
        const std::optional<QDateTime> fireAt = pending.request.trigger.nextInstant(
            zone, QDateTime::fromMSecsSinceEpoch(pending.notBeforeMs, Qt::UTC));
        // A wall-clock time the new zone has already passed is shown now rather than lost.
        pending.fireAtMs = fireAt ? fireAt->toMSecsSinceEpoch() : nowMs;
        m_queue.insert(keyOf(pending));
    }
}

void FreedesktopNotificationCenter::arm()
{
    if (m_queue.empty()) {
        m_timer->stop();
        return;
    }
    // Example: with the head due in 90 s and recheckInterval at 30 s, the delay is 30 000 ms;
    // recheck then finds nothing due and re-arms. A head already past gives a negative difference,
    // clamped to 0.
    const qint64 untilFirst = std::get<0>(*m_queue.begin()) - m_clock.now().toMSecsSinceEpoch();
    const qint64 delay = std::clamp<qint64>(untilFirst, 0, m_settings.recheckInterval.count());
    m_timer->start(static_cast<int>(delay));
}

void FreedesktopNotificationCenter::deliver(const NotificationRequest &request)
{
    // In the background a notification is shown as the request asks; in front the delegate
    // decides, and without one nothing is presented.
    NotificationOptions options =
        NotificationOption::Alert | NotificationOption::Sound | NotificationOption::Badge;
    // Front state is read at delivery, not when the request was added.
    if (m_settings.isInFront())
        options = m_delegate ? m_delegate->willPresent(request) : NotificationOptions();
    if (!options.testFlag(NotificationOption::Alert)) {
        VLOG_D(QStringLiteral("Notification %1 not presented while in front")
                   .arg(request.identifier));
        return;
    }
    // Badge: the freedesktop service has no application badge, so that option has no effect.
    const bool sound = request.sound && options.testFlag(NotificationOption::Sound);
    // The handle is recorded even when the presenter reports it closed straight away; that closed
    // signal later removes it again.
    const NotificationPresenter::Handle handle =
        m_presenter->show(request.title, request.body, sound);
    m_shown.insert(handle, request);
}

void FreedesktopNotificationCenter::onActivated(NotificationPresenter::Handle handle)
{
    const auto it = m_shown.constFind(handle);
    if (it == m_shown.constEnd())
        return;
    if (!m_delegate) {
        VLOG_D(QStringLiteral("Click on notification %1 with no handler").arg(it->identifier));
        return;
    }
    // Copied because the delegate runs arbitrary code, and the hash iterator is not used after the
    // call.
    const NotificationRequest request = *it;
    // All copies of the completion share one state, so a second call finds called set and is only
    // logged.
    auto state = std::make_shared<ClickCompletion>();
    state->identifier = request.identifier;
    m_delegate->didReceive(request, [state] {
        if (state->called) {
            VLOG_W(QStringLiteral("Click on notification %1 completed twice")
                       .arg(state->identifier));
            return;
        }
        state->called = true;
    });
}

void FreedesktopNotificationCenter::post(std::function<void()> callback)
{
    // Queued on this object, so a pending call is dropped if the centre is destroyed before the
    // event loop reaches it.
    QMetaObject::invokeMethod(this, std::move(callback), Qt::QueuedConnection);
}

} // namespace velmora
