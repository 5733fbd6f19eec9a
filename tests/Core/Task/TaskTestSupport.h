/*
 * Provides the shared world for task tests. TaskTest::SetUp builds, in this order: a temporary
 * directory, an opened and prepared SQLite queue made the shared one, a data folder, a settings
 * store made shared and signed in, and then TaskServices. The services are wired to the FakeClock,
 * to a RecordingNodeSink standing in for the task cache, and to HookLog callbacks. Tests then
 * assert which node calls and hook calls a Task made. Helper methods run SQL through the queue and
 * place attachment rows and files on disk.
 */
#pragma once

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskNodeSink.h"
#include "Core/Task/TaskServices.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <map>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora::test {

// Inline variables give one instance across every test file that includes this header.
inline const QString kMe = QStringLiteral("me@velmora.test");
inline const QString kOther = QStringLiteral("other@velmora.test");

// Builds the time in UTC, so expected values don't move with the machine's zone; utc(y, mo, d, 12)
// is noon UTC on that day.
inline QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// A task cache stand-in: a tree of uids, recording every call the task record makes.
class RecordingNodeSink : public TaskNodeSink
{
public:
    // One logged call: operation name, task uid, and the argument as a QVariant, which is invalid
    // for calls that carry none.
    struct Call
    {
        QString op;
        QString uid;
        QVariant value;
    };

    // Only cached uids have their node calls recorded, so a test caches the tasks it expects to
    // see first. Calling this twice with the same parent lists the child twice.
    void cache(const QString &uid, const QString &parent = {})
    {
        cached.insert(uid);
        if (!parent.isEmpty())
            children[parent] << uid;
    }
    // Operation names in call order, for comparing the whole sequence a Task produced.
    QStringList ops() const
    {
        QStringList out;
        for (const Call &c : calls)
            out << c.op;
        return out;
    }
    QStringList opsFor(const QString &uid) const
    {
        QStringList out;
        for (const Call &c : calls)
            if (c.uid == uid)
                out << c.op;
        return out;
    }

    void setName(const QString &uid, const QString &name) override { record("setName", uid, name); }
    void setExistComment(const QString &uid, bool exists) override
    {
        record("setExistComment", uid, exists);
    }
    // Logs the raw status number rather than the enum.
    void setStatus(const QString &uid, TASK_STATUS status) override
    {
        record("setStatus", uid, taskStatusRaw(status));
    }
    // Logs an invalid QVariant when there is no performer, unlike the optional setters below,
    // which log an empty string for an absent value.
    void setPerformer(const Task &task) override
    {
        record("setPerformer", task.uid(),
            task.performerEmail() ? QVariant(*task.performerEmail()) : QVariant());
    }
    void setSharedAccess(const QString &uid, const std::optional<QString> &v) override
    {
        record("setSharedAccess", uid, v.value_or(QString()));
    }
    void setTagUidsStr(const QString &uid, const std::optional<QString> &v) override
    {
        record("setTagUidsStr", uid, v.value_or(QString()));
    }
    void setProjectUid(const QString &uid, const std::optional<QString> &v) override
    {
        record("setProjectUid", uid, v.value_or(QString()));
    }
    void setMarkerUid(const QString &uid, const std::optional<QString> &v) override
    {
        record("setMarkerUid", uid, v.value_or(QString()));
    }
    void setCheckList(const QString &uid, const QString &checkList) override
    {
        record("setCheckList", uid, checkList);
    }
    void setOrderNew(const QString &uid, double orderNew) override
    {
        record("setOrderNew", uid, orderNew);
    }
    void setIsReaded(const QString &uid, bool v) override { record("setIsReaded", uid, v); }
    void setIsFocused(const QString &uid, bool v) override { record("setIsFocused", uid, v); }
    void setIsPerformerReaded(const QString &uid, bool v) override { record("setIsPerformerReaded", uid, v); }
    // Logs only the overdue flag, read from the task at the time of the call.
    void setTerm(const Task &task) override { record("setTerm", task.uid(), task.isOverdue()); }

