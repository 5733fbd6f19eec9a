#include "ViewControllers/Editors/UserEditLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/FinishMessage.h"
#include "Core/WebCalls/JSON.h"

#include <QRegularExpression>
#include <QUuid>

namespace velmora {

UserEditLogic::UserEditLogic(
    Dependencies deps, const std::optional<QString> &userUid, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_isNewEntity(!userUid.has_value())
{
    if (m_isNewEntity)
        m_user.emplace(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), QString(),
            QString());
    else if (m_deps.queue)
        m_user = User::fetchOneWithUid(*m_deps.queue, userUid);
}

bool UserEditLogic::isValidEmailAddress(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{1,}")));
    return !text.isEmpty() && pattern.match(text).hasMatch();
}

UserEditLogic::SaveStart UserEditLogic::save(const QString &name, const QString &email)
{
    if (m_busy)
        return SaveStart::Busy;
    if (!m_user)
        return SaveStart::NoUser;
    // An existing employee's address is not editable: it is written back unchanged.
    const QString address = m_isNewEntity ? email : m_user->login();
    m_emailInvalid = !isValidEmailAddress(address);
    Q_EMIT stateChanged();
    if (m_emailInvalid)
        return SaveStart::InvalidEmail;

    m_user->setTitle(name.isEmpty() ? address : name);
    m_user->setLogin(address);

    if (!m_isNewEntity) {
        // A local rename needs no session.
        if (m_user->usn() != 0) {
            if (close)
                close();
            return SaveStart::NoChange;
        }
        if (!m_user->updateInDB(*m_deps.queue) && showError)
            showError(SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_ADD_USER_TO_SERVER")));
        RecordHooks::updateAll();
        RecordHooks::startSync(false);
        if (close)
            close();
        return SaveStart::Renamed;
    }

    const std::optional<QString> session = m_deps.sessionUid ? m_deps.sessionUid() : std::nullopt;
    if (!session || session->isEmpty())
        return SaveStart::NoSession;
    m_busy = true;
    Q_EMIT stateChanged();
    QPointer<UserEditLogic> self(this);
    m_deps.json->addEmployeer(*session, address, QString(), name,
        [self, address](bool success, const std::optional<QString> &message) {
            if (self)
                self->onReply(success, message, address);
        });
    return SaveStart::Inviting;
}

void UserEditLogic::onReply(bool success, const std::optional<QString> &message, const QString &address)
{
    m_busy = false;
    Q_EMIT stateChanged();
    if (!success) {
        // Shown, and the form is open again for another try: nothing was stored.
        if (showError)
            showError(message && !message->isEmpty()
                    ? *message
                    : SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_ADD_USER_TO_SERVER")));
        Q_EMIT invitationFinished(false);
        return;
    }
    if (!m_user->calcNextOrderInt(*m_deps.queue, false))
        VLOG_W(QStringLiteral("the invited user gets order 1: the order could not be read"));
    const bool stored = m_user->insertToDB(*m_deps.queue);
    if (m_deps.settings) {
        const QVariant current = m_deps.settings->value(SETTINGS_KEY::invitedUsers);
        const QString text = current.typeId() == QMetaType::QString ? current.toString() : QString();
        m_deps.settings->setValue(text + u',' + address + u',', SETTINGS_KEY::invitedUsers);
    }
    RecordHooks::updateAll();
    RecordHooks::startSync(false);
    FinishMessage::newEmployeeAdded();
    const QString notice = SDLocalization::localizedStringForKey(QStringLiteral("STR_INVITE_INFORMATION"))
        + u' ' + address + QStringLiteral("\n\n")
        + SDLocalization::localizedStringForKey(QStringLiteral("STR_INVITE_INFORMATION2"));
    if (const std::optional<int> staff = m_deps.staffRowCount ? m_deps.staffRowCount() : std::nullopt;
        staff && m_deps.services.postEvent) {
        const std::optional<QString> login = m_deps.settings ? m_deps.settings->login() : std::nullopt;
        m_deps.services.postEvent(QStringLiteral("add_teammate"),
            login.value_or(QStringLiteral("ErrorCustEmail")) + QStringLiteral(" -> ") + address,
            *staff != 1);
    }
    if (close)
        close();
    if (!stored && showError)
        showError(SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_ADD_USER_TO_SERVER")));
    else if (showInfo)
        showInfo(SDLocalization::localizedStringForKey(QStringLiteral("STR_SUCCESS")), notice);
    Q_EMIT invitationFinished(true);
}

} // namespace velmora
