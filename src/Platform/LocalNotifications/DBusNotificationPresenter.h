#pragma once

#include "Platform/LocalNotifications/NotificationPresenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QStringList>

#include <optional>

class QDBusError;

namespace velmora {

// Shows notifications through the freedesktop notification service
// (org.freedesktop.Notifications) on a D-Bus connection, normally the session bus.
//
// A click is the "default" action. When the service is absent or fails, the notification is
// reported closed at once and one warning is logged until the service answers again.
class DBusNotificationPresenter final : public NotificationPresenter
{
    Q_OBJECT

public:
    static constexpr const char *appName = "Velmora";

    // `defaultActionLabel` is the text some servers show for the click action.
    DBusNotificationPresenter(const QDBusConnection &connection, QString defaultActionLabel,
                              QObject *parent = nullptr);
    ~DBusNotificationPresenter() override;

    void probe(std::function<void(bool available)> done) override;
    Handle show(const QString &title, const QString &body, bool sound) override;

    // `text` with &, < and > written as entities, for servers that read the body as markup.
    static QString escapeMarkup(const QString &text);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void queryCapabilities(std::function<void(bool answered)> done);
    void notify(Handle handle, const QString &title, const QString &body, bool sound);
    void noteUnreachable(const QDBusError &error);
    void noteReachable();

    QDBusConnection m_connection;
    QString m_defaultActionLabel;
    // Whether the server reads the body as markup; unknown until it has answered.
    std::optional<bool> m_bodyMarkup;
    QHash<uint, Handle> m_handleByServerId;
    Handle m_nextHandle = 1;
    bool m_unreachableReported = false;
};

} // namespace velmora
