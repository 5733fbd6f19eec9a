// The scan and replay of a change document. The replay, read in turn or read ahead on a worker
// thread: the sink must see the same calls in the same order either way, across batch ends, with
// unreadable records, records it passes over, a stop, and a file that changed after the scan.
// The scan's notes of each record: what Qt's reader makes of it.

#include "Core/Sync/ChangeDocumentReader.h"

#include "Core/Sync/ApplierTestSupport.h"
#include "Core/Utils/Utils.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace velmora;
using namespace velmora::test;

namespace {

// Logs every callback as one string, so a replay read in turn and one read ahead can be compared
// as whole lists.
class RecordingSink : public ChangeDocumentReader::Sink
{
public:
    bool readAhead = false;
    int doneEvery = 0; // recordNoted answers Done for every n-th record
    int stopAtRecord = 0; // record() stops at the n-th record
    QStringList events;

    bool entityBegin(std::size_t) override
    {
        events << QStringLiteral("begin");
        return true;
    }
    Take recordNoted(std::size_t, const JsonMemberNotes &notes, qint32 at) override
    {
        // The count runs over all noted records of one replay: with doneEvery 7, the 7th, 14th and
        // so on are passed over.
        ++m_noted;
        if (doneEvery > 0 && m_noted % doneEvery == 0) {
            JsonMemberNotes::Object record;
            // Key 0 is the first key handed to scan, "UID" here, so the log reads for example
            // "done:T6".
            notes.read(at, record);
            events << QStringLiteral("done:") + QString::fromUtf8(record.text(0));
            return Take::Done;
        }
        return Take::Read;
    }
    // Choosing read-ahead here is what switches replay to its worker-thread path.
    bool readsEveryRecord(std::size_t) override { return readAhead; }
    bool record(std::size_t, const ServerRecord &object) override
    {
        events << QStringLiteral("record:") + object.value(QStringLiteral("UID")).toString()
                + QLatin1Char('/') + object.value(QStringLiteral("Name")).toString();
        // Traced for stopAtRecord 400: records 1 to 399 give m_records below 400 and go on, the
        // 400th gives false, so exactly 400 "record:" lines are logged.
        return stopAtRecord == 0 || ++m_records < stopAtRecord;
    }
    bool recordSkipped(std::size_t, const ChangeDocumentReader::Unreadable &record) override
    {
        events << QStringLiteral("skipped:") + record.uid;
        // Going on after an unreadable record, so it shows only as one "skipped:" line.
        return true;
    }
    bool entityEnd(std::size_t) override
    {
        events << QStringLiteral("end");
        return true;
    }

private:
    int m_noted = 0;
    int m_records = 0;
};

class ChangeDocumentReplayTest : public DatabaseFixture
{
protected:
    // 700 task records, more than two batches of the read-ahead; the ones at `unreadable` hold a
    // raw control character, which the scan refuses.
    static QByteArray document(const std::set<int> &unreadable)
    {
        QByteArray text = "{\"tasks\":{\"list_add_objects\":[";
        for (int i = 0; i < kRecords; ++i) {
            if (i)
                text += ',';
            text += "{\"UID\":\"T" + QByteArray::number(i) + "\",\"Name\":\"n" + QByteArray::number(i)
                + (unreadable.count(i) ? "\x01" : "") + "\"}";
        }
        // A member after the entity object, so the scan must step past the list and the replay
        // must stop at its end.
        return text + "]},\"str_order\":9}";
    }

    // Scans the file, then lets `change` alter it, then replays it into `sink`.
    Result<void> replay(const QByteArray &bytes, RecordingSink &sink, const std::function<void(QFile &)> &change = {})
    {
        // Opened read-write so `change` can resize or overwrite the same file the outline
        // describes.
        QFile file(writeFile(bytes));
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        Result<ChangeDocumentReader::Outline> outline
            = ChangeDocumentReader::scan(file, ChangeDocumentEntities::standard(), false,
                "list_add_objects", [](const ChangeDocumentEntities::Entity &) {
                    // Only the UID is noted, which is what recordNoted reads as text(0).
                    return std::vector<JsonMemberNotes::Key> { { "UID", false, true } };
                });
        EXPECT_TRUE(outline.ok());
        if (!outline.ok())
            return outline.error();
        // Runs between scan and replay, so the replay meets bytes the outline no longer describes.
        if (change)
            change(file);
        return ChangeDocumentReader::replay(file, *outline, sink);
    }

    static constexpr int kRecords = 700;
};

} // namespace

