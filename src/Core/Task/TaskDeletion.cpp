#include "Core/Task/TaskDeletion.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/RowView.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskNodeSink.h"
#include "Core/Task/TaskServices.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

namespace {

QString jsonList(const QStringList &uids)
{
    return Task::jsonArrayText(uids);
}

} // namespace

TaskDeletion::TaskDeletion(DbQueue &queue, const DataFolder &folder, const TaskServices &services)
    : m_queue(queue)
    , m_folder(folder)
    , m_services(services)
{ }

bool TaskDeletion::removeTaskAndOtherData(const QStringList &uids, bool needUpdate)
{
    if (uids.isEmpty())
        return true;

    // Subtasks the cache holds, beside those the database walk finds.
    TaskNodeSink *nodes = m_services.nodes();
    QStringList fromCache;
    if (nodes)
        for (const QString &uid : uids)
            fromCache += nodes->descendantUids(uid);

    const Result<Outcome> outcome = m_queue.sync([&](Database &db) {
        return db.transaction([&](Database &tx) { return deleteRows(tx, fromCache + uids); });
    });
    if (!outcome.ok()) {
        // Nothing was deleted, so every task stays in the lists.
        VLOG_E(QStringLiteral(
                   "removeTaskAndOtherData(uids:needUpdate:) failed remove task with error = ")
            + outcome.error().detail);
        return false;
    }

    deleteFilesFromDisk(outcome->files);
    if (nodes) {
        // The lists lose exactly what the database lost: removing a node takes that node only.
        // A colleague's task below a deleted one keeps its node, at the top level, where the next
        // launch finds it too (its row still names the deleted parent).
        for (const QString &uid : outcome->deleted)
            nodes->removeTask(uid);
    }

    if (needUpdate) {
        m_services.updateAll();
        m_services.startSync(false);
    }
    return true;
}

