/*
 * Builds server change documents from what the database stores and lands one of them at a chosen
 * moment of the database queue. taskChange and recordChange read the stored row in a queue block
 * and put each counter 50 above the stored one. arm gives the queue a hook that calls apply before
 * the chosen block, and landIfPending disarms that hook and applies the document itself if it has
 * not landed yet. Each arming gets its own shared State, held by both the hook and this object,
 * and that State's mutex and landed flag let the document apply at most once.
 */
#include "support/SyncBetweenReadAndWrite.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Sync/SDJSONParser2.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace velmora::test {

// Each factory pairs a server key and its counter key with the Tasks column holding that counter;
// taskChange reads that column to put the document's counter 50 above it.
SyncBetweenReadAndWrite::Field SyncBetweenReadAndWrite::taskName(const QString &name)
{
    return { QStringLiteral("Name"), name, QStringLiteral("usn_name"), QStringLiteral("nameUsn") };
}

SyncBetweenReadAndWrite::Field SyncBetweenReadAndWrite::taskComment(const QString &comment)
{
    return { QStringLiteral("Comment"), comment, QStringLiteral("usn_comment"),
        QStringLiteral("commentUsn") };
}

SyncBetweenReadAndWrite::Field SyncBetweenReadAndWrite::taskMarker(const QString &markerUid)
{
    return { QStringLiteral("UidMarker"), markerUid, QStringLiteral("usn_uid_marker"),
        QStringLiteral("markerUidUsn") };
}

SyncBetweenReadAndWrite::Field SyncBetweenReadAndWrite::taskFocus(bool focused)
{
    return { QStringLiteral("Focus"), focused ? QStringLiteral("1") : QStringLiteral("0"),
        QStringLiteral("usn_focus"), QStringLiteral("isFocusedUsn") };
}

SyncBetweenReadAndWrite::Field SyncBetweenReadAndWrite::taskCheckList(const QString &checkList)
{
    return { QStringLiteral("CheckList"), checkList, QStringLiteral("usn_checklist"),
        QStringLiteral("checkListUsn") };
}

SyncBetweenReadAndWrite::SyncBetweenReadAndWrite(DbQueue &queue, ChangeApplyObserver *taskCache)
    : m_queue(queue)
    , m_taskCache(taskCache)
    , m_state(std::make_shared<State>())
{ }

SyncBetweenReadAndWrite::~SyncBetweenReadAndWrite()
{
    // Replaces any armed hook with an empty one, so the queue does not call apply after this
    // object, whose queue and observer that call uses, is gone.
    m_queue.runBeforeBlockForTesting(0, {});
}

QJsonObject SyncBetweenReadAndWrite::taskChange(
    const QString &uid, const std::vector<Field> &fields) const
{
    QJsonObject task;
    // If the task is missing or the read fails, the lambda leaves `task` empty, and the document
    // still carries one empty object in list_add_objects.
    m_queue.sync([&](Database &db) {
        const Result<std::optional<Row>> row
            = db.fetchOne(QStringLiteral("select * from Tasks where uid = ?"), { uid });
        if (!row.ok() || !*row)
            return;
        const Row &r = **row;
        task.insert(QStringLiteral("UID"), uid);
        // Numbers go out as text. A stored usn of 7 gives "57", and each field's counter is raised
        // the same way below.
        task.insert(QStringLiteral("usn"), QString::number(r.value(QStringLiteral("usn")).toInt() + 50));
        task.insert(QStringLiteral("EmailCustomer"), r.text(QStringLiteral("customerEmail")));
        // The read mark as stored, under its stored counter: unchanged.
        task.insert(QStringLiteral("Readed"), QString::number(r.value(QStringLiteral("isReaded")).toInt()));
        task.insert(QStringLiteral("usn_readed"),
            QString::number(r.value(QStringLiteral("isReadedUsn")).toInt()));
        for (const Field &field : fields) {
            task.insert(field.key, field.value);
            task.insert(field.counterKey,
                QString::number(r.value(field.counterColumn).toInt() + 50));
        }
    });
    return QJsonObject { { QStringLiteral("tasks"),
                             QJsonObject { { QStringLiteral("list_add_objects"),
                                 QJsonArray { task } } } },
        { QStringLiteral("str_order"), 1 } };
}

