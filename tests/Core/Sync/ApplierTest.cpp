/*
 * Drives SDJSONParser2, which applies a server change document to the task database in one
 * transaction, from a batch reply file (ProcessAll, PutAll, GetSessionChanges) or from a real-time
 * message. The fixture gives the applier its database queue, the standard entity table and two
 * RecordingObservers, one as task cache and one as change collector; tests read rows back with SQL
 * and compare observer events. Cases cover which lists each document kind applies, counter-based
 * merging, whole-document refusal and rollback. Two Device instances against one FakeSyncStore
 * check that equal-counter edits converge.
 */
#include "Core/Sync/SDJSONParser2.h"

#include "Core/Records/LogCapture.h"
#include "Core/Records/TaskRem.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ApplierTestSupport.h"
#include "Core/Sync/MessageSyncTransport.h"
#include "Core/Task/Task.h"
#include "Platform/Secrets/MemorySecretStore.h"

#include "LocalServer/FakeHttpRequest.h"
#include "LocalServer/FakeSyncStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>

using namespace velmora;
using namespace velmora::test;

namespace {

// Fixed task uids; rows and observer events are looked up by them.
const QString T1 = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001");
const QString T2 = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000002");
const QString T3 = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000003");

// Builds one entity's part of a document: a single list name mapped to its array, such as
// list_add_objects with its records.
QJsonObject entity(const char *list, const QJsonArray &elements)
{
    return QJsonObject { { QLatin1String(list), elements } };
}

// The data of a real-time message carrying `text`: a JSON string.
QByteArray messageOf(const QByteArray &text)
{
    // Serialising a one-element array escapes the text as a JSON string; cutting the brackets
    // leaves only the quoted literal, so {"a":1} becomes "{\"a\":1}" with the quotes and
    // backslashes in the bytes.
    return QJsonDocument(QJsonArray { QString::fromUtf8(text) })
        .toJson(QJsonDocument::Compact)
        .mid(1)
        .chopped(1);
}

class ApplierTest : public DatabaseFixture
{
protected:
    // Built fresh for each call; batch() passes collector as the observer, while the real-time
    // calls pass none.
    SDJSONParser2 parser(ChangeApplyObserver *changingList = nullptr)
    {
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.entities = &ChangeDocumentEntities::standard();
        env.taskCache = &cache;
        return SDJSONParser2(env, changingList);
    }

    // The document is written to a file first because batch replies are applied from files; sent
    // names the records a PutAll body carried.
    Result<ResultJSONData> batch(const QByteArray &document,
        const QString &action = QStringLiteral("ProcessAll"),
        const SDPutAllBody::Sent *sent = nullptr)
    {
        SDJSONParser2::BatchRequest request { action, sent };
        return parser(&collector).applyBatchFile(writeFile(document), request);
    }
    Result<ResultJSONData> batch(const QJsonObject &document,
        const QString &action = QStringLiteral("ProcessAll"),
        const SDPutAllBody::Sent *sent = nullptr)
    {
        return batch(json(document), action, sent);
    }

    // A task stored as the server sent it, with record counter `usn`.
    void storeTask(const QString &uid, const QString &usn, int n = 1)
    {
        // Seeds a task through a real ProcessAll document, then clears both observers so later
        // assertions see only the document under test.
        ASSERT_TRUE(batch(
            QJsonObject { { "tasks", entity("list_add_objects", { serverTask(uid, n, usn) }) } })
                        .ok());
        cache.events.clear();
        collector.events.clear();
    }

    QString taskText(const QString &uid, const char *column)
    {
        return value(
            QStringLiteral("SELECT %1 FROM Tasks WHERE uid = ?").arg(QLatin1String(column)),
            { uid })
            .toString();
    }
    qint64 taskNumber(const QString &uid, const char *column)
    {
        return value(
            QStringLiteral("SELECT %1 FROM Tasks WHERE uid = ?").arg(QLatin1String(column)),
            { uid })
            .toLongLong();
    }

