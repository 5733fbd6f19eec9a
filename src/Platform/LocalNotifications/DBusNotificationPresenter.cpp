/*
 * Shows desktop notifications through the freedesktop Notifications service on one bus connection.
 * It hands out its own handles at once and maps the ids the server returns back to them. Whether
 * the body is read as markup is learned lazily from GetCapabilities and cached in m_bodyMarkup; a
 * failed Notify clears the cache so the next show asks again. Service signals become activated for
 * the default action and closed for a closed notification, and a failed query or Notify also ends
 * in closed. Reachability is logged once per change.
 */
#include "Platform/LocalNotifications/DBusNotificationPresenter.h"

#include "Core/Log/Log.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace velmora {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
// -1 leaves the expiry to the server's own default.
constexpr int serverDefaultTimeout = -1;

} // namespace

DBusNotificationPresenter::DBusNotificationPresenter(const QDBusConnection &connection,
                                                     QString defaultActionLabel, QObject *parent)
    : NotificationPresenter(parent)
    , m_connection(connection)
    , m_defaultActionLabel(std::move(defaultActionLabel))
{
    // Subscribing by the well-known name makes QtDBus follow whichever process owns it, so a
    // restarted notification daemon keeps reaching us.
    const bool invoked = m_connection.connect(service, path, interface,
                                              QStringLiteral("ActionInvoked"), this,
                                              SLOT(onActionInvoked(uint, QString)));
    const bool closed = m_connection.connect(service, path, interface,
                                             QStringLiteral("NotificationClosed"), this,
                                             SLOT(onNotificationClosed(uint, uint)));
    // Not fatal: without a bus nothing can be shown either, and show() reports that.
    if (!invoked || !closed)
        VLOG_D(QStringLiteral("Notification signals not subscribed: %1")
                   .arg(m_connection.lastError().message()));
}

DBusNotificationPresenter::~DBusNotificationPresenter() = default;

// Only &, < and > are replaced; quotes pass through unchanged, so "a<b & c" becomes "a&lt;b &amp;
// c".
QString DBusNotificationPresenter::escapeMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

// A probe runs the same query as show, so a successful one also fills the markup cache.
void DBusNotificationPresenter::probe(std::function<void(bool available)> done)
{
    queryCapabilities(std::move(done));
}

NotificationPresenter::Handle DBusNotificationPresenter::show(const QString &title,
                                                              const QString &body, bool sound)
{
    // Handles come from a local counter, so one is returned before the server's id exists; the two
    // numbering schemes are unrelated.
    const Handle handle = m_nextHandle++;
    if (m_bodyMarkup.has_value()) {
        notify(handle, title, body, sound);
    } else {
        // The body must be escaped exactly when the server reads it as markup, which only its
        // capabilities tell.
        queryCapabilities([this, handle, title, body, sound](bool answered) {
            // A failed capabilities query drops the notification, and the caller learns of it only
            // through closed with the handle it already holds.
            if (answered)
                notify(handle, title, body, sound);
            else
                Q_EMIT closed(handle);
        });
    }
    return handle;
}

void DBusNotificationPresenter::queryCapabilities(std::function<void(bool answered)> done)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    // The watcher is parented to the presenter, so it goes away with the presenter; each reply
    // handler also frees it with deleteLater.
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, done = std::move(done)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isError()) {
                    noteUnreachable(reply.error());
                    done(false);
                    return;
                }
                noteReachable();
                // The result is cached, so later show calls go straight to notify until a Notify
                // error resets it.
                m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
                done(true);
            });
}

void DBusNotificationPresenter::notify(Handle handle, const QString &title, const QString &body,
                                       bool sound)
{
    QVariantMap hints;
    // The hint is added only when sound is not wanted; otherwise the server plays whatever it
    // normally would.
    if (!sound)
        hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Arguments follow Notify's order: app name, replaces-id 0 for a new notification, no icon,
    // summary, body, action key/label pairs, hints, timeout. Unknown capabilities mean an escaped
    // body.
    call << QString::fromLatin1(appName) << 0u << QString() << title
         << (m_bodyMarkup.value_or(true) ? escapeMarkup(body) : body)
         << QStringList{defaultAction, m_defaultActionLabel} << hints << serverDefaultTimeout;

    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, handle](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    // The server may have been replaced by one with other capabilities.
                    m_bodyMarkup.reset();
                    noteUnreachable(reply.error());
                    Q_EMIT closed(handle);
                    return;
                }
                noteReachable();
                // Only ids the server returned are mapped; an entry stays until NotificationClosed
                // arrives for that id.
                m_handleByServerId.insert(reply.value(), handle);
            });
}

void DBusNotificationPresenter::onActionInvoked(uint id, const QString &actionKey)
{
    // The signal is broadcast: ids we did not get back from Notify belong to other programs.
    const auto it = m_handleByServerId.constFind(id);
    // Only the default action, a click on the notification, activates. The entry is kept because
    // the notification may still be open.
    if (it == m_handleByServerId.constEnd() || actionKey != defaultAction)
        return;
    Q_EMIT activated(*it);
}

void DBusNotificationPresenter::onNotificationClosed(uint id, uint reason)
{
    // Expiry, dismissal and closing by call are all treated alike.
    Q_UNUSED(reason);
    const auto it = m_handleByServerId.constFind(id);
    if (it == m_handleByServerId.constEnd())
        return;
    const Handle handle = *it;
    // The entry is erased before emitting, so a repeated close signal for the same id finds
    // nothing and emits no second closed.
    m_handleByServerId.erase(it);
    Q_EMIT closed(handle);
}

void DBusNotificationPresenter::noteUnreachable(const QDBusError &error)
{
    // Only the first failure after a success is a warning; repeats go to the debug log, so an
    // absent daemon does not flood the log with one warning per reminder.
    if (m_unreachableReported) {
        VLOG_D(QStringLiteral("Notification service still unavailable: %1").arg(error.message()));
        return;
    }
    m_unreachableReported = true;
    VLOG_W(QStringLiteral("Notification service unavailable, reminders are not shown: %1 %2")
               .arg(error.name(), error.message()));
}

void DBusNotificationPresenter::noteReachable()
{
    // Logs only the change back to reachable, which keeps the warning and this message paired.
    if (!m_unreachableReported)
        return;
    m_unreachableReported = false;
    VLOG_I(QStringLiteral("Notification service available again"));
}

} // namespace velmora
