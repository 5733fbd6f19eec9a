// A record deleted here while a document carrying it is on its way (a colleague changed it and
// the reply to a body read before the deletion brings the change) must not come back: not
// through any kind of document, for no record class with a removal table, and not as a chat
// message, attachment link or card of a deleted owner. The server's confirmation of the deletion
// removes any row a document stored meanwhile.

#include "Core/Sync/SDJSONParser2.h"

#include "Core/Sync/ApplierTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// One record class with a removal table, as documents carry it.
struct Kind
{
    const char *key; // the document's entity key
    const char *table;
    const char *removalTable;
    bool realTime; // real-time documents carry it too
    // The record as the server sends it, every key its key map needs on INSERT.
    std::function<QJsonObject(const QString &uid, const QString &usn)> record;
};

QJsonObject withIdentity(QJsonObject record, const QString &uid, const QString &usn)
{
    record.insert(QStringLiteral("UID"), uid);
    record.insert(QStringLiteral("usn"), usn);
    return record;
}

QJsonObject message(const char *ownerKey, const QString &owner)
{
    return QJsonObject { { QLatin1String(ownerKey), owner }, { "EmailCreator", "a@x" },
        { "Msg", "hello" }, { "usn_msg", "2" }, { "Deleted", "0" }, { "usn_deleted", "1" },
        { "DateCreate", "05.03.2024 12:00:00" }, { "DateModify", "06.03.2024 12:00:00" } };
}

QJsonObject link(const char *ownerKey, const QString &owner, const QString &file)
{
    return QJsonObject { { "Order", "0" }, { QLatin1String(ownerKey), owner }, { "FileUID", file },
        { "EmailCreator", "a@x" }, { "FileName", "a.txt" }, { "usn_name", "1" },
        { "FileSize", "5" }, { "usn_size", "1" }, { "CreateTime", "05.03.2024 12:00:00" },
        { "FileVersion", "1" }, { "usn_version", "1" } };
}

QJsonObject board(const QString &uid)
{
    return QJsonObject { { "Name", "Sales" }, { "usn_name", "1" }, { "EmailCreator", "me@x.com" },
        { "UIDParent", "" }, { "usn_uid_parent", "1" }, { "PublicLinkStatus", "0" },
        { "usn_publiclinkstatus", "1" }, { "Collapsed", "0" }, { "usn_collapsed", "1" },
        { "Admins", "" }, { "usn_admins", "1" }, { "Favorite", "0" }, { "usn_favorite", "1" },
        { "ShowDate", "0" }, { "usn_showdate", "1" }, { "Reads", "" }, { "usn_reads", "1" },
        { "Color", "#123456" }, { "usn_color", "1" }, { "Writes", "" }, { "usn_writes", "1" },
        { "OrderNew", "2.5" }, { "usn_order", "1" },
        { "Stages",
            QJsonArray { QJsonObject { { "UID", uid + QStringLiteral("-S") }, { "Name", "A" } } } },
        { "usn_stages", "1" } };
}

