/*
 * Builds the PutAll body from a configurable set of record and removal lists, and counts local
 * changes not yet sent. The standard lists are function-local statics built on first use and
 * shared by every caller. build() walks the instance's lists in order: each Meta adds its JSON
 * array under its key through the queue, then build() reads that array back to record which uids
 * went out, and finally the settings add their element. countUnsent runs one count query per table
 * on an already open Database and stops at the first query that fails.
 */
#include "Core/Sync/SDPutAllBody.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Records/Board.h"
#include "Core/Records/BoardRem.h"
#include "Core/Records/Card.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/CardFileRem.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/CardMessageRem.h"
#include "Core/Records/CardRem.h"
#include "Core/Records/Marker.h"
#include "Core/Records/MarkerRem.h"
#include "Core/Records/Project.h"
#include "Core/Records/ProjectRem.h"
#include "Core/Records/Tag.h"
#include "Core/Records/TagRem.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/TaskFileRem.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Records/TaskMessageRem.h"
#include "Core/Records/TaskRem.h"
#include "Core/Records/User.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Task/Task.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmora {

QString SDPutAllBody::Built::jsonString() const
{
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

const std::vector<SDPutAllBody::RecordList> &SDPutAllBody::standardRecordLists()
{
    // The Meta pointers refer to each record class's own meta() object; the vector order is the
    // order the lists appear in the body.
    static const std::vector<RecordList> lists {
        { QStringLiteral("tasks"), &Task::meta() },
        { QStringLiteral("emps"), &User::meta() },
        { QStringLiteral("tags"), &Tag::meta() },
        { QStringLiteral("markers"), &Marker::meta() },
        { QStringLiteral("boards"), &Board::meta() },
        { QStringLiteral("cards"), &Card::meta() },
        { QStringLiteral("card_msgs"), &CardMessage::meta() },
        { QStringLiteral("card_files"), &CardFile::meta() },
        { QStringLiteral("prjs"), &Project::meta() },
        { QStringLiteral("task_msgs"), &TaskMessage::meta() },
        { QStringLiteral("task_files"), &TaskFile::meta() },
    };
    return lists;
}

const std::vector<SDPutAllBody::RemovalList> &SDPutAllBody::standardRemovalLists()
{
    static const std::vector<RemovalList> lists {
        { QStringLiteral("task_files_to_remove"), &TaskFileRem::meta() },
        { QStringLiteral("task_msgs_to_remove"), &TaskMessageRem::meta() },
        { QStringLiteral("card_files_to_remove"), &CardFileRem::meta() },
        { QStringLiteral("card_msgs_to_remove"), &CardMessageRem::meta() },
        { QStringLiteral("boards_to_remove"), &BoardRem::meta() },
        { QStringLiteral("cards_to_remove"), &CardRem::meta() },
        { QStringLiteral("tasks_to_remove"), &TaskRem::meta() },
        { QStringLiteral("projects_to_remove"), &ProjectRem::meta() },
        { QStringLiteral("tags_to_remove"), &TagRem::meta() },
        { QStringLiteral("markers_to_remove"), &MarkerRem::meta() },
    };
    return lists;
}

Result<int> SDPutAllBody::countUnsent(Database &db)
{
    int unsent = 0;
    // Returns the query's error instead of a count, so the loops below can stop at the first
    // failure.
    const auto add = [&db, &unsent](const QString &sql) -> std::optional<Error> {
        const Result<QVariant> counted = db.fetchValue(sql);
        if (!counted.ok())
            return counted.error();
        unsent += counted.value().toInt();
        return std::nullopt;
    };
    // Only rows with usn 0 that are not temporary entities count. For example, 3 such tasks plus 2
    // rows in one removal table give 5.
    for (const RecordList &list : standardRecordLists())
        if (const std::optional<Error> failed = add(
                QStringLiteral("select count(*) from %1 where usn = 0 and isTempEntity = 0")
                    .arg(list.meta->databaseTableName())))
            return *failed;
    // Every row of a removal table counts, with no condition. FileRem is not in these lists, so
    // its rows are never counted here.
    for (const RemovalList &list : standardRemovalLists())
        if (const std::optional<Error> failed = add(
                QStringLiteral("select count(*) from %1").arg(list.meta->databaseTableName())))
            return *failed;
    return unsent;
}

SDPutAllBody::SDPutAllBody(DbQueue &queue, SDSyncSettings &settings)
    : SDPutAllBody(queue, settings, standardRecordLists(), standardRemovalLists())
{ }

SDPutAllBody::SDPutAllBody(DbQueue &queue, SDSyncSettings &settings,
    std::vector<RecordList> records, std::vector<RemovalList> removals)
    : m_queue(queue)
    , m_settings(settings)
    , m_records(std::move(records))
    , m_removals(std::move(removals))
{ }

SDPutAllBody::Built SDPutAllBody::build(
    const QString &sessionUid, const std::optional<QString> &pushToken) const
{
    Built built;
    built.body.insert(QStringLiteral("str_uid_session"), sessionUid);
    if (pushToken)
        built.body.insert(QStringLiteral("push_token"), *pushToken);

    for (const RecordList &list : m_records) {
        // nullopt means the list could not be built: its key is then left out of both the body and
        // `sent`. An empty list means it was built but nothing was forced.
        std::optional<QStringList> forced
            = list.meta->addObjectsToJSON(m_queue, built.body, list.key);
        if (!forced)
            continue;
        if (!forced->isEmpty())
            built.sent.forced.insert(list.key, *forced);
        // operator[] creates the entry even when the list holds no rows, so every list that was
        // read has a key in `records`.
        QSet<QString> &uids = built.sent.records[list.key];
        // Record objects carry their uid under "UID", while removal objects use "uid" below; each
        // loop reads the objects the Meta just wrote.
        for (const QJsonValue &object : built.body.value(list.key).toArray())
            uids.insert(object.toObject().value(QStringLiteral("UID")).toString());
    }

    for (const RemovalList &list : m_removals) {
        if (!list.meta->addObjectsToRemoveJSON(m_queue, built.body, list.key))
            continue;
        // As with records, a removal list that was read gets an entry even when it is empty.
        QStringList &uids = built.sent.removals[list.key];
        for (const QJsonValue &object : built.body.value(list.key).toArray())
            uids << object.toObject().value(QStringLiteral("uid")).toString();
    }

    m_settings.addXMLElementsJSON(built.body);
    // Whether settings went out is known only from whether addXMLElementsJSON added the "settings"
    // key.
    built.sent.settings = built.body.contains(QStringLiteral("settings"));
    return built;
}

} // namespace velmora