TEST_F(ChangeDocumentReplayTest, ReadingAheadHandsTheSinkTheSameCallsInTheSameOrder)
{
    const struct
    {
        const char *name;
        std::set<int> unreadable;
        int doneEvery;
        int stopAtRecord;
    } cases[] = {
        { "every record read", {}, 0, 0 },
        { "unreadable records at both ends of each batch", { 0, 255, 256, 511, 512, 699 }, 0, 0 },
        { "records passed over from their notes", { 3 }, 7, 0 },
        { "a stop in the second batch", { 300 }, 5, 400 },
        { "a stop at the last record of a batch", {}, 0, 256 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList calls[2];
        Result<void> results[2];
        // ahead 0 replays in turn, ahead 1 reads ahead; both runs must log identical events and
        // give the same result.
        for (int ahead = 0; ahead < 2; ++ahead) {
            RecordingSink sink;
            sink.readAhead = ahead == 1;
            sink.doneEvery = c.doneEvery;
            sink.stopAtRecord = c.stopAtRecord;
            results[ahead] = replay(document(c.unreadable), sink);
            calls[ahead] = sink.events;
        }
        EXPECT_EQ(calls[1], calls[0]);
        EXPECT_EQ(results[1].ok(), results[0].ok());
        if (c.stopAtRecord) {
            ASSERT_FALSE(results[1].ok());
            EXPECT_EQ(results[1].error().kind, Error::Kind::Cancelled);
            // A stop ends the replay as Cancelled after exactly the stopping record, and no "end"
            // follows.
            EXPECT_EQ(calls[1].filter(QStringLiteral("record:")).size(), c.stopAtRecord);
            EXPECT_FALSE(calls[1].contains(QStringLiteral("end")));
        } else {
            EXPECT_TRUE(results[1].ok());
            // Each unreadable record produces one "skipped:" line rather than a failure.
            EXPECT_EQ(calls[1].filter(QStringLiteral("skipped:")).size(), qsizetype(c.unreadable.size()));
            EXPECT_EQ(calls[1].last(), QStringLiteral("end"));
        }
    }
    // The objects are the records' own, in document order.
    RecordingSink sink;
    sink.readAhead = true;
    ASSERT_TRUE(replay(document({}), sink).ok());
    // 700 records plus one "begin" and one "end"; events[0] is "begin", so events[n] is record
    // T(n-1).
    ASSERT_EQ(sink.events.size(), kRecords + 2);
    EXPECT_EQ(sink.events[1], QStringLiteral("record:T0/n0"));
    EXPECT_EQ(sink.events[300], QStringLiteral("record:T299/n299"));
    EXPECT_EQ(sink.events[kRecords], QStringLiteral("record:T699/n699"));
}

TEST_F(ChangeDocumentReplayTest, AFileChangedAfterTheScanFailsAfterTheRecordsBeforeTheChange)
{
    const QByteArray bytes = document({});
    // The +5 lands just after `{"UID` of record T400, so records T0 to T399 stay whole and only
    // T400 onward is damaged.
    const qsizetype cut = bytes.indexOf("{\"UID\":\"T400\"") + 5;
    const struct
    {
        const char *name;
        std::function<void(QFile &)> change;
    } cases[] = {
        { "cut short", [cut](QFile &file) { ASSERT_TRUE(file.resize(cut)); } },
        { "overwritten", [cut](QFile &file) {
             // The overwrite keeps the file's length but puts brackets where T400's key was.
             ASSERT_TRUE(file.seek(cut));
             ASSERT_EQ(file.write("]]]]"), 4);
             // Flushing so the replay, reading through the same handle, sees the new bytes.
             ASSERT_TRUE(file.flush());
         } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList calls[2];
        for (int ahead = 0; ahead < 2; ++ahead) {
            RecordingSink sink;
            sink.readAhead = ahead == 1;
            const Result<void> r = replay(bytes, sink, c.change);
            ASSERT_FALSE(r.ok());
            // A file that no longer matches its outline fails as a File error, not as a stop.
            EXPECT_EQ(r.error().kind, Error::Kind::File);
            calls[ahead] = sink.events;
        }
        EXPECT_EQ(calls[1], calls[0]);
        // Both modes deliver exactly the 400 intact records before failing.
        EXPECT_EQ(calls[1].filter(QStringLiteral("record:")).size(), 400);
    }
}

// What the scan notes of each record is what Qt's reader makes of the record's own members:
// escapes decoded, nested values stepped over, the last of duplicate keys. A record that cannot
// be read, or whose kept texts are over the notes' limit, is not noted.
TEST_F(ChangeDocumentReplayTest, TheScanNotesOfEachRecordWhatQtsReaderMakesOfIt)
{
    const struct
    {
        const char *name;
        QByteArray record;
        bool noted;
    } cases[] = {
        { "plain", R"({"a":"x1","usn_b":"22"})", true },
        { "spaces", " {\n \"a\" : \"1\" ,\t\"usn_b\":\"2\" }\r\n", true },
        { "empty object", "{}", true },
        { "absent", R"({"x":"1"})", true },
        { "values that are no text", R"({"a":1,"usn_b":null})", true },
        { "booleans and reals", R"({"a":true,"usn_b":1.5})", true },
        { "nested values, the keys inside them not the record's",
            R"({"a":{"usn_b":"9","c":["}",{"a":"\""}]},"usn_b":[1,[2,{"usn_b":"3"}]]})", true },
        { "a nested key after the record's own",
            R"({"usn_b":"5","x":{"usn_b":"1"},"y":[{"a":"z"}],"a":"own"})", true },
        { "unwanted text with escapes", R"({"x":"q\"\\\u00e9","a":"1"})", true },
        { "empty text", R"({"a":"","usn_b":"3"})", true },
        { "utf-8 text", "{\"a\":\"\xc3\xa9\",\"usn_b\":\"\xd9\xa1\"}", true },
        { "the last duplicate counts", R"({"a":"1","a":"2","usn_b":"5","usn_b":7})", true },
        { "a text after another value", R"({"usn_b":7,"usn_b":"8"})", true },
        { "similar keys are other keys", R"({"A":"1","usn_bb":"2","usn_":"3"})", true },
        { "escaped key", R"({"usn\u005fb":"5","\u0061":"k"})", true },
        { "escaped texts", R"({"a":"\u0031\ud83d\ude00\n","usn_b":"\u0036"})", true },
        { "over 32 bits", R"({"usn_b":"2147483648","a":"-2147483648"})", true },
        { "a text over the notes' limit",
            "{\"a\":\"" + QByteArray(JsonMemberNotes::kMaxObjectBytes + 1, 'q') + "\"}", false },
        { "unreadable: a control character", "{\"a\":\"\x01\",\"usn_b\":\"1\"}", false },
        { "unreadable: not UTF-8", "{\"x\":\"\xff\",\"usn_b\":\"1\"}", false },
    };
    // The text "not a record" and the trailing 7 are list items that are no objects; the size
    // check below shows they get no span.
    QByteArray text = "{\"tasks\":{\"list_add_objects\":[\"not a record\",";
    for (const auto &c : cases)
        text += c.record + ',';
    // A second entity whose key function returns no keys, so it must end up without notes.
    text += "7]},\"cards\":{\"list_add_objects\":[{\"a\":\"1\"}]}}";
    QFile file(writeFile(text));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Result<ChangeDocumentReader::Outline> outline
        = ChangeDocumentReader::scan(file, ChangeDocumentEntities::standard(), false,
            "list_add_objects", [](const ChangeDocumentEntities::Entity &entity) {
                if (entity.key != QLatin1String("tasks"))
                    return std::vector<JsonMemberNotes::Key>();
                // Two keys are noted for tasks; only key 0, "a", has its text compared below.
                return std::vector<JsonMemberNotes::Key> {
                    { "a", true, true }, { "usn_b", true, false } };
            });
    ASSERT_TRUE(outline.ok());
    ASSERT_EQ(outline->entities.size(), 2u);
    // An entity the caller notes nothing of has no notes.
    EXPECT_FALSE(outline->entities[1].notes);
    const ChangeDocumentReader::EntityLists &tasks = outline->entities[0];
    ASSERT_TRUE(tasks.notes);
    ASSERT_EQ(tasks.records.size(), std::size(cases));
    JsonMemberNotes::Object object;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const ChangeDocumentReader::Span &span = tasks.records[i];
        // A span covers the record's own bytes without the whitespace around it, as the "spaces"
        // case shows.
        EXPECT_EQ(text.mid(span.begin, span.end - span.begin), c.record.trimmed());
        // A non-negative notes index marks a noted record; unreadable or over-limit records carry
        // a negative one.
        ASSERT_EQ(span.notes >= 0, c.noted);
        if (!c.noted)
            continue;
        tasks.notes->read(span.notes, object);
        // Qt's parse of the bare record is the reference every note is compared with.
        const QJsonObject full = QJsonDocument::fromJson(c.record).object();
        const char *keys[] = { "a", "usn_b" };
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(keys[k]);
            const QJsonValue v = full.value(QLatin1String(keys[k]));
            // Absent when the key is missing, Text for a string, Other for any number, boolean,
            // null, array or object.
            const JsonMemberNotes::Kind kind = v.isUndefined() ? JsonMemberNotes::Kind::Absent
                : v.isString()                                 ? JsonMemberNotes::Kind::Text
                                                               : JsonMemberNotes::Kind::Other;
            EXPECT_EQ(object.kind(k), kind);
            // A number is expected exactly when the value is text, and then equals what
            // Utils::parseInt32 makes of it, whether that is a value or none.
            EXPECT_EQ(object.number(k),
                v.isString() ? Utils::parseInt32(v.toString()) : std::optional<qint32>());
        }
        // For an absent or non-text "a", toString gives an empty string, so the noted text must be
        // empty too.
        EXPECT_EQ(QString::fromUtf8(object.text(0)), full.value(QLatin1String("a")).toString());
    }
}
