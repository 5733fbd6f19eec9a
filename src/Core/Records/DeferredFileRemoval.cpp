/*
 * Keeps a mutex-guarded list of files whose rows were deleted inside an open transaction. One
 * direct connection to the shared queue's tablesChanged signal runs check() whenever "files"
 * changes. check() asks the database which pending uids no longer have a row, removes those files'
 * bytes and drops the rest. afterCommit() adds to the list; outside a transaction it removes the
 * bytes at once.
 */
#include "Core/Records/DeferredFileRemoval.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/File.h"
#include "Core/Records/SqlJson.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <mutex>
#include <vector>

namespace velmora {

namespace {

struct PendingRemoval
{
    File file;
    QString root;
};

struct RemovalState
{
    std::mutex mutex;
    std::vector<PendingRemoval> pending;
    // A QPointer, so a destroyed queue no longer matches and the next removal connects to the
    // current one.
    QPointer<DbQueue> watched;
    // Owns the connection's context: replacing it disconnects the previous queue's handler.
    std::unique_ptr<QObject> context;
};

RemovalState &removalState()
{
    static RemovalState s;
    return s;
}

void check(DbQueue *queue)
{
    std::vector<PendingRemoval> pending;
    {
        std::lock_guard lock(removalState().mutex);
        // The list is taken out under the lock so that the query runs unlocked. Removals added in
        // the meantime wait for the next commit.
        pending.swap(removalState().pending);
    }
    if (pending.empty() || !queue)
        return;
    QStringList uids;
    for (const PendingRemoval &p : pending)
        uids << p.file.uid();
    // All pending uids go in as one JSON array, and the uids still in "files" are filtered out.
    // With A and B pending and B still stored, gone is [A], and B (rolled back) is forgotten.
    Result<QStringList> gone = queue->sync([&](Database &db) {
        return db.fetchStrings(
            QStringLiteral(
                "select value from json_each(?) where value not in (select uid from files)"),
            { SqlJson::array(uids) });
    });
    if (!gone.ok()) {
        // Checked again after the next commit.
        VLOG_W(QStringLiteral("removed files not checked: ") + gone.error().detail);
        std::lock_guard lock(removalState().mutex);
        // The taken entries are put back so that a later commit retries them.
        removalState().pending.insert(removalState().pending.end(), pending.begin(), pending.end());
        return;
    }
    for (const PendingRemoval &p : pending)
        if (gone->contains(p.file.uid()))
            (void)p.file.removeFileIfExist(
                DataFolder(p.root)); // logged; an orphan file is harmless
}

// Called with the state's lock held.
bool watchSharedQueue()
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue)
        return false;
    RemovalState &s = removalState();
    // The same queue keeps its connection. A new queue, such as a reopened database, gets a new
    // context.
    if (s.context && s.watched == queue)
        return true;
    s.watched = queue;
    s.context = std::make_unique<QObject>();
    QObject::connect(
        queue, &DbQueue::tablesChanged, s.context.get(),
        [queue](const QStringList &tables) {
            if (tables.contains(QStringLiteral("files")))
                check(queue);
        },
        Qt::DirectConnection);
    return true;
}

} // namespace

void DeferredFileRemoval::afterCommit(Database &db, const File &file)
{
    // The root is read now, so a later check removes the file from the folder in use at the time
    // of removal.
    const QString root = DataFolder::shared().rootPath();
    if (!db.isInTransaction()) {
        (void)file.removeFileIfExist(DataFolder(root)); // logged; an orphan file is harmless
        return;
    }
    std::lock_guard lock(removalState().mutex);
    if (!watchSharedQueue()) {
        // Without the queue no commit can be seen: the bytes stay rather than risk a row
        // without them.
        VLOG_W(QStringLiteral("bytes of removed file %1 kept: no database queue to wait for")
                   .arg(file.uid()));
        return;
    }
    removalState().pending.push_back({ file, root });
}

int DeferredFileRemoval::pendingCount()
{
    std::lock_guard lock(removalState().mutex);
    return int(removalState().pending.size());
}

} // namespace velmora
