/*
 * Supplies the identity values of a new record: a fresh random UUID in upper-case text, and the
 * creator login read from the settings, from given settings or the shared ones.
 */
#include "Core/Records/RecordIdentity.h"

#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"

#include <QUuid>

namespace velmora {

QString RecordIdentity::newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString RecordIdentity::signedInLogin(const SDUserDefaults &settings)
{
    const QVariant login = settings.value(QStringLiteral("Login"));
    // Only a stored string counts as a login; a missing value or any other kind falls through to
    // the empty creator and the warning.
    if (login.typeId() == QMetaType::QString)
        return login.toString();
    VLOG_W(QStringLiteral("a record was made while no login is stored; its creator is empty"));
    return QString();
}

QString RecordIdentity::signedInLogin()
{
    return signedInLogin(SDUserDefaults::shared());
}

} // namespace velmora
