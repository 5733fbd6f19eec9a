#include "Core/Sync/SDJSONParser2.h"

#include "Core/Sync/ApplierTestSupport.h"
#include "Core/Task/Task.h"
#include "Core/Utils/ServerRecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kAwkwardUid = QStringLiteral("A1B2C3D4-0000-4000-8000-00000000AA01");

// A task as a server may write it: members left out, and members appended after the record's
// own (so an appended key that is already there is a duplicate, and the last one counts).
struct AwkwardTask
{
    const char *name;
    QStringList removed;
    const char *appended; // raw members, each led by a comma
    bool stored = true; // false: the key map refuses the record
};

const AwkwardTask kAwkwardTasks[] = {
    { "escapes in texts", {},
        R"(,"Name":"tab\t \"quoted\" back\\slash \u00e9 \ud83d\ude00 \/","Comment":"line\nline\r\n")" },
    { "raw UTF-8 texts", {}, ",\"Name\":\"Привет 😀 ÿ\",\"Contacts\":\"é@example.com\"" },
    { "counters as numbers", {}, R"(,"usn_name":7,"usn_comment":7.0,"usn_order":-1)" },
    { "a required value as a number", {}, R"(,"Status":1)", false },
    { "numbers as text", {}, R"(,"usn_name":"0007","Order":"0012","OrderNew":"1e2","Time":"-0")" },
    { "null values", {}, R"(,"Comment":null,"EmailPerformer":null,"UidProject":null)" },
    { "nested values", {}, R"(,"Comment":{"a":[1,2,{"b":null}]},"Categories":[1,"2"])" },
    { "duplicate keys", {},
        R"(,"Name":"first","Name":"second","usn_name":"2","usn_name":"3","Focus":"1","Focus":"0")" },
    { "missing keys",
        { "Comment", "usn_comment", "TermBegin", "TermEnd", "usn_performtime", "PerformTime" },
        "" },
    { "dates not set", {},
        R"(,"TermBegin":"01.01.1900 00:00:00","TermEnd":"01.01.9000 23:59:59","PerformTime":"01.01.9000 23:59:59","SeriesEnd":"01.01.9000 23:59:59")" },
    { "unknown keys and kinds", {}, R"(,"Extra":{"x":1},"More":[true,false],"Flag":true)" },
};

// The record's text: the task without its removed members, then the appended ones.
QByteArray awkwardRecordText(const AwkwardTask &row, int n, const QString &counter)
{
    QJsonObject task = serverTask(kAwkwardUid, n, QStringLiteral("5"));
    for (auto it = task.begin(); it != task.end(); ++it)
        if (it.key().startsWith(QLatin1String("usn_")))
            *it = counter;
    for (const QString &key : row.removed)
        task.remove(key);
    QByteArray text = QJsonDocument(task).toJson(QJsonDocument::Compact);
    text.chop(1);
    return text + row.appended + '}';
}

QByteArray awkwardDocument(const QByteArray &record)
{
    return R"({"tasks":{"list_add_objects":[)" + record + "]}}";
}

// What the applier stored of a record and what it reported of it.
struct AppliedRecord
{
    std::optional<QVariantMap> row;
    std::optional<QVariantMap> reported;
    QStringList events;
};

class RecordFromTextTest : public ::testing::Test
{
protected:
    // One database of the test's own, applied to as the program applies a document.
    struct Store
    {
        Store()
        {
            auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
            EXPECT_TRUE(opened.ok());
            queue = std::move(opened.value());
            EXPECT_TRUE(DatabaseSetup::prepare(*queue).ok());
        }

