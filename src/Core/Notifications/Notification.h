#pragma once

#include "Core/Notifications/SDNCInfoKey.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace velmora {

// One posted notification, handed to observers by value (copied when it crosses threads).
struct Notification
{
    QString name;
    // The sender's object, if any (for "openTasks" the selected task nodes).
    QVariant object;
    // Keyed by SDNCInfoKey raw texts (or kShowToastTitleKey).
    QVariantMap userInfo;

    QVariant value(SDNCInfoKey key) const { return userInfo.value(rawValue(key)); }
    bool contains(SDNCInfoKey key) const { return userInfo.contains(rawValue(key)); }
};

} // namespace velmora
