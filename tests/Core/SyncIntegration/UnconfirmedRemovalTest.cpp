// A deletion the server does not confirm: it withholds the confirmation, or refuses the deletion
// and keeps the record, or carries it out and leaves the confirmation out of its reply. The
// deletion may hold back the server's copies only while the run that sent it is under way; once
// that run has ended well, the server's copy wins as in any other conflict: the record shows
// again (its colleague's subtask under it once more), nothing waits to be sent for ever, and the
// person is told once, by the record's name. A record the server did delete stays deleted, and
// nobody is told it is back.

#include "SyncIntegrationSupport.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Task/TaskDeletion.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

#include <QJsonArray>

#include <ostream>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kKeptTask = QStringLiteral("6C2E0000-0000-4000-8000-0000000000D1");
const QString kKeptTasksSubtask = QStringLiteral("6C2E0000-0000-4000-8000-0000000000D2");
const QString kKeptTaskName = QStringLiteral("deleted here, kept by the server");

struct UnconfirmedCase
{
    const char *name;
    FakeSyncStore::RemovalAnswer answer;
    bool fullRun; // the run that sends the deletion
};

void PrintTo(const UnconfirmedCase &row, std::ostream *out)
{
    *out << row.name;
}

class UnconfirmedRemovalTest : public ::testing::TestWithParam<UnconfirmedCase>,
                               public SyncIntegrationFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(listening);
        here = makeClient();
        other = makeClient();
        // A task of this account with a colleague's subtask; both computers hold them.
        ASSERT_TRUE(createTask(*here, kKeptTask, kKeptTaskName));
        ASSERT_TRUE(here->sync(true));
        ASSERT_FALSE(here->lastRun().error);
        ASSERT_NO_FATAL_FAILURE(putColleaguesTask(
            kKeptTask, kKeptTasksSubtask, QStringLiteral("the colleague's subtask"), kKeptTask));
        for (SyncClientHarness *client : { here.get(), other.get() }) {
            ASSERT_TRUE(client->sync(true));
            ASSERT_FALSE(client->lastRun().error);
            ASSERT_TRUE(task(*client, kKeptTask));
            ASSERT_TRUE(task(*client, kKeptTasksSubtask));
        }
        toastToken = here->notifications().addObserver(
            QString(NotificationName::showToastNotification), [this](const Notification &n) {
                toasts << n.userInfo.value(QString(kShowToastTitleKey)).toString();
            });
    }
    void TearDown() override
    {
        here->notifications().removeObserver(toastToken);
        expectNoProtocolErrors();
    }

    // The uids of the removal list `key` in the server's `action` request number `index` (the
    // last one when negative).
    QStringList sent(const QString &action, const char *key, int index = -1) const
    {
        const QList<FakeHttpRequest> requests = server.requests(action);
        if (requests.isEmpty() || index >= requests.size())
            return { QStringLiteral("<no such request>") };
        const FakeHttpRequest &request = index < 0 ? requests.last() : requests[index];
        QStringList uids;
        const QJsonArray list = request.jsonObject().value(QLatin1String(key)).toArray();
        for (const QJsonValue &element : list)
            uids << element.toObject().value(QStringLiteral("uid")).toString();
        return uids;
    }
    // The deletions that wait for the server, joined by ", ".
    std::string waitingRemovals()
    {
        QStringList uids;
        for (const Row &row : here->rows(QStringLiteral("select uid from TaskRem")))
            uids << row.text(QStringLiteral("uid"));
        return uids.join(QStringLiteral(", ")).toStdString();
    }
    TasksCache::NodePtr node(const QString &uid) const
    {
        return here->taskCache()->getUnsafeTaskData(uid);
    }

    std::unique_ptr<SyncClientHarness> here;
    std::unique_ptr<SyncClientHarness> other;
    QStringList toasts;
    NotificationCenter::Token toastToken {};
};

