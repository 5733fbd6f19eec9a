#pragma once

#include "Core/Records/TaskFile.h"
#include "Core/Utils/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmora {

class DataFolder;
class DbQueue;
class SDTaskFileDownloads;

// Brings a task's attachments onto the disk before the task is copied. Attachments download on
// demand, so a task whose files were never opened would otherwise be copied without them.
//
// Each attachment without its file row or without its file on disk is fetched through the
// attachment downloads, one after another in the order the links were stored (joining a
// download already running for the same file). `done` gets the names of those that could not be
// fetched (offline, a failed download, a name the data folder refuses): the copy goes on without
// them and the user is told which.
//
// The links and the files on disk are looked at on a worker, all the tasks in one read (a paste
// of a thousand copies makes one read, not a thousand): the GUI thread never waits on the
// database queue or the disk. The downloads follow one after another on the GUI thread.
//
// The write that waits for the files (a paste of copies, a recurring task's next occurrence)
// is held by the program's write drain from this call until `done` has returned: quitting waits
// for the downloads with it, and a sign-out's wipe waits for it. A fetch dropped on the way (its
// downloads or queue gone) lets go of the drain.
//
// Thread: GUI thread (the downloads' thread); `done` is called there exactly once, after the
// read (nothing missing: right after it). The downloads and the queue must outlive the fetch;
// a queue closed before the read calls nothing.
class TaskAttachmentsFetch
{
public:
    using Done = std::function<void(const QStringList &notFetched)>;

    TaskAttachmentsFetch(DbQueue &queue, const DataFolder &folder, SDTaskFileDownloads &downloads);

    // The attachments of these tasks, in the order of the tasks and of their links.
    void fetchMissing(const QStringList &taskUids, Done done) const;

private:
    // The links of these tasks whose file is not on disk, with their rows. Any thread.
    static Result<std::vector<TaskFile>> missingLinks(
        DbQueue &queue, const DataFolder &folder, const QStringList &taskUids);

    DbQueue &m_queue;
    const DataFolder &m_folder;
    SDTaskFileDownloads &m_downloads;
};

} // namespace velmora