    RecordingObserver cache; // the task cache's role
    RecordingObserver collector; // the sync run's change collector
};

// ---- which lists of which entities each kind of document applies, and in which order ----

// Records every hook call and every record handed to its key map (which then refuses it).
class HookRecorder : public SDRecord::Meta
{
public:
    // Each hook appends "key what uid" to the shared log, and updateDic refuses every record after
    // noting it, so no row is written and the log alone shows which lists the applier reached, in
    // which order.
    HookRecorder(QString table, QString key, QStringList *log)
        : m_table(std::move(table))
        , m_key(std::move(key))
        , m_log(log)
    { }
    QString databaseTableName() const override { return m_table; }
    // Reports the entity key, as shortLabel does.
    std::optional<QString> roza() const override { return m_key; }
    QString shortLabel() const override { return m_key; }
    Result<void> needSendObject(Database &, const QString &uid) const override
    {
        return note("send", uid);
    }
    Result<void> needDownloadObject(Database &, const QString &uid) const override
    {
        return note("download", uid);
    }
    Result<bool> deleteObject(Database &, const QString &uid) const override
    {
        (void)note("delete", uid);
        // false: no row was removed, so no removal is reported.
        return false;
    }
    Result<void> processDeleted(Database &, const QString &uid) const override
    {
        return note("processed", uid);
    }
    Result<void> updateDic(Database *, const ServerRecord *inDic, const Row *, QVariantMap &,
        RESULT_TYPE) const override
    {
        (void)note("record", inDic->value(QStringLiteral("UID")).toString());
        // Refusing here keeps the database untouched while the record's uid is already logged.
        return Error::parse(QStringLiteral("recorded only"));
    }

private:
    Result<void> note(const char *what, const QString &uid) const
    {
        *m_log << m_key + QLatin1Char(' ') + QLatin1String(what) + QLatin1Char(' ') + uid;
        return {};
    }
    QString m_table;
    QString m_key;
    QStringList *m_log;
};

// Expected log lines per document kind, for task-like entities and for photo entities;
// cardsApplied false means only entities that take real-time documents may log anything.
struct ListCase
{
    const char *name;
    const char *action; // nullptr: a real-time document
    QStringList expectedForTasks;
    QStringList expectedForPhotos;
    bool cardsApplied;
};

// Every entity gets the same seven lists, including malformed elements and an unknown list, plus
// an entity the table does not know; each document kind must apply only its own lists, in its own
// order, skipping malformed elements.
TEST_F(ApplierTest, EachDocumentKindAppliesItsListsInItsOrderWhateverTheirOrderInTheText)
{
    QStringList log;
    std::vector<std::unique_ptr<HookRecorder>> recorders;
    std::vector<ChangeDocumentEntities::Entity> bound = ChangeDocumentEntities::standard().all();
    QJsonObject document;
    // The bound metas are swapped for recorders that keep the real table names, so the applier
    // treats them like the real entities.
    for (ChangeDocumentEntities::Entity &e : bound) {
        recorders.push_back(
            std::make_unique<HookRecorder>(e.meta->databaseTableName(), e.key, &log));
        e.meta = recorders.back().get();
        // Written in key order: add, change, delete, need_download, process_deleted, send.
        document.insert(e.key,
            QJsonObject {
                { "list_send_objects", QJsonArray { "s", 7 } },
                { "list_delete_objects", QJsonArray { "d" } },
                { "list_add_objects",
                    QJsonArray { QJsonObject { { "UID", "a" } }, "not an object" } },
                { "list_change_objects", QJsonArray { QJsonObject { { "UID", "c" } } } },
                { "list_process_deleted",
                    QJsonArray { QJsonObject { { "uid", "p" } }, QJsonObject { { "uid", 5 } },
                        QJsonObject { { "id", "x" } } } },
                { "list_need_download_objects", QJsonArray { "n" } },
                { "list_unknown", QJsonArray { "u" } },
            });
    }
    // An entity key absent from the table must be ignored, not reported.
    document.insert(QStringLiteral("unknown_entity"),
        QJsonObject { { "list_send_objects", QJsonArray { "z" } } });
    const ChangeDocumentEntities entities(bound);

    // PutAll replies skip the send and add lists and take records from the change list; the other
    // kinds take send, delete, add and process_deleted in that order, ignoring the change list.
    // Photo entities apply send and need_download only. The elements 7, "not an object", {uid: 5}
    // and {id: x} never reach a hook.
    const ListCase cases[] = {
        { "PutAll reply", "PutAll", { "delete d", "record c", "processed p" },
            { "send s", "download n" }, true },
        { "ProcessAll reply", "ProcessAll", { "send s", "delete d", "record a", "processed p" },
            { "send s", "download n" }, true },
        { "GetSessionChanges reply", "GetSessionChanges",
            { "send s", "delete d", "record a", "processed p" }, { "send s", "download n" }, true },
        { "real-time document", nullptr, { "send s", "delete d", "record a", "processed p" },
            { "send s", "download n" }, false },
    };
    for (const ListCase &row : cases) {
        SCOPED_TRACE(row.name);
        log.clear();
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.entities = &entities;
        SDJSONParser2 applier(env);
        if (row.action) {
            ASSERT_TRUE(applier
                            .applyBatchFile(
                                writeFile(json(document)), { QLatin1String(row.action), nullptr })
                            .ok());
        } else {
            EXPECT_EQ(applier.applyRealTime(document).kind,
                SDJSONParser2::RealTimeOutcome::Kind::Applied);
        }
        std::map<QString, QStringList> byEntity;
        for (const QString &line : std::as_const(log)) {
            // Each log line is split at its first space: the entity key before it, the hook and
            // uid after it.
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            byEntity[line.left(space)] << line.mid(space + 1);
        }
        for (const ChangeDocumentEntities::Entity &e : entities.all()) {
            SCOPED_TRACE(e.key.toStdString());
            // An entity logs only if it takes real-time documents or the document is a batch
            // reply.
            const bool applied = e.realTime || row.cardsApplied;
            const QStringList expected = !applied ? QStringList()
                : e.photoLists                    ? row.expectedForPhotos
                                                  : row.expectedForTasks;
            EXPECT_EQ(byEntity[e.key], expected);
        }
        EXPECT_EQ(byEntity.count(QStringLiteral("unknown_entity")), 0u);
    }
}

// ---- merging records ----

TEST_F(ApplierTest, NewRecordsAreInsertedAndReportedWithTheirBoard)
{
    // Two tasks and a card are inserted from one ProcessAll document; the collector learns each
    // insert and, for the card, its board, while tasks get no board.
    const QString board = QStringLiteral("B0A4D000-0000-4000-8000-000000000001");
    const QString card = QStringLiteral("CA4D0000-0000-4000-8000-000000000001");
    ASSERT_TRUE(batch(
        QJsonObject {
            { "tasks",
                entity("list_add_objects", { serverTask(T1, 1, "10"), serverTask(T2, 2, "11") }) },
            { "cards", entity("list_add_objects", { serverCard(card, board, "12") }) },
        })
                    .ok());

    // The record counter arrives as the text "10" and is stored as the number 10.
    EXPECT_EQ(taskNumber(T1, "usn"), 10);
    EXPECT_EQ(taskNumber(T2, "status"), 1);
    // name_lc holds the lowercased name.
    EXPECT_EQ(taskText(T1, "name_lc"),
        QStringLiteral("task number 1 with a name long enough to be typical"));
    EXPECT_EQ(
        value(QStringLiteral("SELECT board FROM Cards WHERE uid = ?"), { card }).toString(), board);
    EXPECT_TRUE(collector.events.contains(QStringLiteral("Insert Tasks ") + T1));
    EXPECT_TRUE(collector.events.contains(QStringLiteral("Insert Cards ") + card));
    EXPECT_EQ(collector.boards.value(card), std::optional<QString>(board));
    EXPECT_EQ(collector.boards.value(T1), std::nullopt);
    // The task cache learns every written row, then the commit.
    EXPECT_EQ(cache.written.value(T1).value(QStringLiteral("uid")).toString(), T1);
    // Both observers end with the commit notice.
    EXPECT_EQ(cache.events.last(), QStringLiteral("committed"));
    EXPECT_EQ(collector.events.last(), QStringLiteral("committed"));
}

TEST_F(ApplierTest, ADocumentLargerThanTheReadWindowsIsAppliedWholeAndItsEchoWritesNothing)
{
    // About 4 MB: records straddle the boundaries of the reader's buffers, and the stored uids
    // the echo is checked against fill more than one of the applier's blocks.
    constexpr int kCount = 2000;
    QJsonArray tasks;
    // Uids end in the zero-padded index, so i = 1999 gives the suffix 000000001999.
    for (int i = 0; i < kCount; ++i)
        tasks.append(serverTask(
            QStringLiteral("A1B2C3D4-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')), i,
            QString::number(100 + i)));
    const QByteArray document
        = json(QJsonObject { { "tasks", entity("list_add_objects", tasks) }, { "str_order", 1 } });
    // Guards that the document really exceeds 1 MiB (1 << 20 bytes).
    ASSERT_GT(document.size(), 1 << 20);
    ASSERT_TRUE(batch(document).ok());
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM Tasks")).toInt(), kCount);
    // usn runs from 100 to 2099, so the sum is 2000 × 100 + 1999 × 2000 / 2 = 200,000 + 1,999,000
    // = 2,199,000.
    EXPECT_EQ(value(QStringLiteral("SELECT sum(usn) FROM Tasks")).toLongLong(),
        kCount * 100 + qint64(kCount - 1) * kCount / 2);
    EXPECT_EQ(taskText(QStringLiteral("A1B2C3D4-0000-4000-8000-000000001999"), "name"),
        QStringLiteral("Task number 1999 with a name long enough to be typical"));

    collector.events.clear();
    const qint64 changesBefore = totalChanges();
    // Applying the same document again must change no row and report only the commit.
    ASSERT_TRUE(batch(document).ok());
    EXPECT_EQ(collector.events, QStringList { QStringLiteral("committed") });
    EXPECT_EQ(totalChanges(), changesBefore);
}

// An identical record with the same counter writes no row and gives neither observer anything but
// the commit.
TEST_F(ApplierTest, AnEchoOfTheStoredRecordWritesAndReportsNothing)
{
    storeTask(T1, QStringLiteral("10"));
    const qint64 before = totalChanges();
    ASSERT_TRUE(
        batch(QJsonObject { { "tasks", entity("list_add_objects", { serverTask(T1, 1, "10") }) } })
            .ok());
    EXPECT_EQ(totalChanges(), before);
    EXPECT_EQ(collector.events, QStringList { QStringLiteral("committed") });
    EXPECT_EQ(cache.events, QStringList { QStringLiteral("committed") });
}

// Each case stores T1 with usn 10, optionally edits its name locally (nameUsn 2, usn 0), then
// applies a server record with usn 11 and a chosen usn_name; an expectedUsn of 0 means the local
// edit is still pending.
struct MergeCase
{
    const char *name;
    const char *action;
    bool sentWithTheUpload; // PutAll only: the record went out with the body this reply answers
    bool localEdit; // usn 0 and a name written here
    int serverNameCounter; // the stored counter is 1, or 2 after the local edit
    const char *serverUsn;
    qint64 expectedUsn;
    const char *expectedName;
    bool reported;
    bool onlyUsn;
};

// A field is taken only when the server counter exceeds the stored one; an equal counter settles
// an unsent edit only in the PutAll reply whose body carried that record.
TEST_F(ApplierTest, AFieldIsTakenOnlyWithAGreaterCounterAndAnUnsentEditStaysPending)
{
    const char *server = "Task number 1 with a name long enough to be typical";
    const MergeCase cases[] = {
        // Nothing edited here.
        { "newer record counter only", "GetSessionChanges", false, false, 1, "11", 11, server, true,
            true },
        { "newer name", "GetSessionChanges", false, false, 2, "11", 11, "From the server", true,
            false },
        // An edit made here, not sent yet: an equal counter must not settle it.
        { "equal counter, changes reply", "GetSessionChanges", false, true, 2, "11", 0,
            "Edited here", false, false },
        { "equal counter, real-time", nullptr, false, true, 2, "11", 0, "Edited here", false,
            false },
        { "equal counter, PutAll not carrying it", "PutAll", false, true, 2, "11", 0, "Edited here",
            false, false },
        { "equal counter, the PutAll echo", "PutAll", true, true, 2, "11", 11, "Edited here", true,
            true },
        { "older server counter", "GetSessionChanges", false, true, 1, "11", 0, "Edited here",
            false, false },
        { "newer server name over the edit", "GetSessionChanges", false, true, 3, "11", 0,
            "From the server", true, false },
    };
    for (const MergeCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Each case starts from an empty table.
        exec(QStringLiteral("DELETE FROM Tasks"));
        storeTask(T1, QStringLiteral("10"));
        if (row.localEdit)
            exec(QStringLiteral(
                     "UPDATE Tasks SET name = 'Edited here', nameUsn = 2, usn = 0 WHERE uid = ?"),
                { T1 });
        QJsonObject object = serverTask(T1, 1, QLatin1String(row.serverUsn));
        object.insert(QStringLiteral("usn_name"), QString::number(row.serverNameCounter));
        // A distinct server name is sent only where its counter beats the stored 1, or 2 after the
        // edit, so in the other cases the expected name shows that no name was taken.
        if (row.serverNameCounter > (row.localEdit ? 2 : 1))
            object.insert(QStringLiteral("Name"), QStringLiteral("From the server"));
        // PutAll replies apply the change list, not the add list, as the list-order case shows.
        const char *list = row.action && QLatin1String(row.action) == QLatin1String("PutAll")
            ? "list_change_objects"
            : "list_add_objects";
        const QJsonObject document { { "tasks", entity(list, { object }) } };
        SDPutAllBody::Sent sent;
        // Marks T1 as carried by the upload this reply answers.
        if (row.sentWithTheUpload)
            sent.records[QStringLiteral("tasks")].insert(T1);
        if (row.action) {
            ASSERT_TRUE(batch(document, QLatin1String(row.action), &sent).ok());
        } else {
            EXPECT_EQ(parser().applyRealTime(document).kind,
                SDJSONParser2::RealTimeOutcome::Kind::Applied);
        }
        EXPECT_EQ(taskNumber(T1, "usn"), row.expectedUsn);
        EXPECT_EQ(taskText(T1, "name"), QLatin1String(row.expectedName));
        EXPECT_EQ(cache.events.contains(QStringLiteral("written Tasks ") + T1), row.reported);
        // The real-time parser has no collector, so collector events are checked for batch replies
        // only.
        if (row.action) {
            EXPECT_EQ(
                collector.events.contains(QStringLiteral("Update Tasks ") + T1), row.reported);
        }
        if (row.reported && row.action) {
            // onlyUsnUpdate is true when nothing but the record counter changed, as in the PutAll
            // echo that keeps the local name.
            EXPECT_EQ(collector.flags.value(T1).onlyUsnUpdate, row.onlyUsn);
        }
    }
}

// Raising usn_uid_parent and usn_order_new to 2 over the stored 1 takes the new parent and order
// and sets exactly those two flags.
TEST_F(ApplierTest, UpdateFlagsTellWhichColumnsChanged)
{
    storeTask(T1, QStringLiteral("10"));
    QJsonObject object = serverTask(T1, 1, "11");
    object.insert(QStringLiteral("UIDParent"), T2);
    object.insert(QStringLiteral("usn_uid_parent"), QStringLiteral("2"));
    object.insert(QStringLiteral("OrderNew"), QStringLiteral("7.5"));
    object.insert(QStringLiteral("usn_order_new"), QStringLiteral("2"));
    ASSERT_TRUE(batch(QJsonObject { { "tasks", entity("list_add_objects", { object }) } }).ok());
    const ChangeApplyObserver::UpdateFlags f = collector.flags.value(T1);
    EXPECT_TRUE(f.parentUpdate);
    EXPECT_TRUE(f.orderUpdate);
    EXPECT_FALSE(f.collapsedUpdate);
    EXPECT_FALSE(f.onlyUsnUpdate);
    EXPECT_EQ(taskText(T1, "parentUid"), T2);
}

// Three bad records in one list are each skipped with a warning, and the fourth is still inserted
// from the same document.
TEST_F(ApplierTest, ARecordTheKeyMapOrTheDatabaseRefusesIsSkippedAndTheRestApplied)
{
    storeTask(T1, QStringLiteral("10"));
    LogCapture logs;
    QJsonObject numericUsn = serverTask(T1, 1, "11");
    // A JSON number where decimal text is expected refuses the whole record, so even its
    // higher-counter name is not taken and the stored row keeps usn 10.
    numericUsn.insert(QStringLiteral("usn"), 11); // a JSON number, not decimal text
    numericUsn.insert(QStringLiteral("Name"), QStringLiteral("Never taken"));
    numericUsn.insert(QStringLiteral("usn_name"), QStringLiteral("5"));
    QJsonObject noAuthor = serverTask(T2, 2, "12");
    noAuthor.remove(QStringLiteral("EmailCustomer"));
    QJsonObject noUid = serverTask(T3, 3, "13");
    noUid.remove(QStringLiteral("UID"));
    const QString good = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000009");
    ASSERT_TRUE(batch(QJsonObject { { "tasks",
                          entity("list_add_objects",
                              { numericUsn, noAuthor, noUid, serverTask(good, 9, "14") }) } })
                    .ok());

    EXPECT_EQ(taskText(T1, "name"),
        QStringLiteral("Task number 1 with a name long enough to be typical"));
    EXPECT_EQ(taskNumber(T1, "usn"), 10);
    EXPECT_EQ(
        value(QStringLiteral("SELECT count(*) FROM Tasks WHERE uid IN (?, ?)"), { T2, T3 }).toInt(),
        0);
    EXPECT_EQ(taskNumber(good, "usn"), 14);
    // Nothing about the refused records reaches the collector.
    EXPECT_EQ(collector.events,
        (QStringList { QStringLiteral("written Tasks ") + good,
            QStringLiteral("Insert Tasks ") + good, QStringLiteral("committed") }));
    int addErrors = 0;
    for (const QString &m : logs.messages(Log::Level::Warning))
        addErrors += m.startsWith(QStringLiteral("error add record: ")) ? 1 : 0;
    // One warning per refused record: the numeric usn, the missing EmailCustomer and the missing
    // UID.
    EXPECT_EQ(addErrors, 3);
}

// Deletion is reported only for a row that existed, and the delete list runs before the add list
// although QJsonObject sorts add first, so T1 is removed and inserted again.
TEST_F(ApplierTest, DeletionsAreReportedOnlyWhenARowWentAndADeletedRecordCanBeAddedAgain)
{
    storeTask(T1, QStringLiteral("10"));
    // TaskRem rows for T2 and T3; only T2 is named in list_process_deleted.
    exec(QStringLiteral("INSERT INTO TaskRem (uid) VALUES (?), (?)"), { T2, T3 });
    QJsonObject again = serverTask(T1, 1, "20");
    again.insert(QStringLiteral("Name"), QStringLiteral("Added again"));
    // In the second round T1 exists again from the first, so the same removal and reinsert happen.
    for (const char *action : { "ProcessAll", "PutAll" }) {
        SCOPED_TRACE(action);
        collector.events.clear();
        const bool putAll = QLatin1String(action) == QLatin1String("PutAll");
        ASSERT_TRUE(batch(
            QJsonObject { { "tasks",
                QJsonObject {
                    { "list_delete_objects", QJsonArray { T1, T3 } },
                    { putAll ? "list_change_objects" : "list_add_objects", QJsonArray { again } },
                    { "list_process_deleted", QJsonArray { QJsonObject { { "uid", T2 } } } },
                } } },
            QLatin1String(action))
                        .ok());
        EXPECT_EQ(taskText(T1, "name"), QStringLiteral("Added again"));
        EXPECT_EQ(taskNumber(T1, "usn"), 20);
        // T3 has no Tasks row, so its deletion yields no removal event.
        EXPECT_EQ(collector.events,
            (QStringList { QStringLiteral("removed Tasks ") + T1,
                QStringLiteral("Remove Tasks ") + T1, QStringLiteral("written Tasks ") + T1,
                QStringLiteral("Insert Tasks ") + T1, QStringLiteral("committed") }));
    }
    // After both rounds only T3 remains in TaskRem: T2's entry was consumed by
    // list_process_deleted.
    EXPECT_EQ(strings(QStringLiteral("SELECT uid FROM TaskRem")), QStringList { T3 });
}

// ---- the document as a whole ----

struct OrderCase
{
    const char *name;
    QByteArray mark; // the JSON text of "str_order"
    bool realTime;
    std::optional<QString> expected;
};

// Batch replies accept str_order only as a JSON integer, kept as exact decimal text; real-time
// documents accept it only as text, and anything else leaves the order empty.
TEST_F(ApplierTest, TheOrderMarkIsAnIntegerInBatchDocumentsAndTextInRealTime)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the integer must be read
    // without passing through double.
    const OrderCase cases[] = {
        { "batch integer", "42", false, QStringLiteral("42") },
        { "batch beyond double precision", "9007199254740993", false,
            QStringLiteral("9007199254740993") },
        { "batch text", "\"42\"", false, std::nullopt },
        { "batch fraction", "42.5", false, std::nullopt },
        { "batch absent", "", false, std::nullopt },
        { "real-time text", "\"42\"", true, QStringLiteral("42") },
        { "real-time integer", "42", true, std::nullopt },
    };
    for (const OrderCase &row : cases) {
        SCOPED_TRACE(row.name);
        LogCapture logs;
        // An empty mark means the key is left out entirely.
        const QByteArray text = row.mark.isEmpty()
            ? QByteArray("{\"tasks\":{}}")
            : "{\"tasks\":{},\"str_order\":" + row.mark + "}";
        if (row.realTime) {
            const SDJSONParser2::RealTimeOutcome outcome
                = parser().applyRealTimeMessage(messageOf(text));
            EXPECT_EQ(outcome.kind, SDJSONParser2::RealTimeOutcome::Kind::Applied);
            // A refused mark gives an empty order and logs an error while the document is still
            // applied.
            EXPECT_EQ(outcome.order, row.expected.value_or(QString()));
            EXPECT_EQ(logs.messages(Log::Level::Error)
                          .contains(QStringLiteral("Fail parsing str_order == nil")),
                !row.expected.has_value());
        } else {
            Result<ResultJSONData> r = batch(text);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r->str_order, row.expected);
        }
    }
}

