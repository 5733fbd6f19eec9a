#include "Core/Sync/TaskAttachmentsFetch.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/TaskFile.h"
#include "Core/Sync/SDTaskFileDownloads.h"

#include <QFileInfo>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

namespace {

struct PendingFetch
{
    std::vector<TaskFile> links;
    size_t next = 0;
    QStringList notFetched;
    TaskAttachmentsFetch::Done done;
};

// One download at a time: the next starts from the completion of the previous one.
void fetchNext(SDTaskFileDownloads &downloads, const std::shared_ptr<PendingFetch> &pending)
{
    if (pending->next == pending->links.size()) {
        const TaskAttachmentsFetch::Done done = std::move(pending->done);
        done(pending->notFetched);
        return;
    }
    const TaskFile &link = pending->links[pending->next++];
    const QString fileName = link.fileName();
    downloads.downloadFile(link, nullptr, [&downloads, pending, fileName](bool stored) {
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

void TaskAttachmentsFetch::fetchMissing(const QString &taskUid, Done done) const
{
    auto pending = std::make_shared<PendingFetch>();
    pending->done = std::move(done);

    // The links with the name their file row stores (none without a row).
    struct Link
    {
        QString uid;
        QString fileUid;
        QString fileName;
        std::optional<QString> storedName;
    };
    const Result<std::vector<Link>> links = m_queue.sync([&](Database &db) {
        std::vector<Link> found;
        Result<void> read = db.forEach(
            QStringLiteral("select tf.uid, tf.fileUid, tf.fileName, f.fileName as storedName "
                           "from TaskFiles tf left join files f on f.uid = tf.fileUid "
                           "where tf.taskUid = ? order by tf.id"),
            { taskUid }, [&found](const Row &row) {
                Link link { row.text(QStringLiteral("uid")), row.text(QStringLiteral("fileUid")),
                    row.text(QStringLiteral("fileName")), std::nullopt };
                const QVariant stored = row.value(QStringLiteral("storedName"));
                if (!stored.isNull())
                    link.storedName = stored.toString();
                found.push_back(std::move(link));
                return true;
            });
        if (!read.ok())
            return Result<std::vector<Link>>(read.error());
        return Result<std::vector<Link>>(std::move(found));
    });
    if (!links.ok()) {
        // Nothing known to fetch; the copy reports what it leaves out itself.
        VLOG_W(QStringLiteral("the attachments of task %1 could not be read: %2")
                   .arg(taskUid, links.error().detail));
        const Done finish = std::move(pending->done);
        finish({});
        return;
    }

    QStringList missingUids;
    for (const Link &link : *links) {
        const std::optional<QString> path
            = m_folder.attachmentPath(link.fileUid, link.storedName.value_or(link.fileName));
        if (link.storedName && path && QFileInfo::exists(*path))
            continue;
        missingUids << link.uid;
    }
    for (const QString &uid : missingUids) {
        if (std::optional<TaskFile> link = TaskFile::fetchOneWithUid(m_queue, uid))
            pending->links.push_back(std::move(*link));
    }
    fetchNext(m_downloads, pending);
}

} // namespace velmora
