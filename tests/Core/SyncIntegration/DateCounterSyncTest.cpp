// Dates a task does not have, across two computers and a server that settles equal counters by
// value: an edit elsewhere must never let the server's "not set" outrank a date set here.

#include "SyncIntegrationSupport.h"

#include "support/NotSetDates.h"
#include "support/ServerRecordSamples.h"

#include <QJsonArray>
#include <QTimeZone>

#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// The dated fields of a task: their counters on the wire.
const char *const kDatedCounters[]
    = { "usn_term", "usn_customer_term", "usn_performtime", "usn_completetime", "usn_inworktime" };

QDateTime utc(int day, int hour)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, 0), QTimeZone::utc());
}

class DateCounterSyncTest : public ::testing::Test, public SyncIntegrationFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(listening);
        a = makeClient();
        b = makeClient();
    }
    void TearDown() override
    {
        expectNoProtocolErrors();
    }

    // A task of this account made on the server by another computer, without any date of its
    // own; its counters are 1, as a server gives them. Both clients fetch it.
    void serverMadeTaskWithoutDates(const QString &uid)
    {
        QJsonObject t = withDatesNotSet(
            test::serverTask(uid, 1, QStringLiteral("1")), { true, true, true, true });
        t.insert(QStringLiteral("EmailCustomer"), kLogin);
        t.insert(QStringLiteral("EmailPerformer"), QString());
        ASSERT_TRUE(server.store().putRecord(kLogin, QStringLiteral("tasks"), t).isEmpty());
        for (SyncClientHarness *client : { a.get(), b.get() }) {
            ASSERT_TRUE(client->sync(true));
            ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();
            ASSERT_TRUE(task(*client, uid));
        }
    }

    bool syncs(SyncClientHarness &client)
    {
        if (!client.sync())
            return false;
        const std::optional<Error> error = client.lastRun().error;
        EXPECT_FALSE(error) << (error ? error->detail.toStdString() : std::string());
        return !error;
    }

    // The object the last PutAll carried for `uid`.
    QJsonObject uploaded(const QString &uid)
    {
        const QJsonArray tasks = server.lastRequest(QStringLiteral("PutAll"))
                                     .jsonObject()
                                     .value(QStringLiteral("tasks"))
                                     .toArray();
        for (const QJsonValue &t : tasks)
            if (t.toObject().value(QStringLiteral("UID")).toString() == uid)
                return t.toObject();
        return {};
    }

    std::unique_ptr<SyncClientHarness> a;
    std::unique_ptr<SyncClientHarness> b;
};

// B gives the task a date and has not synced yet; A edits the task twice, syncing each time;
// then B syncs. B's date is the task's date everywhere.
TEST_F(DateCounterSyncTest, ADateSetOnOneComputerSurvivesEditsSyncedFromAnother)
{
    struct Case
    {
        const char *name;
        std::function<void(Task &)> setOnB;
        std::function<std::optional<QDateTime>(const Task &)> read;
        std::vector<std::pair<const char *, const char *>> onServer; // key, date text
    };
    const Case cases[] = {
        { "a term",
            [](Task &t) {
                t.setTermBegin(utc(11, 9));
                t.setTermEnd(utc(11, 18));
            },
            [](const Task &t) { return t.termEnd(); },
            { { "TermBegin", "11.03.2024 09:00:00" }, { "TermEnd", "11.03.2024 18:00:00" } } },
        { "the author's term",
            [](Task &t) {
                t.setCustomerTermBegin(utc(12, 9));
                t.setCustomerTermEnd(utc(12, 18));
            },
            [](const Task &t) { return t.customerTermEnd(); },
            { { "TermBeginCustomer", "12.03.2024 09:00:00" },
                { "TermEndCustomer", "12.03.2024 18:00:00" } } },
        { "a perform time", [](Task &t) { t.setPerformTime(utc(13, 10)); },
            [](const Task &t) { return t.performTime(); },
            { { "PerformTime", "13.03.2024 10:00:00" } } },
        { "a work start", [](Task &t) { t.setInWorkTime(utc(14, 11)); },
            [](const Task &t) { return t.inWorkTime(); },
            { { "InWorkTime", "14.03.2024 11:00:00" } } },
        { "a complete time", [](Task &t) { t.setCompleteTime(utc(15, 12)); },
            [](const Task &t) { return t.completeTime(); },
            { { "CompleteTime", "15.03.2024 12:00:00" } } },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = QStringLiteral("DATED-%1").arg(++n);
        serverMadeTaskWithoutDates(uid);

        ASSERT_TRUE(editTask(*b, uid, c.setOnB));
        const std::optional<QDateTime> set = c.read(*task(*b, uid));
        ASSERT_TRUE(set);

        ASSERT_TRUE(renameTask(*a, uid, QStringLiteral("renamed on A")));
        ASSERT_TRUE(syncs(*a));
        ASSERT_TRUE(editTask(*a, uid, [](Task &t) { t.setComment(QStringLiteral("noted on A")); }));
        ASSERT_TRUE(syncs(*a));
        ASSERT_TRUE(syncs(*b));
        ASSERT_TRUE(syncs(*a));

        const std::optional<QJsonObject> onServer = serverTask(uid);
        for (const auto &[key, date] : c.onServer)
            EXPECT_EQ(text(onServer, key).toStdString(), std::string(date)) << key;
        EXPECT_EQ(text(onServer, "Name"), QStringLiteral("renamed on A"));
        for (SyncClientHarness *client : { a.get(), b.get() }) {
            const std::optional<Task> local = task(*client, uid);
            ASSERT_TRUE(local);
            EXPECT_EQ(c.read(*local), set);
            EXPECT_EQ(local->name(), QStringLiteral("renamed on A"));
            EXPECT_EQ(local->comment(), QStringLiteral("noted on A"));
            EXPECT_EQ(QString::number(local->usn()), text(onServer, "usn")) << "settled";
        }
    }
}