struct RefusalCase
{
    const char *name;
    QByteArray envelope; // added to a document that would insert T1
    bool realTime;
    int expectedCode; // 0: applied
};

// An error code in the envelope refuses the document before any row is written or any observer
// hears of it.
TEST_F(ApplierTest, AnEnvelopeErrorRefusesTheWholeDocument)
{
    // Batch: code 0 and the text "7" apply; 7 surfaces as code 1, while 25 and a bare top-level 3
    // keep their own codes. Real time: 0 applies, other codes give a fixed order text, and only 25
    // counts as a rejected session.
    const RefusalCase cases[] = {
        { "batch, code 0", "\"clear_session_response\":{\"error_code\":0}", false, 0 },
        { "batch, code as text", "\"clear_session_response\":{\"error_code\":\"7\"}", false, 0 },
        { "batch, code 7", "\"clear_session_response\":{\"error_code\":7}", false, 1 },
        { "batch, code 25 renews the session", "\"clear_session_response\":{\"error_code\":25}",
            false, 25 },
        { "batch, a bare server error", "\"error_code\":3", false, 3 },
        { "batch, top-level code 0", "\"error_code\":0", false, 0 },
        { "real time, code 0", "\"clear_session_response\":{\"error_code\":0}", true, 0 },
        { "real time, code 7", "\"clear_session_response\":{\"error_code\":7}", true, 7 },
        { "real time, code 25", "\"clear_session_response\":{\"error_code\":25}", true, 25 },
    };
    for (const RefusalCase &row : cases) {
        SCOPED_TRACE(row.name);
        exec(QStringLiteral("DELETE FROM Tasks"));
        cache.events.clear();
        // The envelope is spliced in as raw text beside an order and a tasks list that would
        // insert T1; the order is text for real time and an integer for batches, the form each
        // path accepts.
        const QByteArray text = "{" + row.envelope
            + ",\"str_order\":" + (row.realTime ? "\"5\"" : "5")
            + ",\"tasks\":" + json(entity("list_add_objects", { serverTask(T1, 1, "10") })) + "}";
        if (row.realTime) {
            const SDJSONParser2::RealTimeOutcome outcome
                = parser().applyRealTime(QJsonDocument::fromJson(text).object());
            EXPECT_EQ(
                outcome.order, row.expectedCode ? QStringLiteral("33333") : QStringLiteral("5"));
            EXPECT_EQ(outcome.sessionRejected(), row.expectedCode == 25);
            // No code, refused or not, asks for a sync.
            EXPECT_FALSE(outcome.needsSync());
        } else {
            Result<ResultJSONData> r = batch(text);
            EXPECT_EQ(r.ok(), row.expectedCode == 0);
            if (!r.ok()) {
                EXPECT_EQ(r.error().domain, QStringLiteral("SDSoapRequestErrorDomain"));
                EXPECT_EQ(r.error().code, row.expectedCode);
            }
        }
        EXPECT_EQ(
            value(QStringLiteral("SELECT count(*) FROM Tasks")).toInt(), row.expectedCode ? 0 : 1);
        // A refused document reaches no observer at all.
        EXPECT_EQ(cache.events.isEmpty(), row.expectedCode != 0);
    }
}

