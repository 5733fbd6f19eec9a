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
// other member may change only the do-not-track switch and remove only themself. A save with
// nothing changed writes nothing.
//
// The constructor reads the project and its member rows, and save() writes: both enter the queue
// synchronously, so the screen calls them on a worker. Member changes enter no queue: a picked
// member's row comes with the pick.
class EditProjectLogic
{
public:
    enum class SaveResult { EmptyName, NoChange, Inserted, Updated, Failed, NoProject };

    EditProjectLogic(DbQueue &queue, QString currentLogin, const std::optional<QString> &projectUid,
        const std::optional<QString> &parentUid, EditorServices services = {});

    bool hasProject() const { return m_project.has_value(); }
    const Project &project() const { return *m_project; }
    bool isNewProject() const { return m_isNewProject; }
    bool canEdit() const;
    const std::optional<QString> &sharedUsers() const { return m_sharedUsers; }
    const std::vector<SDUserSelectCellData> &userCellDatas() const { return m_rows; }
    bool isLeader(const SDUserSelectCellData &row) const;
    bool removeButtonShown(const SDUserSelectCellData &row) const;

    // The creator adds the picked people (the creator's own login goes in first when missing);
    // posts "share_project" even for an empty pick. False for anyone else.
    bool addMembers(const std::vector<SDUserSelectCellData> &picked);
    // The creator removes one member; when only the user would remain, the list empties.
    bool removeUser(const QString &login);
    // A member who is not the creator leaves.
    bool removeCurrentUser();

    SaveResult save(const QString &name, bool isQuiet);

private:
    QStringList entries() const;
    void setEntries(const QStringList &entries);
    void updateUsers();

    DbQueue &m_queue;
    QString m_login;
    std::optional<Project> m_project;
    std::optional<QString> m_parentUid;
    bool m_isNewProject = false;
    EditorServices m_services;
    std::optional<QString> m_sharedUsers;
    std::vector<SDUserSelectCellData> m_rows;
    // Every row read or picked: the shown rows are those of the current members.
    std::vector<SDUserSelectCellData> m_known;
};

} // namespace velmora
