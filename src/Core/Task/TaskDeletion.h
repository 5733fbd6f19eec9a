#pragma once

#include "Core/Utils/Result.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace velmora {

class DataFolder;
class Database;
class DbQueue;
class TaskServices;

// Deleting tasks with their whole subtrees, file links, files and chat messages, and recording
// the deletions in the removal tables for the next sync.
//
// The subtrees are found in the database (a recursive query over parentUid), not only in the
// task cache, so tasks the cache never loaded are deleted with their parent. Only tasks the
// signed-in user authored leave the database, and the task cache loses exactly those, after the
// commit: a failed deletion hides nothing, and a colleague's task below a deleted one stays in
// the lists, at the top level, as the database holds it. A file still linked from a task that
// stays, or from a card, is spared (its row, its removal row and its copy on disk).
//
// All database work is one transaction: a failure changes nothing. A uid already pending in a
// removal table stays pending once. Files leave the disk only after the commit, so a crash in
// between leaves an orphan file, never a row pointing at nothing.
//
// Thread: the caller's (the GUI thread for the screens); enters the queue itself, so never call
// it from inside a block.
class TaskDeletion
{
public:
    TaskDeletion(DbQueue &queue, const DataFolder &folder, const TaskServices &services);

    // False when the database work failed (logged; nothing deleted). With `needUpdate`, a
    // success refreshes the lists and asks for a sync.
    bool removeTaskAndOtherData(const QStringList &uids, bool needUpdate);

private:
    struct DoomedFile
    {
        QString uid;
        QString fileName;
    };
    struct Outcome
    {
        QStringList subtree;
        // The tasks deleted from the database: the user's own of the subtree.
        QStringList deleted;
        std::vector<DoomedFile> files;
    };

    Result<Outcome> deleteRows(Database &db, const QStringList &uids);
    void deleteFilesFromDisk(const std::vector<DoomedFile> &files) const;

    DbQueue &m_queue;
    const DataFolder &m_folder;
    const TaskServices &m_services;
};

} // namespace velmora
