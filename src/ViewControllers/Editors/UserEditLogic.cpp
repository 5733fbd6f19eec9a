/*
 * Runs the employee editor's OK. save either renames a stored employee through RecordEdit on a
 * worker, finishing in finishRename, or sends an invitation for a new one. The reply goes to the
 * static onReply, then to finishInvitation after the row is written. The invitation's inputs are
 * copied into a shared Invitation, and the editor is only held by a QPointer. So storing the row,
 * noting the address, syncing, the notice and the cache update all run after the editor is gone;
 * only form updates need it. m_busy locks the form until a write or reply returns, and
 * storedChanged ignores stored rows meanwhile.
 */
#include "ViewControllers/Editors/UserEditLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/FinishMessage.h"
#include "Core/WebCalls/JSON.h"

#include <QRegularExpression>
#include <QUuid>

#include <memory>

namespace velmora {

// Everything the reply needs, copied at sending and shared by the reply and write callbacks.
struct UserEditLogic::Invitation
{
    Dependencies deps;
    User user;
    QString address;
    // The account that sent it.
    std::optional<QString> login;
    std::function<void(const QString &text)> showError;
    std::function<void(const QString &title, const QString &text)> showInfo;
};

// A new user gets an upper-case uuid without braces, with an empty title and login. An existing
// uid with no queue, or one not found, leaves user empty (hasUser() false).
UserEditLogic::Stored UserEditLogic::read(DbQueue *queue, const std::optional<QString> &userUid)
{
    Stored stored;
    stored.isNew = !userUid.has_value();
    if (stored.isNew)
        stored.user.emplace(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), QString(),
            QString());
    else if (queue)
        stored.user = User::fetchOneWithUid(*queue, userUid);
    return stored;
}

// Delegates to the Stored constructor, so read() enters the queue on the calling thread.
UserEditLogic::UserEditLogic(
    Dependencies deps, const std::optional<QString> &userUid, QObject *parent)
    : UserEditLogic(deps, read(deps.queue, userUid), parent)
{ }