// Any text that is not one complete JSON object fails with code 1 before any record is applied,
// even when the first records are intact.
TEST_F(ApplierTest, AnUnreadableDocumentAppliesNothing)
{
    const QByteArray whole = json(QJsonObject {
        { "tasks",
            entity("list_add_objects",
                { serverTask(T1, 1, "10"), serverTask(T2, 2, "11"), serverTask(T3, 3, "12") }) },
        { "str_order", 9 },
    });
    // Cutting at 5/6 of the length lands inside the last record, after complete ones, yet nothing
    // is inserted.
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        { "cut in the last record", whole.left(whole.size() * 5 / 6) },
        { "cut after the records", whole.chopped(1) },
        { "not JSON", "<html>busy</html>" },
        { "an array", "[" + whole + "]" },
        { "a string", "\"{}\"" },
        { "empty", "" },
        { "trailing garbage", whole + "x" },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        cache.events.clear();
        Result<ResultJSONData> r = batch(row.text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().domain, QStringLiteral("SDSoapRequestErrorDomain"));
        EXPECT_EQ(r.error().code, 1);
        EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM Tasks")).toInt(), 0);
        EXPECT_TRUE(cache.events.isEmpty());
    }
    // A file that does not exist fails the same way.
    SDJSONParser2::BatchRequest request { QStringLiteral("ProcessAll"), nullptr };
    EXPECT_EQ(
        parser().applyBatchFile(dir.filePath(QStringLiteral("missing.json")), request).error().code,
        1);
}