// Every class with a removal table whose records documents store ("files" rows are made here only,
// from attaching and downloading: documents only ask for them again).
const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> all {
        { "tasks", "Tasks", "TaskRem", true,
            [](const QString &uid, const QString &usn) { return serverTask(uid, 1, usn); } },
        { "prjs", "projects", "ProjectRem", true,
            [](const QString &uid, const QString &usn) {
                return withIdentity(
                    { { "Name", "Work" }, { "Order", "1" }, { "EmailCreator", "me@x.com" },
                        { "Emails", "a@x..b@x" }, { "usn_list_members", "2" }, { "Quiet", "1" },
                        { "usn_quiet", "1" }, { "IsClosed", "0" }, { "usn_isclosed", "1" } },
                    uid, usn);
            } },
        { "tags", "tags", "TagRem", true,
            [](const QString &uid, const QString &usn) {
                return withIdentity(
                    { { "Name", "Urgent" }, { "Order", "1" }, { "EmailCreator", "me@x.com" },
                        { "BackColor", "#FF0000" }, { "usn_backcolor", "3" } },
                    uid, usn);
            } },
        { "markers", "markers", "MarkerRem", true,
            [](const QString &uid, const QString &usn) {
                return withIdentity({ { "Order", "1" }, { "usn_order", "1" }, { "Name", "Red" },
                                        { "usn_name", "1" }, { "EmailCreator", "me@x.com" },
                                        { "Uppercase", "1" }, { "usn_uppercase", "1" },
                                        { "Backcolor", "#FF0000" }, { "usn_backcolor", "1" },
                                        { "Forecolor", "#FFFFFF" }, { "usn_forecolor", "1" } },
                    uid, usn);
            } },
        { "boards", "Boards", "BoardRem", false,
            [](const QString &uid, const QString &usn) {
                return withIdentity(board(uid), uid, usn);
            } },
        { "cards", "Cards", "CardRem", false,
            [](const QString &uid, const QString &usn) {
                return serverCard(uid, QStringLiteral("SOME-BOARD"), usn);
            } },
        { "task_msgs", "TaskMessages", "TaskMessageRem", true,
            [](const QString &uid, const QString &usn) {
                return withIdentity(message("TaskUID", QStringLiteral("SOME-TASK")), uid, usn);
            } },
        { "card_msgs", "CardMessages", "CardMessageRem", false,
            [](const QString &uid, const QString &usn) {
                return withIdentity(message("CardUID", QStringLiteral("SOME-CARD")), uid, usn);
            } },
        { "task_files", "TaskFiles", "TaskFileRem", true,
            [](const QString &uid, const QString &usn) {
                return withIdentity(
                    link("TaskUID", QStringLiteral("SOME-TASK"), uid + QStringLiteral("-F")), uid,
                    usn);
            } },
        { "card_files", "CardFiles", "CardFileRem", false,
            [](const QString &uid, const QString &usn) {
                return withIdentity(
                    link("CardUID", QStringLiteral("SOME-CARD"), uid + QStringLiteral("-F")), uid,
                    usn);
            } },
    };
    return all;
}

// The ways a document reaches the applier.
enum class Arrives { ProcessAll, GetSessionChanges, PutAllEcho, RealTime };

struct Way
{
    const char *name;
    Arrives arrives;
};

const Way kWays[] = {
    { "full or incremental ProcessAll reply", Arrives::ProcessAll },
    { "GetSessionChanges reply", Arrives::GetSessionChanges },
    { "PutAll echo", Arrives::PutAllEcho },
    { "real-time document", Arrives::RealTime },
};

class PendingRemovalTest : public DatabaseFixture
{
protected:
    SDJSONParser2 parser(ChangeApplyObserver *changingList = nullptr)
    {
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.taskCache = &cache;
        return SDJSONParser2(env, changingList);
    }

    // Applies `entities` (entity key to its lists) arriving the given way; false when it failed.
    bool apply(Arrives arrives, QJsonObject entities)
    {
        if (arrives == Arrives::RealTime) {
            entities.insert(QStringLiteral("str_order"), QStringLiteral("7"));
            return parser().applyRealTime(entities).kind
                == SDJSONParser2::RealTimeOutcome::Kind::Applied;
        }
        static const char *const actions[] = { "ProcessAll", "GetSessionChanges", "PutAll" };
        entities.insert(QStringLiteral("str_order"), 7);
        SDJSONParser2::BatchRequest request { QLatin1String(actions[int(arrives)]) };
        return parser(&collector).applyBatchFile(writeFile(json(entities)), request).ok();
    }

    // The records as `arrives` carries them: a PutAll reply echoes them as changes.
    static QJsonObject records(Arrives arrives, const QJsonArray &objects)
    {
        return QJsonObject { { QLatin1String(arrives == Arrives::PutAllEcho ? "list_change_objects"
                                                                            : "list_add_objects"),
            objects } };
    }

    qint64 count(const QString &table, const QString &uid)
    {
        return value(QStringLiteral("select count(*) from %1 where uid = ?").arg(table), { uid })
            .toLongLong();
    }

    // What the observers heard of `uid`.
    QStringList heardOf(const QString &uid) const
    {
        QStringList heard;
        for (const QStringList *events : { &cache.events, &collector.events })
            for (const QString &e : *events)
                if (e.endsWith(QLatin1Char(' ') + uid))
                    heard << e;
        return heard;
    }

