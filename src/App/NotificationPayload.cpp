/*
 * Turns a clicked notification's user info into the kind and uid it points at. Keys are checked in
 * a fixed order, and the uid's shape is checked before it is returned.
 */
#include "App/NotificationPayload.h"

#include "Core/Files/DataFolder.h"

#include <QMetaType>

namespace velmora {

std::optional<NotificationPayload> NotificationPayload::fromUserInfo(const QVariantMap &userInfo)
{
    struct KeyKind
    {
        const char *key;
        Kind kind;
    };
    // The table's order is the priority: with both "uid" and "carduid" present as text, the task
    // wins.
    static constexpr KeyKind kOrder[] = {
        { "uid", Kind::Task },
        { "carduid", Kind::Card },
        { "boarduid", Kind::Board },
        { "prjuid", Kind::Project },
    };
    for (const KeyKind &entry : kOrder) {
        const QVariant value = userInfo.value(QLatin1String(entry.key));
        // A value held as anything but a QString, such as a number, is skipped, and the next key
        // is tried.
        if (value.typeId() != QMetaType::QString)
            continue;
        QString uid = value.toString().toUpper();
        if (entry.kind == Kind::Task) {
            uid.remove(QLatin1Char('{'));
            uid.remove(QLatin1Char('}'));
        }
        // The first key present as text decides, even when its value is unusable.
        if (!DataFolder::isUidShaped(uid))
            return std::nullopt;
        return NotificationPayload { entry.kind, uid };
    }
    return std::nullopt;
}

} // namespace velmora