// A key map whose database fails as a full disk would, at the n-th record.
class FailingTaskMeta : public Task::Meta
{
public:
    explicit FailingTaskMeta(QString failAt)
        : m_failAt(std::move(failAt))
    { }
    Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
        QVariantMap &resDic, RESULT_TYPE resType) const override
    {
        // Fails for one chosen uid with SQLite code 13 and defers to the task meta for every other
        // record.
        if (inDic && inDic->value(QStringLiteral("UID")).toString() == m_failAt)
            return Error::inDomain(Error::Kind::Database, QStringLiteral("SQLite"), 13,
                QStringLiteral("database or disk is full"));
        return Task::Meta::updateDic(db, inDic, inRow, resDic, resType);
    }

private:
    QString m_failAt;
};

// T1 and T2 are written before T3 fails; the rollback leaves no row, the batch fails with code 1
// rather than the SQLite code, and both observers end with a rollback notice.
TEST_F(ApplierTest, ADatabaseFailureRollsTheWholeDocumentBack)
{
    const FailingTaskMeta failing(T3);
    // Returns an entity table like the standard one whose tasks entry uses the failing meta.
    const ChangeDocumentEntities entities
        = ChangeDocumentEntities::standard().with(QStringLiteral("tasks"), failing);
    SDJSONParser2::Environment env;
    env.queue = queue.get();
    env.entities = &entities;
    env.taskCache = &cache;
    SDJSONParser2 applier(env, &collector);
    Result<ResultJSONData> r
        = applier.applyBatchFile(writeFile(json(QJsonObject { { "tasks",
                                     entity("list_add_objects",
                                         { serverTask(T1, 1, "10"), serverTask(T2, 2, "11"),
                                             serverTask(T3, 3, "12") }) } })),
            { QStringLiteral("GetSessionChanges"), nullptr });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, 1);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM Tasks")).toInt(), 0);
    // What was told inside the transaction is withdrawn by the rollback notice.
    EXPECT_EQ(cache.events.last(), QStringLiteral("rolled back"));
    EXPECT_TRUE(cache.events.contains(QStringLiteral("written Tasks ") + T1));
    EXPECT_EQ(collector.events.last(), QStringLiteral("rolled back"));

    // The real-time form answers nothing and asks for a sync.
    const SDJSONParser2::RealTimeOutcome outcome = applier.applyRealTime(
        QJsonObject { { "tasks", entity("list_add_objects", { serverTask(T3, 3, "12") }) },
            { "str_order", "8" } });
    EXPECT_EQ(outcome.kind, SDJSONParser2::RealTimeOutcome::Kind::Failed);
    EXPECT_EQ(outcome.order, QString());
    EXPECT_TRUE(outcome.needsSync());
}

