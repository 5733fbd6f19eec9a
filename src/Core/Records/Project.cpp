/*
 * Defines the projects table's record: its table names, its column layout, how server fields are
 * merged into a column map, and how rows are decoded and encoded. Every loader reads all rows in
 * one fixed order, and the tree builders then hand them to EntityHasChildren::createTree. Lookups
 * of a single project go through the class-wide uid cache instead. Removal runs one block inside
 * queue.inTransaction. It gathers the project's subprojects and their tasks and subtasks, deletes
 * the user's own tasks and projects with their attachments and messages, and lists their uids in
 * TaskRem and ProjectRem. Attachment files are deleted from disk only after that block succeeds,
 * followed by a refresh and a sync start.
 */
#include "Core/Records/Project.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/CreatorRule.h"
#include "Core/Records/File.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/RecordUidCache.h"
#include "Core/Records/RowRead.h"
#include "Core/Records/SqlJson.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Records/TreeWalk.h"

namespace velmora {

namespace {

// Own projects come first (creatorIsCurrentUser 1 sorts before 0 under desc), then orderInt, then
// name; every loader below shares this one text.
const QString &allProjectsSql()
{
    static const QString sql = QStringLiteral(
        "select * from projects order by creatorIsCurrentUser desc, orderInt, name ");
    return sql;
}

} // namespace

// One Meta for the whole process, created on first call.
const Project::Meta &Project::meta()
{
    static const Meta instance {};
    return instance;
}

QString Project::Meta::databaseTableName() const
{
    return QStringLiteral("projects");
}

// The uids of deleted projects are kept in ProjectRem, the table removeProjectAndOtherData fills.
std::optional<QString> Project::Meta::databaseRemTableName() const
{
    return QStringLiteral("ProjectRem");
}

std::optional<QString> Project::Meta::roza() const
{
    return QStringLiteral("RozaProject");
}

QString Project::Meta::shortLabel() const
{
    return QStringLiteral("prjs");
}

// Base columns come first, then this class's own. Each flag and the member list has its own usn
// column defaulting to 0, so an insert that omits them still meets NOT NULL.
void Project::Meta::createColumns(TableDefinition &t) const
{
    EntityForGrouping::Meta::createColumns(t);
    // NOT NULL with no default: every insert must supply creatorEmail, which the constructor fills
    // from the signed-in login.
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_sharedUsers, QStringLiteral("TEXT"));
    t.column(FN_sharedUsersUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isQuiet, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_isQuietUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isClosed, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_isClosedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_creatorIsCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

// Merges field by field in a fixed order and returns the first failure, so later fields are not
// merged. Only the member list's result is ignored.
Result<void> Project::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType) const
{
    if (Result<void> r = EntityForGrouping::Meta::updateDic(db, inDic, inRow, resDic, resType);
        !r.ok())
        return r;
    if (Result<void> r = updateField(
            inDic, inRow, resDic, resType, QStringLiteral("EmailCreator"), FN_creatorEmail);
        !r.ok())
        return r;
    // A project nobody else shares may come without its member list.
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_list_members"),
        QStringLiteral("Emails"), FN_sharedUsersUsn, FN_sharedUsers);
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_quiet"),
            QStringLiteral("Quiet"), FN_isQuietUsn, FN_isQuiet);
        !r.ok())
        return r;
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_isclosed"),
            QStringLiteral("IsClosed"), FN_isClosedUsn, FN_isClosed);
        !r.ok())
        return r;
    // Only when resType is not UPLOAD does resDic gain creatorIsCurrentUser, derived from the
    // creator e-mail merged above.
    if (resType != RESULT_TYPE::UPLOAD)
        CreatorRule::deriveCreatorIsCurrentUser(resDic, FN_creatorEmail);
    return {};
}

// A new, unsaved project gets a fresh uid and the signed-in login as creator, so
// creatorIsCurrentUser starts true without a database read.
Project::Project(const QString &name)
    : Record(RecordIdentity::newUid(), name)
    , m_creatorEmail(RecordIdentity::signedInLogin())
    , m_creatorIsCurrentUser(true)
{ }

std::vector<Project> Project::allProjects(DbQueue &queue)
{
    return fetchAll(queue, allProjectsSql());
}

std::vector<Project> Project::allProjects()
{
    return fetchAll(allProjectsSql());
}

namespace {

// Takes the list by value and moves each project into its own shared_ptr, so createTree receives
// them in the SQL order without copies.
std::vector<std::shared_ptr<Project>> treeOf(std::vector<Project> projects)
{
    std::vector<std::shared_ptr<Project>> shared;
    shared.reserve(projects.size());
    for (Project &p : projects)
        shared.push_back(std::make_shared<Project>(std::move(p)));
    return EntityHasChildren::createTree(shared);
}

} // namespace

std::vector<std::shared_ptr<Project>> Project::allProjectsTree(DbQueue &queue)
{
    return treeOf(allProjects(queue));
}

