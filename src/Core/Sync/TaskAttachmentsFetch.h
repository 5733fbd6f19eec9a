#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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
// Thread: GUI thread (the downloads' thread); `done` is called there exactly once, at once when
// nothing is missing. The collaborators must outlive the fetch.
class TaskAttachmentsFetch
{
public:
    using Done = std::function<void(const QStringList &notFetched)>;

    TaskAttachmentsFetch(DbQueue &queue, const DataFolder &folder, SDTaskFileDownloads &downloads);

    void fetchMissing(const QString &taskUid, Done done) const;

private:
    DbQueue &m_queue;
    const DataFolder &m_folder;
    SDTaskFileDownloads &m_downloads;
};

} // namespace velmora
