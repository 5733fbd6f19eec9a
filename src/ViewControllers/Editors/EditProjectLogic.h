#pragma once

#include "Core/Records/Project.h"
#include "Core/Records/SDUserSelectCellData.h"
#include "ViewControllers/Editors/EditorServices.h"

#include <optional>
#include <vector>

namespace velmora {

class DbQueue;

// The project editor's state and rules, without widgets. The member list is edited as text,
// entry by entry (whole entries, ASCII case ignored, empty pieces dropped), so members who have
// no row (not employees, not users) are kept. Only the creator renames and changes members; any
// other member may change only the do-not-track switch and remove only themself.
//
// An existing project is edited as stored when Save is pressed: the save (the shared edit,
// RecordEdit) reads the project in its transaction, checks the user's right on that row and
// writes only what the user changed in the editor: the name, the switch, and the members the
// user added or removed, applied to the member list as stored then, so members a sync added or
// removed meanwhile stay as the sync left them. While the editor is open, a stored change
// reaches what the user has not touched (storedChanged()). A save with nothing changed writes
// nothing.
//
// The constructor reads the project and its member rows, read() reads them again, and save()
// writes: all enter the queue synchronously, so the screen calls them on a worker. Member
// changes enter no queue: a picked member's row comes with the pick.
class EditProjectLogic
{
public:
    enum class SaveResult { EmptyName, NoChange, Inserted, Updated, Failed, NoProject, NotAllowed, Gone };

    // What the editor's fields hold.
    struct Form
    {
        QString name;
        bool isQuiet = false;
    };

    // A stored project with the rows of its members and creator; no project when none is stored.
    struct Stored
    {
        std::optional<Project> project;
        std::vector<SDUserSelectCellData> rows;
    };
    // Enters the queue: call it from a worker.
    static Stored read(DbQueue &queue, const QString &projectUid);

    EditProjectLogic(DbQueue &queue, QString currentLogin, const std::optional<QString> &projectUid,
        const std::optional<QString> &parentUid, EditorServices services = {});

    bool hasProject() const { return m_project.has_value(); }
    // The project as last read (a new project: as it will be inserted).
    const Project &project() const { return *m_project; }
    bool isNewProject() const { return m_isNewProject; }
    bool canEdit() const;
    // The member list the editor shows: the stored one with the user's changes.
    const std::optional<QString> &sharedUsers() const { return m_sharedUsers; }
    const std::vector<SDUserSelectCellData> &userCellDatas() const { return m_rows; }
    bool isLeader(const SDUserSelectCellData &row) const;
    bool removeButtonShown(const SDUserSelectCellData &row) const;
    // The fields as the project last read shows them.
    Form form() const;

    // The creator adds the picked people (the creator's own login goes in first when missing);
    // posts "share_project" even for an empty pick. False for anyone else.
    bool addMembers(const std::vector<SDUserSelectCellData> &picked);
    // The creator removes one member; when only the user would remain, the list empties.
    bool removeUser(const QString &login);
    // A member who is not the creator leaves.
    bool removeCurrentUser();

    // The stored project as a commit left it, with its member rows (no project: deleted).
    // Returns what the fields show now: `shown` where the user changed it, the stored value
    // elsewhere; the member rows follow too, with the user's own changes kept.
    Form storedChanged(Stored stored, const Form &shown);

    SaveResult save(const QString &name, bool isQuiet);

private:
    // One change the user made to the member list, replayed onto the list as stored.
    struct MemberChange
    {
        enum class Kind { Add, Remove, Leave };
        Kind kind;
        QStringList logins;
    };
    static QStringList entriesOf(const std::optional<QString> &sharedUsers);
    // The entries the list holds once the user's changes are made to `stored`.
    QStringList replay(QStringList stored, const QString &creator) const;
    void recompute();
    void updateUsers();

    DbQueue &m_queue;
    QString m_login;
    std::optional<Project> m_project;
    std::optional<QString> m_parentUid;
    bool m_isNewProject = false;
    EditorServices m_services;
    std::vector<MemberChange> m_changes;
    std::optional<QString> m_sharedUsers;
    std::vector<SDUserSelectCellData> m_rows;
    // Every row read or picked: the shown rows are those of the current members.
    std::vector<SDUserSelectCellData> m_known;
};

} // namespace velmora