// This overload hands a failed read back to its caller as an error.
Result<std::vector<std::shared_ptr<Project>>> Project::allProjectsTree(Database &db)
{
    Result<std::vector<Project>> projects = fetchAll(db, allProjectsSql());
    if (!projects.ok())
        return projects.error();
    return treeOf(std::move(projects.value()));
}

std::vector<std::shared_ptr<Project>> Project::allProjectsTree()
{
    return treeOf(allProjects());
}

// An absent uid returns at once without touching the cache; a present one may still miss in
// RecordUidCache.
std::optional<Project> Project::projectFromProjectUid(const std::optional<QString> &uid)
{
    if (!uid)
        return std::nullopt;
    return RecordUidCache<Project>::shared().find(*uid);
}

// The order of checks matters. A project of another creator gets Project-aviable even when shared.
// An own project with a non-empty member list gets Project-shared. An absent list or empty text
// falls through to project-24.
QString Project::getIcon() const
{
    if (!m_creatorIsCurrentUser)
        return QStringLiteral("Project-aviable");
    if (m_sharedUsers && !m_sharedUsers->isEmpty())
        return QStringLiteral("Project-shared");
    return QStringLiteral("project-24");
}

// The child query's ?1 takes a list of parent uids; TreeWalk::descendants receives it with the
// starting uids.
Result<QStringList> Project::getSubrojectsUids(Database &db, const QStringList &parentUids)
{
    return TreeWalk::descendants(db,
        QStringLiteral("select uid from projects where parentUid in ")
            + SqlJson::inList(QStringLiteral("?1")),
        parentUids);
}

// A child task whose projectUid is one of projectUids is not returned, since the project query
// already finds it. Children with no project, or with another project, are returned. ?2 is bound
// once to the JSON array of projectUids.
Result<QStringList> Project::getSubtaskUids(
    Database &db, const QStringList &parentUids, const QStringList &projectUids)
{
    return TreeWalk::descendants(db,
        QStringLiteral("select uid from tasks where parentUid in %1 and (projectUid is null or "
                       "not (projectUid in %2))")
            .arg(SqlJson::inList(QStringLiteral("?1")), SqlJson::inList(QStringLiteral("?2"))),
        parentUids, { SqlJson::array(projectUids) });
}

bool Project::removeProjectAndOtherData(
    DbQueue &queue, const QString &projectUid, const DataFolder &folder)
{
    std::vector<File> doomedFiles;
    Result<void> removed = queue.inTransaction([&](Database &db) -> Result<void> {
        // Cleared at the start of each run of the block, so only files from the run that succeeded
        // reach the disk removal.
        doomedFiles.clear();
        Result<QStringList> subprojects = getSubrojectsUids(db, { projectUid });
        if (!subprojects.ok())
            return subprojects.error();
        // The project itself is appended to its subprojects. This one JSON array feeds the task
        // query and both project statements below.
        const QStringList projects = *subprojects + QStringList { projectUid };
        const QString projectsJson = SqlJson::array(projects);

        Result<QStringList> projectTasks = db.fetchStrings(
            QStringLiteral("select uid from tasks where projectUid in ") + SqlJson::inList(),
            { projectsJson });
        if (!projectTasks.ok())
            return projectTasks.error();
        // With no tasks in these projects, the task steps are skipped and the projects are still
        // removed.
        if (!projectTasks->isEmpty()) {
            Result<QStringList> subtasks = getSubtaskUids(db, *projectTasks, projects);
            if (!subtasks.ok())
                return subtasks.error();
            // Only the user's own tasks go; tasks of other authors stay where they are.
            Result<QStringList> mine = db.fetchStrings(
                QStringLiteral("select uid from tasks where customerIsCurrentUser = 1 and uid in ")
                    + SqlJson::inList(),
                { SqlJson::array(*subtasks + *projectTasks) });
            if (!mine.ok())
                return mine.error();
            // Attachments and messages of the user's tasks are removed before the task rows.
            // removeAttachmentsOfOwners returns the File rows whose disk files are deleted later.
            if (!mine->isEmpty()) {
                Result<std::vector<File>> files
                    = TaskFile::meta().removeAttachmentsOfOwners(db, *mine);
                if (!files.ok())
                    return files.error();
                if (Result<void> r = TaskMessage::meta().removeMessagesOfOwners(db, *mine); !r.ok())
                    return r;
                const QString mineJson = SqlJson::array(*mine);
                // Only non-temporary tasks get a TaskRem uid; insert or ignore lets an already
                // listed uid pass without error.
                if (Result<void> r = db.execute(
                        QStringLiteral("insert or ignore into TaskRem (uid) select uid from Tasks "
                                       "where uid in %1 and isTempEntity = 0")
                            .arg(SqlJson::inList()),
                        { mineJson });
                    !r.ok())
                    return r;
                if (Result<void> r = db.execute(
                        QStringLiteral("delete from Tasks where uid in ") + SqlJson::inList(),
                        { mineJson });
                    !r.ok())
                    return r;
                // Files leave the block only here. If a later project step fails, removed holds
                // the error and they are never deleted from disk.
                doomedFiles = std::move(*files);
            }
        }
        // Only the user's own non-temporary projects get a ProjectRem uid. Projects of other
        // creators in the set are neither listed here nor deleted below.
        if (Result<void> r = db.execute(
                QStringLiteral(
                    "insert or ignore into ProjectRem (uid) select uid from Projects where "
                    "uid in %1 and isTempEntity = 0 and creatorIsCurrentUser = 1 ")
                    .arg(SqlJson::inList()),
                { projectsJson });
            !r.ok())
            return r;
        // Projects of other creators stay; the database marks the tasks of deleted projects.
        return db.execute(
            QStringLiteral("delete from Projects where uid in %1 and creatorIsCurrentUser = 1")
                .arg(SqlJson::inList()),
            { projectsJson });
    });
    // On failure nothing touches the disk or the hooks; the caller only sees false.
    if (!removed.ok()) {
        VLOG_E(QStringLiteral("failed remove task with error = ") + removed.error().detail);
        return false;
    }
    // After the commit: a crash in between leaves an orphan file, never a row pointing at nothing.
    File::removeFilesFromDisk(doomedFiles, folder);
    // Observers refresh and a sync is requested only after a successful removal and the disk
    // cleanup.
    RecordHooks::updateAll();
    RecordHooks::startSync(false);
    return true;
}