UserEditLogic::UserEditLogic(Dependencies deps, Stored stored, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_user(std::move(stored.user))
    , m_isNewEntity(stored.isNew)
{ }

bool UserEditLogic::isValidEmailAddress(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{1,}")));
    return !text.isEmpty() && pattern.match(text).hasMatch();
}

UserEditLogic::SaveStart UserEditLogic::save(const QString &name, const QString &email)
{
    // A second OK while a write or invitation runs starts nothing.
    if (m_busy)
        return SaveStart::Busy;
    if (!m_user)
        return SaveStart::NoUser;
    // An existing employee's address is not editable: it is written back unchanged.
    const QString address = m_isNewEntity ? email : m_user->login();
    // Set and signalled before any other return, so the form shows the check. An existing
    // employee's stored login is checked too, and an invalid one blocks the rename.
    m_emailInvalid = !isValidEmailAddress(address);
    Q_EMIT stateChanged();
    if (m_emailInvalid)
        return SaveStart::InvalidEmail;

    if (!m_isNewEntity) {
        // A local rename needs no session. Only a name the user changed is written, onto the
        // row as stored now: a sync's change to the person's other fields stays.
        if (name == m_user->title()) {
            if (close)
                close();
            return SaveStart::NoChange;
        }
        // An empty name falls back to the address as the title.
        const QString title = name.isEmpty() ? address : name;
        const RecordEdit<User> rename(m_user->uid(), RecordEdit<User>::anybody(),
            [title](User &user) { user.setTitle(title); });
        // Written on a worker; the form stays locked until it is stored.
        m_busy = true;
        Q_EMIT stateChanged();
        // The result callback is tied to this object; finishRename unlocks the form.
        writeOnWorker(
            *m_deps.queue, this, [rename](DbQueue &queue) { return rename.run(queue); },
            [this](EditResult<User> result) { finishRename(result); });
        return SaveStart::Renamed;
    }

    // Set before the session check, so a NoSession return leaves them on m_user with the form
    // unlocked.
    m_user->setTitle(name.isEmpty() ? address : name);
    m_user->setLogin(address);

    const std::optional<QString> session = m_deps.sessionUid ? m_deps.sessionUid() : std::nullopt;
    // No sessionUid function, no session or an empty one all give NoSession.
    if (!session || session->isEmpty())
        return SaveStart::NoSession;
    m_busy = true;
    Q_EMIT stateChanged();
    // Copied now: the reply may come after this editor is gone.
    auto invitation = std::make_shared<const Invitation>(Invitation { m_deps, *m_user, address,
        m_deps.settings ? m_deps.settings->login() : std::nullopt, showError, showInfo });
    m_deps.json->addEmployeer(*session, address, QString(), name,
        [invitation, editor = QPointer<UserEditLogic>(this)](
            bool success, const std::optional<QString> &message) {
            onReply(invitation, editor, success, message);
        });
    return SaveStart::Inviting;
}

void UserEditLogic::finishRename(const EditResult<User> &result)
{
    // m_user takes the stored row whenever the result carries one, even if the edit failed.
    m_busy = false;
    if (result.stored)
        m_user = *result.stored;
    Q_EMIT stateChanged();
    // Only Failed is logged. Gone shows its own message; any other failed result shows the generic
    // error.
    if (result.kind == EditOutcome::Kind::Failed)
        VLOG_W(QStringLiteral("employee %1 not renamed: %2").arg(m_user->uid(), result.detail));
    if (!result.ok() && showError)
        showError(result.kind == EditOutcome::Kind::Gone
                ? result.message
                : SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_ADD_USER_TO_SERVER")));
    if (result.written()) {
        RecordHooks::updateAll();
        RecordHooks::startSync(false);
    }
    // Closes on every outcome, after any error is shown.
    if (close)
        close();
}

QString UserEditLogic::storedChanged(const std::optional<User> &stored, const QString &shownName)
{
    // A new, busy or deleted employee leaves the field as shown.
    if (m_isNewEntity || !stored || !m_user || m_busy)
        return shownName;
    const QString before = m_user->title();
    m_user = *stored;
    // For example, with "Ann" stored before and "Anna" now, a field still showing "Ann" becomes
    // "Anna", while "Annie" stays. m_user takes the stored row either way.
    return shownName == before ? m_user->title() : shownName;
}

void UserEditLogic::onReply(const std::shared_ptr<const Invitation> &shared,
    const QPointer<UserEditLogic> &editor, bool success, const std::optional<QString> &message)
{
    const Invitation &invitation = *shared;
    const Dependencies &deps = invitation.deps;
    // The form stays locked while an accepted invitation's row is written.
    if (editor && !success) {
        editor->m_busy = false;
        Q_EMIT editor->stateChanged();
    }
    if (!success) {
        // Shown, and the form (when still open) is ready for another try: nothing was stored.
        if (invitation.showError)
            invitation.showError(message && !message->isEmpty()
                    ? *message
                    : SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_ADD_USER_TO_SERVER")));
        if (editor)
            Q_EMIT editor->invitationFinished(false);
        return;
    }
    const std::optional<QString> login = deps.settings ? deps.settings->login() : std::nullopt;
    // The current login is compared with the one at sending; both missing count as equal.
    if (login != invitation.login) {
        // Signed out (or into another account) meanwhile: this database is not the inviting
        // account's any more. The next sync of that account brings the employee.
        VLOG_W(QStringLiteral(
            "an invitation was answered after its account signed out; nothing stored"));
        // Still reported as accepted: the service made the employee even though nothing is stored
        // here.
        if (editor) {
            editor->m_busy = false;
            Q_EMIT editor->stateChanged();
            Q_EMIT editor->invitationFinished(true);
        }
        return;
    }
    // The row is written on a worker; the rest follows here. The application object carries the
    // answer: the reply is carried out whether or not the editor still exists.
    writeOnWorker(
        *deps.queue, QCoreApplication::instance(),
        [user = invitation.user](DbQueue &queue) mutable {
            // A failed order read is only logged; the insert is still attempted.
            if (!user.calcNextOrderInt(queue, false))
                VLOG_W(QStringLiteral("the invited user gets order 1: the order could not be read"));
            const bool stored = user.insertToDB(queue);
            return std::make_pair(user, stored);
        },
        [shared, editor](std::pair<User, bool> written) {
            finishInvitation(*shared, editor, written.first, written.second);
        });
}

void UserEditLogic::finishInvitation(const Invitation &invitation,
    const QPointer<UserEditLogic> &editor, const User &user, bool stored)
{
    const Dependencies &deps = invitation.deps;
    const QString &address = invitation.address;
    const std::optional<QString> login = deps.settings ? deps.settings->login() : std::nullopt;
    if (editor) {
        editor->m_busy = false;
        editor->m_user = user;
        Q_EMIT editor->stateChanged();
    }
    if (deps.settings) {
        const QVariant current = deps.settings->value(SETTINGS_KEY::invitedUsers);
        const QString text = current.typeId() == QMetaType::QString ? current.toString() : QString();
        deps.settings->setValue(text + u',' + address + u',', SETTINGS_KEY::invitedUsers);
    }
    // Refreshes and syncs even when the insert failed.
    RecordHooks::updateAll();
    RecordHooks::startSync(false);
    FinishMessage::newEmployeeAdded();
    const QString notice = SDLocalization::localizedStringForKey(QStringLiteral("STR_INVITE_INFORMATION"))
        + u' ' + address + QStringLiteral("\n\n")
        + SDLocalization::localizedStringForKey(QStringLiteral("STR_INVITE_INFORMATION2"));
    // The event is posted only when the staff count is known. It is flagged multi unless exactly
    // one row, and a missing login reads "ErrorCustEmail".
    if (const std::optional<int> staff = deps.staffRowCount ? deps.staffRowCount() : std::nullopt;
        staff && deps.services.postEvent) {
        deps.services.postEvent(QStringLiteral("add_teammate"),
            login.value_or(QStringLiteral("ErrorCustEmail")) + QStringLiteral(" -> ") + address,
            *staff != 1);
    }
    // The editor closes before the error or notice is shown.
    if (editor && editor->close)
        editor->close();
    if (!stored && invitation.showError)
        invitation.showError(
            SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_ADD_USER_TO_SERVER")));
    else if (invitation.showInfo)
        invitation.showInfo(
            SDLocalization::localizedStringForKey(QStringLiteral("STR_SUCCESS")), notice);
    // Task rows show the new person by login at once, before the sync brings the employee.
    TasksCache &cache = deps.tasksCache ? *deps.tasksCache : TasksCache::shared();
    // A user without an id is cached with id 0, always at order 0.
    cache.addOrUpdateUser(user.id().value_or(0), user.uid(),
        { { QString(SDTaskDataUser::FN_login), user.login() },
            { QString(SDTaskDataUser::FN_title), user.title() },
            { QString(SDTaskDataUser::FN_order), 0 } });
    if (editor)
        Q_EMIT editor->invitationFinished(true);
}

} // namespace velmora