struct MessageCase
{
    const char *name;
    QByteArray data; // the message's JSON text
    bool applied;
};

// A real-time message must be a JSON string; the applier reads its text from the first '{' on, so
// any prefix is skipped, while a non-string, a string without a brace, or text that is not exactly
// one object after the brace is Unusable and asks for a sync.
TEST_F(ApplierTest, ARealTimeMessageIsAppliedFromItsFirstBraceOrAsksForASync)
{
    const QByteArray document
        = json(QJsonObject { { "tasks", entity("list_add_objects", { serverTask(T1, 1, "10") }) },
            { "str_order", "77" } });
    // A short local name for the helper, to keep the table narrow.
    auto quoted = messageOf;
    const MessageCase cases[] = {
        { "the document as a string", quoted(document), true },
        { "after a prefix", quoted("33333" + document), true },
        { "after other characters", quoted("data: " + document), true },
        { "an object, not a string", document, false },
        { "a string without a brace", quoted("33333"), false },
        { "a broken document", quoted(document.left(40)), false },
        { "a string holding an array", quoted("[" + document + "]"), false },
        { "not JSON", "33333{", false },
        { "empty", "", false },
    };
    for (const MessageCase &row : cases) {
        SCOPED_TRACE(row.name);
        exec(QStringLiteral("DELETE FROM Tasks"));
        const SDJSONParser2::RealTimeOutcome outcome = parser().applyRealTimeMessage(row.data);
        EXPECT_EQ(outcome.kind,
            row.applied ? SDJSONParser2::RealTimeOutcome::Kind::Applied
                        : SDJSONParser2::RealTimeOutcome::Kind::Unusable);
        EXPECT_EQ(outcome.needsSync(), !row.applied);
        EXPECT_EQ(outcome.order, row.applied ? QStringLiteral("77") : QString());
        EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM Tasks")).toInt(), row.applied ? 1 : 0);
    }
}

