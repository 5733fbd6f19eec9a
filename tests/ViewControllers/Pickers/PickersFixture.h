/*
 * Test base that, before each test, opens a SQLite database in a temporary folder, migrates it and
 * installs it as the shared queue. It also creates a data folder beside the database and installs
 * signed-in settings as the shared settings. Tests seed rows with exec and wait on pick lists that
 * load on a worker with filled.
 */
#pragma once

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Settings/SDUserDefaults.h"

#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// A fresh migrated database, a data folder and settings signed in as "me@x.com".
class PickersFixture : public ::testing::Test
{
protected:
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
    }
    // Only the settings pointer is cleared here. The other members are destroyed in reverse
    // declaration order, so the scoped shared queue goes before the queue, and the queue goes
    // before the temporary folder.
    void TearDown() override { SDUserDefaults::setShared(nullptr); }

    // A pick list whose rows, read on its worker, have arrived.
    template <typename List>
    static List &filled(List &list)
    {
        // If the wait gives up, EXPECT_TRUE records a non-fatal failure and the list is still
        // returned, so the calling test keeps running.
        EXPECT_TRUE(waitUntil([&list] { return !list.isLoading(); }));
        return list;
    }
    template <typename List>
    static std::unique_ptr<List> filled(std::unique_ptr<List> list)
    {
        filled(*list);
        return list;
    }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        // ASSERT in a void helper returns only from exec, not from the test. On failure it prints
        // the statement and the database's error detail.
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }

    TempDir dir;
    QString root;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> shared;
    std::unique_ptr<SDUserDefaults> settings;
};

} // namespace velmora::test