QJsonObject SyncBetweenReadAndWrite::recordChange(const QString &list, const QString &table,
    const QString &uid, const std::vector<Field> &fields) const
{
    QJsonObject record;
    m_queue.sync([&](Database &db) {
        const Result<std::optional<Row>> row
            = db.fetchOne(QStringLiteral("select * from %1 where uid = ?").arg(table), { uid });
        if (!row.ok() || !*row)
            return;
        const Row &r = **row;
        record.insert(QStringLiteral("UID"), uid);
        record.insert(QStringLiteral("usn"), QString::number(r.value(QStringLiteral("usn")).toInt() + 50));
        // The creator as stored: a record whose creator changed is taken back whole.
        if (r.hasColumn(QStringLiteral("creatorEmail")) && !r.isNull(QStringLiteral("creatorEmail")))
            record.insert(QStringLiteral("EmailCreator"), r.text(QStringLiteral("creatorEmail")));
        for (const Field &field : fields) {
            record.insert(field.key, field.value);
            record.insert(field.counterKey,
                QString::number(r.value(field.counterColumn).toInt() + 50));
        }
    });
    return QJsonObject { { list, QJsonObject { { QStringLiteral("list_add_objects"), QJsonArray { record } } } },
        { QStringLiteral("str_order"), 1 } };
}

void SyncBetweenReadAndWrite::arm(int skip, QJsonObject document, Blocks blocks, Arrives arrives)
{
    // A fresh State for each arming means a hook still queued from an earlier arm keeps its own
    // State, so it can neither land nor report this document.
    m_state = std::make_shared<State>();
    m_state->document = std::move(document);
    m_state->arrives = arrives;
    std::shared_ptr<State> state = m_state;
    std::function<bool()> counts;
    // For OfWorkers, only blocks entered off the GUI thread, or with no application object, count
    // toward `skip`. For Any, `counts` stays empty.
    if (blocks == Blocks::OfWorkers)
        counts = [] {
            const QCoreApplication *app = QCoreApplication::instance();
            return !app || QThread::currentThread() != app->thread();
        };
    // The hook holds the State by its shared pointer, so that State lives as long as the queue
    // keeps the hook, even across a later arm.
    m_queue.runBeforeBlockForTesting(skip, [this, state] { apply(state); }, std::move(counts));
}

bool SyncBetweenReadAndWrite::landIfPending()
{
    // Disarming first stops the queue from running the hook as well. If the document already
    // landed, apply returns at once and the outcome stored then is returned.
    m_queue.runBeforeBlockForTesting(0, {});
    apply(m_state);
    std::lock_guard lock(m_state->mutex);
    return m_state->ok;
}

bool SyncBetweenReadAndWrite::landed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->landed;
}

void SyncBetweenReadAndWrite::apply(const std::shared_ptr<State> &state) const
{
    std::lock_guard lock(state->mutex);
    if (state->landed)
        return;
    // The flag is set before applying, so a failed apply still counts as landed and is never
    // retried; `ok` tells the two cases apart.
    state->landed = true;
    SDJSONParser2::Environment env;
    env.queue = &m_queue;
    env.taskCache = m_taskCache;
    if (state->arrives == Arrives::InASyncRun) {
        // A sync run's reply goes through the batch path: the document is written out as compact
        // JSON and read back from a buffer as the reply to a GetSessionChanges request.
        QByteArray bytes = QJsonDocument(state->document).toJson(QJsonDocument::Compact);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        SDJSONParser2::BatchRequest request;
        request.soapAction = QStringLiteral("GetSessionChanges");
        state->ok = SDJSONParser2(env).applyBatch(buffer, request).ok();
        return;
    }
    const SDJSONParser2::RealTimeOutcome outcome = SDJSONParser2(env).applyRealTime(state->document);
    // Any outcome kind other than Applied leaves ok false.
    state->ok = outcome.kind == SDJSONParser2::RealTimeOutcome::Kind::Applied;
}

} // namespace velmora::test
