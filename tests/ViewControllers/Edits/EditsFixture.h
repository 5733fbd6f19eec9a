#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/SDDataSourceAllTasks.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TaskCacheApplyObserver.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"

#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/StoredTaskRow.h"
#include "support/SyncBetweenReadAndWrite.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velmora::test {

// What every screen's edit needs, shared by the rows of the screens: a migrated database of its
// own (also the program's), memory-only settings signed in as "me@x.test", a task cache the task
// records' setters reach and the change-document applier tells, and the harness that lands a
// server change between a screen's read and its write.
class EditsFixture : public ::testing::Test
{
public:
    static constexpr const char *kMe = "me@x.test";
    static constexpr const char *kOther = "other@x.test";

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        sharedQueue = std::make_unique<DatabaseSetup::ScopedSharedQueue>(queue.get());
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("VIDO"))));
        folder = std::make_unique<DataFolder>(dir.filePath(QStringLiteral("VIDO")));
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        settings->setLogin(QString::fromLatin1(kMe));
        settings->setValue(false, SETTINGS_KEY::hideCompletedTasks);
        SDUserDefaults::setShared(settings.get());
        cache = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
        sink = std::make_unique<TasksCacheNodeSink>(cache.get());
        cacheObserver = std::make_unique<TaskCacheApplyObserver>(cache.get());
        TaskHooks hooks;
        hooks.currentUserEmail = [] { return std::optional<QString>(QString::fromLatin1(kMe)); };
        taskServices = std::make_unique<TaskServices>(clock, sink.get(), hooks);
        scopedServices = std::make_unique<TaskServices::Scoped>(*taskServices);
        // The server's records are told apart as the user's own by this e-mail, as in a sync.
        RecordHooks::Functions recordFunctions;
        recordFunctions.currentUserEmail = [] { return std::optional<QString>(QString::fromLatin1(kMe)); };
        recordHooks = std::make_unique<RecordHooks::Scoped>(std::move(recordFunctions));
        sync = std::make_unique<SyncBetweenReadAndWrite>(*queue, cacheObserver.get());
    }

    void TearDown() override
    {
        // Each row's screen went with its act; what it left queued runs out before the database
        // goes.
        drainEvents();
        SDChangingList::waitForNavigatorPosts();
        sync.reset();
        recordHooks.reset();
        scopedServices.reset();
        SDUserDefaults::setShared(nullptr);
    }

    DataSourceContext context() { return DataSourceContext(cache.get(), folder.get(), [this] { ++syncRequests; }); }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        const Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }

    QVariant column(const QString &uid, const QString &name)
    {
        return queue->sync([&](Database &db) {
            return db.fetchValue(QStringLiteral("select %1 from Tasks where uid = ?").arg(name), { uid })
                .valueOr(QVariant());
        });
    }

    // One stored task the user authors and performs, read, as the server knows it (usn 1),
    // with `columns` over those defaults.
    void insertTask(const QString &uid, const QVariantMap &columns = {})
    {
        const auto [sql, values] = insertStatement(QStringLiteral("Tasks"),
            ownTaskRow(uid, QString::fromLatin1(kMe), clock.now(), columns));
        exec(sql, values);
    }

    void loadCache() { ASSERT_TRUE(cache->downloadAllTasksFromDB()); }

    TempDir dir;
    FakeClock clock { QDateTime(QDate(2024, 3, 5), QTime(12, 0), QTimeZone::utc()) };
    NotificationCenter center;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> sharedQueue;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<SDUserDefaults> settings;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<TasksCacheNodeSink> sink;
    std::unique_ptr<TaskCacheApplyObserver> cacheObserver;
    std::unique_ptr<TaskServices> taskServices;
    std::unique_ptr<TaskServices::Scoped> scopedServices;
    std::unique_ptr<RecordHooks::Scoped> recordHooks;
    std::unique_ptr<SyncBetweenReadAndWrite> sync;
    std::atomic<int> syncRequests { 0 };
};

} // namespace velmora::test
