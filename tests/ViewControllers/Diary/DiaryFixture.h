#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "ViewControllers/Diary/DiaryLogic.h"

#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/StoredTaskRow.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeZone>
#include <QVariantMap>

#include <atomic>
#include <memory>

namespace velmora::test {

inline QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

// A migrated database of its own, memory-only settings with the login "me@x.test" and the
// working day 09:00-20:00, a notification centre, a clock at Monday 2 March 2026 09:00 (UTC
// zone), a task cache over them, and the planner's services over those, counting sync requests
// and usage events. The shared instances are never touched.
class DiaryFixture : public ::testing::Test
{
protected:
    static constexpr const char *kLogin = "me@x.test";
    static constexpr const char *kColleague = "colleague@x.test";

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        settings->setLogin(QString::fromLatin1(kLogin));
        settings->setValue(QStringLiteral("09:00-20:00"), SETTINGS_KEY::cal_work_time);
        cache = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
        folder = std::make_unique<DataFolder>(dir.path());
    }

    void TearDown() override
    {
        logic.reset();
        // Work the planner handed to workers ends before the database and cache go.
        WorkerPools::shared().waitForDone();
        SDChangingList::waitForNavigatorPosts();
        drainEvents();
    }

    DiaryLogic::Services services()
    {
        DiaryLogic::Services s;
        s.context = DataSourceContext(cache.get(), folder.get(), [this] { ++syncRequests; });
        s.firstQueryDelayMs = 0;
        s.postEvent = [this](const QString &event, const QString &additional, bool multi) {
            events << event + QLatin1Char('|') + additional + (multi ? "|multi" : "|single");
        };
        s.keptEdits = keptEdits;
        return s;
    }

    // The planner's logic over the fixture, its grid `width` wide, with its day built.
    DiaryLogic &makeLogic(double width = 360)
    {
        logic = std::make_unique<DiaryLogic>(services());
        logic->setGridWidth(width);
        logic->fetchTasks();
        EXPECT_TRUE(waitForDay(*logic));
        return *logic;
    }

    // Waits until the current observation has delivered and the builds it asked for ended.
    static bool waitForDay(DiaryLogic &l)
    {
        if (!waitUntil([&] { return l.hasDelivered() && !l.isBuilding(); }))
            return false;
        drainEvents();
        return true;
    }

    // Runs `action` (a write) and waits for its end and the rebuild after it; the write's
    // outcome.
    static bool write(DiaryLogic &l, const std::function<void()> &action)
    {
        QSignalSpy finished(&l, &DiaryLogic::writeFinished);
        action();
        EXPECT_TRUE(waitUntil([&] { return finished.count() > 0; }));
        if (finished.isEmpty())
            return false;
        EXPECT_TRUE(waitUntil([&] { return !l.isBuilding(); }));
        drainEvents();
        return finished.first().first().toBool();
    }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        const Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }

    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }

    // A column of a task as stored: dates as "yyyy-MM-dd HH:mm:ss".
    QString column(const QString &uid, const char *name)
    {
        const QVariant v = value(QStringLiteral("select ") + QString::fromLatin1(name)
                + QStringLiteral(" from Tasks where uid = ?"),
            { uid });
        return v.toString().left(19);
    }

    // One task row of the user's own (author and performer), read and top-level, with a term;
    // `columns` override.
    void insertTask(const QString &uid, const std::optional<QDateTime> &begin,
        const std::optional<QDateTime> &end, const QVariantMap &columns = {})
    {
        // No marker; unread by the performer and never synced, as the table's defaults say. The
        // name's lower-case copy stays "task <uid>" whatever name `columns` gives.
        QVariantMap own {
            { QStringLiteral("name"), QStringLiteral("Task ") + uid },
            { QStringLiteral("name_lc"), QStringLiteral("task ") + uid.toLower() },
            { QStringLiteral("markerUid"), QVariant() },
            { QStringLiteral("isPerformerReaded"), 0 },
            { QStringLiteral("usn"), 0 },
        };
        if (begin)
            own.insert(QStringLiteral("termBegin"), *begin);
        if (end)
            own.insert(QStringLiteral("termEnd"), *end);
        for (auto it = columns.begin(); it != columns.end(); ++it)
            own.insert(it.key(), it.value());
        const auto [sql, values] = insertStatement(QStringLiteral("Tasks"),
            ownTaskRow(uid, QString::fromLatin1(kLogin), clock.now(), own));
        exec(sql, values);
    }

    // A colleague's task the user neither authors nor performs, shown through a shared list.
    void insertForeignTask(const QString &uid, const QDateTime &begin, const QDateTime &end)
    {
        insertTask(uid, begin, end,
            { { QStringLiteral("customerEmail"), QString::fromLatin1(kColleague) },
                { QStringLiteral("customerIsCurrentUser"), 0 },
                { QStringLiteral("performerEmail"), QString::fromLatin1(kColleague) },
                { QStringLiteral("performerIsCurrentUser"), 0 } });
    }

    void loadCache() { ASSERT_TRUE(cache->downloadAllTasksFromDB()); }

    TempDir dir;
    FakeClock clock { utc(2026, 3, 2, 9) };
    NotificationCenter center;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<SDUserDefaults> settings;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<DiaryLogic> logic;
    std::atomic<int> syncRequests { 0 };
    QStringList events;
    // Given to the planners made from now on (null: a refused new task is not kept).
    KeptEdits *keptEdits = nullptr;
};

} // namespace velmora::test
