// The applier passes over a stored task whose counters show nothing new without mapping its
// fields. These cases run the task's own key map and check that the quick test never hides what
// the full merge would do: a newer counter of any field, a newer counter here, a new author.

#include "Core/Sync/SDJSONParser2.h"

#include "Core/Sync/ApplierTestSupport.h"
#include "Core/Task/TaskKeyMap.h"
#include "Core/Task/TaskServices.h"
#include "Core/Utils/JsonMemberNotes.h"

#include "support/NotSetDates.h"

#include <QBuffer>
#include <QJsonArray>

#include <set>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class UnchangedTaskTest : public DatabaseFixture
{
protected:
    UnchangedTaskTest()
        : m_services(Clock::system(), nullptr, hooks())
        , m_scoped(m_services)
    { }

    Result<ResultJSONData> apply(const QJsonObject &task)
    {
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.taskCache = &cache;
        const QJsonObject document { { "tasks",
            QJsonObject { { "list_add_objects", QJsonArray { task } } } } };
        return SDJSONParser2(env).applyBatch(*buffer(document), { QStringLiteral("ProcessAll") });
    }

    // A document of the tasks entity `tasks` ("list_add_objects" and the other lists).
    Result<ResultJSONData> applyTasks(const QJsonObject &tasks)
    {
        return applyText(json(QJsonObject { { "tasks", tasks } }));
    }

    // A document as text, for what a QJsonObject cannot hold (duplicate keys, escaped keys).
    // `bytesRead`: how much of it the applier read, counting every read again.
    Result<ResultJSONData> applyText(const QByteArray &text, qint64 *bytesRead = nullptr)
    {
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.taskCache = &cache;
        m_bytes = text;
        CountingBuffer b(&m_bytes);
        b.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        Result<ResultJSONData> r
            = SDJSONParser2(env).applyBatch(b, { QStringLiteral("ProcessAll") });
        if (bytesRead)
            *bytesRead = b.bytesRead;
        return r;
    }

    qint64 column(const QString &name, const QString &uid)
    {
        return value(QStringLiteral("select %1 from Tasks where uid = ?").arg(name), { uid })
            .toLongLong();
    }

    std::unique_ptr<QBuffer> buffer(const QJsonObject &document)
    {
        m_bytes = json(document);
        auto b = std::make_unique<QBuffer>(&m_bytes);
        b->open(QIODevice::ReadOnly);
        return b;
    }

    RecordingObserver cache;

private:
    class CountingBuffer : public QBuffer
    {
    public:
        using QBuffer::QBuffer;
        qint64 bytesRead = 0;

    protected:
        qint64 readData(char *data, qint64 length) override
        {
            const qint64 got = QBuffer::readData(data, length);
            bytesRead += qMax<qint64>(got, 0);
            return got;
        }
    };

    static TaskHooks hooks()
    {
        TaskHooks h;
        h.currentUserEmail
            = [] { return std::optional<QString>(QStringLiteral("me@example.com")); };
        return h;
    }

    QByteArray m_bytes;
    TaskServices m_services;
    TaskServices::Scoped m_scoped;
};

