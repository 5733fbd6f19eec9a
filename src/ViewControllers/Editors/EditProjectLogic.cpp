/*
 * Keeps a project and its member list while it is edited. Members are a LoginList text on the
 * project. The user's edits are recorded as MemberChange entries and replayed onto the stored
 * text: by recompute() for display, and again inside save()'s RecordEdit against the row the
 * transaction reads. m_known gathers every member row read or picked, and updateUsers() filters it
 * to the current members, creator first, into m_rows. Any step that changes m_changes or m_project
 * must be followed by recompute() so that m_sharedUsers and m_rows follow.
 */
#include "ViewControllers/Editors/EditProjectLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Utils/FinishMessage.h"

#include <algorithm>

namespace velmora {

namespace {

bool sameProjectLogin(const QString &a, const QString &b)
{
    // Logins match regardless of case, so "Ann" and "ann" are the same member.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool holds(const QStringList &list, const QString &login)
{
    return std::any_of(list.begin(), list.end(), [&](const QString &e) { return sameProjectLogin(e, login); });
}

// The query is the shared entries without empty pieces, plus the creator, so a project with no
// shared users still gets its creator's row.
std::vector<SDUserSelectCellData> projectMemberRows(DbQueue &queue, const Project &project)
{
    QStringList query;
    if (project.sharedUsers())
        query = LoginList::split(*project.sharedUsers());
    query.removeAll(QString());
    query << project.creatorEmail();
    return SDUserSelectCellData::allUsersByEmails(queue, LoginList::join(query));
}

} // namespace

EditProjectLogic::Stored EditProjectLogic::read(DbQueue &queue, const QString &projectUid)
{
    Stored stored;
    stored.project = Project::fetchOneWithUid(queue, projectUid);
    // When no project is stored, no member rows are looked up and rows stays empty.
    if (stored.project)
        stored.rows = projectMemberRows(queue, *stored.project);
    return stored;
}

EditProjectLogic::EditProjectLogic(DbQueue &queue, QString currentLogin,
    const std::optional<QString> &projectUid, const std::optional<QString> &parentUid,
    EditorServices services)
    : m_queue(queue)
    , m_login(std::move(currentLogin))
    , m_parentUid(parentUid)
    , m_isNewProject(!projectUid.has_value())
    , m_services(std::move(services))
{
    // A new project starts with an empty name, and with a parent when one is given.
    if (m_isNewProject) {
        m_project.emplace(QString());
        if (m_parentUid)
            m_project->setParentUid(m_parentUid);
        m_known = projectMemberRows(m_queue, *m_project);
    } else {
        Stored stored = read(m_queue, *projectUid);
        m_project = std::move(stored.project);
        m_known = std::move(stored.rows);
    }
    // Without a project, recompute() is skipped, so m_sharedUsers and m_rows stay empty;
    // updateUsers() would dereference m_project.
    if (!m_project)
        return;
    recompute();
}

bool EditProjectLogic::canEdit() const
{
    // The creator is recognised either by the record's own flag or by the creator email matching
    // the current login.
    return m_project
        && (m_project->creatorIsCurrentUser() || sameProjectLogin(m_project->creatorEmail(), m_login));
}

EditProjectLogic::Form EditProjectLogic::form() const
{
    if (!m_project)
        return {};
    return { m_project->name(), m_project->isQuiet() };
}

QStringList EditProjectLogic::entriesOf(const std::optional<QString> &sharedUsers)
{
    // No list, or a list of only empty pieces, gives an empty result.
    QStringList out;
    if (sharedUsers)
        for (const QString &e : LoginList::split(*sharedUsers))
            if (!e.isEmpty())
                out << e;
    return out;
}

QStringList EditProjectLogic::replay(QStringList list, const QString &creator) const
{
    // Changes replay in the order made, so a later Remove undoes an earlier Add of the same login.
    for (const MemberChange &change : m_changes) {
        switch (change.kind) {
        case MemberChange::Kind::Add:
            // Example: stored [] with creator "c", add "a" gives ["c", "a"]. The creator is
            // prepended even when the pick is empty.
            if (!holds(list, creator))
                list.prepend(creator);
            for (const QString &login : change.logins)
                if (!holds(list, login))
                    list << login;
            break;
        case MemberChange::Kind::Remove:
            // Only the first login is used; removeUser() always records exactly one.
            list.removeIf([&](const QString &e) { return sameProjectLogin(e, change.logins.front()); });
            // Example: ["c", "a"] minus "a" leaves ["c"], and when "c" is the current user the
            // list empties entirely.
            if (list.size() == 1 && sameProjectLogin(list.front(), m_login))
                list.clear();
            break;
        case MemberChange::Kind::Leave:
            list.removeIf([&](const QString &e) { return sameProjectLogin(e, m_login); });
            break;
        }
    }
    return list;
}

void EditProjectLogic::recompute()
{
    // With no changes the stored text is kept verbatim, so no list stays no list. Any change
    // yields a joined text, even one that is empty.
    m_sharedUsers = m_changes.empty()
        ? m_project->sharedUsers()
        : std::optional<QString>(
            LoginList::join(replay(entriesOf(m_project->sharedUsers()), m_project->creatorEmail())));
    updateUsers();
}

void EditProjectLogic::updateUsers()
{
    QStringList members = entriesOf(m_sharedUsers);
    members << m_project->creatorEmail();
    m_rows.clear();
    // A login held more than once in m_known, for example after a re-read, is shown once, with its
    // first row kept.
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
    MemberChange change { MemberChange::Kind::Add, {} };
    for (const SDUserSelectCellData &row : picked) {
        // Picks without a login are skipped, but the change is still recorded, so an empty pick
        // still puts the creator in the list.
        if (row.login.isEmpty())
            continue;
        change.logins << row.login;
        // A picked row is kept so updateUsers() can show it without reading the queue.
        m_known.push_back(row);
    }
    m_changes.push_back(std::move(change));
    recompute();
    if (m_services.postEvent)
        m_services.postEvent(QStringLiteral("share_project"), QStringLiteral("additional"), true);
    return true;
}

bool EditProjectLogic::removeUser(const QString &login)
{
    // The creator can never be removed.
    if (!canEdit() || sameProjectLogin(login, m_project->creatorEmail()))
        return false;
    m_changes.push_back({ MemberChange::Kind::Remove, { login } });
    recompute();
    return true;
}

bool EditProjectLogic::removeCurrentUser()
{
    // Only a member who is not the creator can leave; the creator gets false.
    if (!m_project || canEdit())
        return false;
    m_changes.push_back({ MemberChange::Kind::Leave, {} });
    recompute();
    return true;
}

EditProjectLogic::Form EditProjectLogic::storedChanged(Stored stored, const Form &shown)
{
    if (m_isNewProject || !stored.project || !m_project)
        return shown;
    const Form before = form();
    m_project = std::move(*stored.project);
    // New rows are appended to m_known, and recompute() replays the pending changes onto the newly
    // stored list.
    for (SDUserSelectCellData &row : stored.rows)
        m_known.push_back(std::move(row));
    recompute();
    const Form now = form();
    return { shown.name == before.name ? now.name : shown.name,
        shown.isQuiet == before.isQuiet ? now.isQuiet : shown.isQuiet };
}

EditProjectLogic::SaveResult EditProjectLogic::save(const QString &name, bool isQuiet)
{
    if (!m_project)
        return SaveResult::NoProject;
    if (name.isEmpty())
        return SaveResult::EmptyName;
    if (m_isNewProject) {
        m_project->setIsQuiet(isQuiet);
        m_project->setName(name);
        m_project->setSharedUsers(m_sharedUsers);
        // The boolean result is not checked here, unlike the marker's save.
        m_project->calcNextOrderInt(m_queue, true);
        if (m_services.postEvent)
            m_services.postEvent(QStringLiteral("add_project"), m_project->name(), true);
        if (!m_project->insertToDB(m_queue))
            return SaveResult::Failed;
        FinishMessage::newProjectAdded();
        RecordHooks::updateAll();
        RecordHooks::startSync(false);
        return SaveResult::Inserted;
    }
    // Only what the user changed in the editor, onto the project as stored now.
    const Form shown = form();
    const bool nameChanged = name != shown.name;
    const bool quietChanged = isQuiet != shown.isQuiet;
    // The same creator rule as canEdit(), applied to the row as the transaction reads it.
    const auto creatorOf = [this](const Project &p) {
        return p.creatorIsCurrentUser() || sameProjectLogin(p.creatorEmail(), m_login);
    };
    const RecordEdit<Project> edit(
        m_project->uid(),
        [&](const Project &stored) -> std::optional<QString> {
            if (creatorOf(stored))
                return std::nullopt;
            // A member other than the creator changes nothing but the switch and their own
            // membership.
            for (const MemberChange &change : m_changes)
                if (change.kind != MemberChange::Kind::Leave)
                    return QString();
            return std::nullopt;
        },
        [&](Project &stored) {
            if (quietChanged)
                stored.setIsQuiet(isQuiet);
            // The name is set only for the creator, so a typed name from an allowed non-creator is
            // dropped silently.
            if (nameChanged && creatorOf(stored))
                stored.setName(name);
            if (!m_changes.empty())
                stored.setSharedUsers(
                    LoginList::join(replay(entriesOf(stored.sharedUsers()), stored.creatorEmail())));
        });
    const EditResult<Project> result = edit.run(m_queue);
    switch (result.kind) {
    case EditOutcome::Kind::Written:
        // Once written, the changes live in the stored row, so they are cleared before recompute()
        // runs.
        m_project = *result.stored;
        m_changes.clear();
        recompute();
        FinishMessage::newProjectAdded();
        RecordHooks::updateAll();
        RecordHooks::startSync(false);
        return SaveResult::Updated;
    case EditOutcome::Kind::Unchanged:
        // Every outcome other than Written keeps m_changes and m_project as they were.
        return SaveResult::NoChange;
    case EditOutcome::Kind::Refused:
        return SaveResult::NotAllowed;
    case EditOutcome::Kind::Gone:
        return SaveResult::Gone;
    case EditOutcome::Kind::Failed:
        break;
    }
    VLOG_W(QStringLiteral("project %1 not saved: %2").arg(m_project->uid(), result.detail));
    return SaveResult::Failed;
}

} // namespace velmora
