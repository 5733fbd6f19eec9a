#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

#include "support/FakeClock.h"
#include "support/StoredTaskRow.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QVariantMap>

#include <atomic>
#include <memory>

namespace velmora::test {

inline QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

// The uids sorted and joined, for comparisons whose failures read well.
inline std::string setText(QStringList uids)
{
    uids.sort();
    return uids.join(QLatin1Char(' ')).toStdString();
}

// A migrated database of its own, memory-only settings with the login "me@x.test", a centre, a
// clock, a task cache over them and a list context that counts sync requests; the shared
// instances are never touched.
class DataSourcesFixture : public ::testing::Test
{
protected:
    static constexpr const char *kLogin = "me@x.test";

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        settings->setLogin(QString::fromLatin1(kLogin));
        cache = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
        folder = std::make_unique<DataFolder>(dir.path());
        context = std::make_unique<DataSourceContext>(
            cache.get(), folder.get(), [this] { ++syncRequests; });
    }

    void TearDown() override { SDChangingList::waitForNavigatorPosts(); }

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

    // One task row: `columns` over the defaults of an own task (the user authors and performs
    // it, as a new task does), read, top-level, with the marker "m0" (so it is not unsorted
    // unless the test says so).
    void insertTask(const QString &uid, const QVariantMap &columns = {})
    {
        // The marker "m0"; unread by the performer and never synced, as the table's defaults say.
        QVariantMap own {
            { QStringLiteral("markerUid"), QStringLiteral("m0") },
            { QStringLiteral("isPerformerReaded"), 0 },
            { QStringLiteral("usn"), 0 },
        };
        for (auto it = columns.begin(); it != columns.end(); ++it)
            own.insert(it.key(), it.value());
        QVariantMap row = ownTaskRow(uid, QString::fromLatin1(kLogin), clock.now(), own);
        if (columns.contains(QStringLiteral("comment"))
            && !columns.contains(QStringLiteral("comment_lc")))
            row.insert(QStringLiteral("comment_lc"),
                columns.value(QStringLiteral("comment")).toString().toLower());
        const auto [sql, values] = insertStatement(QStringLiteral("Tasks"), row);
        exec(sql, values);
    }

    void insertUser(const QString &uid, const QString &login, const QString &title, int order = 0)
    {
        exec(QStringLiteral("INSERT INTO users (uid, login, title, orderInt) VALUES (?, ?, ?, ?)"),
            { uid, login, title, order });
    }

    void insertProject(const QString &uid, bool quiet)
    {
        exec(QStringLiteral(
                 "INSERT INTO Projects (uid, name, creatorEmail, isQuiet) VALUES (?, ?, ?, ?)"),
            { uid, uid, QString::fromLatin1(kLogin), quiet ? 1 : 0 });
    }

    void insertMarker(const QString &uid, int order)
    {
        exec(QStringLiteral(
                 "INSERT INTO Markers (uid, name, creatorEmail, orderInt) VALUES (?, ?, ?, ?)"),
            { uid, uid, QString::fromLatin1(kLogin), order });
    }

    // The uids a statement selects, in its order.
    QStringList run(const TaskListSql &statement)
    {
        const Result<QStringList> uids = queue->sync([&](Database &db) -> Result<QStringList> {
            QStringList out;
            const Result<void> r
                = db.forEach(statement.sql, statement.binds, [&out](const Row &row) {
                      out << row.text(QStringLiteral("uid"));
                      return true;
                  });
            if (!r.ok())
                return r.error();
            return out;
        });
        EXPECT_TRUE(uids.ok()) << statement.sql.toStdString() << ": "
                               << (uids.ok() ? std::string() : uids.error().detail.toStdString());
        return uids.ok() ? uids.value() : QStringList();
    }

    Rows rows(const TaskListSql &statement)
    {
        const Result<Rows> r = queue->sync(
            [&](Database &db) { return db.fetchAll(statement.sql, statement.binds); });
        EXPECT_TRUE(r.ok()) << statement.sql.toStdString();
        return r.ok() ? r.value() : Rows();
    }

    // The uid SELECT of the list; the display and re-sort SELECTs must select the same tasks.
    QStringList selected(const SDTaskListDataSource &list, bool hide = false)
    {
        const QStringList uids = run(list.sql(hide, std::nullopt, false, false));
        EXPECT_EQ(setText(run(list.sql(hide))), setText(uids)) << "display columns";
        EXPECT_EQ(setText(run(list.sql(hide, std::nullopt, true, true))), setText(uids))
            << "re-sort columns";
        return uids;
    }

    void loadCache() { ASSERT_TRUE(cache->downloadAllTasksFromDB()); }
    void setSetting(SETTINGS_KEY key, bool on) { settings->setValue(on, key); }

    TempDir dir;
    FakeClock clock { utc(2024, 3, 5, 12) };
    NotificationCenter center;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<SDUserDefaults> settings;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<DataSourceContext> context;
    std::atomic<int> syncRequests { 0 };
};

} // namespace velmora::test
