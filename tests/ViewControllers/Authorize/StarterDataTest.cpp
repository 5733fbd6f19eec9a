/*
 * Checks the starter set that SDWizardDataToSave writes into a signed-in account's local database:
 * projects, tags, markers and tasks, with their orders, parent links and sync state. Each test
 * gets a fresh SyncClientHarness whose database already holds one root project at order 7 and one
 * root task at orderNew 41, so the expected numbers show new records continuing after what is
 * there. The second test makes every task insert fail and checks that none of the wizard's records
 * remain, while the completion callback still runs once.
 */
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/Tag.h"
#include "Core/Task/Task.h"
#include "Core/Wizard/SDWizardDataToSave.h"

#include "support/SyncClientHarness.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// A signed-in account's own database, with one root project and one root task already there.
class StarterData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SyncClientHarness::Options options;
        // Only a base address is given; neither test starts a sync, so everything checked comes
        // from the local database the harness opened.
        options.baseUrl = QStringLiteral("http://127.0.0.1:9/");
        client = std::make_unique<SyncClientHarness>(options);
        ASSERT_TRUE(client->ready()) << client->problem().toStdString();
        Project existing(QStringLiteral("Mine"));
        // Order 7 makes the wizard's projects start at 8, as the expected orders below show.
        existing.setOrder(7);
        ASSERT_TRUE(existing.insertToDB(client->queue()));
        Task old(QStringLiteral("OLD-TASK"), QStringLiteral("Old"), client->login());
        // With this root at 41, the wizard's root tasks are expected from 42 upward.
        old.setOrderNew(41.0);
        ASSERT_TRUE(old.insertToDB(client->queue()));
    }

    std::unique_ptr<SyncClientHarness> client;
};

