// The replay of a scanned change document, read in turn or read ahead on a worker thread: the
// sink must see the same calls in the same order either way, across batch ends, with unreadable
// records, records it passes over, a stop, and a file that changed after the scan.

#include "Core/Sync/ChangeDocumentReader.h"

#include "Core/Sync/ApplierTestSupport.h"

#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace velmora;
using namespace velmora::test;

namespace {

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
        ++m_noted;
        if (doneEvery > 0 && m_noted % doneEvery == 0) {
            JsonMemberNotes::Object record;
            notes.read(at, record);
            events << QStringLiteral("done:") + QString::fromUtf8(record.text(0));
            return Take::Done;
        }
        return Take::Read;
    }
    bool readsEveryRecord(std::size_t) override { return readAhead; }
    bool record(std::size_t, const QJsonObject &object) override
    {
        events << QStringLiteral("record:") + object.value(QStringLiteral("UID")).toString()
                + QLatin1Char('/') + object.value(QStringLiteral("Name")).toString();
        return stopAtRecord == 0 || ++m_records < stopAtRecord;
    }
    bool recordSkipped(std::size_t, const ChangeDocumentReader::Unreadable &record) override
    {
        events << QStringLiteral("skipped:") + record.uid;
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
        return text + "]},\"str_order\":9}";
    }

    // Scans the file, then lets `change` alter it, then replays it into `sink`.
    Result<void> replay(const QByteArray &bytes, RecordingSink &sink, const std::function<void(QFile &)> &change = {})
    {
        QFile file(writeFile(bytes));
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        Result<ChangeDocumentReader::Outline> outline
            = ChangeDocumentReader::scan(file, ChangeDocumentEntities::standard(), false,
                "list_add_objects", [](const ChangeDocumentEntities::Entity &) {
                    return std::vector<JsonMemberNotes::Key> { { "UID", false, true } };
                });
        EXPECT_TRUE(outline.ok());
        if (!outline.ok())
            return outline.error();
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
            EXPECT_EQ(calls[1].filter(QStringLiteral("record:")).size(), c.stopAtRecord);
            EXPECT_FALSE(calls[1].contains(QStringLiteral("end")));
        } else {
            EXPECT_TRUE(results[1].ok());
            EXPECT_EQ(calls[1].filter(QStringLiteral("skipped:")).size(), qsizetype(c.unreadable.size()));
            EXPECT_EQ(calls[1].last(), QStringLiteral("end"));
        }
    }
    // The objects are the records' own, in document order.
    RecordingSink sink;
    sink.readAhead = true;
    ASSERT_TRUE(replay(document({}), sink).ok());
    ASSERT_EQ(sink.events.size(), kRecords + 2);
    EXPECT_EQ(sink.events[1], QStringLiteral("record:T0/n0"));
    EXPECT_EQ(sink.events[300], QStringLiteral("record:T299/n299"));
    EXPECT_EQ(sink.events[kRecords], QStringLiteral("record:T699/n699"));
}

TEST_F(ChangeDocumentReplayTest, AFileChangedAfterTheScanFailsAfterTheRecordsBeforeTheChange)
{
    const QByteArray bytes = document({});
    const qsizetype cut = bytes.indexOf("{\"UID\":\"T400\"") + 5;
    const struct
    {
        const char *name;
        std::function<void(QFile &)> change;
    } cases[] = {
        { "cut short", [cut](QFile &file) { ASSERT_TRUE(file.resize(cut)); } },
        { "overwritten", [cut](QFile &file) {
             ASSERT_TRUE(file.seek(cut));
             ASSERT_EQ(file.write("]]]]"), 4);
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
            EXPECT_EQ(r.error().kind, Error::Kind::File);
            calls[ahead] = sink.events;
        }
        EXPECT_EQ(calls[1], calls[0]);
        EXPECT_EQ(calls[1].filter(QStringLiteral("record:")).size(), 400);
    }
}
