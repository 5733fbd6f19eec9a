#pragma once

#include "Core/Database/DbQueue.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/TasksCache.h"

#include "support/FakeClock.h"
#include "LocalServer/FakeSyncServer.h"
#include "support/SyncClientHarness.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora::test {

inline const QString kLogin = QStringLiteral("a@b.c");
inline const QString kPassword = QStringLiteral("pw-123456");
// A colleague's login: the author of tasks this account sees but did not make.
inline const QString kColleagueLogin = QStringLiteral("colleague@b.c");

// The fake sync server in stateful mode with one account, and the clients of that account.
class SyncIntegrationFixture
{
public:
    SyncIntegrationFixture()
        : m_services(m_clock, nullptr, hooks())
        , m_scoped(m_services)
    {
        // Records read the signed-in login from the program's settings store (a new task's
        // author flag, which decides whether it may be deleted here); every client here is
        // signed in to the same account.
        m_sharedDefaults.setValue(kLogin, SETTINGS_KEY::Login);
        SDUserDefaults::setShared(&m_sharedDefaults);
        listening = server.listen();
        server.store().addAccount(kLogin, kPassword);
    }

    std::unique_ptr<SyncClientHarness> makeClient(
        const ServerAPI::Delays &delays = SyncClientHarness::Options().delays)
    {
        SyncClientHarness::Options options;
        options.delays = delays;
        return makeClient(std::move(options));
    }

    // A client of the account with the given options. Every client keeps a task cache as the
    // program does, and when it closes, at the end of its scenario, its cache must hold what
    // its Tasks table holds: every scenario of the suite checks that the lists show the tasks
    // the database has, by their names and where they hang.
    std::unique_ptr<SyncClientHarness> makeClient(SyncClientHarness::Options options)
    {
        options.baseUrl = server.baseUrl().toString();
        options.login = kLogin;
        options.password = kPassword;
        options.taskCache = true;
        options.beforeClose = [](SyncClientHarness &c) {
            EXPECT_EQ(c.taskCacheMismatch().toStdString(), "")
                << "the task cache parts from the Tasks table at the end of the scenario";
        };
        auto client = std::make_unique<SyncClientHarness>(options);
        EXPECT_TRUE(client->ready()) << client->problem().toStdString();
        return client;
    }

    // ---- tasks on a client, through the record's own setters ----

    // As the program makes a new task: the built-in marker, the last place among the top-level
    // (or the parent's) tasks, and its node in the client's task cache, as the creating screen
    // adds it. (A task without a marker uid could not be inserted by other devices.)
    static bool createTask(SyncClientHarness &c, const QString &uid, const QString &name,
        const std::optional<QString> &parentUid = std::nullopt)
    {
        const TaskServices::Scoped scope(c.taskServices());
        Task task(uid, name, c.login());
        task.setMarkerUid(QStringLiteral("default"));
        task.setParentUid(parentUid);
        task.setOrderNew(Task::calcNextOrderNew(true, parentUid, c.queue()));
        if (!task.insertToDB(c.queue()))
            return false;
        if (TasksCache *cache = c.taskCache())
            cache->addNewTask(task, nullptr);
        return true;
    }

    // As a screen edits a task: its setters reach the node of the client's task cache.
    template <typename Edit>
    static bool editTask(SyncClientHarness &c, const QString &uid, Edit edit)
    {
        const TaskServices::Scoped scope(c.taskServices());
        std::optional<Task> task = Task::fetchOneWithUid(c.queue(), uid);
        if (!task)
            return false;
        edit(*task);
        return task->updateInDB(c.queue());
    }

    static bool renameTask(SyncClientHarness &c, const QString &uid, const QString &name)
    {
        return editTask(c, uid, [&](Task &t) { t.setName(name); });
    }

    static std::optional<Task> task(SyncClientHarness &c, const QString &uid)
    {
        return Task::fetchOneWithUid(c.queue(), uid);
    }

    std::optional<QJsonObject> serverTask(const QString &uid)
    {
        return server.store().record(kLogin, QStringLiteral("tasks"), uid);
    }

    // A colleague's task put on the server as the colleague's computer would send it: the
    // server's form of this account's task `pattern`, with its own uid, name and parent.
    void putColleaguesTask(
        const QString &pattern, const QString &uid, const QString &name, const QString &parentUid)
    {
        std::optional<QJsonObject> record = serverTask(pattern);
        ASSERT_TRUE(record);
        record->insert(QStringLiteral("UID"), uid);
        record->insert(QStringLiteral("Name"), name);
        record->insert(QStringLiteral("EmailCustomer"), kColleagueLogin);
        record->insert(QStringLiteral("UIDParent"), parentUid);
        ASSERT_TRUE(server.store().putRecord(kLogin, QStringLiteral("tasks"), *record).isEmpty());
    }

    // The server found nothing against its protocol in what the clients sent.
    void expectNoProtocolErrors() const
    {
        EXPECT_TRUE(server.protocolErrors().isEmpty())
            << server.protocolErrors().join(QLatin1Char('\n')).toStdString();
    }

    static QString text(const std::optional<QJsonObject> &record, const char *key)
    {
        return record ? record->value(QLatin1String(key)).toString() : QString();
    }

    ~SyncIntegrationFixture() { SDUserDefaults::setShared(nullptr); }

    FakeSyncServer server { FakeSyncServer::Mode::Stateful };
    bool listening = false;

private:
    static TaskHooks hooks()
    {
        TaskHooks h;
        h.currentUserEmail = [] { return std::optional<QString>(kLogin); };
        return h;
    }

    FakeClock m_clock;
    SDUserDefaults m_sharedDefaults { QString(), nullptr, m_clock };
    TaskServices m_services;
    TaskServices::Scoped m_scoped;
};

} // namespace velmora::test
