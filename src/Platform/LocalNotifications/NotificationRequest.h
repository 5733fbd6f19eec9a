#pragma once

#include "Platform/LocalNotifications/NotificationDateComponents.h"

#include <QString>
#include <QVariantMap>

namespace velmora {

// One scheduled local notification. A later request with the same identifier replaces the
// pending one.
struct NotificationRequest
{
    QString identifier;
    QString title; // may be empty
    QString body;  // plain text; never interpreted as markup
    bool sound = true;
    QVariantMap userInfo; // handed back unchanged when the notification is clicked
    NotificationDateComponents trigger;

    friend bool operator==(const NotificationRequest &, const NotificationRequest &) = default;
};

} // namespace velmora
