// The task list inside the main content: what the sync's change collector sees, the toolbar's
// list menu and the background choices reaching the placeholder.

#include "TaskListFixture.h"

#include "Core/TaskCache/ScreenStateMonitor.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMWC.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace velmora::test {
namespace {

// Adds the main content that hosts the list, and a guarded pointer to the list widget the content
// creates.
class TaskListMainContentTest : public TaskListFixture
{
protected:
    void screenDown() override
    {
        // The content goes before the base takes down its own screen and logic. The pane factories
        // capture this fixture, so they are cleared and no later content builds from them.
        content.reset();
        TaskListFixture::screenDown();
        MainMVC::setPanes({});
    }

    std::unique_ptr<MainMVC> content;
    // A QPointer, so it turns null if the content deletes the widget.
    QPointer<TaskListMVC> list;
};

TEST_F(TaskListMainContentTest, TheContentForwardsToTheTaskList)
{
    insertTask(QStringLiteral("A"));
    insertTask(QStringLiteral("A1"), { { "parentUid", "A" } });
    loadCache();
    MainPanes panes;
    // The factory builds the list widget when the content loads and wires each forwarding call in
    // TaskListPart to the widget's logic.
    panes.taskList = [this](MainMVC &main) -> QWidget * {
        TaskListServices s = makeServices();
        // A change of screens refreshes the content's screen state.
        s.screensChanged = [] { MainMVC::refreshScreenState(); };
        auto *screen = new TaskListMVC(s);
        TaskListLogic *l = &screen->logic();
        MainMVC::TaskListPart part;
        part.owner = screen;
        part.screenState = [l] { return l->screenState(); };
        part.recreateTaskListIfNeed = [l] { l->recreateControllerIfNeed(); };
        part.updatePlaceholderIfNeeded = [l] { l->updatePlaceholderIfNeeded(); };
        part.fillListMenu = [screen](QMenu &menu) { screen->fillListMenu(menu); };
        part.hasTopLevelTasks = [l] { return l->hasTopLevelTasks(); };
        main.setTaskListPart(part);
        list = screen;
        return screen;
    };
    MainMVC::setPanes(panes);
    content = std::make_unique<MainMVC>();
    content->viewDidLoad();
    ASSERT_TRUE(list);
    // Loading the content makes it the monitor's provider; with no list source set yet, it reports
    // no tasks.
    EXPECT_EQ(ScreenStateMonitor::shared().provider(), content.get());
    EXPECT_FALSE(content->taskListHasTasks());

    const int before = list->logic().builds();
    list->setDataSource(allTasks());
    // Waits for a build past the count taken before, then for the list to be idle.
    ASSERT_TRUE(waitUntil([&] { return list->logic().builds() > before && list->logic().idle(); }));
    const auto snapshot = ScreenStateMonitor::shared().snapshot();
    ASSERT_TRUE(snapshot->taskList);
    ASSERT_TRUE(snapshot->taskList->showsRow);
    EXPECT_TRUE(snapshot->taskList->showsRow(QStringLiteral("A")));
    EXPECT_TRUE(snapshot->taskList->showsRow(QStringLiteral("A1")));
    EXPECT_FALSE(snapshot->taskList->showsRow(QStringLiteral("ANY")));
    // The monitor reports ANY as entered in this data source even though the list shows no row for
    // it.
    EXPECT_TRUE(snapshot->taskList->taskEnteredInDataSource(QStringLiteral("ANY")));
    EXPECT_FALSE(snapshot->boardViewExists);
    EXPECT_TRUE(content->taskListHasTasks());

    // The toolbar's menu holds the list's own commands.
    QMenu menu;
    content->fillTaskListMenu(menu);
    QStringList names;
    for (QAction *a : menu.actions())
        names << a->objectName();
    // The order of the names is part of the check.
    EXPECT_EQ(names, QStringList({ "showCompletedTasks", "sortByTerm", "sortByMarker",
                         "sortByCreationDate", "print" }));

    // A rebuild put off while a title is edited waits through the end of a sync, and runs once
    // the editing ends.
    const int builds = list->logic().builds();
    list->logic().beginInlineEditing();
    list->logic().recreateController(false);
    // The content forwards its rebuild to the list; while editing is under way the build stays
    // pending.
    content->recreateTaskListIfNeed();
    ASSERT_TRUE(waitUntil([&] { return list->logic().idle(); }));
    EXPECT_EQ(list->logic().builds(), builds);
    EXPECT_TRUE(list->logic().pendingRecreateController());
    list->logic().finishInlineEditing(true);
    // Ending the edit with true lets the pending rebuild run.
    ASSERT_TRUE(waitUntil([&] { return list->logic().idle() && list->logic().builds() > builds; }));

    // A background choice re-decides the placeholder.
    settings->setValue(QStringLiteral("none"), SETTINGS_KEY::background);
    // With every task deleted and the cache reloaded, the rebuilt list has no top-level tasks, so
    // the placeholder can show.
    exec(QStringLiteral("delete from Tasks"));
    loadCache();
    list->logic().recreateController(false);
    ASSERT_TRUE(waitUntil([&] { return list->logic().idle() && !list->logic().hasTopLevelTasks(); }));
    drainEvents();
    EXPECT_FALSE(list->logic().placeholder().hidden);
    settings->setValue(QStringLiteral("default"), SETTINGS_KEY::background);
    // The forwarded call makes the list re-read the background after the change.
    content->updatePlaceholderIfNeeded();
    EXPECT_TRUE(list->logic().placeholder().hidden);

    // The content leaves the monitor when it goes.
    content.reset();
    EXPECT_EQ(ScreenStateMonitor::shared().provider(), nullptr);
}


// The toolbar's "add subtask" adds a subtask to the task open in the task panel, named in place,
// when the list shows that task as a top-level row; otherwise it does nothing.
TEST_F(TaskListMainContentTest, TheToolbarAddsASubtaskToTheOpenTopLevelTask)
{
    insertTask(QStringLiteral("A"));
    insertTask(QStringLiteral("A1"), { { "parentUid", "A" } });
    loadCache();
    std::optional<QString> open;
    MainPanes panes;
    panes.taskList = [this, &open](MainMVC &main) -> QWidget * {
        TaskListServices s = makeServices();
        // Reads open by reference, so each case changes which task the list sees as open.
        s.taskPanelTaskUid = [&open] { return open; };
        auto *screen = new TaskListMVC(s);
        TaskListLogic *l = &screen->logic();
        MainMVC::TaskListPart part;
        part.owner = screen;
        part.addSubTaskToOpenTask = [l] { l->addSubTaskToOpenTask(); };
        main.setTaskListPart(part);
        list = screen;
        return screen;
    };
    MainMVC::setPanes(panes);
    // The window builds the content, whose factory creates the list.
    auto window = std::make_unique<MainMWC>();
    ASSERT_TRUE(list);
    list->setDataSource(allTasks());
    ASSERT_TRUE(waitUntil([&] { return list->logic().idle() && list->logic().hasTopLevelTasks(); }));
    // The button is found by its object name.
    auto *button = window->findChild<QToolButton *>(QStringLiteral("b_addSubTask"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), SDLocalization::text("STR_ADDSUBTASK"));
    // Counts the direct subtasks of A in the table.
    auto subtasks = [&] { return value(QStringLiteral("select count(*) from Tasks where parentUid = 'A'")).toInt(); };

    struct Case
    {
        const char *name;
        std::optional<QString> open;
        int added;
    };
    const Case cases[] = {
        { "no task open", std::nullopt, 0 },
        { "a subtask open", QStringLiteral("A1"), 0 },
        { "a top-level task open", QStringLiteral("A"), 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open = c.open;
        // A new spy for each case, so its size counts only the requests from this click.
        QSignalSpy editing(&list->logic(), &TaskListLogic::editTitleRequested);
        const int before = subtasks();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return list->logic().idle(); }));
        if (c.added) {
            // The edit request can come later than idle, so the test waits for it when a subtask
            // is expected.
            ASSERT_TRUE(waitUntil([&] { return !editing.isEmpty(); }));
        }
        drainEvents();
        EXPECT_EQ(subtasks(), before + c.added);
        // Only the case that adds a subtask leaves the list in inline editing.
        EXPECT_EQ(list->logic().inlineEditing(), c.added > 0);
        EXPECT_EQ(editing.size(), c.added);
    }
    // The window and its list go before open, which the list's services read by reference.
    window.reset();
}

} // namespace
} // namespace velmora::test