// Renaming a task without dates sends their counters as a date never set: nothing the server
// takes for an edit of them, so its counters and its copy of the dates stay as they were.
TEST_F(DateCounterSyncTest, RenamingATaskWithoutDatesSendsNoDateCounterTheServerTakes)
{
    const QString uid = QStringLiteral("NO-DATES");
    serverMadeTaskWithoutDates(uid);
    const std::optional<QJsonObject> before = serverTask(uid);

    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(renameTask(*a, uid, QStringLiteral("rename %1").arg(i)));
        ASSERT_TRUE(syncs(*a));
        const QJsonObject sent = uploaded(uid);
        ASSERT_FALSE(sent.isEmpty());
        const std::optional<QJsonObject> after = serverTask(uid);
        EXPECT_EQ(text(after, "Name"), QStringLiteral("rename %1").arg(i));
        for (const char *counter : kDatedCounters) {
            EXPECT_EQ(text(sent, counter), QStringLiteral("0")) << counter;
            EXPECT_EQ(text(after, counter), text(before, counter)) << counter;
        }
        for (const char *date : { "TermBegin", "TermEnd", "PerformTime", "CompleteTime" }) {
            EXPECT_FALSE(sent.contains(QLatin1String(date))) << date;
            EXPECT_EQ(text(after, date), text(before, date)) << date;
        }
    }
    // B only hears of the new name.
    ASSERT_TRUE(syncs(*b));
    const std::optional<Task> onB = task(*b, uid);
    ASSERT_TRUE(onB);
    EXPECT_EQ(onB->name(), QStringLiteral("rename 2"));
    EXPECT_FALSE(onB->termBegin());
    EXPECT_FALSE(onB->performTime());
}

// A date cleared here is an edit like any other: it reaches the server and the other computer,
// and once the server has confirmed it, later uploads send it as not set.
TEST_F(DateCounterSyncTest, ADateClearedHereReachesTheServerAndThenRestsAsNotSet)
{
    const QString uid = QStringLiteral("CLEARED");
    serverMadeTaskWithoutDates(uid);
    ASSERT_TRUE(editTask(*b, uid, [](Task &t) {
        t.setTermBegin(utc(20, 9));
        t.setTermEnd(utc(20, 10));
        t.setPerformTime(utc(20, 9));
    }));
    ASSERT_TRUE(syncs(*b));
    ASSERT_TRUE(syncs(*a));
    ASSERT_TRUE(task(*a, uid)->termBegin());

    ASSERT_TRUE(editTask(*a, uid, [](Task &t) {
        t.setTermBegin(std::nullopt);
        t.setTermEnd(std::nullopt);
        t.setPerformTime(std::nullopt);
    }));
    ASSERT_TRUE(syncs(*a));
    EXPECT_NE(text(uploaded(uid), "usn_term"), QStringLiteral("0"));
    EXPECT_EQ(text(serverTask(uid), "TermBegin"), QLatin1String(kNotSetBegin));
    EXPECT_EQ(text(serverTask(uid), "PerformTime"), QLatin1String(kNotSetEnd));
    ASSERT_TRUE(syncs(*b));
    EXPECT_FALSE(task(*b, uid)->termBegin());
    EXPECT_FALSE(task(*b, uid)->performTime());

    const std::optional<QJsonObject> cleared = serverTask(uid);
    ASSERT_TRUE(renameTask(*a, uid, QStringLiteral("renamed after the clear")));
    ASSERT_TRUE(syncs(*a));
    EXPECT_EQ(text(uploaded(uid), "usn_term"), QStringLiteral("0"));
    EXPECT_EQ(text(uploaded(uid), "usn_performtime"), QStringLiteral("0"));
    EXPECT_EQ(text(serverTask(uid), "usn_term"), text(cleared, "usn_term"));

    // A new term on B still goes above the server's counter.
    ASSERT_TRUE(editTask(*b, uid, [](Task &t) {
        t.setTermBegin(utc(21, 9));
        t.setTermEnd(utc(21, 10));
    }));
    ASSERT_TRUE(syncs(*b));
    ASSERT_TRUE(syncs(*a));
    EXPECT_EQ(text(serverTask(uid), "TermEnd"), QStringLiteral("21.03.2024 10:00:00"));
    EXPECT_EQ(task(*a, uid)->termEnd(), utc(21, 10));
}

} // namespace
