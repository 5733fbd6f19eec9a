/*
 * Brings onto disk the attachment files of tasks about to be copied. fetchMissing takes a
 * write-drain ticket and has missingLinks read, on a worker, the links that have no file row or no
 * file on disk. fetchNext then downloads those links one at a time on the GUI thread. A shared
 * PendingFetch carries the links, the next index, the failed names, the callback and the ticket
 * across the asynchronous completions. finish calls done first and releases the ticket only after
 * done returns, so the drain stays held while done queues its write.
 */
#include "Core/Sync/TaskAttachmentsFetch.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/TaskFile.h"
#include "Core/Sync/SDTaskFileDownloads.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

namespace {

// Shared by every download completion, so the state lives until the last download has ended.
struct PendingFetch
{
    std::vector<TaskFile> links;
    size_t next = 0;
    QStringList notFetched;
    TaskAttachmentsFetch::Done done;
    // The write that waits for the files is held by the write drain while they come.
    WriteDrain::Ticket ticket;

    // Hands over to the write, which takes a ticket of its own as it is queued.
    void finish(const QStringList &left)
    {
        // done is moved out before it is called; the ticket is released only once it has returned.
        const TaskAttachmentsFetch::Done then = std::move(done);
        if (then)
            then(left);
        ticket.release();
    }
};

// One download at a time: the next starts from the completion of the previous one.
void fetchNext(SDTaskFileDownloads &downloads, const std::shared_ptr<PendingFetch> &pending)
{
    // Also reached at once when no links are missing. With three links where the second failed,
    // done gets that one file name.
    if (pending->next == pending->links.size()) {
        pending->finish(pending->notFetched);
        return;
    }
    // next is advanced before the download starts. The completion holds pending but only a
    // reference to downloads, which must outlive the fetch.
    const TaskFile &link = pending->links[pending->next++];
    const QString fileName = link.fileName();
    downloads.downloadFile(link, nullptr, [&downloads, pending, fileName](bool stored) {
        // A failed download does not stop the rest; only its name is kept for the user.
        if (!stored)
            pending->notFetched << fileName;
        fetchNext(downloads, pending);
    });
}

} // namespace

TaskAttachmentsFetch::TaskAttachmentsFetch(
    DbQueue &queue, const DataFolder &folder, SDTaskFileDownloads &downloads)
    : m_queue(queue)
    , m_folder(folder)
    , m_downloads(downloads)
{ }

void TaskAttachmentsFetch::fetchMissing(const QStringList &taskUids, Done done) const
{
    auto pending = std::make_shared<PendingFetch>();
    pending->done = std::move(done);
    // The ticket is taken before the empty check, so an empty task list enters the drain and
    // finish leaves it at once.
    pending->ticket = WriteDrain::shared().enter();
    if (taskUids.isEmpty()) {
        pending->finish({});
        return;
    }
    SDTaskFileDownloads &downloads = m_downloads;
    readOnWorker(
        m_queue, &m_downloads,
        [taskUids, folder = &m_folder](DbQueue &queue) { return missingLinks(queue, *folder, taskUids); },
        [&downloads, pending](Result<std::vector<TaskFile>> links) {
            // A failed read calls done with an empty list, so nothing is reported as not fetched.
            if (!links.ok()) {
                // Nothing known to fetch; the copy reports what it leaves out itself.
                VLOG_W(QStringLiteral("the attachments of the copied tasks could not be read: ")
                    + links.error().detail);
                pending->finish({});
                return;
            }
            pending->links = std::move(links.value());
            fetchNext(downloads, pending);
        });
}

Result<std::vector<TaskFile>> TaskAttachmentsFetch::missingLinks(
    DbQueue &queue, const DataFolder &folder, const QStringList &taskUids)
{
    // The links with the name their file row stores (none without a row).
    struct Link
    {
        QString uid;
        QString fileUid;
        QString fileName;
        std::optional<QString> storedName;
    };
    // All task uids are bound as one JSON array and expanded by json_each, so there is one query
    // whatever the number of tasks.
    const QString uidList = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(taskUids)).toJson(QJsonDocument::Compact));
    return queue.sync([&](Database &db) -> Result<std::vector<TaskFile>> {
        QHash<QString, std::vector<Link>> byTask;
        Result<void> read = db.forEach(
            QStringLiteral("select tf.taskUid, tf.uid, tf.fileUid, tf.fileName, "
                           "f.fileName as storedName from TaskFiles tf "
                           "left join files f on f.uid = tf.fileUid "
                           "where tf.taskUid in (select value from json_each(?)) order by tf.id"),
            { uidList }, [&byTask](const Row &row) {
                // storedName stays absent when the left join finds no file row.
                Link link { row.text(QStringLiteral("uid")), row.text(QStringLiteral("fileUid")),
                    row.text(QStringLiteral("fileName")), std::nullopt };
                const QVariant stored = row.value(QStringLiteral("storedName"));
                if (!stored.isNull())
                    link.storedName = stored.toString();
                byTask[row.text(QStringLiteral("taskUid"))].push_back(std::move(link));
                return true;
            });
        if (!read.ok())
            return read.error();

        // In the order of the tasks, each task's links in their stored order; a task named twice
        // is looked at once.
        QStringList missing;
        QSet<QString> seenTasks;
        for (const QString &taskUid : taskUids) {
            if (seenTasks.contains(taskUid))
                continue;
            seenTasks.insert(taskUid);
            // A link counts as missing when it has no file row, when the folder gives no path, or
            // when that path does not exist. The path uses the stored name, or the link's own name
            // when there is no row.
            for (const Link &link : byTask.value(taskUid)) {
                const std::optional<QString> path
                    = folder.attachmentPath(link.fileUid, link.storedName.value_or(link.fileName));
                if (link.storedName && path && QFileInfo::exists(*path))
                    continue;
                missing << link.uid;
            }
        }
        if (missing.isEmpty())
            return std::vector<TaskFile>();
        // The full rows come back in the database's order. byUid puts them back in the order of
        // missing.
        Result<std::vector<TaskFile>> rows = TaskFile::fetchAll(db,
            QStringLiteral("select * from TaskFiles where uid in (select value from json_each(?))"),
            { QString::fromUtf8(
                QJsonDocument(QJsonArray::fromStringList(missing)).toJson(QJsonDocument::Compact)) });
        if (!rows.ok())
            return rows.error();
        QHash<QString, TaskFile> byUid;
        for (TaskFile &row : rows.value())
            byUid.insert(row.uid(), std::move(row));
        std::vector<TaskFile> ordered;
        ordered.reserve(size_t(missing.size()));
        // A uid with no row in this second read is left out of the result.
        for (const QString &uid : missing)
            if (const auto it = byUid.constFind(uid); it != byUid.constEnd())
                ordered.push_back(*it);
        return ordered;
    });
}

} // namespace velmora
