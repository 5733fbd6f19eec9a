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
// GUI thread; reads and writes enter the queue synchronously.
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

    // The creator adds the picked logins (the creator's own login goes in first when missing);
    // posts "share_project" even for an empty pick. False for anyone else.
    bool addMembers(const QStringList &logins);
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
};

} // namespace velmora