TEST_P(UnconfirmedRemovalTest, TheServersCopyWinsOnceTheRunThatSentTheDeletionEndsWell)
{
    const UnconfirmedCase &row = GetParam();
    const QString told
        = SDLocalization::localizedStringForKey(QStringLiteral("STR_SERVER_KEPT_DELETED"))
              .replace(QStringLiteral("%@"), kKeptTaskName);

    // Deleted here as the task list deletes it: the colleague's subtask stays, at the top level.
    server.store().setRemovalAnswer(row.answer);
    ASSERT_TRUE(TaskDeletion(here->queue(), here->folder(), here->taskServices())
                    .removeTaskAndOtherData({ kKeptTask }, false));
    ASSERT_FALSE(task(*here, kKeptTask));
    ASSERT_EQ(waitingRemovals(), kKeptTask.toStdString());
    ASSERT_TRUE(node(kKeptTasksSubtask));
    ASSERT_FALSE(node(kKeptTasksSubtask)->getParent());

    // The run that sends the deletion, and what follows it on its own.
    const std::size_t runs = here->runs().size();
    const int processAlls = server.requestCount(QStringLiteral("ProcessAll"));
    const int putAlls = server.requestCount(QStringLiteral("PutAll"));
    ASSERT_TRUE(here->sync(row.fullRun));
    EXPECT_EQ(
        sent(QStringLiteral("ProcessAll"), "rem_tasks", processAlls), QStringList { kKeptTask });
    EXPECT_EQ(
        sent(QStringLiteral("PutAll"), "tasks_to_remove", putAlls), QStringList { kKeptTask });
    ASSERT_GT(here->runs().size(), runs);
    const SyncClientHarness::RunRecord sending = here->runs()[runs];
    ASSERT_FALSE(sending.error) << sending.error->detail.toStdString();
    EXPECT_FALSE(server.store().isDeleted(kLogin, QStringLiteral("tasks"), kKeptTask));

    // The record is back, whole, with the subtask under it; nothing waits; told once.
    EXPECT_EQ(waitingRemovals(), "") << "the deletion still waits";
    ASSERT_TRUE(task(*here, kKeptTask)) << "the record stays hidden";
    EXPECT_EQ(task(*here, kKeptTask)->name(), kKeptTaskName);
    // A full run followed on its own to bring the server's copy.
    ASSERT_EQ(here->runs().size(), runs + 2);
    EXPECT_FALSE(here->runs()[runs + 1].error);
    EXPECT_TRUE(here->runs()[runs + 1].fullSync);
    ASSERT_TRUE(node(kKeptTask));
    EXPECT_EQ(node(kKeptTask)->getName(), kKeptTaskName);
    ASSERT_TRUE(node(kKeptTasksSubtask)->getParent());
    EXPECT_EQ(node(kKeptTasksSubtask)->getParent()->getUid(), kKeptTask);
    EXPECT_EQ(toasts, QStringList { told });
    EXPECT_EQ(sent(QStringLiteral("ProcessAll"), "rem_tasks"), QStringList())
        << "the deletion went out again";
    EXPECT_EQ(sent(QStringLiteral("PutAll"), "tasks_to_remove"), QStringList());

    // Later runs send nothing of it and say nothing more; the other computer never lost it.
    server.store().setRemovalAnswer(FakeSyncStore::RemovalAnswer::CarryOut);
    ASSERT_TRUE(here->sync());
    ASSERT_FALSE(here->lastRun().error);
    EXPECT_EQ(sent(QStringLiteral("PutAll"), "tasks_to_remove"), QStringList());
    EXPECT_TRUE(task(*here, kKeptTask));
    EXPECT_EQ(toasts, QStringList { told });
    ASSERT_TRUE(other->sync());
    EXPECT_TRUE(task(*other, kKeptTask));
}

// Two deletions in one run, neither confirmed: the server carried out one and kept the other.
// Only the kept one comes back with the full run that follows, and only it is named; the one
// the server deleted stays deleted here and is never told as shown again.
TEST_P(UnconfirmedRemovalTest, OnlyTheRecordTheServerKeptIsToldAndByName)
{
    const UnconfirmedCase &row = GetParam();
    const QString alone = QStringLiteral("6C2E0000-0000-4000-8000-0000000000D3");
    const QString beside = QStringLiteral("6C2E0000-0000-4000-8000-0000000000D4");
    for (const QString &uid : { alone, beside }) {
        ASSERT_TRUE(createTask(*here, uid, QStringLiteral("deleted on both sides")));
        server.store().setRemovalAnswer(uid, FakeSyncStore::RemovalAnswer::CarryOutUnconfirmed);
    }
    ASSERT_TRUE(here->sync());
    ASSERT_FALSE(here->lastRun().error);
    server.store().setRemovalAnswer(row.answer);

    struct Step
    {
        const char *name;
        QStringList deleted;
        QStringList toldNames;
    };
    const Step steps[] = {
        { "deleted_there_alone", { alone }, {} },
        { "beside_one_kept", { beside, kKeptTask }, { kKeptTaskName } },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        toasts.clear();
        ASSERT_TRUE(TaskDeletion(here->queue(), here->folder(), here->taskServices())
                        .removeTaskAndOtherData(step.deleted, false));
        ASSERT_TRUE(here->sync(row.fullRun));
        for (const SyncClientHarness::RunRecord &run : here->runs())
            ASSERT_FALSE(run.error) << run.error->detail.toStdString();
        EXPECT_EQ(waitingRemovals(), "");
        for (const QString &uid : step.deleted) {
            if (uid == kKeptTask)
                continue;
            EXPECT_TRUE(server.store().isDeleted(kLogin, QStringLiteral("tasks"), uid));
            EXPECT_FALSE(task(*here, uid)) << "the record the server deleted shows again";
        }
        QStringList told;
        for (const QString &name : step.toldNames)
            told << SDLocalization::localizedStringForKey(QStringLiteral("STR_SERVER_KEPT_DELETED"))
                        .replace(QStringLiteral("%@"), name);
        EXPECT_EQ(toasts, told);
    }
    EXPECT_TRUE(task(*here, kKeptTask));
}

INSTANTIATE_TEST_SUITE_P(WithheldOrRefused, UnconfirmedRemovalTest,
    ::testing::Values(UnconfirmedCase { "confirmation_withheld_incremental_run",
                          FakeSyncStore::RemovalAnswer::Withhold, false },
        UnconfirmedCase {
            "confirmation_withheld_full_run", FakeSyncStore::RemovalAnswer::Withhold, true },
        UnconfirmedCase { "refused_incremental_run", FakeSyncStore::RemovalAnswer::Refuse, false },
        UnconfirmedCase { "refused_full_run", FakeSyncStore::RemovalAnswer::Refuse, true }),
    [](const ::testing::TestParamInfo<UnconfirmedCase> &info) {
        return std::string(info.param.name);
    });

} // namespace
