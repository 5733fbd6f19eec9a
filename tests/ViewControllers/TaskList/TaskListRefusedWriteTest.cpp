// A write the database refuses (here a full disk) says why, in the words of the cause, and
// keeps what was typed; with the kept edits, it is written again once there is room.

#include "TaskListFixture.h"

#include "Controls/KeptEditsBar.h"
#include "Controls/MSDWrappingTextField.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/KeptEdits.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/TaskListTitleEditor.h"

#include "support/FullDisk.h"

#include <QTest>

namespace velmora::test {
namespace {

class TaskListRefusedWriteTest : public TaskListFixture
{
protected:
    void fillTheDisk() { ASSERT_TRUE(test::fillTheDisk(*queue)); }

    // The screen with kept edits that are tried again every few tens of milliseconds.
    TaskListMVC &makeKeepingScreen()
    {
        kept = std::make_unique<KeptEdits>(&drain);
        kept->setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
        bar = std::make_unique<KeptEditsBar>(*kept);
        TaskListServices services = makeServices();
        services.keptEdits = kept.get();
        screen = std::make_unique<TaskListMVC>(services);
        screen->resize(640, 720);
        return *screen;
    }

    void screenDown() override
    {
        TaskListFixture::screenDown();
        bar.reset();
        kept.reset();
    }

    static QString notSavedYet(const QString &what)
    {
        return SDLoc::STR_KEPT_NOT_SAVED_YET()
            .replace(SDLoc::STR_KEPT_NOT_SAVED_YET().indexOf(QStringLiteral("%@")), 2, what)
            .replace(QStringLiteral("%@"), SDLocalization::text("STR_DATABASE_REASON_DISK_FULL"));
    }

    int tasksNamed(const QString &name)
    {
        return value(QStringLiteral("select count(*) from Tasks where name = ?"), { name }).toInt();
    }

    WriteDrain drain;
    std::unique_ptr<KeptEdits> kept;
    std::unique_ptr<KeptEditsBar> bar;
};

TEST_F(TaskListRefusedWriteTest, ANewTaskOrARenameOnAFullDiskSaysSoAndKeepsTheText)
{
    insertTask(QStringLiteral("A"), { { "name", "Mine" } });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    fillTheDisk();
    const QString diskFull = SDLocalization::text("STR_DATABASE_REASON_DISK_FULL");

    MSDWrappingTextField *field = view.middleInlineCellView()->textField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Typed on a full disk"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(idle());
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_TRUE(alerts.requests.back().messageText.endsWith(diskFull))
        << alerts.requests.back().messageText.toStdString();
    EXPECT_EQ(field->text(), QStringLiteral("Typed on a full disk"));

    TaskListLogic &l = view.logic();
    l.startRename(QStringLiteral("A"));
    MSDWrappingTextField *title = view.titleEditor()->field();
    ASSERT_NE(title, nullptr);
    title->selectAll();
    QTest::keyClicks(title, QString(300, QLatin1Char('r')));
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(idle());
    ASSERT_EQ(alerts.requests.size(), 2);
    EXPECT_TRUE(alerts.requests.back().messageText.endsWith(diskFull))
        << alerts.requests.back().messageText.toStdString();
    EXPECT_EQ(column(QStringLiteral("A"), "name").toString(), QStringLiteral("Mine"));
}

// The new task and the title typed in place on a full disk stay on screen and in the list of
// kept edits, with the cause and no dialog, and are stored once there is room, each once.
TEST_F(TaskListRefusedWriteTest, ANewTaskAndARenameOnAFullDiskAreKeptAndStoredOnceThereIsRoom)
{
    insertTask(QStringLiteral("A"), { { "name", "Mine" } });
    loadCache();
    TaskListMVC &view = makeKeepingScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    fillTheDisk();
    const QString typed = QStringLiteral("Typed on a full disk");
    // Longer than the room a filled page has left.
    const QString renamed = QStringLiteral("Renamed on a full disk ") + QString(300, QLatin1Char('r'));

    MSDWrappingTextField *field = view.middleInlineCellView()->textField();
    field->setFocus();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));
    EXPECT_EQ(field->text(), typed);
    // Confirmed again while it is kept: still the one task.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));

    TaskListLogic &l = view.logic();
    l.startRename(QStringLiteral("A"));
    MSDWrappingTextField *title = view.titleEditor()->field();
    ASSERT_NE(title, nullptr);
    title->selectAll();
    QTest::keyClicks(title, renamed);
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 2; }));

    // Shown, never announced in a dialog, and nothing stored yet.
    EXPECT_TRUE(alerts.requests.isEmpty());
    ASSERT_NE(l.model().rowOf(QStringLiteral("A")), nullptr);
    EXPECT_EQ(l.model().rowOf(QStringLiteral("A"))->item.name, renamed);
    EXPECT_EQ(bar->texts(),
        QStringList({ notSavedYet(KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), typed)),
            notSavedYet(KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), renamed)) }));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(tasksNamed(typed), 0);
    EXPECT_EQ(column(QStringLiteral("A"), "name").toString(), QStringLiteral("Mine"));

    ASSERT_TRUE(makeRoom(*queue));
    ASSERT_TRUE(waitUntil([&] { return kept->isEmpty(); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(tasksNamed(typed), 1);
    EXPECT_EQ(column(QStringLiteral("A"), "name").toString(), renamed);
    EXPECT_EQ(l.model().rowOf(QStringLiteral("A"))->item.name, renamed);
    const QString created
        = value(QStringLiteral("select uid from Tasks where name = ?"), { typed }).toString();
    EXPECT_TRUE(rows().contains(created));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(alerts.requests.isEmpty());
}

} // namespace
} // namespace velmora::test