// setSharedEnvironment sets class-wide state used by the static entries: parseAndSaveToBaseJSON
// applies a file and calls one of its two callbacks, and parseAndSaveToBaseJSONC returns the order
// text of a real-time object.
TEST_F(ApplierTest, TheClassWideEntriesUseTheInstalledEnvironmentAndCallOneCallback)
{
    SDJSONParser2::Environment env;
    env.queue = queue.get();
    env.entities = &ChangeDocumentEntities::standard();
    env.taskCache = &cache;
    SDJSONParser2::setSharedEnvironment(env);

    int successes = 0;
    std::optional<Error> failure;
    std::optional<QString> order;
    auto run = [&](const QByteArray &text) {
        SDJSONParser2::parseAndSaveToBaseJSON(
            &collector, { QStringLiteral("GetSessionChanges"), nullptr }, writeFile(text),
            [&](const ResultJSONData &r) {
                ++successes;
                order = r.str_order;
            },
            [&](const Error &e) { failure = e; });
    };
    run(json(QJsonObject { { "tasks", entity("list_add_objects", { serverTask(T1, 1, "10") }) },
        { "str_order", 3 } }));
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(failure);
    EXPECT_EQ(order, std::optional<QString>(QStringLiteral("3")));
    EXPECT_TRUE(collector.events.contains(QStringLiteral("Insert Tasks ") + T1));
    // A code-25 envelope goes to the failure callback with code 25; the success count stays at 1.
    run("{\"clear_session_response\":{\"error_code\":25}}");
    EXPECT_EQ(successes, 1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 25);

    EXPECT_EQ(SDJSONParser2::parseAndSaveToBaseJSONC(QJsonObject { { "str_order", "12" } }),
        QStringLiteral("12"));
    EXPECT_EQ(SDJSONParser2::parseAndSaveToBaseJSONC(QJsonObject {
                  { "clear_session_response", QJsonObject { { "error_code", 25 } } } }),
        QStringLiteral("33333"));
    // Resets the shared environment so later tests do not reach this fixture's queue and cache
    // through it.
    SDJSONParser2::setSharedEnvironment({});
}

// ---- two clients of one account against the fake server's store ----

// One device: its own database and settings, a session of the account, and the three change
// exchanges with the applier and the upload body as the sync run uses them.
class Device
{
public:
    // Order matters: SDSyncSettings wraps the defaults store, so that store must exist first; the
    // start-sync handler is a no-op so nothing starts a sync by itself.
    Device(FakeSyncStore &store, const QString &login)
        : m_store(store)
    {
        auto opened = DbQueue::open(m_dir.filePath(QStringLiteral("db.sqlite")));
        EXPECT_TRUE(opened.ok());
        queue = std::move(opened.value());
        EXPECT_TRUE(DatabaseSetup::prepare(*queue).ok());
        m_defaults = std::make_unique<SDUserDefaults>(
            m_dir.filePath(QStringLiteral("settings.dat")), &m_secrets);
        m_settings = std::make_unique<SDSyncSettings>(*m_defaults);
        m_settings->setStartSyncHandler([] {});
        m_defaults->setUpDefaults();
        m_session = store.createSession(login);
    }

    void fullSync()
    {
        // A ProcessAll body for a full sync: a clear-changes order, empty removal lists, and the
        // device's task verification list added below.
        QJsonObject body { { "str_uid_session", m_session },
            { "clear_session_changes", QJsonObject { { "str_order", "1000000000" } } },
            { "ver_files", QJsonArray {} } };
        for (const char *key : { "rem_task_files", "rem_files", "rem_tasks", "rem_task_msgs",
                 "rem_card_msgs", "rem_card_files", "rem_boards", "rem_cards", "rem_prjs",
                 "rem_tags", "rem_markers" })
            body.insert(QLatin1String(key), QJsonArray {});
        const std::optional<QByteArray> tasks = Task::meta().verifyListJSON(*queue);
        EXPECT_TRUE(tasks);
        // If no list is produced the body carries an empty array; the expectation above already
        // records that as a failure.
        body.insert(QStringLiteral("ver_tasks"), QJsonDocument::fromJson(tasks.value_or("[]")).array());
        EXPECT_TRUE(exchange(QStringLiteral("ProcessAll"), body).ok());
    }

