#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmora {

// What a clicked notification points at: the first of "uid" (a task), "carduid", "boarduid",
// "prjuid" that the payload holds as text. The uid is upper-cased (and a task uid loses its
// braces); a value not shaped like a uid points at nothing.
struct NotificationPayload
{
    enum class Kind { Task, Card, Board, Project };

    Kind kind = Kind::Task;
    QString uid;

    static std::optional<NotificationPayload> fromUserInfo(const QVariantMap &userInfo);
};

} // namespace velmora
