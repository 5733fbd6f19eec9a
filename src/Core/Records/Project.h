#pragma once

#include "Core/Records/EntityForGrouping.h"
#include "Core/Records/Record.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class DataFolder;
class DbQueue;

// A project grouping tasks; projects form a tree, may be shared with other users by their
// logins, can be quiet (left out of the unread and focus lists) and closed (by the server).
class Project : public Record<Project, EntityForGrouping>
{
public:
    class Meta : public EntityForGrouping::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        // The bases' keys, then "EmailCreator" (INSERT only), "Emails" (its failure dropped),
        // "Quiet" and "IsClosed" with their counters; on INSERT the derived creatorIsCurrentUser.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_creatorEmail { "creatorEmail" };
    static constexpr QLatin1String FN_sharedUsers { "sharedUsers" };
    static constexpr QLatin1String FN_sharedUsersUsn { "sharedUsersUsn" };
    static constexpr QLatin1String FN_isQuiet { "isQuiet" };
    static constexpr QLatin1String FN_isQuietUsn { "isQuietUsn" };
    static constexpr QLatin1String FN_isClosed { "isClosed" };
    static constexpr QLatin1String FN_isClosedUsn { "isClosedUsn" };
    static constexpr QLatin1String FN_creatorIsCurrentUser { "creatorIsCurrentUser" };

    // A new, unsaved project of the signed-in user (creator: the stored "Login"), not shared,
    // quiet or closed, every counter 0, the grouping marks absent.
    explicit Project(const QString &name);
    explicit Project(DecodeTag tag)
        : Record(tag)
    { }

    const QString &creatorEmail() const { return m_creatorEmail; }
    void setCreatorEmail(const QString &value) { m_creatorEmail = value; }
    const std::optional<QString> &sharedUsers() const { return m_sharedUsers; }
    // Follows the change rule (absent counts as a value).
    void setSharedUsers(const std::optional<QString> &value);
    qint32 sharedUsersUsn() const { return m_sharedUsersUsn; }
    void setSharedUsersUsn(qint32 value) { m_sharedUsersUsn = value; }
    bool isQuiet() const { return m_isQuiet; }
    // Follows the change rule.
    void setIsQuiet(bool value) { changeTracked(m_isQuiet, value, m_isQuietUsn); }
    qint32 isQuietUsn() const { return m_isQuietUsn; }
    void setIsQuietUsn(qint32 value) { m_isQuietUsn = value; }
    bool isClosed() const { return m_isClosed; }
    void setIsClosed(bool value) { m_isClosed = value; }
    qint32 isClosedUsn() const { return m_isClosedUsn; }
    void setIsClosedUsn(qint32 value) { m_isClosedUsn = value; }
    bool creatorIsCurrentUser() const { return m_creatorIsCurrentUser; }
    void setCreatorIsCurrentUser(bool value) { m_creatorIsCurrentUser = value; }

    // Every project, own projects first, then by order value and name. Empty on failure (logged).
    static std::vector<Project> allProjects(DbQueue &queue);
    static std::vector<Project> allProjects();
    // allProjects() as trees: the roots, children in the same order, roots at level 0.
    static std::vector<std::shared_ptr<Project>> allProjectsTree(DbQueue &queue);
    static Result<std::vector<std::shared_ptr<Project>>> allProjectsTree(Database &db);
    static std::vector<std::shared_ptr<Project>> allProjectsTree();

    // The project from the class-wide cache (see RecordUidCache): absent for an absent uid
    // (without starting the cache), before the cache's first refresh and for an unknown uid.
    // Main thread only.
    static std::optional<Project> projectFromProjectUid(const std::optional<QString> &uid);

    // The asset name of the navigator icon: "Project-aviable" for a project shared with the
    // user, else "Project-shared" when it has members, else "project-24".
    QString getIcon() const;

    // Inside the caller's block: the uids of all descendant projects of the given ones, children
    // first, then deeper levels. A project reached twice (a parent cycle in server data) is
    // listed once and the walk ends.
    static Result<QStringList> getSubrojectsUids(Database &db, const QStringList &parentUids);
    // Inside the caller's block: the uids of all descendant tasks of the given tasks whose
    // project is absent or not one of `projectUids`, at any depth, cycle-safe as above.
    static Result<QStringList> getSubtaskUids(
        Database &db, const QStringList &parentUids, const QStringList &projectUids);

    // Deletes the project and its descendant projects (those the user created), their tasks with
    // every subtask (those the user authored), and those tasks' attachments and chat messages,
    // recording the deletions for the server, in one transaction; the attachments' bytes go
    // after the commit, except those of files still linked from a surviving task or card. Then
    // the views refresh and a sync starts. False when the transaction failed (logged; nothing
    // changed, no refresh, no sync).
    static bool removeProjectAndOtherData(
        DbQueue &queue, const QString &projectUid, const DataFolder &folder);
    static bool removeProjectAndOtherData(const QString &projectUid);

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    QString m_creatorEmail;
    std::optional<QString> m_sharedUsers;
    qint32 m_sharedUsersUsn = 0;
    bool m_isQuiet = false;
    qint32 m_isQuietUsn = 0;
    bool m_isClosed = false;
    qint32 m_isClosedUsn = 0;
    bool m_creatorIsCurrentUser = false;
};

} // namespace velmora