    bool hasNode(const QString &uid) override { return cached.contains(uid); }
    // The levels a test gives the cache's answer for; others it cannot answer.
    std::optional<std::vector<ChildOrder>> childOrders(const QString &parentUid) override
    {
        const auto it = levels.find(parentUid);
        if (it == levels.end())
            return std::nullopt;
        return it->second;
    }
    // The log entry is kept only for a cached uid, but the child lists change either way. The uid
    // leaves every list and is appended under the new parent, or stays under none. It returns
    // false when the uid isn't cached.
    bool moveNode(const QString &uid, const std::optional<QString> &newParentUid) override
    {
        record("moveNode", uid, newParentUid.value_or(QString()));
        for (QStringList &list : children)
            list.removeAll(uid);
        if (newParentUid)
            children[*newParentUid] << uid;
        return cached.contains(uid);
    }
    // Works depth-first in pre-order: each cached child comes, in insertion order, before its own
    // descendants. An uncached child is skipped with its whole subtree. With A→B and B→C all
    // cached, A gives B, C.
    QStringList descendantUids(const QString &uid) override
    {
        QStringList out;
        if (!cached.contains(uid))
            return out;
        for (const QString &child : children.value(uid)) {
            if (!cached.contains(child))
                continue;
            out << child;
            out += descendantUids(child);
        }
        return out;
    }
    // As the cache does: the node goes, its children stay cached, at the top level.
    void removeTask(const QString &uid) override
    {
        // Logged before the uid leaves cached; as a cache operation the entry is kept even for an
        // uncached uid.
        record("removeTask", uid, {});
        cached.remove(uid);
        // Dropping its own child list leaves the former children cached but listed under no
        // parent, so parentOf reports them at the top level.
        children.remove(uid);
        for (QStringList &list : children)
            list.removeAll(uid);
    }
    // The parent each cached uid hangs under; empty at the top level.
    QString parentOf(const QString &uid) const
    {
        for (auto it = children.cbegin(); it != children.cend(); ++it)
            if (it->contains(uid))
                return it.key();
        return {};
    }
    // Logs whether a database was passed and keeps a copy of the task in addedTasks.
    void addNewTask(const Task &task, Database *db) override
    {
        record("addNewTask", task.uid(), db != nullptr);
        addedTasks.push_back(task);
    }

    std::vector<Call> calls;
    // Decides both hasNode and whether a node call is recorded.
    QSet<QString> cached;
    QHash<QString, QStringList> children;
    std::map<QString, std::vector<ChildOrder>> levels;
    std::vector<Task> addedTasks;

private:
    // Node steps reach only cached tasks, as in the real cache; cache operations always count.
    void record(const char *op, const QString &uid, const QVariant &value)
    {
        const QString name = QString::fromLatin1(op);
        // Removal and addition are logged for any uid. Every other call is dropped unless its uid
        // is cached, so an uncached task never shows, for example, a setName.
        const bool cacheOp
            = name == QLatin1String("removeTask") || name == QLatin1String("addNewTask");
        if (cacheOp || cached.contains(uid))
            calls.push_back({ name, uid, value });
    }
};

// What the task record asked of the other subsystems' hooks.
struct HookLog
{
    // One entry per startSync call, holding its full flag.
    std::vector<bool> syncRequests;
    int updateAllCalls = 0;
    std::vector<std::pair<QString, QString>> newTaskToMe;
    std::vector<std::pair<QString, QString>> taskIsReady;
    // The currentUserEmail hook returns this, so setting it to nullopt makes the hook report no
    // user.
    std::optional<QString> currentUserEmail = kMe;

    // Each callback captures this, so the HookLog must outlive the returned TaskHooks. TaskTest
    // keeps it as a member next to the services that hold them.
    TaskHooks hooks()
    {
        TaskHooks h;
        h.startSync = [this](bool full) { syncRequests.push_back(full); };
        h.updateAll = [this] { ++updateAllCalls; };
        h.addNewTaskToMe
            = [this](const QString &n, const QString &u) { newTaskToMe.emplace_back(n, u); };
        h.addTaskIsReady
            = [this](const QString &n, const QString &u) { taskIsReady.emplace_back(n, u); };
        h.currentUserEmail = [this] { return currentUserEmail; };
        return h;
    }
};

