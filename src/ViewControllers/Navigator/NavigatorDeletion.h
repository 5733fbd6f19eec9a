#pragma once

#include "Core/Utils/Result.h"

#include <QString>

namespace velmora {

class DataFolder;
class DbQueue;

// The deletions offered by the navigator's row menus, each one transaction that writes the
// removal rows before the rows they name, and only for what the user created:
//   - a project with its sub-projects, their tasks (the user's), attachments and messages;
//   - a tag with all its descendant tags (tasks keep the uids in their tag lists);
//   - a marker (tasks keep their marker uid);
//   - a board with its sub-boards' cards, attachments and messages.
// Attachment bytes leave the disk only after the commit. A deletion that fails changes nothing;
// refreshing the views and starting a sync is the caller's, after a success (the project's
// deletion refreshes and syncs by itself).
//
// Thread: a worker; each call waits for the database queue (never call it inside a block).
class NavigatorDeletion
{
public:
    enum class Outcome { Deleted, NotAllowed, Failed };

    static Outcome deleteProject(DbQueue &queue, const DataFolder &folder, const QString &uid);
    static Outcome deleteTag(DbQueue &queue, const QString &uid);
    static Outcome deleteMarker(DbQueue &queue, const QString &uid);
    static Outcome deleteBoard(DbQueue &queue, const DataFolder &folder, const QString &uid);
    // After the organisation's server removed the member: the local employee row.
    static Result<void> removeEmployeeRow(DbQueue &queue, const QString &email);
};

} // namespace velmora