TEST_F(StarterData, WritesTheWholeSetInOrderAsNewRecords)
{
    SDWizardDataToSave wizard(&client->queue(), &client->defaults());
    int completed = 0;
    // saveDataToBase returns its own success and calls the callback; a count of exactly 1 rules
    // out a missing or a repeated call.
    ASSERT_TRUE(wizard.saveDataToBase([&] { ++completed; }));
    EXPECT_EQ(completed, 1);

    const QString projects = Project::meta().databaseTableName();
    const QString tasks = Task::meta().databaseTableName();
    const QString tags = Tag::meta().databaseTableName();
    const QString markers = Marker::meta().databaseTableName();

    // Projects: the welcome one after the existing root, then the masters; the fifth and its
    // sub-project share one order.
    const Rows projectRows = client->rows(QStringLiteral("select uid, name, orderInt, parentUid "
                                                         "from %1 where name <> 'Mine' order by rowid")
                                              .arg(projects));
    // Rows come in rowid order, the order of insertion; leaving out 'Mine' leaves the seven the
    // wizard wrote.
    ASSERT_EQ(projectRows.size(), 7u);
    // 8 is one past the existing 7 and each next project adds 1, except the sub-project, which
    // repeats its parent's 13.
    const int expectedOrders[] = { 8, 9, 10, 11, 12, 13, 13 };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(projectRows[i].value(QStringLiteral("orderInt")).toInt(), expectedOrders[i]);
    }
    EXPECT_EQ(projectRows[6].value(QStringLiteral("parentUid")).toString(),
        projectRows[5].value(QStringLiteral("uid")).toString());
    ASSERT_TRUE(wizard.parentProject.has_value());
    // The welcome project, written first, is the one the wizard keeps as parentProject.
    EXPECT_EQ(wizard.parentProject->uid(), projectRows[0].value(QStringLiteral("uid")).toString());

    // Tags and markers: consecutive orders, the orange marker written after the blue one.
    const Rows tagRows
        = client->rows(QStringLiteral("select uid, orderInt, backColor from %1 order by orderInt").arg(tags));
    // Sorted by order, the first tag must be the wizard's importantTag and the third carries the
    // backColor checked next.
    ASSERT_EQ(tagRows.size(), 3u);
    EXPECT_EQ(tagRows[0].value(QStringLiteral("uid")).toString(), wizard.importantTag.uid());
    EXPECT_EQ(tagRows[2].value(QStringLiteral("backColor")).toString(), QStringLiteral("#008992"));
    const Rows markerRows
        = client->rows(QStringLiteral("select uid, orderInt from %1 order by orderInt").arg(markers));
    ASSERT_EQ(markerRows.size(), 4u);
    // Markers take orders 1 to 4 with no gap; the orange one, last by order, is the wizard's
    // orangeMarker.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(markerRows[i].value(QStringLiteral("orderInt")).toInt(), i + 1);
    EXPECT_EQ(markerRows[3].value(QStringLiteral("uid")).toString(), wizard.orangeMarker.uid());

    // Tasks: roots 0,1,2,3,4,6,7 after the existing 41; task 5 alone under task 4 at 1.0.
    const Rows taskRows = client->rows(
        QStringLiteral("select uid, parentUid, orderNew, tagUidsStr, markerUid, projectUid, "
                       "performerEmail from %1 where uid <> 'OLD-TASK' order by rowid")
            .arg(tasks));
    ASSERT_EQ(taskRows.size(), 8u);
    // Expected orderNew by row: 42 is one past the existing 41 and each next root adds 1; the -1
    // at index 5 is never compared, because that row is the child task.
    const double rootOrders[] = { 42, 43, 44, 45, 46, -1, 47, 48 };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        if (i == 5)
            continue;
        EXPECT_DOUBLE_EQ(taskRows[i].value(QStringLiteral("orderNew")).toDouble(), rootOrders[i]);
        EXPECT_EQ(taskRows[i].value(QStringLiteral("performerEmail")).toString(), client->login());
    }
    EXPECT_EQ(taskRows[0].value(QStringLiteral("tagUidsStr")).toString(), wizard.importantTag.uid());
    // The first task belongs to no project, while the second belongs to the welcome project.
    EXPECT_TRUE(taskRows[0].value(QStringLiteral("projectUid")).isNull());
    EXPECT_EQ(taskRows[1].value(QStringLiteral("projectUid")).toString(), wizard.parentProject->uid());
    EXPECT_EQ(taskRows[5].value(QStringLiteral("parentUid")).toString(),
        taskRows[4].value(QStringLiteral("uid")).toString());
    // The child under task 4 starts its own sequence at 1.0 and carries the orange marker and the
    // attention tag.
    EXPECT_DOUBLE_EQ(taskRows[5].value(QStringLiteral("orderNew")).toDouble(), 1.0);
    EXPECT_EQ(taskRows[5].value(QStringLiteral("markerUid")).toString(), wizard.orangeMarker.uid());
    EXPECT_EQ(taskRows[5].value(QStringLiteral("tagUidsStr")).toString(), wizard.attentionTag.uid());

    // Every record is new and unsent.
    for (const QString &name : { projects, tasks, tags, markers }) {
        SCOPED_TRACE(name.toStdString());
        // A nonzero usn would mark a record as already sent; none of the four tables may hold one.
        EXPECT_EQ(client->value(QStringLiteral("select count(*) from %1 where usn <> 0").arg(name)).toInt(), 0);
    }
}

TEST_F(StarterData, AFailedWriteLeavesNothingBehind)
{
    // A task table that refuses inserts: the projects, tags and markers already written go too.
    const QString tasks = Task::meta().databaseTableName();
    // The trigger aborts every insert into the task table, so the save fails only after projects,
    // tags and markers are in.
    ASSERT_TRUE(client->exec(QStringLiteral(
        "create trigger refuse_tasks before insert on %1 begin select raise(abort, 'refused'); end")
                                 .arg(tasks)));
    SDWizardDataToSave wizard(&client->queue(), &client->defaults());
    int completed = 0;
    // The save reports failure but still calls the callback exactly once.
    EXPECT_FALSE(wizard.saveDataToBase([&] { ++completed; }));
    EXPECT_EQ(completed, 1);
    // The one project left is the fixture's 'Mine'; none of the wizard's projects, tags or markers
    // stay.
    EXPECT_EQ(client->value(QStringLiteral("select count(*) from %1").arg(Project::meta().databaseTableName())).toInt(), 1);
    EXPECT_EQ(client->value(QStringLiteral("select count(*) from %1").arg(Tag::meta().databaseTableName())).toInt(), 0);
    EXPECT_EQ(client->value(QStringLiteral("select count(*) from %1").arg(Marker::meta().databaseTableName())).toInt(), 0);
}

} // namespace
} // namespace velmora::test
