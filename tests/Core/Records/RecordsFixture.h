/*
 * Provides shared scaffolding for record tests. RecordsFixture builds the environment the records
 * expect and offers helpers that insert task, project, file, link and message rows and query
 * values back. Its hook lambdas write into the calls member, so a test reads HookCalls to see what
 * the records asked for. KeyMapCase and checkKeyMap run a meta's updateDic with the server object,
 * the stored row or both, chosen by the RESULT_TYPE, and compare the resulting map.
 */
#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Records/SDRecord.h"
#include "Core/Settings/SDUserDefaults.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace velmora::test {

// What the records asked of the services above them.
struct HookCalls
{
    // The argument of each sync request, in call order.
    std::vector<bool> syncs;
    int updates = 0;
    QStringList removedCardFiles;
    // Returned by the email hook on every call; a test can change it before the code under test
    // asks.
    std::optional<QString> email = QStringLiteral("me@x.com");
};

// A fresh migrated database installed as the process-wide one, a data folder in the test's own
// temp dir, a memory settings store signed in as "me@x.com", and recording hooks.
class RecordsFixture : public ::testing::Test
{
protected:
    // Order matters here. The queue is prepared and installed before anything reads records,
    // settings get the login before being shared, and hooks come last. Every hook lambda captures
    // this and writes to calls.
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        shared = std::make_unique<DatabaseSetup::ScopedSharedQueue>(queue.get());
        root = dir.filePath(QStringLiteral("VIDO"));
        ASSERT_TRUE(QDir().mkpath(root));
        DataFolder::setShared(root);
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr);
        settings->setValue(QStringLiteral("me@x.com"), SETTINGS_KEY::Login);
        SDUserDefaults::setShared(settings.get());
        hooks = std::make_unique<RecordHooks::Scoped>(
            RecordHooks::Functions { [this](bool full) { calls.syncs.push_back(full); },
                [this] { return calls.email; }, [this] { ++calls.updates; },
                [this](const QString &uid) { calls.removedCardFiles << uid; } });
    }

    // Hooks go first because their lambdas point into this fixture. The shared settings pointer is
    // cleared before the settings object it names dies with the members.
    void TearDown() override
    {
        hooks.reset();
        SDUserDefaults::setShared(nullptr);
    }

    DataFolder folder() const { return DataFolder(root); }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    // A failed query gives an empty list.
    QStringList strings(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync([&](Database &db) { return db.fetchStrings(sql, args).valueOr({}); });
    }
    // The uids of a table, sorted.
    QStringList uids(const QString &table)
    {
        return strings(QStringLiteral("SELECT uid FROM %1 ORDER BY uid").arg(table));
    }
    // nullopt stands both for a failed query and for no row.
    std::optional<Row> row(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync(
            [&](Database &db) { return db.fetchOne(sql, args).valueOr(std::nullopt); });
    }

    // A task row with what the task table requires.
    void addTask(const QString &uid, const QVariant &projectUid, const QVariant &parentUid,
        bool mine, bool draft = false)
    {
        // Fills the columns the Tasks table needs with fixed values; mine and draft go to
        // customerIsCurrentUser and isTempEntity.
        exec(QStringLiteral("INSERT INTO Tasks (uid, name, customerEmail, createTime, name_lc, "
                            "projectUid, parentUid, "
                            "customerIsCurrentUser, isTempEntity) VALUES (?, 'n', 'a@x', "
                            "'2024-01-01 00:00:00.000', 'n', "
                            "?, ?, ?, ?)"),
            { uid, projectUid, parentUid, mine, draft });
    }
    void addProject(const QString &uid, const QVariant &parentUid, bool mine, bool draft = false)
    {
        // The uid doubles as the project name.
        exec(QStringLiteral("INSERT INTO projects (uid, name, creatorEmail, parentUid, "
                            "creatorIsCurrentUser, isTempEntity) "
                            "VALUES (?, ?, 'a@x', ?, ?, ?)"),
            { uid, uid, parentUid, mine, draft });
    }
    // A File row with its bytes and thumbnail on disk.
    void addFile(
        const QString &uid, const QString &name = QStringLiteral("a.txt"), bool draft = false)
    {
        // For uid F1 and the default name, the five bytes "bytes" go to root/F1/a.txt and to the
        // thumbnail root/F1/mini_a.txt.
        exec(QStringLiteral("INSERT INTO files (uid, creatorEmail, fileName, isTempEntity, usn) "
                            "VALUES (?, 'a@x', ?, ?, 1)"),
            { uid, name, draft });
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + uid));
        for (const QString &n : { name, QStringLiteral("mini_") + name }) {
            QFile f(root + QLatin1Char('/') + uid + QLatin1Char('/') + n);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("bytes");
        }
    }
    // Looks under root/fileUid; pass "mini_a.txt" to check the thumbnail.
    bool bytesExist(const QString &fileUid, const QString &name = QStringLiteral("a.txt")) const
    {
        return QFile::exists(root + QLatin1Char('/') + fileUid + QLatin1Char('/') + name);
    }
    void addLink(const QString &table, const QString &uid, const QString &owner,
        const QString &fileUid, bool draft = false, int fileVersion = 1)
    {
        // TaskFiles rows are owned through taskUid and any other table through cardUid.
        const QString ownerColumn = table == QLatin1String("TaskFiles") ? QStringLiteral("taskUid")
                                                                        : QStringLiteral("cardUid");
        // Table and owner column are spliced into the SQL text with arg, while the values are
        // bound as parameters.
        exec(QStringLiteral("INSERT INTO %1 (uid, %2, fileUid, creatorEmail, fileName, "
                            "isTempEntity, fileVersion) VALUES "
                            "(?, ?, ?, 'a@x', 'a.txt', ?, ?)")
                 .arg(table, ownerColumn),
            { uid, owner, fileUid, draft, fileVersion });
    }
    void addMessage(
        const QString &table, const QString &uid, const QString &owner, bool draft = false)
    {
        // TaskMessages uses taskUid; every other table uses cardUid.
        const QString ownerColumn = table == QLatin1String("TaskMessages")
            ? QStringLiteral("taskUid")
            : QStringLiteral("cardUid");
        exec(QStringLiteral("INSERT INTO %1 (uid, %2, creatorEmail, createDate, isTempEntity) "
                            "VALUES (?, ?, 'a@x', "
                            "'2024-01-01 00:00:00.000', ?)")
                 .arg(table, ownerColumn),
            { uid, owner, draft });
    }

    // Members die in reverse order. Hooks go before the calls they write to, the installer before
    // the queue, and the temp dir after everything using its files.
    TempDir dir;
    QString root;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> shared;
    std::unique_ptr<SDUserDefaults> settings;
    HookCalls calls;
    std::unique_ptr<RecordHooks::Scoped> hooks;
};

