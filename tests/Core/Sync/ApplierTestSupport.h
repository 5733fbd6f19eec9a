/*
 * RecordingObserver turns each applier callback into one line of `events`, in call order, and
 * keeps per uid the last written columns, update flags and board uid. DatabaseFixture gives each
 * test its own database file in a temporary directory and migrates it before the test body runs.
 * Its helpers run SQL synchronously through the queue, so a test can seed rows and read them back
 * between applier calls.
 */
#pragma once

// Shared pieces of the applier and upload-body tests: a migrated database per test and an
// observer that records what the applier tells. Documents are applied with the program's own
// entity set and key maps (ChangeDocumentEntities::standard()).

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Sync/ChangeApplyObserver.h"
#include "Core/Sync/ChangeDocumentEntities.h"
#include "support/ServerRecordSamples.h"
#include "support/TempDir.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

class RecordingObserver : public ChangeApplyObserver
{
public:
    void recordWritten(
        const SDRecord::Meta &meta, qint64, const QString &uid, const QVariantMap &columns) override
    {
        events << QStringLiteral("written %1 %2").arg(meta.databaseTableName(), uid);
        // Only the columns of the latest write per uid are kept; an earlier write of the same uid
        // is overwritten.
        written.insert(uid, columns);
    }
    void recordRemoved(const SDRecord::Meta &meta, const QString &uid) override
    {
        events << QStringLiteral("removed %1 %2").arg(meta.databaseTableName(), uid);
    }
    void detectAction(const SDRecord::Meta &meta, const QString &uid, Action action, UpdateFlags f,
        const std::optional<QString> &boardUid) override
    {
        // Indexed by the action's integer value, so this table must follow the enum's order:
        // Insert 0, Update 1, Remove 2.
        static const char *const names[] = { "Insert", "Update", "Remove" };
        events << QStringLiteral("%1 %2 %3")
                      .arg(QLatin1String(names[int(action)]), meta.databaseTableName(), uid);
        // A later detection for the same uid replaces the earlier flags and board, so these maps
        // hold the last one.
        flags.insert(uid, f);
        boards.insert(uid, boardUid);
    }
    void documentCommitted() override { events << QStringLiteral("committed"); }
    void documentRolledBack() override { events << QStringLiteral("rolled back"); }

    QStringList events;
    QHash<QString, QVariantMap> written;
    QHash<QString, UpdateFlags> flags;
    QHash<QString, std::optional<QString>> boards;
};

class DatabaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh file per test keeps tests from seeing each other's rows.
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        // Every helper below expects the migrated schema, so nothing may touch the queue before
        // this succeeds.
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
    }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        // An ASSERT inside a void helper ends only this helper, not the calling test.
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // A failed fetch yields an invalid QVariant rather than a failure.
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    QStringList strings(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync([&](Database &db) { return db.fetchStrings(sql, args).valueOr({}); });
    }
    // Counts rows changed on this connection so far, so comparing it before and after a step shows
    // whether that step wrote anything.
    qint64 totalChanges() { return value(QStringLiteral("SELECT total_changes()")).toLongLong(); }

    QString writeFile(
        const QByteArray &bytes, const QString &name = QStringLiteral("response.json"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // Truncate replaces any earlier file of the same name, so the default name can be reused
        // within one test.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    static QByteArray json(const QJsonObject &object)
    {
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    // Declared before `queue`, so it is destroyed after it and the database is closed before its
    // directory goes.
    TempDir dir;
    std::unique_ptr<DbQueue> queue;
};

} // namespace velmora::test
