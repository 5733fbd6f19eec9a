// Change documents written to hurt: nesting that would overflow a recursive reader, records that
// cannot be read, records too large to hold. The program must keep running, apply what it can
// and never hold a huge record in memory.

#include "Core/Sync/ChangeDocumentReader.h"
#include "Core/Sync/SDJSONParser2.h"

#include "Core/Records/LogCapture.h"
#include "Core/Sync/ApplierTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cstdio>

using namespace velmora;
using namespace velmora::test;

namespace {

// kHostile2 marks the record a test spoils. In the skipping tests kHostile1 and kHostile3 stand on
// either side of it and are expected to be stored.
const QString kHostile1 = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001");
const QString kHostile2 = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000002");
const QString kHostile3 = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000003");

// The bytes of a task record whose "Name" value is `nameBytes` as it stands in the text.
QByteArray taskWithRawName(const QString &uid, int n, const QByteArray &nameBytes)
{
    // A placeholder name is serialized and then swapped, quotes included, for the raw bytes. A
    // QJsonObject could not hold invalid UTF-8 or an unpaired surrogate escape, so the bytes must
    // be put into the text afterwards. `nameBytes` must therefore carry its own quotes. The third
    // argument is "1%1", which gives "12" for n = 2.
    QJsonObject task = serverTask(uid, n, QStringLiteral("1%1").arg(n));
    task.insert(QStringLiteral("Name"), QStringLiteral("@NAME@"));
    return QJsonDocument(task).toJson(QJsonDocument::Compact).replace("\"@NAME@\"", nameBytes);
}

// The closing brace is chopped and ",member}" is appended, so `member` enters the text exactly as
// given. An example is "Ignored":1e400, which no QJsonValue could carry.
QByteArray taskWithExtra(const QString &uid, int n, const QByteArray &member)
{
    QByteArray record = QJsonDocument(serverTask(uid, n, QStringLiteral("1%1").arg(n)))
                            .toJson(QJsonDocument::Compact);
    record.chop(1);
    return record + ',' + member + '}';
}

// `more` is spliced in raw after the tasks object, so it must begin with its own comma. An empty
// `more` yields ...]}},"str_order":9}, and the first test reads that 9 back as "9".
QByteArray tasksDocument(const QList<QByteArray> &records, const QByteArray &more = {})
{
    QByteArray text = "{\"tasks\":{\"list_add_objects\":[";
    for (qsizetype i = 0; i < records.size(); ++i)
        text += (i ? "," : "") + records[i];
    return text + "]}" + more + ",\"str_order\":9}";
}

// depth 3 gives "[[[]]]", and 35000 gives 70000 bytes. The text is built as plain bytes, so no
// JSON library ever has to nest that deep to produce it.
QByteArray nestedArrays(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

class HostileDocumentTest : public DatabaseFixture
{
protected:
    // The document is written to a file by the fixture and applied as a ProcessAll reply.
    Result<ResultJSONData> batch(const QByteArray &document)
    {
        return applyFile(writeFile(document));
    }
    // A fresh parser is built on every call, with `cache` as its task cache, so the events of each
    // apply land in cache.events.
    Result<ResultJSONData> applyFile(const QString &path)
    {
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.entities = &ChangeDocumentEntities::standard();
        env.taskCache = &cache;
        SDJSONParser2 parser(env);
        return parser.applyBatchFile(path, { QStringLiteral("ProcessAll"), nullptr });
    }
    // Sorted so the comparisons do not depend on the table's row order.
    QStringList taskUids()
    {
        QStringList uids = strings(QStringLiteral("SELECT uid FROM Tasks"));
        uids.sort();
        return uids;
    }

    // Tests clear its events before each case and expect "committed" as the last one after a
    // successful batch.
    RecordingObserver cache;
};

TEST_F(HostileDocumentTest, ARecordThatCannotBeReadIsSkippedAndLoggedAndTheRestApplied)
{
    struct Row
    {
        const char *name;
        // This is the spoiled record. good1 and good3 surround it in the document.
        QByteArray record; // the record of kHostile2
        // False only for the row whose uid bytes are themselves made invalid UTF-8, since the
        // warning then cannot quote the uid.
        bool uidLogged;
        const char *reason;
    };
    // The record-limit row puts kMaxRecordDepth arrays under a member of the record object, and
    // the record's own brace adds one more level. The 35000 row checks that the same skip holds
    // far past the limit.
    const Row rows[] = {
        { "invalid UTF-8", taskWithRawName(kHostile2, 2, "\"bad \xff\xfe byte\""), true,
            "not valid UTF-8" },
        { "a lone surrogate", taskWithRawName(kHostile2, 2, R"("\ud800")"), true, "not valid UTF-8" },
        { "a number out of range in a key no key map reads",
            taskWithExtra(kHostile2, 2, R"("Ignored":1e400)"), true, "out of range" },
        { "nested past the record limit",
            taskWithExtra(kHostile2, 2, "\"Deep\":" + nestedArrays(ChangeDocumentReader::kMaxRecordDepth)),
            true, "nested deeper than 512" },
        { "nested 35000 deep", taskWithExtra(kHostile2, 2, "\"Deep\":" + nestedArrays(35000)), true,
            "nested deeper than 512" },
        { "an unreadable uid",
            taskWithRawName(kHostile2, 2, "\"x\"").replace(kHostile2.toUtf8(), "\xff\xff"), false,
            "not valid UTF-8" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from an empty Tasks table and no cache events. LogCapture is made per
        // row, so only this row's warnings are counted.
        exec(QStringLiteral("DELETE FROM Tasks"));
        cache.events.clear();
        LogCapture logs;
        const QByteArray good1 = taskWithRawName(kHostile1, 1, "\"first\"");
        const QByteArray good3 = taskWithRawName(kHostile3, 3, "\"third\"");
        const Result<ResultJSONData> r = batch(tasksDocument({ good1, row.record, good3 }));
        ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
        // str_order follows the records in the text. Reading it back shows that the reader went on
        // to the document's end after skipping the bad record.
        EXPECT_EQ(r->str_order, QStringLiteral("9"));
        EXPECT_EQ(taskUids(), (QStringList { kHostile1, kHostile3 }));
        EXPECT_EQ(cache.events.last(), QStringLiteral("committed"));
        // Exactly one skip warning means the bad record is reported once and neither good record
        // is reported.
        const QStringList skipped = logs.messages(Log::Level::Warning)
                                        .filter(QStringLiteral("unreadable tasks record"));
        ASSERT_EQ(skipped.size(), 1) << logs.messages(Log::Level::Warning).join('\n').toStdString();
        EXPECT_EQ(skipped.first().contains(kHostile2), row.uidLogged) << skipped.first().toStdString();
        EXPECT_TRUE(skipped.first().contains(QLatin1String(row.reason)))
            << skipped.first().toStdString();
    }
}

// Faults outside the records cost only the value that has them.
TEST_F(HostileDocumentTest, AFaultOutsideTheRecordsCostsOnlyItsValue)
{
    struct Row
    {
        const char *name;
        QByteArray more; // top-level members after the entities
    };
    // The task record here is well formed. Every fault sits in top-level members after the tasks
    // object, or in another entity's list of uids to send.
    const Row rows[] = {
        { "a lone surrogate in an unknown key", R"(,"note":"\ud800")" },
        { "a number out of range in an unknown key", R"(,"size":1e400)" },
        { "invalid UTF-8 as a key", ",\"\xff\":1" },
        { "deep nesting under an unknown key", ",\"deep\":" + nestedArrays(35000) },
        { "an unreadable uid among the uids to send",
            ",\"cards\":{\"list_send_objects\":[\"\\udc00\"]}" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        exec(QStringLiteral("DELETE FROM Tasks"));
        const Result<ResultJSONData> r
            = batch(tasksDocument({ taskWithRawName(kHostile1, 1, "\"first\"") }, row.more));
        ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
        EXPECT_EQ(taskUids(), QStringList { kHostile1 });
    }
}

// Only text whose structure is no JSON object is refused: then nothing is applied, whatever the
// depth, and the program keeps running.
TEST_F(HostileDocumentTest, ADocumentNestedPastAnyLimitIsRefusedWithoutACrash)
{
    struct Row
    {
        const char *name;
        QByteArray text;
        const char *reason;
    };
    // The first text starts with '[' and so holds no object at all. The second nests
    // kMaxDocumentDepth arrays inside the record list, which the outer object, the tasks object
    // and the list array push past the document limit.
    const Row rows[] = {
        { "35000 nested arrays", nestedArrays(35000), "no JSON object" },
        { "nested past the document limit in a record list",
            "{\"tasks\":{\"list_add_objects\":[" + taskWithRawName(kHostile1, 1, "\"first\"") + ","
                + nestedArrays(ChangeDocumentReader::kMaxDocumentDepth) + "]}}",
            "nested deeper than" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        cache.events.clear();
        LogCapture logs;
        const Result<ResultJSONData> r = batch(row.text);
        // Both rows must fail with domain SDSoapRequestErrorDomain and code 1, and leave the Tasks
        // table and the cache untouched.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().domain, QStringLiteral("SDSoapRequestErrorDomain"));
        EXPECT_EQ(r.error().code, 1);
        EXPECT_TRUE(taskUids().isEmpty());
        EXPECT_TRUE(cache.events.isEmpty());
        EXPECT_EQ(logs.messages(Log::Level::Warning)
                      .filter(QLatin1String(row.reason))
                      .size(),
            1)
            << logs.messages(Log::Level::Warning).join('\n').toStdString();
    }
    // The next good document applies.
    ASSERT_TRUE(batch(tasksDocument({ taskWithRawName(kHostile1, 1, "\"first\"") })).ok());
    // Shows that the refusals left the parser's queue and the database usable.
    EXPECT_EQ(taskUids(), QStringList { kHostile1 });
}

// A real-time message goes through the same reader.
TEST_F(HostileDocumentTest, ADeeplyNestedRealTimeMessageAsksForASyncInstead)
{
    // No task cache is set. The real-time path is checked only through the outcome kind.
    SDJSONParser2::Environment env;
    env.queue = queue.get();
    env.entities = &ChangeDocumentEntities::standard();
    SDJSONParser2 parser(env);
    // About 200 KB of brackets, as data (a JSON string) and as the document in it.
    const QByteArray brackets = nestedArrays(100000);
    // Bare brackets are no object, so the message is Unusable.
    EXPECT_EQ(parser.applyRealTimeMessage(brackets).kind,
        SDJSONParser2::RealTimeOutcome::Kind::Unusable);
    // The message is a JSON string whose content is itself the document. Here that document is an
    // object whose unknown key "x" holds the deep value, so only that value is lost and the
    // message counts as Applied.
    EXPECT_EQ(parser.applyRealTimeMessage("\"{\\\"x\\\":" + brackets + "}\"").kind,
        SDJSONParser2::RealTimeOutcome::Kind::Applied);
    // The inner text "{[[...]]}" is not a readable object, so the message is Unusable.
    EXPECT_EQ(parser.applyRealTimeMessage("\"{" + brackets + "}\"").kind,
        SDJSONParser2::RealTimeOutcome::Kind::Unusable);
}

// Returns the first number after `field`, e.g. 12345 from "VmRSS:   12345 kB". It returns nullopt
// when the file cannot be opened or no line starts with `field`.
std::optional<qint64> statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return std::nullopt;
}

// A record over the size limit is passed over without ever being held: memory stays flat.
TEST_F(HostileDocumentTest, ARecordOverTheSizeLimitIsSkippedWithoutBeingHeld)
{
    const QString path = dir.filePath(QStringLiteral("huge.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // head is kHostile2's task with "@CUT@" as its name. left(cut) keeps the opening quote,
        // and mid(cut + 5) skips the five placeholder characters but keeps the closing quote.
        const QByteArray head = taskWithRawName(kHostile2, 2, "\"@CUT@\"");
        const qsizetype cut = head.indexOf("@CUT@");
        file.write("{\"tasks\":{\"list_add_objects\":[" + taskWithRawName(kHostile1, 1, "\"first\"") + ",");
        file.write(head.left(cut));
        // The 160 MiB value is written one 1 MiB chunk at a time, so the test itself never holds
        // more than one chunk.
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 160; ++i) // 160 MiB in one text value
            file.write(chunk);
        file.write(head.mid(cut + 5));
        file.write("," + taskWithRawName(kHostile3, 3, "\"third\"") + "]}}");
    }
    LogCapture logs;
#if defined(__SANITIZE_ADDRESS__)
    const bool measure = false; // the sanitizer's quarantine keeps freed memory resident
#else
    const bool measure = true;
#endif
    // Resets the peak to the present size (Linux 4.0 and later).
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // peakReset is true only when the file opens and the single byte is written.
    const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    // The resident size after the reset is the baseline for the peak.
    const std::optional<qint64> before = statusKb("VmRSS:");

    const Result<ResultJSONData> r = applyFile(path);
    ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
    EXPECT_EQ(taskUids(), (QStringList { kHostile1, kHostile3 }));
    const QStringList skipped
        = logs.messages(Log::Level::Warning).filter(QStringLiteral("unreadable tasks record"));
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_TRUE(skipped.first().contains(kHostile2));
    EXPECT_TRUE(skipped.first().contains(QStringLiteral("limit"))) << skipped.first().toStdString();

    // VmHWM is the peak resident size since the reset.
    const std::optional<qint64> peak = statusKb("VmHWM:");
    // When measuring, a missing figure fails the test instead of letting it pass unmeasured.
    ASSERT_TRUE(!measure || (peakReset && before && peak)) << "no memory figures on this system";
    if (measure) {
        std::printf("peak %lld kB above %lld kB\n", *peak - *before, *before);
        // 64 * 1024 kB is 64 MiB. That is well under the 160 MiB value, so holding the value even
        // once would break the bound.
        EXPECT_LT(*peak - *before, 64 * 1024) << "kB above the start";
    }
}

} // namespace
