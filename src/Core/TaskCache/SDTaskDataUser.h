#pragma once

#include "Core/Utils/Result.h"

#include <QLatin1StringView>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace velmora {

class Row;

// One user as the task cache keeps it: what task rows, task lists and sibling order need of a
// row of "users" (uid, order, login, display title).
//
// Thread: any. The uid never changes; the other fields are read and written under the user's
// own lock. The getUnsafe…() readers skip the lock and serve only a loader that still owns the
// object alone.
class SDTaskDataUser
{
public:
    static constexpr QLatin1StringView FN_uid { "uid" };
    static constexpr QLatin1StringView FN_order { "orderInt" };
    static constexpr QLatin1StringView FN_login { "login" };
    static constexpr QLatin1StringView FN_title { "title" };

    SDTaskDataUser(QString uid, QString email, QString name);
    explicit SDTaskDataUser(QString uid);
    SDTaskDataUser(const SDTaskDataUser &) = delete;
    SDTaskDataUser &operator=(const SDTaskDataUser &) = delete;

    // A row of "select * from users". A NULL title reads as the login; a NULL order as 0 and a
    // NULL login as the empty text. A row without a uid cannot become a user.
    static Result<std::shared_ptr<SDTaskDataUser>> fromRow(const Row &row);

    // Takes "orderInt", "login" and "title" from a change map (column names in any letter
    // case); an absent key, or a value of the wrong kind, leaves the field as it is.
    void updateUser(const QVariantMap &resDic);

    const QString &getUnsafeUid() const { return m_uid; }
    const QString &getUnsafeLogin() const { return m_login; }
    qint32 getUnsafeOrder() const { return m_order; }

    const QString &getUid() const { return m_uid; }
    QString getLogin() const;
    qint32 getOrder() const;
    // The title, or the login when the title is empty.
    QString getTitle() const;

private:
    const QString m_uid;
    mutable std::mutex m_lock; // guards the fields below
    qint32 m_order = 0;
    QString m_login;
    QString m_title;
};

using SDTaskDataUserPtr = std::shared_ptr<SDTaskDataUser>;

} // namespace velmora