        AppliedRecord apply(const QByteArray &document)
        {
            const QString path = dir.filePath(QStringLiteral("document.json"));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(document);
            file.close();
            RecordingObserver cache;
            RecordingObserver collector;
            SDJSONParser2::Environment env;
            env.queue = queue.get();
            env.entities = &ChangeDocumentEntities::standard();
            env.taskCache = &cache;
            const Result<ResultJSONData> applied = SDJSONParser2(env, &collector)
                .applyBatchFile(path, { QStringLiteral("ProcessAll"), nullptr });
            EXPECT_TRUE(applied.ok());
            EXPECT_EQ(cache.written, collector.written);
            AppliedRecord outcome;
            outcome.row = storedRow();
            if (cache.written.contains(kAwkwardUid))
                outcome.reported = cache.written.value(kAwkwardUid);
            outcome.events = cache.events;
            return outcome;
        }

        std::optional<QVariantMap> storedRow()
        {
            Result<std::optional<Row>> row = queue->sync([](Database &db) {
                return db.fetchOne(
                    QStringLiteral("SELECT * FROM Tasks WHERE uid = ?"), { kAwkwardUid });
            });
            EXPECT_TRUE(row.ok());
            if (!row.ok() || !*row)
                return std::nullopt;
            return (*row)->toMap();
        }

        TempDir dir;
        std::unique_ptr<DbQueue> queue;
    };
};

TEST_F(RecordFromTextTest, ARecordReadFromTextInsertsAndReportsAsOneMadeFromItsObject)
{
    for (const AwkwardTask &row : kAwkwardTasks) {
        SCOPED_TRACE(row.name);
        const QByteArray text = awkwardRecordText(row, 1, QStringLiteral("1"));
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(text, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();

        Store fromText;
        const AppliedRecord applied = fromText.apply(awkwardDocument(text));

        // The same record through the key map from its object, as the applier inserts one.
        Store fromObject;
        const ServerRecord record(object);
        QVariantMap resDic { { QStringLiteral("uid"), kAwkwardUid } };
        const Result<void> inserted = fromObject.queue->sync([&](Database &db) -> Result<void> {
            if (Result<void> r = Task::meta().updateDic(&db, &record, nullptr, resDic, RESULT_TYPE::INSERT);
                !r.ok())
                return r;
            return Task::meta().insertMerged(db, resDic);
        });
        ASSERT_EQ(inserted.ok(), row.stored);
        ASSERT_EQ(applied.row.has_value(), row.stored);
        if (!row.stored) {
            EXPECT_FALSE(applied.reported.has_value());
            continue;
        }
        EXPECT_EQ(*applied.row, *fromObject.storedRow());
        ASSERT_TRUE(applied.reported.has_value());
        EXPECT_EQ(*applied.reported, resDic);
    }
}

TEST_F(RecordFromTextTest, ARecordReadFromTextUpdatesAndReportsAsItsPlainForm)
{
    // The plain form: Qt's own writing of the object Qt's reader makes of the text, which has
    // no escapes it need not have, no duplicate keys and no white space.
    for (const AwkwardTask &row : kAwkwardTasks) {
        SCOPED_TRACE(row.name);
        const QByteArray text = awkwardRecordText(row, 2, QStringLiteral("2"));
        const QByteArray plain
            = QJsonDocument(QJsonDocument::fromJson(text).object()).toJson(QJsonDocument::Compact);
        ASSERT_FALSE(plain.isEmpty());
        const QByteArray stored = QJsonDocument(serverTask(kAwkwardUid, 1, QStringLiteral("1")))
                                      .toJson(QJsonDocument::Compact);

        AppliedRecord outcomes[2];
        const QByteArray *texts[2] = { &text, &plain };
        for (int i = 0; i < 2; ++i) {
            Store store;
            store.apply(awkwardDocument(stored));
            outcomes[i] = store.apply(awkwardDocument(*texts[i]));
        }
        ASSERT_TRUE(outcomes[0].row.has_value());
        EXPECT_EQ(*outcomes[0].row, *outcomes[1].row);
        EXPECT_EQ(outcomes[0].reported, outcomes[1].reported);
        EXPECT_EQ(outcomes[0].events, outcomes[1].events);
        // Every record brings newer counters: none is passed over as an echo.
        EXPECT_TRUE(outcomes[0].reported.has_value());
    }
}

} // namespace