    RecordingObserver cache; // the task cache's role
    RecordingObserver collector; // the sync run's change collector
};

// Deleted here, changed by a colleague: whichever document brings the change, the record stays
// deleted (and its removal stays pending), while a record of the same document that was not
// deleted here is stored.
TEST_F(PendingRemovalTest, ARecordDeletedHereIsNotStoredAgainByAnyDocument)
{
    int n = 0;
    for (const Kind &kind : kinds()) {
        for (const Way &way : kWays) {
            if (way.arrives == Arrives::RealTime && !kind.realTime)
                continue; // real-time documents leave boards and cards to a sync
            SCOPED_TRACE(std::string(kind.key) + ", " + way.name);
            const QString deleted = QStringLiteral("DELETED-%1").arg(++n);
            const QString other = QStringLiteral("OTHER-%1").arg(n);
            exec(QStringLiteral("insert into %1 (uid) values (?)")
                     .arg(QLatin1String(kind.removalTable)),
                { deleted });
            cache.events.clear();
            collector.events.clear();

            ASSERT_TRUE(apply(way.arrives,
                { { QLatin1String(kind.key),
                    records(way.arrives,
                        { kind.record(deleted, QStringLiteral("9")),
                            kind.record(other, QStringLiteral("9")) }) } }));

            EXPECT_EQ(count(QLatin1String(kind.table), other), 1)
                << "the sample record is one the key map stores";
            EXPECT_EQ(count(QLatin1String(kind.table), deleted), 0)
                << "the deleted record came back";
            EXPECT_EQ(count(QLatin1String(kind.removalTable), deleted), 1)
                << "its removal still waits";
            EXPECT_EQ(heardOf(deleted), QStringList())
                << "the task cache and the views heard of it";
        }
    }
}

// A row of a record whose deletion waits (an earlier build stored it again from a document) is
// not updated; the server's confirmation of the deletion removes it, and the task cache and the
// views hear of that as of any deletion. A confirmation of a deletion that does not wait here
// deletes nothing: only this computer's own deletions take rows with them.
TEST_F(PendingRemovalTest, TheConfirmationRemovesARowStoredWhileTheDeletionWaited)
{
    int n = 0;
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.key);
        const QString uid = QStringLiteral("BACK-%1").arg(++n);
        const QString kept = QStringLiteral("KEPT-%1").arg(n);
        const QString table = QLatin1String(kind.table);
        ASSERT_TRUE(apply(Arrives::ProcessAll,
            { { QLatin1String(kind.key),
                records(Arrives::ProcessAll,
                    { kind.record(uid, QStringLiteral("5")),
                        kind.record(kept, QStringLiteral("5")) }) } }));
        ASSERT_EQ(count(table, uid), 1);
        ASSERT_EQ(count(table, kept), 1);
        exec(
            QStringLiteral("insert into %1 (uid) values (?)").arg(QLatin1String(kind.removalTable)),
            { uid });
        cache.events.clear();
        collector.events.clear();

        ASSERT_TRUE(apply(Arrives::GetSessionChanges,
            { { QLatin1String(kind.key),
                records(
                    Arrives::GetSessionChanges, { kind.record(uid, QStringLiteral("9")) }) } }));
        EXPECT_EQ(
            value(QStringLiteral("select usn from %1 where uid = ?").arg(table), { uid }).toInt(),
            5)
            << "updated while its deletion waited";
        EXPECT_EQ(heardOf(uid), QStringList());

        ASSERT_TRUE(apply(Arrives::PutAllEcho,
            { { QLatin1String(kind.key),
                QJsonObject { { "list_process_deleted",
                    QJsonArray {
                        QJsonObject { { "uid", uid } }, QJsonObject { { "uid", kept } } } } } } }));
        EXPECT_EQ(count(table, uid), 0) << "the confirmed deletion left the row";
        EXPECT_EQ(count(table, kept), 1) << "a record never deleted here went";
        EXPECT_EQ(count(QLatin1String(kind.removalTable), uid), 0);
        EXPECT_TRUE(cache.events.contains(QStringLiteral("removed %1 %2").arg(table, uid)))
            << "the task cache kept it";
        EXPECT_TRUE(collector.events.contains(QStringLiteral("Remove %1 %2").arg(table, uid)))
            << "the views kept it";
    }
}