// Uses the app's queue and data folder, and returns false when no queue is open.
bool Project::removeProjectAndOtherData(const QString &projectUid)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("removeProjectAndOtherData: the database is not open"));
        return false;
    }
    return removeProjectAndOtherData(*queue, projectUid, DataFolder::shared());
}

// Reads every field into locals first and assigns only when all reads succeed, so a failed read
// leaves this object's fields untouched. The base decode runs last, after the assignment, and its
// result is returned.
Result<void> Project::decode(const Row &row)
{
    Result<QString> creatorEmail = RowRead::text(row, FN_creatorEmail);
    if (!creatorEmail.ok())
        return creatorEmail.error();
    Result<std::optional<QString>> sharedUsers = RowRead::optionalText(row, FN_sharedUsers);
    if (!sharedUsers.ok())
        return sharedUsers.error();
    Result<qint32> sharedUsersUsn = RowRead::int32(row, FN_sharedUsersUsn);
    if (!sharedUsersUsn.ok())
        return sharedUsersUsn.error();
    Result<bool> isQuiet = RowRead::boolean(row, FN_isQuiet);
    if (!isQuiet.ok())
        return isQuiet.error();
    Result<qint32> isQuietUsn = RowRead::int32(row, FN_isQuietUsn);
    if (!isQuietUsn.ok())
        return isQuietUsn.error();
    Result<bool> isClosed = RowRead::boolean(row, FN_isClosed);
    if (!isClosed.ok())
        return isClosed.error();
    Result<qint32> isClosedUsn = RowRead::int32(row, FN_isClosedUsn);
    if (!isClosedUsn.ok())
        return isClosedUsn.error();
    Result<bool> creatorIsCurrentUser = RowRead::boolean(row, FN_creatorIsCurrentUser);
    if (!creatorIsCurrentUser.ok())
        return creatorIsCurrentUser.error();
    m_creatorEmail = *creatorEmail;
    m_sharedUsers = *sharedUsers;
    m_sharedUsersUsn = *sharedUsersUsn;
    m_isQuiet = *isQuiet;
    m_isQuietUsn = *isQuietUsn;
    m_isClosed = *isClosed;
    m_isClosedUsn = *isClosedUsn;
    m_creatorIsCurrentUser = *creatorIsCurrentUser;
    return EntityForGrouping::decode(row);
}

// Base columns come first. An absent member list is written as a null QVariant.
void Project::encode(ColumnValues &to) const
{
    EntityForGrouping::encode(to);
    to.put(FN_creatorEmail, m_creatorEmail);
    to.put(FN_sharedUsers, m_sharedUsers ? QVariant(*m_sharedUsers) : QVariant());
    to.put(FN_sharedUsersUsn, m_sharedUsersUsn);
    to.put(FN_isQuiet, m_isQuiet);
    to.put(FN_isQuietUsn, m_isQuietUsn);
    to.put(FN_isClosed, m_isClosed);
    to.put(FN_isClosedUsn, m_isClosedUsn);
    to.put(FN_creatorIsCurrentUser, m_creatorIsCurrentUser);
}

// Out of line: inlined comparisons of optional texts make GCC warn falsely in callers.
void Project::setSharedUsers(const std::optional<QString> &value)
{
    // changeTracked receives the member list together with m_sharedUsersUsn, the counter kept for
    // that field.
    changeTracked(m_sharedUsers, value, m_sharedUsersUsn);
}

} // namespace velmora
