/*
 * Builds cache users from rows of "users" and merges server change maps into them. The uid is set
 * once at construction; order, login and title are written by updateUser and read by the getters
 * under the user's mutex, so a reader on another thread always sees each field whole.
 */
#include "Core/TaskCache/SDTaskDataUser.h"

#include "Core/Database/Row.h"
#include "Core/TaskCache/ChangeMapReader.h"
#include "Core/Utils/Utils.h"

#include <limits>

namespace velmora {

SDTaskDataUser::SDTaskDataUser(QString uid, QString email, QString name)
    : m_uid(std::move(uid)), m_login(std::move(email)), m_title(std::move(name))
{
}

SDTaskDataUser::SDTaskDataUser(QString uid) : m_uid(std::move(uid)) {}

Result<std::shared_ptr<SDTaskDataUser>> SDTaskDataUser::fromRow(const Row &row)
{
    // Only a missing uid rejects the row; every other column falls back to a default.
    const std::optional<QString> uid = row.optionalText(QString(FN_uid));
    if (!uid)
        return Error::parse(QStringLiteral("users: a row without uid"));
    const QString login = row.text(QString(FN_login));
    const std::optional<QString> title = row.optionalText(QString(FN_title));
    // A NULL title takes the login, so {uid "u1", login "ann", title NULL} shows "ann".
    auto user = std::make_shared<SDTaskDataUser>(*uid, login, title.value_or(login));
    user->m_order = row.int32(QString(FN_order)).value_or(0);
    return user;
}

void SDTaskDataUser::updateUser(const QVariantMap &resDic)
{
    const ChangeMapReader changes(resDic);
    std::optional<qint32> order;
    // The order comes either as text parsed as a 32-bit number or as an integer variant. A long
    // long such as 3000000000 lies outside qint32 and leaves the order unchanged, as does an
    // unparsable text.
    if (const std::optional<QString> text = changes.text(FN_order))
        order = Utils::parseInt32(*text);
    else if (const QVariant v = changes.value(FN_order);
             v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
        const qint64 n = v.toLongLong();
        if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
            order = qint32(n);
    }
    const std::optional<QString> login = changes.text(FN_login);
    const std::optional<QString> title = changes.text(FN_title);

    // All parsing is done before the lock, so the lock is held only for the three assignments.
    std::lock_guard lock(m_lock);
    if (order)
        m_order = *order;
    if (login)
        m_login = *login;
    if (title)
        m_title = *title;
}

QString SDTaskDataUser::getLogin() const
{
    std::lock_guard lock(m_lock);
    return m_login;
}

qint32 SDTaskDataUser::getOrder() const
{
    std::lock_guard lock(m_lock);
    return m_order;
}

QString SDTaskDataUser::getTitle() const
{
    std::lock_guard lock(m_lock);
    // An empty title, and not only a missing one, falls back to the login.
    return m_title.isEmpty() ? m_login : m_title;
}

} // namespace velmora