// One run of a key map: the server object, the stored row (UPDATE, UPLOAD), what the result must
// hold and must not hold, or that it fails.
struct KeyMapCase
{
    const char *name;
    RESULT_TYPE type;
    QJsonObject dic;
    QVariantMap row = {};
    QVariantMap expected = {};
    QStringList absent = {};
    bool fails = false;
};

// QVariantMap keeps keys sorted, and keys() and values() follow the same order, so each column
// name lines up with its value.
inline Row makeRow(const QVariantMap &values)
{
    auto columns = std::make_shared<QStringList>(values.keys());
    return Row(columns, values.values());
}

// Runs the case on `db` (may be null for maps that need none) and checks it.
inline void checkKeyMap(const SDRecord::Meta &meta, const KeyMapCase &c, Database *db)
{
    SCOPED_TRACE(c.name);
    const Row stored = makeRow(c.row);
    QVariantMap res;
    const ServerRecord dic(c.dic);
    // UPLOAD passes no server object and INSERT no stored row; UPDATE passes both.
    Result<void> r = meta.updateDic(db, c.type == RESULT_TYPE::UPLOAD ? nullptr : &dic,
        c.type == RESULT_TYPE::INSERT ? nullptr : &stored, res, c.type);
    if (c.fails) {
        EXPECT_FALSE(r.ok());
        return;
    }
    ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
    for (auto it = c.expected.constBegin(); it != c.expected.constEnd(); ++it) {
        EXPECT_TRUE(res.contains(it.key())) << it.key().toStdString();
        const QVariant got = res.value(it.key());
        // An expected null marker must come back as a null marker. Other values are compared as
        // strings, so 2 and "2" match.
        if (SDRecord::isNullValue(it.value()))
            EXPECT_TRUE(SDRecord::isNullValue(got)) << it.key().toStdString();
        else
            EXPECT_EQ(got.toString(), it.value().toString()) << it.key().toStdString();
    }
    for (const QString &key : c.absent)
        EXPECT_FALSE(res.contains(key)) << key.toStdString();
}

} // namespace velmora::test
