// The task list inside the main content: what the sync's change collector sees, the toolbar's
// list menu and the background choices reaching the placeholder.

#include "TaskListFixture.h"

#include "Core/TaskCache/ScreenStateMonitor.h"
#include "ViewControllers/Main/MainMVC.h"

#include <QMenu>

namespace velmora::test {
namespace {

class TaskListMainContentTest : public TaskListFixture
{
protected:
    void screenDown() override
    {
        content.reset();
        TaskListFixture::screenDown();
        MainMVC::setPanes({});
    }

    std::unique_ptr<MainMVC> content;
    QPointer<TaskListMVC> list;
};

TEST_F(TaskListMainContentTest, TheContentForwardsToTheTaskList)
{
    insertTask(QStringLiteral("A"));
    insertTask(QStringLiteral("A1"), { { "parentUid", "A" } });
    loadCache();
    MainPanes panes;
    panes.taskList = [this](MainMVC &main) -> QWidget * {
        TaskListServices s = makeServices();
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
    EXPECT_EQ(ScreenStateMonitor::shared().provider(), content.get());
    EXPECT_FALSE(content->taskListHasTasks());

    const int before = list->logic().builds();
    list->setDataSource(allTasks());
    ASSERT_TRUE(waitUntil([&] { return list->logic().builds() > before && list->logic().idle(); }));
    const auto snapshot = ScreenStateMonitor::shared().snapshot();
    ASSERT_TRUE(snapshot->taskList);
    EXPECT_EQ(snapshot->taskList->rowUids, QSet<QString>({ "A", "A1" }));
    EXPECT_TRUE(snapshot->taskList->taskEnteredInDataSource(QStringLiteral("ANY")));
    EXPECT_FALSE(snapshot->boardViewExists);
    EXPECT_TRUE(content->taskListHasTasks());

    // The toolbar's menu holds the list's own commands.
    QMenu menu;
    content->fillTaskListMenu(menu);
    QStringList names;
    for (QAction *a : menu.actions())
        names << a->objectName();
    EXPECT_EQ(names, QStringList({ "showCompletedTasks", "sortByTerm", "sortByMarker",
                         "sortByCreationDate", "print" }));

    // A rebuild put off while a title is edited waits through the end of a sync, and runs once
    // the editing ends.
    const int builds = list->logic().builds();
    list->logic().beginInlineEditing();
    list->logic().recreateController(false);
    content->recreateTaskListIfNeed();
    ASSERT_TRUE(waitUntil([&] { return list->logic().idle(); }));
    EXPECT_EQ(list->logic().builds(), builds);
    EXPECT_TRUE(list->logic().pendingRecreateController());
    list->logic().finishInlineEditing(true);
    ASSERT_TRUE(waitUntil([&] { return list->logic().idle() && list->logic().builds() > builds; }));

    // A background choice re-decides the placeholder.
    settings->setValue(QStringLiteral("none"), SETTINGS_KEY::background);
    exec(QStringLiteral("delete from Tasks"));
    loadCache();
    list->logic().recreateController(false);
    ASSERT_TRUE(waitUntil([&] { return list->logic().idle() && !list->logic().hasTopLevelTasks(); }));
    drainEvents();
    EXPECT_FALSE(list->logic().placeholder().hidden);
    settings->setValue(QStringLiteral("default"), SETTINGS_KEY::background);
    content->updatePlaceholderIfNeeded();
    EXPECT_TRUE(list->logic().placeholder().hidden);

    // The content leaves the monitor when it goes.
    content.reset();
    EXPECT_EQ(ScreenStateMonitor::shared().provider(), nullptr);
}

} // namespace
} // namespace velmora::test
