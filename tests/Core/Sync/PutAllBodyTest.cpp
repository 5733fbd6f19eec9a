/*
 * Tests how SDPutAllBody builds the upload body from the fixture's database queue and the sync
 * settings, and how it counts what is still unsent. The fixture stacks a user-defaults store over
 * an in-memory secret store, wraps it in sync settings and builds the body over the queue and
 * those settings. addTask writes task rows whose usn, needSendObject and isTempEntity decide
 * whether a row goes out. The tests check three things: that build() only reads the database, that
 * the Built result reports what it put in, and that countUnsent counts only local edits and
 * waiting removals.
 */
#include "Core/Sync/SDPutAllBody.h"

#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ApplierTestSupport.h"
#include "Core/Sync/MessageSyncTransport.h"
#include "Platform/Secrets/MemorySecretStore.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {


class PutAllBodyTest : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        // Each object is made after what it refers to: settings keeps a reference to *defaults,
        // and body keeps references to *queue and *settings. Members are destroyed in reverse
        // declaration order, so body goes first and secrets last.
        DatabaseFixture::SetUp();
        defaults = std::make_unique<SDUserDefaults>(
            dir.filePath(QStringLiteral("settings.dat")), &secrets);
        settings = std::make_unique<SDSyncSettings>(*defaults);
        settings->setStartSyncHandler([] {});
        defaults->setUpDefaults();
        body = std::make_unique<SDPutAllBody>(*queue, *settings);
    }

    // Only the row's state varies; name, customer, time and marker are fixed, and nameUsn 7 comes
    // back as "usn_name" "7". As the tests show: usn 0 is a local edit and is sent; usn 5 with
    // needSend 1 is a server resend request; usn 5 with needSend 0 is synced and left out;
    // isTempEntity 1 is a draft and is left out even when marked.
    void addTask(const char *uid, int usn, int needSend, int draft, double orderNew)
    {
        exec(QStringLiteral("INSERT INTO Tasks (uid, usn, needSendObject, isTempEntity, name, "
                            "nameUsn, customerEmail, "
                            "createTime, name_lc, orderNew, markerUid) "
                            "VALUES (?, ?, ?, ?, 'A task', 7, 'a@example.com', '2024-03-01 "
                            "08:15:00.000', 'a task', ?, 'default')"),
            { QString::fromLatin1(uid), usn, needSend, draft, orderNew });
    }

    // Keeps the list's order, so a comparison also checks the order of the records. A member
    // missing under key reads as an empty string.
    static QStringList uidsOf(const QJsonArray &list, const char *key = "UID")
    {
        QStringList uids;
        for (const QJsonValue &v : list)
            uids << v.toObject().value(QLatin1String(key)).toString();
        return uids;
    }

    MemorySecretStore secrets;
    std::unique_ptr<SDUserDefaults> defaults;
    std::unique_ptr<SDSyncSettings> settings;
    std::unique_ptr<SDPutAllBody> body;
};

TEST_F(PutAllBodyTest, WithNothingChangedEveryListIsThereAndEmpty)
{
    const SDPutAllBody::Built built = body->build(QStringLiteral("SESSION-1"));
    EXPECT_EQ(built.body.value(QStringLiteral("str_uid_session")).toString(),
        QStringLiteral("SESSION-1"));
    QStringList expected { QStringLiteral("str_uid_session") };
    // The expected keys come from the standard lists themselves, so adding a list to them needs no
    // change here.
    for (const SDPutAllBody::RecordList &list : SDPutAllBody::standardRecordLists())
        expected << list.key;
    for (const SDPutAllBody::RemovalList &list : SDPutAllBody::standardRemovalLists())
        expected << list.key;
    QStringList keys = built.body.keys();
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected); // no "push_token", no "settings", no list of FileRem
    for (const QString &key : built.body.keys()) {
        if (key != QLatin1String("str_uid_session")) {
            EXPECT_EQ(built.body.value(key).toArray().size(), 0) << key.toStdString();
        }
    }
    EXPECT_FALSE(built.sent.settings);
    // The string form must parse back to exactly the object, so both forms carry the same content.
    EXPECT_EQ(QJsonDocument::fromJson(built.jsonString().toUtf8()).object(), built.body);
}

