/*
 * Builds the shared ground for the navigator tests. It creates a migrated database in a temporary
 * directory, shared settings signed in with the fixture login, a task cache and a today provider
 * over them, and a notification observer that collects toast titles under a mutex. seed() fills
 * the database with the fixture account and reloads the cache. makeLogic() then builds
 * NavigatorLogic over services(), whose callbacks record sync requests, posted events, opened URLs
 * and employee removals in fields the tests read, and whose background work runs on a two-thread
 * pool. refresh() and waitForOperation() block until the logic is idle, and TearDown waits for all
 * background work before the cache and shared settings go.
 */
#pragma once

#include "Core/DataSources/TodayListProvider.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/Notification.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/Navigator/NavigatorLogic.h"

#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TempDir.h"

#include <QDir>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// A migrated database with the fixture account (signed in as its login), the task cache loaded
// from it, a clock on the fixture's Monday 09:00 (local = UTC), a notification centre that
// records toasts, and a navigator logic whose work runs on a pool the fixture waits for.
class NavigatorFixture : public ::testing::Test
{
protected:
    static constexpr const char *kLogin = "demo@velmora.example";

    void SetUp() override
    {
        // The queue is unwrapped only after both opening and migration succeed; otherwise SetUp
        // stops before anything else uses it.
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        // Members are destroyed in reverse declaration order, so this holder goes before `queue`,
        // which it points into.
        shared = std::make_unique<DatabaseSetup::ScopedSharedQueue>(queue.get());
        root = dir.filePath(QStringLiteral("VIDO"));
        ASSERT_TRUE(QDir().mkpath(root));
        DataFolder::setShared(root);
        folder = DataFolder(root);
        // The settings read the fixture clock, and the stored login is the fixture login.
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        settings->setUpDefaults();
        settings->setValue(QString::fromLatin1(kLogin), SETTINGS_KEY::Login);
        SDUserDefaults::setShared(settings.get());
        cache = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
        today = std::make_unique<TodayListProvider>(DataSourceContext(cache.get(), &folder));
        // The toast list is guarded by m_mutex, which takeToasts also takes, so collecting and
        // taking toasts never overlap.
        toastToken = center.addObserver(QString(NotificationName::showToastNotification),
            [this](const Notification &n) {
                std::lock_guard lock(m_mutex);
                toasts << n.userInfo.value(QString(kShowToastTitleKey)).toString();
            });
        pool.setMaxThreadCount(2);
    }

    void TearDown() override
    {
        // The logic is released first, then pool work, navigator posts and queued events are
        // finished, so nothing touches the observer, cache or settings after they are removed
        // below.
        logic.reset();
        pool.waitForDone();
        SDChangingList::waitForNavigatorPosts();
        drainEvents();
        center.removeObserver(toastToken);
        today.reset();
        cache.reset();
        // The shared pointer is cleared because the settings object is destroyed with the fixture.
        SDUserDefaults::setShared(nullptr);
    }

    // The fixture account, seeded with `tasks` tasks, and the cache loaded.
    void seed(int tasks = 40)
    {
        FixtureAccount::Options options;
        options.login = QString::fromLatin1(kLogin);
        options.taskCount = tasks;
        options.folder = &folder;
        // Each seed uses the fixture login and folder, and the task count defaults to 40.
        Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(*queue, options);
        ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
        s = seeded.value();
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
    }

    NavigatorLogic::Services services()
    {
        NavigatorLogic::Services sv;
        sv.queue = queue.get();
        sv.cache = cache.get();
        sv.settings = settings.get();
        sv.center = &center;
        sv.clock = &clock;
        sv.folder = folder;
        sv.today = today.get();
        // Sync requests are only counted; tests compare the count before and after an action.
        sv.startSync = [this] { ++syncRequests; };
        // For example, postEvent("drop_task_to_project", "multi", true) records
        // "drop_task_to_project/multi/1".
        sv.postEvent = [this](const QString &event, const QString &additional, bool multi) {
            events << event + QLatin1Char('/') + additional + (multi ? QStringLiteral("/1") : QStringLiteral("/0"));
        };
        sv.openUrl = [this](const QUrl &url) { opened << url; };
        // The removal is answered at once with removeAnswer and removeMessage, which a test may
        // set before acting.
        sv.removeEmployee = [this](const QString &email,
                                std::function<void(bool, const std::optional<QString> &)> done) {
            removedEmails << email;
            done(removeAnswer, removeMessage);
        };
        sv.runInBackground = [this](std::function<void()> work) { pool.start(std::move(work)); };
        return sv;
    }

    // A logic over the fixture, with its first refresh applied.
    NavigatorLogic &makeLogic()
    {
        logic = std::make_unique<NavigatorLogic>(services());
        // Both callbacks are set before start(), so requests raised by the first refresh are
        // recorded as well.
        logic->onOpen = [this](const NavigatorLogic::Open &open) { opens.push_back(open); };
        logic->onEditor = [this](const NavigatorLogic::EditorRequest &r) { editors.push_back(r); };
        logic->start();
        // EXPECT rather than ASSERT is used here because the function must still return the logic.
        EXPECT_TRUE(waitUntil([this] { return logic->loaded() && !logic->refreshPending(); }));
        return *logic;
    }

    // Runs a refresh to its end.
    void refresh()
    {
        logic->requestRefresh();
        ASSERT_TRUE(waitUntil([this] { return !logic->refreshPending(); }));
        drainEvents();
    }

    // Waits for a drop, deletion or move to finish, then for the refresh it asked for.
    void waitForOperation(QSignalSpy &spy, int count = 1)
    {
        // Waits for the operation's signal, then for navigator posts and queued events, then for
        // the refresh those may start, and drains events once more.
        ASSERT_TRUE(waitUntil([&] { return spy.count() >= count; }));
        SDChangingList::waitForNavigatorPosts();
        drainEvents();
        ASSERT_TRUE(waitUntil([this] { return !logic->refreshPending(); }));
        drainEvents();
    }

    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // Runs on the queue and waits for the result; a failure reports the SQL and gives an
        // invalid QVariant, whose toString() is empty.
        Result<QVariant> v = queue->sync([&](Database &db) { return db.fetchValue(sql, args); });
        EXPECT_TRUE(v.ok()) << sql.toStdString();
        return v.ok() ? v.value() : QVariant();
    }
    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }

    QStringList takeToasts()
    {
        std::lock_guard lock(m_mutex);
        QStringList out = toasts;
        toasts.clear();
        return out;
    }

    TempDir dir;
    QString root;
    // Starts with an empty path; SetUp replaces it with the created root.
    DataFolder folder { QString() };
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> shared;
    FakeClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC) };
    std::unique_ptr<SDUserDefaults> settings;
    NotificationCenter center;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<TodayListProvider> today;
    QThreadPool pool;
    RecordingAlertPresenter alerts;
    std::unique_ptr<NavigatorLogic> logic;
    FixtureAccount::Seeded s;

    // These fields are filled by the service callbacks and read by the tests.
    int syncRequests = 0;
    QStringList events;
    QList<QUrl> opened;
    QStringList removedEmails;
    // Answers given to removeEmployee; tests set them before removing a colleague.
    bool removeAnswer = true;
    std::optional<QString> removeMessage;
    std::vector<NavigatorLogic::Open> opens;
    std::vector<NavigatorLogic::EditorRequest> editors;
    NotificationCenter::Token toastToken = 0;
    std::mutex m_mutex;
    QStringList toasts;
};

} // namespace velmora::test