    void putAll()
    {
        const SDPutAllBody builder(*queue, *m_settings);
        const SDPutAllBody::Built built = builder.build(m_session);
        // The Sent set from the built body lets the reply settle exactly the records that went
        // out.
        ASSERT_TRUE(exchange(QStringLiteral("PutAll"), built.body, &built.sent).ok());
        // For each forced send that MessageSyncTransport lists for this upload, the need-send mark
        // is cleared once the exchange has succeeded.
        for (const SyncTransport::ForcedSend &forced :
            MessageSyncTransport::forcedSends(built.sent))
            EXPECT_TRUE(forced.meta->clearNeedSendObject(*queue, forced.uids));
    }

    void getChanges()
    {
        Result<ResultJSONData> r = exchange(
            QStringLiteral("GetSessionChanges"), QJsonObject { { "str_uid_session", m_session } });
        ASSERT_TRUE(r.ok());
        // The reply must carry an order, which is then passed to ClearSessionChanges in a second
        // request on the same session.
        ASSERT_TRUE(r->str_order);
        FakeHttpRequest clear;
        clear.action = QStringLiteral("ClearSessionChanges");
        clear.json = QJsonDocument(
            QJsonObject { { "str_uid_session", m_session }, { "str_order", *r->str_order } });
        QStringList errors;
        m_store.handle(clear, errors);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    }

    // An edit as the task panel makes it: the field's counter raised, the record marked changed.
    void rename(const QString &uid, const QString &name)
    {
        // Raises nameUsn by one and sets usn 0, the state of an unsent local edit that the merge
        // rules look for.
        Result<void> r = queue->sync([&](Database &db) {
            return db.execute(
                QStringLiteral(
                    "UPDATE Tasks SET name = ?, name_lc = ?, nameUsn = nameUsn + 1, usn = 0 "
                    "WHERE uid = ?"),
                { name, name.toLower(), uid });
        });
        ASSERT_TRUE(r.ok());
    }

    QVariant task(const QString &uid, const char *column)
    {
        return queue->sync([&](Database &db) {
            return db
                .fetchValue(
                    QStringLiteral("SELECT %1 FROM Tasks WHERE uid = ?").arg(QLatin1String(column)),
                    { uid })
                .valueOr(QVariant());
        });
    }

    std::unique_ptr<DbQueue> queue;

private:
    // Handles the request on the fake store, writes the reply to a per-action file that the next
    // same-action call overwrites, and applies it as a batch file with no task cache or observer.
    Result<ResultJSONData> exchange(
        const QString &action, const QJsonObject &body, const SDPutAllBody::Sent *sent = nullptr)
    {
        FakeHttpRequest request;
        request.action = action;
        request.json = QJsonDocument(body);
        QStringList errors;
        const FakeReply reply = m_store.handle(request, errors);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        const QString path
            = m_dir.filePath(QStringLiteral("response_") + action + QStringLiteral(".json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reply.body);
        file.close();
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.entities = &ChangeDocumentEntities::standard();
        return SDJSONParser2(env).applyBatchFile(path, { action, sent });
    }

    FakeSyncStore &m_store;
    TempDir m_dir;
    MemorySecretStore m_secrets;
    std::unique_ptr<SDUserDefaults> m_defaults;
    std::unique_ptr<SDSyncSettings> m_settings;
    QString m_session;
};

// Both devices rename T1 from counter 1 to 2 before hearing of each other. A uploads and its echo
// settles it; B receives A's name under its own counter and keeps its pending edit; B uploads and
// is settled by its echo; A fetches changes. Both must end with the server's stored name, equal
// counters and no pending edit.
TEST(TwoDevicesTest, EditsOfOneFieldUnderEqualCountersConvergeInsteadOfDivergingForGood)
{
    const QString login = QStringLiteral("owner@example.com");
    FakeSyncStore store;
    store.addAccount(login, QStringLiteral("secret"));
    ASSERT_TRUE(
        store.putRecord(login, QStringLiteral("tasks"), serverTask(T1, 1, QStringLiteral("1")))
            .isEmpty());
    Device a(store, login);
    Device b(store, login);
    a.fullSync();
    b.fullSync();
    // Both full syncs fetched the seeded record with nameUsn 1.
    ASSERT_EQ(b.task(T1, "nameUsn").toInt(), 1);

    // Both rename the task before either hears of the other: both raise the counter to 2.
    b.rename(T1, QStringLiteral("Named on B"));
    a.rename(T1, QStringLiteral("Named on A"));
    a.putAll();
    EXPECT_NE(a.task(T1, "usn").toInt(), 0); // the echo settled A's edit

    // B hears of A's edit under the counter its own unsent edit has: the edit stays pending.
    b.getChanges();
    // usn 0: B's edit is still pending after GetSessionChanges.
    EXPECT_EQ(b.task(T1, "usn").toInt(), 0);
    EXPECT_EQ(b.task(T1, "name").toString(), QStringLiteral("Named on B"));

    // B's upload meets the stored value under an equal counter; the server's echo settles B.
    b.putAll();
    a.getChanges();

    // Which name wins is not fixed here, only that both devices agree with the server.
    const QString stored = store.record(login, QStringLiteral("tasks"), T1)
                               ->value(QStringLiteral("Name"))
                               .toString();
    EXPECT_EQ(a.task(T1, "name").toString(), stored);
    EXPECT_EQ(b.task(T1, "name").toString(), stored);
    EXPECT_EQ(a.task(T1, "nameUsn"), b.task(T1, "nameUsn"));
    EXPECT_NE(a.task(T1, "usn").toInt(), 0);
    EXPECT_NE(b.task(T1, "usn").toInt(), 0);
}

} // namespace
