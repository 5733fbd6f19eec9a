#pragma once

// A fixture account written to a prepared database, with the task cache loaded over it and the
// task services and list context screens take, as the benchmarks of the screens start. Each
// stops the program with the reason when it fails (see BenchAccount.h).

#include "BenchAccount.h"

#include "Core/DataSources/DataSourceContext.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "Fixture/FixtureAccount.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <functional>
#include <memory>

namespace velmora::bench {

struct CachedAccount
{
    struct Options
    {
        QString login;
        int tasks = 0;
        // The queue is the process's shared one from the moment it is open.
        bool sharedQueue = false;
        // Runs on the login's settings before the account is written.
        std::function<void(SDUserDefaults &)> configure;
    };

    explicit CachedAccount(const Options &options)
    {
        queue = openPreparedDatabase(dir);
        if (options.sharedQueue)
            shared = std::make_unique<DatabaseSetup::ScopedSharedQueue>(queue.get());
        settings = sharedSettings(options.login, clock);
        if (options.configure)
            options.configure(*settings);
        FixtureAccount::Options account;
        account.login = options.login;
        account.taskCount = options.tasks;
        account.now = clock.now();
        seeded = seedAccount(*queue, account);
        cache = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
        if (!cache->downloadAllTasksFromDB())
            qFatal("cache not loaded");
        folder = std::make_unique<DataFolder>(dir.path());
        sink = std::make_unique<TasksCacheNodeSink>(cache.get());
        services = std::make_unique<TaskServices>(clock, sink.get(), TaskHooks());
        scoped = std::make_unique<TaskServices::Scoped>(*services);
        context = std::make_unique<DataSourceContext>(cache.get(), folder.get(), [] {});
    }

    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> shared;
    test::FakeClock clock { QDateTime(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc()) };
    std::unique_ptr<SDUserDefaults> settings;
    NotificationCenter center;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<TasksCacheNodeSink> sink;
    std::unique_ptr<TaskServices> services;
    std::unique_ptr<TaskServices::Scoped> scoped;
    std::unique_ptr<DataSourceContext> context;
    FixtureAccount::Seeded seeded;
};

} // namespace velmora::bench
