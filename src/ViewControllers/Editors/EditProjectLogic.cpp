#include "ViewControllers/Editors/EditProjectLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Utils/FinishMessage.h"

#include <algorithm>

namespace velmora {

namespace {

bool sameProjectLogin(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool holds(const QStringList &list, const QString &login)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &e) { return sameProjectLogin(e, login); });
}

} // namespace

EditProjectLogic::EditProjectLogic(DbQueue &queue, QString currentLogin,
    const std::optional<QString> &projectUid, const std::optional<QString> &parentUid,
    EditorServices services)
    : m_queue(queue)
    , m_login(std::move(currentLogin))
    , m_parentUid(parentUid)
    , m_isNewProject(!projectUid.has_value())
    , m_services(std::move(services))
{
    if (m_isNewProject)
        m_project.emplace(QString());
    else
        m_project = Project::fetchOneWithUid(m_queue, projectUid);
    if (!m_project)
        return;
    m_sharedUsers = m_project->sharedUsers();
    if (m_parentUid)
        m_project->setParentUid(m_parentUid);
    QStringList query = entries();
    query << m_project->creatorEmail();
    m_known = SDUserSelectCellData::allUsersByEmails(m_queue, LoginList::join(query));
    updateUsers();
}

bool EditProjectLogic::canEdit() const
{
    return m_project
        && (m_project->creatorIsCurrentUser() || sameProjectLogin(m_project->creatorEmail(), m_login));
}

QStringList EditProjectLogic::entries() const
{
    QStringList out;
    if (m_sharedUsers)
        for (const QString &e : LoginList::split(*m_sharedUsers))
            if (!e.isEmpty())
                out << e;
    return out;
}

void EditProjectLogic::setEntries(const QStringList &list)
{
    m_sharedUsers = LoginList::join(list);
    updateUsers();
}

void EditProjectLogic::updateUsers()
{
    QStringList members = entries();
    members << m_project->creatorEmail();
    m_rows.clear();
    for (const SDUserSelectCellData &row : m_known)
        if (holds(members, row.login)
            && std::none_of(m_rows.begin(), m_rows.end(),
                [&](const SDUserSelectCellData &r) { return sameProjectLogin(r.login, row.login); }))
            m_rows.push_back(row);
    auto creator = std::find_if(m_rows.begin(), m_rows.end(),
        [&](const SDUserSelectCellData &r) { return isLeader(r); });
    if (creator != m_rows.end())
        std::rotate(m_rows.begin(), creator, creator + 1);
}

bool EditProjectLogic::isLeader(const SDUserSelectCellData &row) const
{
    return m_project && sameProjectLogin(row.login, m_project->creatorEmail());
}

bool EditProjectLogic::removeButtonShown(const SDUserSelectCellData &row) const
{
    return !isLeader(row) && canEdit();
}

bool EditProjectLogic::addMembers(const std::vector<SDUserSelectCellData> &picked)
{
    if (!canEdit())
        return false;
    QStringList list = entries();
    if (!holds(list, m_project->creatorEmail()))
        list.prepend(m_project->creatorEmail());
    for (const SDUserSelectCellData &row : picked) {
        if (row.login.isEmpty())
            continue;
        if (!holds(list, row.login))
            list << row.login;
        m_known.push_back(row);
    }
    setEntries(list);
    if (m_services.postEvent)
        m_services.postEvent(QStringLiteral("share_project"), QStringLiteral("additional"), true);
    return true;
}

bool EditProjectLogic::removeUser(const QString &login)
{
    if (!canEdit() || sameProjectLogin(login, m_project->creatorEmail()))
        return false;
    QStringList list = entries();
    list.removeIf([&](const QString &e) { return sameProjectLogin(e, login); });
    if (list.size() == 1 && sameProjectLogin(list.front(), m_login))
        list.clear();
    setEntries(list);
    return true;
}

bool EditProjectLogic::removeCurrentUser()
{
    if (!m_project || canEdit())
        return false;
    QStringList list = entries();
    list.removeIf([&](const QString &e) { return sameProjectLogin(e, m_login); });
    setEntries(list);
    return true;
}

EditProjectLogic::SaveResult EditProjectLogic::save(const QString &name, bool isQuiet)
{
    if (!m_project)
        return SaveResult::NoProject;
    if (name.isEmpty())
        return SaveResult::EmptyName;
    m_project->setIsQuiet(isQuiet);
    if (canEdit()) {
        m_project->setName(name);
        m_project->setSharedUsers(m_sharedUsers);
    } else {
        // Checked here, not only by the read-only field: a member other than the creator can
        // change nothing but the switch and their own membership.
        const QStringList stored = m_project->sharedUsers()
            ? LoginList::split(*m_project->sharedUsers()) : QStringList();
        QStringList withoutMe = stored;
        withoutMe.removeIf([&](const QString &e) { return sameProjectLogin(e, m_login) || e.isEmpty(); });
        QStringList now = entries();
        QStringList storedClean = stored;
        storedClean.removeAll(QString());
        if (now == withoutMe && now != storedClean)
            m_project->setSharedUsers(m_sharedUsers);
    }
    if (m_project->usn() != 0)
        return SaveResult::NoChange;
    bool written = false;
    if (m_isNewProject) {
        m_project->calcNextOrderInt(m_queue, true);
        if (m_services.postEvent)
            m_services.postEvent(QStringLiteral("add_project"), m_project->name(), true);
        written = m_project->insertToDB(m_queue);
    } else {
        written = m_project->updateInDB(m_queue);
    }
    if (!written)
        return SaveResult::Failed;
    FinishMessage::newProjectAdded();
    RecordHooks::updateAll();
    RecordHooks::startSync(false);
    return m_isNewProject ? SaveResult::Inserted : SaveResult::Updated;
}

} // namespace velmora