// What a deletion took along: a record new here whose owner waits for its removal is not stored
// (the owner's deletion took every chat message, link and card of it), whatever the order of the
// kinds in the document and even when the same document confirms the owner's deletion. A
// colleague's subtask is stored: a task's deletion spares those, at the top level.
TEST_F(PendingRemovalTest, ANewRecordOfADeletedOwnerIsNotStored)
{
    exec(QStringLiteral("insert into TaskRem (uid) values ('GONE-TASK')"));
    exec(QStringLiteral("insert into CardRem (uid) values ('GONE-CARD')"));
    exec(QStringLiteral("insert into BoardRem (uid) values ('GONE-BOARD')"));
    const QString gone = QStringLiteral("GONE-TASK");
    QJsonObject subtask = serverTask(QStringLiteral("SUBTASK"), 2, "9");
    subtask.insert(QStringLiteral("UIDParent"), gone);
    struct Case
    {
        const char *name;
        bool ownersConfirmed; // the document also confirms the owners' deletions
    };
    for (const Case &row : { Case { "the owners' deletions wait", false },
             Case { "the same document confirms them", true } }) {
        SCOPED_TRACE(row.name);
        exec(QStringLiteral("delete from Tasks"));
        cache.events.clear();
        collector.events.clear();
        const auto with = [&](QJsonObject lists, const QString &owner) {
            if (row.ownersConfirmed)
                lists.insert(QStringLiteral("list_process_deleted"),
                    QJsonArray { QJsonObject { { "uid", owner } } });
            return lists;
        };
        // The owners' kinds first in the text and last: the kinds are applied in no set order.
        const QJsonObject document {
            { "tasks", with(records(Arrives::GetSessionChanges, { subtask }), gone) },
            { "task_msgs",
                records(Arrives::GetSessionChanges,
                    { withIdentity(message("TaskUID", gone), QStringLiteral("NEW-MSG"), "9") }) },
            { "task_files",
                records(Arrives::GetSessionChanges,
                    { withIdentity(link("TaskUID", gone, QStringLiteral("F1")),
                        QStringLiteral("NEW-LINK"), "9") }) },
            { "card_msgs",
                records(Arrives::GetSessionChanges,
                    { withIdentity(message("CardUID", QStringLiteral("GONE-CARD")),
                        QStringLiteral("NEW-CARD-MSG"), "9") }) },
            { "card_files",
                records(Arrives::GetSessionChanges,
                    { withIdentity(
                        link("CardUID", QStringLiteral("GONE-CARD"), QStringLiteral("F2")),
                        QStringLiteral("NEW-CARD-LINK"), "9") }) },
            { "cards",
                with(records(Arrives::GetSessionChanges,
                         { serverCard(
                             QStringLiteral("NEW-CARD"), QStringLiteral("GONE-BOARD"), "9") }),
                    QStringLiteral("GONE-CARD")) },
            { "boards", with({}, QStringLiteral("GONE-BOARD")) },
        };
        ASSERT_TRUE(apply(Arrives::GetSessionChanges, document));
        for (const auto &[table, uid] : { std::pair { "TaskMessages", "NEW-MSG" },
                 { "TaskFiles", "NEW-LINK" }, { "CardMessages", "NEW-CARD-MSG" },
                 { "CardFiles", "NEW-CARD-LINK" }, { "Cards", "NEW-CARD" } }) {
            EXPECT_EQ(count(QLatin1String(table), QLatin1String(uid)), 0)
                << uid << " of a deleted owner was stored";
            EXPECT_EQ(heardOf(QLatin1String(uid)), QStringList());
        }
        EXPECT_EQ(count(QStringLiteral("Tasks"), QStringLiteral("SUBTASK")), 1)
            << "a colleague's subtask stays";
        EXPECT_EQ(
            value(QStringLiteral("select parentUid from Tasks where uid = 'SUBTASK'")).toString(),
            gone);
    }
}

} // namespace