Result<TaskDeletion::Outcome> TaskDeletion::deleteRows(Database &db, const QStringList &uids)
{
    Outcome outcome;
    // The given tasks and every task below them. parentUid has no index, so any question about
    // children passes over the whole table: the links are read in one pass (parents and children
    // as stored bytes in one buffer) and the subtree is walked in memory, level by level, however
    // deep it goes. A uid met before is not walked again, which ends the walk on parent links
    // that form a ring.
    QSet<QString> seen;
    QStringList level;
    for (const QString &uid : uids)
        if (!seen.contains(uid)) {
            seen.insert(uid);
            level << uid;
        }
    outcome.subtree = level;
    std::string bytes;
    std::unordered_map<std::string_view, std::vector<std::pair<size_t, size_t>>> childrenOf;
    {
        std::vector<std::array<size_t, 4>> links; // parent at, size; child at, size
        Result<void> read = db.forEachView(
            QStringLiteral("select parentUid, uid from Tasks where parentUid is not null and parentUid <> ''"),
            {}, [&](const RowView &row) {
                const QByteArrayView parent = row.utf8(0);
                const QByteArrayView child = row.utf8(1);
                links.push_back({ bytes.size(), size_t(parent.size()), bytes.size() + size_t(parent.size()),
                    size_t(child.size()) });
                bytes.append(parent.data(), size_t(parent.size()));
                bytes.append(child.data(), size_t(child.size()));
                return true;
            });
        if (!read.ok())
            return read.error();
        // Views into `bytes` only once it stops growing.
        childrenOf.reserve(links.size());
        for (const auto &l : links)
            childrenOf[std::string_view(bytes.data() + l[0], l[1])].push_back({ l[2], l[3] });
    }
    while (!level.isEmpty()) {
        QStringList next;
        for (const QString &parent : level) {
            const QByteArray key = parent.toUtf8();
            const auto found = childrenOf.find(std::string_view(key.constData(), size_t(key.size())));
            if (found == childrenOf.end())
                continue;
            for (const auto &[at, size] : found->second) {
                const QString uid = QString::fromUtf8(bytes.data() + at, qsizetype(size));
                if (!seen.contains(uid)) {
                    seen.insert(uid);
                    next << uid;
                }
            }
        }
        outcome.subtree += next;
        level = std::move(next);
    }
    Result<QStringList> own
        = db.fetchStrings(QStringLiteral("select uid from tasks where customerIsCurrentUser = 1 "
                                         "and uid in (select value from json_each(?))"),
            { jsonList(outcome.subtree) });
    if (!own.ok())
        return own.error();
    outcome.deleted = *own;
    const QVariantList ownList { jsonList(*own) };

    // Files linked only to deleted tasks: a file another task or a card still shows stays.
    Result<Rows> files = db.fetchAll(
        QStringLiteral("select distinct f.uid as uid, f.fileName as fileName from files f "
                       "inner join TaskFiles tf on tf.fileUid = f.uid "
                       "and tf.taskUid in (select value from json_each(?1)) "
                       "where not exists (select 1 from TaskFiles o where o.fileUid = f.uid "
                       "and o.taskUid not in (select value from json_each(?1))) "
                       "and not exists (select 1 from CardFiles c where c.fileUid = f.uid)"),
        ownList);
    if (!files.ok())
        return files.error();
    QStringList doomed;
    for (const Row &row : *files) {
        outcome.files.push_back(
            { row.text(QStringLiteral("uid")), row.text(QStringLiteral("fileName")) });
        doomed << row.text(QStringLiteral("uid"));
    }
    const QVariantList doomedList { jsonList(doomed) };

    // Removal rows first, while the rows they name can still be selected. A uid already
    // pending (an earlier deletion the server has not confirmed yet) stays pending once.
    const std::pair<QString, QVariantList> statements[] = {
        { QStringLiteral(
              "insert or ignore into FileRem (uid) select distinct fileUid from TaskFiles "
              "where taskUid in (select value from json_each(?)) and isTempEntity = 0 "
              "and fileUid in (select value from json_each(?))"),
            { ownList.first(), doomedList.first() } },
        { QStringLiteral(
              "insert or ignore into TaskFileRem (uid) select distinct uid from TaskFiles "
              "where taskUid in (select value from json_each(?)) and isTempEntity = 0"),
            ownList },
        { QStringLiteral("insert or ignore into TaskMessageRem (uid) select uid from TaskMessages "
                         "where taskUid in (select value from json_each(?)) and isTempEntity = 0"),
            ownList },
        { QStringLiteral("insert or ignore into TaskRem (uid) select uid from Tasks "
                         "where uid in (select value from json_each(?)) and isTempEntity = 0"),
            ownList },
        { QStringLiteral("delete from files where uid in (select value from json_each(?))"),
            doomedList },
        { QStringLiteral("delete from TaskFiles where taskUid in (select value from json_each(?))"),
            ownList },
        { QStringLiteral(
              "delete from TaskMessages where taskUid in (select value from json_each(?))"),
            ownList },
        { QStringLiteral("delete from Tasks where uid in (select value from json_each(?))"),
            ownList },
    };
    for (const auto &[sql, args] : statements)
        if (Result<void> r = db.execute(sql, args); !r.ok())
            return r.error();
    return outcome;
}

void TaskDeletion::deleteFilesFromDisk(const std::vector<DoomedFile> &files) const
{
    for (const DoomedFile &file : files) {
        const std::optional<QString> path = m_folder.attachmentPath(file.uid, file.fileName);
        const std::optional<QString> mini = m_folder.thumbnailPath(file.uid, file.fileName);
        for (const std::optional<QString> &p : { path, mini }) {
            // A refused path (bad uid or name) was logged by DataFolder and is never followed.
            if (!p || !QFileInfo::exists(*p))
                continue;
            // Not reported further: the row is gone, an orphan copy only costs disk space.
            if (!QFile::remove(*p))
                VLOG_W(QStringLiteral("local copy of deleted file %1 not removed").arg(file.uid));
        }
    }
}

} // namespace velmora