// A test's own world: a fresh migrated database in its own folder, a data folder beside it,
// a memory settings store signed in as kMe, a fake clock, a recording task cache and hooks.
class TaskTest : public ::testing::Test
{
protected:
    // A fatal ASSERT here ends SetUp, and the test body is then not run.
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
        SDUserDefaults::setShared(settings.get());
        settings->setLogin(kMe);
        installServices();
    }

    // Services are released while the shared settings are still set. The other members go when the
    // fixture is destroyed, in reverse declaration order.
    void TearDown() override
    {
        scopedServices.reset();
        // Clearing the shared pointer keeps the next test from seeing this fixture's store.
        SDUserDefaults::setShared(nullptr);
    }

    // Re-installs the services (after the clock's zone or the sink changed).
    void installServices(TaskNodeSink *nodes = nullptr)
    {
        // The old Scoped is reset before the new TaskServices replaces the old one, so the two
        // never overlap. The new services take the sink passed or the fixture's own, with fresh
        // hooks bound to the same HookLog.
        scopedServices.reset();
        services = std::make_unique<TaskServices>(clock, nodes ? nodes : &sink, hooks.hooks());
        scopedServices = std::make_unique<TaskServices::Scoped>(*services);
    }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        // A fatal failure inside a void helper returns only from the helper, and the calling test
        // goes on unless it checks with ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // A failed query gives an invalid QVariant instead of a failure, so count on a missing
        // table reads as 0.
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    qint64 count(const QString &table, const QString &where = QStringLiteral("1"),
        const QVariantList &args = {})
    {
        // The where text is pasted into the SQL, and args bind only its ? placeholders. The
        // default "1" counts every row.
        return value(
            QStringLiteral("select count(*) from ") + table + QStringLiteral(" where ") + where,
            args)
            .toLongLong();
    }
    QStringList strings(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync(
            [&](Database &db) { return db.fetchStrings(sql, args).valueOr(QStringList()); });
    }

    // A task of the signed-in user (or of `author`), not yet stored.
    Task task(const QString &uid, const std::optional<QString> &parent = std::nullopt,
        double orderNew = 0, const QString &author = kMe)
    {
        // The name is "Task " plus the uid, for example "Task A1".
        Task t(uid, QStringLiteral("Task ") + uid, author);
        t.setParentUid(parent);
        t.setOrderNew(orderNew);
        return t;
    }
    Task store(Task t)
    {
        Result<void> r = queue->sync([&](Database &db) { return t.insert(db); });
        // EXPECT rather than ASSERT, so the task is still returned after a failed insert, carrying
        // whatever insert changed on this copy.
        EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : r.error().detail.toStdString());
        return t;
    }
    Task load(const QString &uid)
    {
        std::optional<Task> t = Task::fetchOneWithUid(*queue, uid);
        EXPECT_TRUE(t.has_value()) << uid.toStdString();
        // A missing row fails the test but returns a blank task with that uid, so the caller can
        // continue.
        return t ? *t : Task(uid, QString(), QString());
    }

    // The file uids linked to a task, by file name.
    QStringList fileUidsOf(const QString &taskUid)
    {
        return strings(
            QStringLiteral("select fileUid from TaskFiles where taskUid = ? order by fileName"),
            { taskUid });
    }

    // An attachment row, its link to `taskUid` and (when `onDisk`) its file and thumbnail.
    void attach(const QString &taskUid, const QString &fileUid, const QString &fileName,
        bool onDisk = true, const QString &linkUid = {}, bool tempLink = false)
    {
        // "insert or ignore" lets one file row serve several tasks. The TaskFiles link below is a
        // plain insert, so repeating a link uid fails the exec. The default link uid is "L-", task
        // uid, "-", file uid, for example L-T1-F1.
        exec(QStringLiteral(
                 "insert or ignore into files (uid, creatorEmail, fileName, fileSize, existMini) "
                 "values (?, ?, ?, 5, 1)"),
            { fileUid, kMe, fileName });
        exec(QStringLiteral(
                 "insert into TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName, fileSize, "
                 "isTempEntity) values (?, ?, ?, ?, ?, 5, ?)"),
            { linkUid.isEmpty() ? QStringLiteral("L-") + taskUid + QStringLiteral("-") + fileUid
                                : linkUid,
                taskUid, fileUid, kMe, fileName, tempLink ? 1 : 0 });
        if (onDisk)
            writeFileOf(fileUid, fileName, QByteArray("bytes of ") + fileName.toUtf8());
    }
    void writeFileOf(const QString &fileUid, const QString &fileName, const QByteArray &bytes)
    {
        QDir().mkpath(folder->rootPath() + QLatin1Char('/') + fileUid);
        // The same bytes go to the file and to its "mini_" thumbnail under <root>/<fileUid>/.
        for (const QString &name : { fileName, QStringLiteral("mini_") + fileName }) {
            QFile f(folder->rootPath() + QLatin1Char('/') + fileUid + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    }
    bool fileOnDisk(const QString &fileUid, const QString &fileName, bool mini = false) const
    {
        return QFile::exists(folder->rootPath() + QLatin1Char('/') + fileUid + QLatin1Char('/')
            + (mini ? QStringLiteral("mini_") : QString()) + fileName);
    }
    QByteArray fileBytes(const QString &fileUid, const QString &fileName) const
    {
        QFile f(folder->rootPath() + QLatin1Char('/') + fileUid + QLatin1Char('/') + fileName);
        // Returns an empty array when the file can't be opened, so an absent file and an empty one
        // read the same.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TempDir dir;
    // Fixed at noon UTC; the settings and the services read time from this clock.
    FakeClock clock { utc(2024, 3, 5, 12, 0) };
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> sharedQueue;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<SDUserDefaults> settings;
    // Declared before services, so it is destroyed after the services that point to it.
    RecordingNodeSink sink;
    HookLog hooks;
    std::unique_ptr<TaskServices> services;
    std::unique_ptr<TaskServices::Scoped> scopedServices;
};

} // namespace velmora::test