TEST_F(PutAllBodyTest,
    ChangedAndForcedRowsRemovalsSettingsAndTokenGoOutAndForcedMarksClearOnlyAfterward)
{
    addTask("CHANGED", 0, 0, 0, 2.5);
    addTask("FORCED", 5, 1, 0, 3.0);
    // orderNew 1e-07 checks that a tiny double is written as "1e-07" and not as a fixed-point
    // text.
    addTask("TINY", 0, 0, 0, 1e-07);
    addTask("SYNCED", 5, 0, 0, 4.0);
    // A draft carries needSendObject 1 but must still stay out of the upload and keep its mark.
    addTask("DRAFT", 0, 1, 1, 5.0);
    exec(QStringLiteral("INSERT INTO TaskRem (uid) VALUES ('GONE-TASK')"));
    exec(QStringLiteral("INSERT INTO TagRem (uid) VALUES ('GONE-TAG')"));
    exec(QStringLiteral("INSERT INTO FileRem (uid) VALUES ('GONE-FILE')"));
    // Changing one setting makes the body carry a "settings" object, and sent.settings turns true.
    settings->set_showTagsInNavigator(false);

    const SDPutAllBody::Built built
        = body->build(QStringLiteral("SESSION-1"), QStringLiteral("0a1b2c"));

    const QJsonArray tasks = built.body.value(QStringLiteral("tasks")).toArray();
    EXPECT_EQ(uidsOf(tasks), (QStringList { "CHANGED", "FORCED", "TINY" }));
    const struct
    {
        int index;
        const char *orderNew;
    } orders[] = { { 0, "2.5" }, { 1, "3" }, { 2, "1e-07" } };
    for (const auto &o : orders) {
        const QJsonObject task = tasks[o.index].toObject();
        // Numbers are written as text: 3.0 becomes "3", 2.5 stays "2.5", and every member of a
        // task is a JSON string.
        EXPECT_EQ(task.value(QStringLiteral("OrderNew")), QJsonValue(QLatin1String(o.orderNew)));
        EXPECT_EQ(task.value(QStringLiteral("usn_name")), QJsonValue(QStringLiteral("7")));
        for (auto it = task.constBegin(); it != task.constEnd(); ++it)
            EXPECT_TRUE(it->isString()) << it.key().toStdString();
    }
    EXPECT_EQ(uidsOf(built.body.value(QStringLiteral("tasks_to_remove")).toArray(), "uid"),
        QStringList { "GONE-TASK" });
    EXPECT_EQ(uidsOf(built.body.value(QStringLiteral("tags_to_remove")).toArray(), "uid"),
        QStringList { "GONE-TAG" });
    EXPECT_FALSE(
        built.jsonString().contains(QStringLiteral("GONE-FILE"))); // it goes with ProcessAll
    EXPECT_EQ(built.body.value(QStringLiteral("push_token")).toString(), QStringLiteral("0a1b2c"));
    EXPECT_EQ(built.body.value(QStringLiteral("settings"))
                  .toObject()
                  .value(QStringLiteral("nav_show_tags"))
                  .toString(),
        QStringLiteral("0"));

    EXPECT_EQ(built.sent.records.value(QStringLiteral("tasks")),
        (QSet<QString> { "CHANGED", "FORCED", "TINY" }));
    // Only FORCED is listed as forced, because CHANGED is sent for its usn 0, not for a
    // needSendObject mark.
    EXPECT_EQ(built.sent.forced.value(QStringLiteral("tasks")), QStringList { "FORCED" });
    EXPECT_EQ(
        built.sent.removals.value(QStringLiteral("tasks_to_remove")), QStringList { "GONE-TASK" });
    EXPECT_TRUE(built.sent.settings);

    // Building changes nothing: a PutAll that fails sends the server's requests again.
    EXPECT_EQ(
        value(QStringLiteral("SELECT needSendObject FROM Tasks WHERE uid = 'FORCED'")).toInt(), 1);
    // A second build still reports FORCED, which shows that the first build cleared no mark.
    EXPECT_EQ(body->build(QStringLiteral("SESSION-1")).sent.forced.value(QStringLiteral("tasks")),
        QStringList { "FORCED" });
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM TaskRem")).toInt(), 1);

    // The run clears the marks the transport reports, once the server has accepted the upload.
    for (const SyncTransport::ForcedSend &forced : MessageSyncTransport::forcedSends(built.sent))
        ASSERT_TRUE(forced.meta->clearNeedSendObject(*queue, forced.uids));
    // Only the marks of rows reported as forced are cleared: DRAFT keeps its 1, and CHANGED's usn
    // is not touched here.
    EXPECT_EQ(
        value(QStringLiteral("SELECT needSendObject FROM Tasks WHERE uid = 'FORCED'")).toInt(), 0);
    EXPECT_EQ(
        value(QStringLiteral("SELECT needSendObject FROM Tasks WHERE uid = 'DRAFT'")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT usn FROM Tasks WHERE uid = 'CHANGED'")).toInt(), 0);
}

} // namespace

namespace {

// What a sign-out counts before its wipe: the local edits the next upload carries and the
// removals waiting, not the server's resend requests (it holds those records), not drafts, not
// a file's removal (it goes with ProcessAll, and is no record of the upload's).
TEST_F(PutAllBodyTest, CountsTheLocalEditsAndRemovalsTheServerHasNotBeenSent)
{
    const auto unsent = [this] {
        // valueOr(-1) keeps a failed count apart from a true zero.
        return queue->sync([](Database &db) { return SDPutAllBody::countUnsent(db).valueOr(-1); });
    };
    EXPECT_EQ(unsent(), 0);
    addTask("CHANGED", 0, 0, 0, 2.5);
    addTask("FORCED", 5, 1, 0, 3.0);
    addTask("SYNCED", 5, 0, 0, 4.0);
    addTask("DRAFT", 0, 1, 1, 5.0);
    exec(QStringLiteral("INSERT INTO TaskRem (uid) VALUES ('GONE-TASK')"));
    exec(QStringLiteral("INSERT INTO TagRem (uid) VALUES ('GONE-TAG')"));
    exec(QStringLiteral("INSERT INTO FileRem (uid) VALUES ('GONE-FILE')"));
    // FORCED is not counted because the server asked for it; DRAFT and SYNCED are not counted
    // either, and the FileRem row is not counted.
    EXPECT_EQ(unsent(), 3) << "CHANGED, GONE-TASK and GONE-TAG";
    // A table that cannot be read fails the count: nothing is taken for "all sent".
    exec(QStringLiteral("DROP TABLE TagRem"));
    const Result<int> failed
        = queue->sync([](Database &db) { return SDPutAllBody::countUnsent(db); });
    EXPECT_FALSE(failed.ok());
}

} // namespace