QString uidOf(int n)
{
    return QStringLiteral("B1C2D3E4-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

TEST_F(UnchangedTaskTest, AnEqualTaskIsPassedOverAndEveryNewerFieldCounterIsStillMerged)
{
    const auto &counters = TaskKeyMap::unchangedTest().counters;
    ASSERT_FALSE(counters.empty());
    for (size_t i = 0; i < counters.size(); ++i) {
        const auto &[key, column] = counters[i];
        SCOPED_TRACE(key.toStdString());
        const QString uid = uidOf(int(i));
        const QJsonObject stored = serverTask(uid, int(i), QStringLiteral("7"));
        ASSERT_TRUE(apply(stored).ok());
        ASSERT_EQ(value(QStringLiteral("select count(*) from Tasks where uid = ?"), { uid }), 1);

        // The same task again: nothing written, nothing reported.
        cache.events.clear();
        const qint64 before = totalChanges();
        ASSERT_TRUE(apply(stored).ok());
        EXPECT_EQ(totalChanges(), before);
        EXPECT_EQ(cache.events, QStringList { QStringLiteral("committed") });

        // One field counter newer, the record counter as it was: the field is merged.
        QJsonObject newer = stored;
        newer.insert(key, QStringLiteral("2"));
        cache.events.clear();
        ASSERT_TRUE(apply(newer).ok());
        EXPECT_EQ(value(QStringLiteral("select %1 from Tasks where uid = ?").arg(column), { uid })
                      .toLongLong(),
            2);
        EXPECT_TRUE(cache.events.contains(QStringLiteral("written Tasks ") + uid));
    }
}

// The server sends its "not set" texts for the dates of most tasks, with counters as for any
// value: the task is stored with those dates NULL under the server's counters negated (the mark
// that makes an upload send them as never set), so the same task again writes nothing; a
// database whose counters an older build left at 0, or at the server's counter beside no date,
// settles on the next full sync and stays settled.
TEST_F(UnchangedTaskTest, ATaskWithDatesNotSetIsStoredUnderTheServersCountersAndThenPassedOver)
{
    struct Case
    {
        const char *name;
        TaskDatesNotSet notSet;
    };
    const Case cases[] = {
        { "no term", { true, false, false, false } },
        { "no perform time", { false, true, false, false } },
        { "never started", { false, false, true, false } },
        { "no date at all", { true, true, true, true } },
    };
    int n = 400;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each dated counter with whether its dates are not set.
        const std::pair<QString, bool> counters[] = {
            { QStringLiteral("termUsn"), c.notSet.term },
            { QStringLiteral("customerTermUsn"), c.notSet.term },
            { QStringLiteral("performTimeUsn"), c.notSet.performTime },
            { QStringLiteral("inWorkTimeUsn"), c.notSet.inWorkTime },
            { QStringLiteral("completeTimeUsn"), c.notSet.completeTime },
        };
        const QString uid = uidOf(++n);
        const QJsonObject task = withDatesNotSet(serverTask(uid, n, QStringLiteral("7")), c.notSet);
        const auto expectStoredAsSent = [&] {
            for (const auto &[counter, notSet] : counters)
                EXPECT_EQ(column(counter, uid), notSet ? -1 : 1) << counter.toStdString();
        };
        ASSERT_TRUE(apply(task).ok());
        expectStoredAsSent();
        // The dates read back as not set.
        const auto isNull = [&](const char *date) {
            return value(QStringLiteral("select %1 is null from Tasks where uid = ?")
                             .arg(QLatin1String(date)),
                       { uid })
                .toBool();
        };
        EXPECT_EQ(isNull("termBegin"), c.notSet.term);
        EXPECT_EQ(isNull("termEnd"), c.notSet.term);
        EXPECT_EQ(isNull("customerTermEnd"), c.notSet.term);
        EXPECT_EQ(isNull("performTime"), c.notSet.performTime);
        EXPECT_EQ(isNull("inWorkTime"), c.notSet.inWorkTime);
        EXPECT_EQ(isNull("completeTime"), c.notSet.completeTime);

        cache.events.clear();
        const qint64 before = totalChanges();
        ASSERT_TRUE(apply(task).ok());
        EXPECT_EQ(totalChanges(), before);
        EXPECT_EQ(cache.events, QStringList { QStringLiteral("committed") });

        // What older builds stored for the not-set dates: their counters left at 0, or the
        // server's counter beside no date.
        for (const int older : { 0, 1 }) {
            SCOPED_TRACE(older);
            for (const auto &[counter, notSet] : counters)
                if (notSet)
                    exec(QStringLiteral("update Tasks set %1 = ? where uid = ?").arg(counter),
                        { older, uid });
            ASSERT_TRUE(apply(task).ok());
            expectStoredAsSent();
            EXPECT_EQ(isNull("termBegin"), c.notSet.term);
            EXPECT_EQ(column(QStringLiteral("usn"), uid), 7);
            cache.events.clear();
            const qint64 settled = totalChanges();
            ASSERT_TRUE(apply(task).ok());
            EXPECT_EQ(totalChanges(), settled);
            EXPECT_EQ(cache.events, QStringList { QStringLiteral("committed") });
        }
    }
}

TEST_F(UnchangedTaskTest, EqualCountersStillLetANewerLocalCounterOrANewAuthorAct)
{
    const QString uid = uidOf(100);
    const QJsonObject stored = serverTask(uid, 1, QStringLiteral("7"));
    ASSERT_TRUE(apply(stored).ok());

    // A field edited here (counter 3, record not yet sent but marked sent): the server's older
    // counter marks the record for upload again.
    exec(QStringLiteral("update Tasks set statusUsn = 3 where uid = ?"), { uid });
    ASSERT_TRUE(apply(stored).ok());
    EXPECT_EQ(
        value(QStringLiteral("select usn from Tasks where uid = ?"), { uid }).toLongLong(), 0);

    // Another author under the same counters: the task is no longer this client's to merge.
    const QString other = uidOf(101);
    QJsonObject task = serverTask(other, 2, QStringLiteral("7"));
    ASSERT_TRUE(apply(task).ok());
    task.insert(QStringLiteral("EmailCustomer"), QStringLiteral("someone.else@example.com"));
    ASSERT_TRUE(apply(task).ok());
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where uid = ?"), { other }), 0);
}

// The quick test reads the task's counters from its text: a key or value it cannot read plainly
// takes the full merge, and of duplicate keys the last counts, as for the full reader.
TEST_F(UnchangedTaskTest, TheQuickTestReadsTheTextAsTheFullReaderDoes)
{
    const QString uid = uidOf(200);
    const QJsonObject stored = serverTask(uid, 3, QStringLiteral("7"));
    ASSERT_TRUE(apply(stored).ok());
    ASSERT_EQ(column(QStringLiteral("statusUsn"), uid), 1);
    // The stored task's text with "usn_status" (its value "1") replaced by `member`.
    const auto withStatusCounter = [&](const QByteArray &member) {
        QJsonObject t = stored;
        t.remove(QStringLiteral("usn_status"));
        QByteArray task = json(t);
        task.insert(1, member + ',');
        return "{\"tasks\":{\"list_add_objects\":[" + task + "]}}";
    };
    const struct
    {
        const char *name;
        QByteArray member;
        qint64 statusUsn; // after applying
    } cases[] = {
        { "escaped key with a newer counter", R"("usn\u005fstatus":"5")", 5 },
        { "escaped newer counter", R"("usn_status":"\u0036")", 6 },
        { "newer first, equal last", R"("usn_status":"8","usn_status":"6")", 6 },
        { "equal first, newer last", R"("usn_status":"6","usn_status":"9")", 9 },
        { "a counter that is no text is passed over", R"("usn_status":12)", 9 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(applyText(withStatusCounter(c.member)).ok());
        EXPECT_EQ(column(QStringLiteral("statusUsn"), uid), c.statusUsn);
    }
}

// The quick test takes its values from the scan's notes, and only the records it cannot clear
// are read back from their place in the file: in a document larger than the reader's windows,
// exactly the records that bring something new are merged, each from its own text, whether they
// lie far apart or side by side, next to a record that cannot be read, listed twice, or too large
// to be noted.
TEST_F(UnchangedTaskTest, OnlyTheRecordsTheQuickTestCannotClearAreReadBackAndMerged)
{
    constexpr int kTasks = 700;
    const QString padding(1500, QLatin1Char('p'));
    std::vector<QJsonObject> stored;
    QJsonArray all;
    for (int i = 0; i < kTasks; ++i) {
        // The first task's uid is too long for the notes.
        const QString uid = i == 0
            ? uidOf(1000) + QString(JsonMemberNotes::kMaxObjectBytes, QLatin1Char('L'))
            : uidOf(1000 + i);
        QJsonObject task = serverTask(uid, i, QStringLiteral("7"));
        task.insert(QStringLiteral("Comment"), padding);
        stored.push_back(task);
        all.append(task);
    }
    ASSERT_TRUE(applyTasks({ { "list_add_objects", all } }).ok());
    ASSERT_EQ(value(QStringLiteral("select count(*) from Tasks")), kTasks);

    struct Case
    {
        const char *name;
        std::set<int> changed; // sent with a newer status counter
        std::set<int> unreadable = {}; // sent with a raw control character in its name
        std::set<int> twice = {}; // listed twice, both copies alike
    };
    std::set<int> run;
    for (int i = 100; i < 600; ++i)
        if (i % 7)
            run.insert(i);
    const Case cases[] = {
        { "nothing new", {} },
        { "far apart, side by side and last", { 1, 2, 3, 150, 151, 400, 698, 699 } },
        { "a long run across the windows' ends", run },
        { "beside an unreadable record", { 299, 301 }, { 300 } },
        { "listed twice", { 20 }, {}, { 10, 20 } },
        { "too large to be noted", { 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray records;
        for (int i = 0; i < kTasks; ++i) {
            QJsonObject task = stored[size_t(i)];
            if (c.changed.count(i))
                task.insert(QStringLiteral("usn_status"), QStringLiteral("2"));
            QByteArray text = json(task);
            if (c.unreadable.count(i))
                text.replace("\"Name\":\"", "\"Name\":\"\x01");
            for (int copy = c.twice.count(i) ? 2 : 1; copy > 0; --copy)
                records += (records.isEmpty() ? "" : ",") + text;
        }
        ASSERT_GT(records.size(), 2 << 20);
        cache.events.clear();
        const QByteArray document = "{\"tasks\":{\"list_add_objects\":[" + records + "]}}";
        qint64 bytesRead = 0;
        ASSERT_TRUE(applyText(document, &bytesRead).ok());
        // The scan reads the text once; of a document that brings nothing new only the record
        // too large to be noted is read again, not the whole text.
        EXPECT_GT(bytesRead, document.size());
        if (c.changed.empty()) {
            EXPECT_LT(bytesRead, document.size() + document.size() / 10);
        }
        QStringList expected;
        for (const int i : c.changed)
            expected << QStringLiteral("written Tasks ")
                    + stored[size_t(i)].value(QStringLiteral("UID")).toString();
        QStringList written = cache.events.filter(QStringLiteral("written "));
        written.sort();
        expected.sort();
        EXPECT_EQ(written, expected);
        EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where statusUsn = 2")),
            qsizetype(c.changed.size()));
        EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")), kTasks);
        // Back to the stored state for the next case.
        exec(QStringLiteral("update Tasks set statusUsn = 1"));
    }
}

// The stored counters are read after the entity's lists and never trusted once a record of the
// same uid was written: a task deleted and sent again in one document comes back, and the second
// copy of a task in one document is merged against what the first one wrote.
TEST_F(UnchangedTaskTest, TheQuickTestSeesWhatTheDocumentItselfWrote)
{
    const QString uid = uidOf(300);
    const QJsonObject stored = serverTask(uid, 4, QStringLiteral("7"));
    ASSERT_TRUE(apply(stored).ok());

    ASSERT_TRUE(applyTasks({ { "list_delete_objects", QJsonArray { uid } },
                    { "list_add_objects", QJsonArray { stored } } })
                    .ok());
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where uid = ?"), { uid }), 1);

    // The first copy raises the status counter; the second brings the old one, which is now
    // older than the stored counter: the task goes back to the server (usn 0).
    QJsonObject newer = stored;
    newer.insert(QStringLiteral("usn_status"), QStringLiteral("4"));
    ASSERT_TRUE(applyTasks({ { "list_add_objects", QJsonArray { newer, stored } } }).ok());
    EXPECT_EQ(column(QStringLiteral("statusUsn"), uid), 4);
    EXPECT_EQ(column(QStringLiteral("usn"), uid), 0);
}

} // namespace
