/*
 * Test fixture giving each test a fresh SQLite database in a temporary directory, prepared by
 * DatabaseSetup::prepare, together with settings, a notification centre, a fake clock and a
 * TasksCache built over them. Helpers write rows straight through SQL on the queue, read single
 * values back, and build or look up cache nodes, so a test can compare what is stored with what
 * the cache holds. TearDown waits for navigator posts so that none runs against this test's centre
 * once it is gone.
 */
#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include "Core/TaskCache/SDChangingList.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora::test {

// One stored task row; what a test leaves out takes the table's default.
struct TaskRow
{
    // Has no default, and insertTask reads the new row's id back by uid, so each uid in a test
    // must be unique.
    QString uid;
    std::optional<QString> parentUid = {};
    int status = 0;
    double orderNew = 0;
    bool customerIsCurrentUser = true;
    bool performerIsCurrentUser = false;
    QString name = QStringLiteral("task");
    QString customerEmail = QStringLiteral("me@x.test");
    std::optional<QString> performerEmail = {};
    std::optional<QDateTime> termBegin = {};
    std::optional<QDateTime> termEnd = {};
    std::optional<QDateTime> customerTermBegin = {};
    std::optional<QDateTime> customerTermEnd = {};
    std::optional<QString> comment = {};
    int isTempEntity = 0;
    int seriesType = 0;
};

// A migrated database of its own, a memory-only settings store, a centre and a clock, and a
// cache over them; the shared instances are never touched.
class TaskCacheFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs when the directory or the database
        // cannot be prepared.
        ASSERT_TRUE(dir.isValid());
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        // Settings and cache both take the fixture's clock, and the cache shares these settings
        // and this centre, so every part reads the same fake time.
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        cache = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
    }

    void TearDown() override
    {
        // The navigator's refresh posts run in the background against this test's centre.
        SDChangingList::waitForNavigatorPosts();
    }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        // Runs the statement synchronously on the queue. A failure fails the test and prints the
        // SQL and the error detail.
        const Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }

    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // A failed or empty fetch gives an invalid QVariant instead of failing the test.
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }

    // nullopt becomes a default-constructed QVariant; a set value is wrapped as it is.
    static QVariant opt(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); }
    static QVariant opt(const std::optional<QDateTime> &v) { return v ? QVariant(*v) : QVariant(); }

    qint64 insertTask(const TaskRow &t)
    {
        // name_lc is stored as the lower-cased name, existPerformer as 1 exactly when
        // performerEmail is set, and createTime as the fake clock's current time.
        exec(QStringLiteral(
                 "INSERT INTO Tasks (uid, parentUid, status, orderNew, customerIsCurrentUser, "
                 "performerIsCurrentUser, name, name_lc, customerEmail, performerEmail, termBegin, "
                 "termEnd, customerTermBegin, customerTermEnd, comment, isTempEntity, seriesType, "
                 "createTime, existPerformer) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { t.uid, opt(t.parentUid), t.status, t.orderNew, t.customerIsCurrentUser ? 1 : 0,
                t.performerIsCurrentUser ? 1 : 0, t.name, t.name.toLower(), t.customerEmail,
                opt(t.performerEmail), opt(t.termBegin), opt(t.termEnd),
                opt(t.customerTermBegin), opt(t.customerTermEnd), opt(t.comment), t.isTempEntity,
                t.seriesType, clock.now(), t.performerEmail ? 1 : 0 });
        // If no row matches, the invalid QVariant converts to 0.
        return value(QStringLiteral("select id from Tasks where uid = ?"), { t.uid }).toLongLong();
    }

    void insertUser(const QString &uid, const QString &login, const QString &title, int order = 0)
    {
        exec(QStringLiteral("INSERT INTO users (uid, login, title, orderInt) VALUES (?, ?, ?, ?)"),
            { uid, login, title, order });
    }

    // Looks the node up in the cache by uid. Callers dereference the result, so the uid must
    // already be loaded.
    SDTaskListCellDataPtr node(const QString &uid) const { return cache->getUnsafeTaskData(uid); }

    static QStringList uidsOf(const std::vector<SDTaskListCellDataPtr> &nodes)
    {
        QStringList uids;
        for (const auto &n : nodes)
            uids << n->getUid();
        return uids;
    }

    // A node outside any database, as the loader builds them.
    static SDTaskListCellDataPtr makeNode(const QString &uid,
        const std::optional<QString> &parentUid = std::nullopt,
        std::optional<qint64> id = std::nullopt)
    {
        // Status is set to 0 explicitly. The node is not linked to any parent even when parentUid
        // is given; tests link it with appendUnsafeNewChild.
        auto n = std::make_shared<SDTaskListCellData>(uid, id);
        n->setParentUid(parentUid);
        n->setStatus(0);
        return n;
    }

    void setHideCompleted(bool hide)
    {
        settings->setValue(hide, SETTINGS_KEY::hideCompletedTasks);
    }

    TempDir dir;
    FakeClock clock { QDateTime(QDate(2024, 3, 5), QTime(12, 0), QTimeZone::utc()) };
    NotificationCenter center;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<SDUserDefaults> settings;
    std::unique_ptr<TasksCache> cache;
};

} // namespace velmora::test
