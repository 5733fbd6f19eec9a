// The task list screen: the outline model, rebuilds and their pauses, keys, selection after
// removal, clipboard, search, re-sort orders, placeholder, menus and printing.

#include "TaskListFixture.h"

#include "Core/TaskCache/SDChangingList.h"

#include "Controls/CustomMenu.h"
#include "Controls/MSDWrappingTextField.h"
#include "Controls/TaskMimeType.h"
#include "Core/DataSources/SDDataSourceAllFocusTasks.h"
#include "Core/DataSources/SDDataSourceFromMarker.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTag.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/Database/WriteDrain.h"
#include "Core/DataSources/SDTaskListCellDataForSorting.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/Database/Row.h"
#include "Controls/MSDPopover.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/MSDTaskListCellView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListComparators.h"
#include "ViewControllers/TaskList/TaskListPrinter.h"
#include "ViewControllers/TaskList/TaskListTitleEditor.h"
#include "ViewControllers/TaskList/TaskListRow.h"
#include "ViewControllers/TaskList/TaskListTag.h"
#include "ViewControllers/SelectViewMVC/SDStatusSelectView.h"
#include "ViewControllers/SelectViewMVC/TaskStatusSelectViewItem.h"
#include "support/Gate.h"
#include "support/ScreenshotHarness.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QScopeGuard>
#include <QDrag>
#include <QListView>
#include <QMimeData>
#include <QPdfWriter>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace velmora::test {
namespace {

class TaskListScreenTest : public TaskListFixture
{
protected:
    // A, B, C at the top; B has B1 and B2; B2 has B21. Orders 1, 2, 3 at each level.
    void insertTree()
    {
        insertTask(QStringLiteral("A"), { { "orderNew", 1.0 } });
        insertTask(QStringLiteral("B"), { { "orderNew", 2.0 }, { "collapsed", 0 } });
        insertTask(QStringLiteral("B1"), { { "orderNew", 1.0 }, { "parentUid", "B" } });
        insertTask(QStringLiteral("B2"), { { "orderNew", 2.0 }, { "parentUid", "B" }, { "collapsed", 0 } });
        insertTask(QStringLiteral("B21"), { { "orderNew", 1.0 }, { "parentUid", "B2" } });
        insertTask(QStringLiteral("C"), { { "orderNew", 3.0 } });
    }

    QString selected() const
    {
        const QStringList uids = active()->tree().selectedUidsInOrder();
        return uids.join(QLatin1Char(','));
    }

    // Waits until an edit asked of the screen has been written and the rows rebuilt.
    ::testing::AssertionResult settled() { return idle(); }
};

// ---- the model ----

TEST_F(TaskListScreenTest, TheOutlineModelHoldsTheListsTreeOnce)
{
    insertTree();
    // A finished subtask shows only while finished tasks are shown.
    insertTask(QStringLiteral("A1"), { { "orderNew", 1.0 }, { "parentUid", "A" }, { "status", 1 } });
    loadCache();
    makeLogic();
    QAbstractItemModelTester tester(&logic->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(show(allTasks()));
    // Listed subtasks show once, under their parent, each level by orderNew.
    EXPECT_EQ(rows(), QStringList({ "A", "A1", "B", "B1", "B2", "B21", "C" }));
    EXPECT_EQ(logic->model().rowCount(), 3);
    settings->setValue(true, SETTINGS_KEY::hideCompletedTasks);
    logic->recreateController(true);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rows(), QStringList({ "A", "B", "B1", "B2", "B21", "C" }));
    // The screen state is the rows shown.
    const ScreenStateSnapshot::TaskList state = logic->screenState();
    ASSERT_TRUE(state.showsRow);
    for (const char *uid : { "A", "B", "B1", "B2", "B21", "C" })
        EXPECT_TRUE(state.showsRow(QString::fromLatin1(uid))) << uid;
    EXPECT_FALSE(state.showsRow(QStringLiteral("A1")));
    EXPECT_FALSE(state.isUnreadList);
    ASSERT_TRUE(state.taskEnteredInDataSource);
}

TEST_F(TaskListScreenTest, DropPositionsAreClassified)
{
    insertTree();
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(allTasks()));
    const TaskListSnapshot &snapshot = logic->model().snapshot();
    const int b = snapshot.find(QStringLiteral("B"));
    using S = DragNDropDropedState;
    struct Case
    {
        const char *name;
        int parent;
        int row;
        S state;
        std::optional<QString> parentUid, above, below;
    };
    const Case cases[] = {
        { "onto a task", b, -1, S::inTask, "B", std::nullopt, std::nullopt },
        { "above the first child", b, 0, S::inTopChildrens, "B", std::nullopt, "B1" },
        { "between children", b, 1, S::betweenChildrens, "B", "B1", "B2" },
        { "below the last child", b, 2, S::inBottomChildrens, "B", "B2", std::nullopt },
        { "above the first row", -1, 0, S::inTop, std::nullopt, std::nullopt, "A" },
        { "between top-level rows", -1, 2, S::betweenParents, std::nullopt, "B", "C" },
        { "below the last row", -1, 3, S::inBottom, std::nullopt, "C", std::nullopt },
        { "the empty area below the rows", -1, -1, S::inBottom, std::nullopt, "C", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskListDropTarget t = TaskListDropTarget::classify(snapshot, c.parent, c.row);
        EXPECT_EQ(t.state, c.state);
        EXPECT_EQ(t.parentUid, c.parentUid);
        EXPECT_EQ(t.aboveUid, c.above);
        EXPECT_EQ(t.belowUid, c.below);
    }
}

TEST_F(TaskListScreenTest, DragsCarryTheUidsOfRowsTheUserMayDrag)
{
    insertTask(QStringLiteral("OWN"), { { "orderNew", 1.0 } });
    insertForeignTask(QStringLiteral("PERFORMED"), { { "orderNew", 2.0 } });
    insertForeignTask(QStringLiteral("WATCHED"), { { "orderNew", 3.0 }, { "performerEmail", kOther },
                                                   { "performerIsCurrentUser", 0 } });
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(allTasks()));
    TaskListModel &model = logic->model();
    const QModelIndexList all { model.indexOf(QStringLiteral("WATCHED")),
        model.indexOf(QStringLiteral("OWN")), model.indexOf(QStringLiteral("PERFORMED")) };
    EXPECT_FALSE(model.flags(all[0]) & Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> data(model.mimeData(all));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("OWN\nPERFORMED"));
    EXPECT_TRUE(logic->processDragNDrop());

    // The drop of that text at the top moves the own task only; the performed one stays.
    ASSERT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, 0, 0, {}));
    QMimeData dropped;
    dropped.setText(QStringLiteral("PERFORMED\r\nOWN\n\n"));
    model.dropMimeData(&dropped, Qt::MoveAction, 3, 0, {});
    EXPECT_FALSE(logic->processDragNDrop());
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows(), QStringList({ "PERFORMED", "WATCHED", "OWN" }));
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_EQ(syncRequests, 1);
}

// A task dragged with the mouse travels as a small tile with its title beside the pointer, not
// as a picture of its wide row, so the place it goes to stays in view; two selected tasks say
// "+1".
TEST_F(TaskListScreenTest, ADraggedTaskShowsASmallTileBesideThePointer)
{
    insertTask(QStringLiteral("A"), { { "orderNew", 1.0 }, { "name", "Write the quarterly report for the board" } });
    insertTask(QStringLiteral("B"), { { "orderNew", 2.0 } });
    loadCache();
    TaskListMVC &view = makeScreen(QSize(900, 500));
    ASSERT_TRUE(show(allTasks()));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    SDTaskListView *outline = view.outlineView();
    struct Case
    {
        const char *name;
        QStringList selected;
        QString text;
    };
    const Case cases[] = {
        { "one task", { "A" }, QStringLiteral("A") },
        { "two tasks", { "A", "B" }, QStringLiteral("A\nB") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        active()->findTaskForSelect(c.selected.first(), false);
        for (const QString &uid : c.selected.mid(1))
            active()->findTaskForSelect(uid, true);
        int runs = 0;
        outline->dragRunner = [&](QDrag &drag) {
            ++runs;
            EXPECT_EQ(drag.mimeData()->text(), c.text);
            const QSize picture = drag.pixmap().deviceIndependentSize().toSize();
            EXPECT_LE(picture.width(), 260);
            EXPECT_LE(picture.height(), 40);
            // The pointer is outside the picture: whatever it points at stays visible.
            EXPECT_LT(drag.hotSpot().x(), 0);
            EXPECT_LT(drag.hotSpot().y(), 0);
            return Qt::IgnoreAction;
        };
        const QRect row = outline->visualRect(active()->model().indexOf(QStringLiteral("A")));
        const QPoint at(row.left() + 200, row.center().y());
        QTest::mousePress(outline->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseMove(outline->viewport(), at + QPoint(4, 0));
        QTest::mouseMove(outline->viewport(), at + QPoint(0, QApplication::startDragDistance() + 12));
        QTest::mouseRelease(outline->viewport(), Qt::LeftButton, {}, at + QPoint(0, 20));
        outline->dragRunner = nullptr;
        EXPECT_EQ(runs, 1);
        ASSERT_TRUE(settled());
    }
}

// The status pick list opens below the status button and to its right, over the list: never
// over the navigator to the list's left.
TEST_F(TaskListScreenTest, TheStatusListOpensOverTheListBelowItsButton)
{
    insertTask(QStringLiteral("A"));
    loadCache();
    TaskListMVC &view = makeScreen(QSize(700, 500));
    view.move(300, 100);
    ASSERT_TRUE(show(allTasks()));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    SDTaskListView *outline = view.outlineView();
    const QModelIndex a = active()->model().indexOf(QStringLiteral("A"));
    const QRectF button = outline->cellView()->layoutFor(a).statusButton;
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, button.center().toPoint());
    MSDPopover *popover = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<MSDPopover *>(w); p && p->isVisible())
                popover = p;
        return popover != nullptr;
    }));
    const QRect globalButton(outline->viewport()->mapToGlobal(button.topLeft().toPoint()),
        button.size().toSize());
    EXPECT_GE(popover->geometry().left(), globalButton.left());
    EXPECT_GT(popover->geometry().top(), globalButton.bottom());
    EXPECT_GE(popover->geometry().left(), outline->mapToGlobal(QPoint(0, 0)).x());
    popover->close();
}

// ---- rebuilds ----

TEST_F(TaskListScreenTest, ABurstOfRefreshesGivesOneRebuildAndEveryPauseIsReleased)
{
    insertTree();
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(allTasks()));
    const int before = logic->builds();
    for (int i = 0; i < 20; ++i)
        center.post(QString(NotificationName::updateTaskListRequest));
    ASSERT_TRUE(idle());
    EXPECT_EQ(logic->builds(), before + 1);
    EXPECT_EQ(seen.pauses, seen.releases);
    EXPECT_GE(seen.screenChanges, 2);

    // A list switch while a rebuild runs installs only the new list's rows.
    const auto project = std::make_shared<SDDataSourceFromProject>(
        QStringLiteral("NOPE"), QStringLiteral("Empty"), makeServices().context);
    logic->recreateController(false);
    logic->setDataSource(project);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(seen.pauses, seen.releases);

    // A list whose query fails keeps the rows shown.
    ASSERT_TRUE(show(allTasks()));
    exec(QStringLiteral("ALTER TABLE Tasks RENAME TO TasksAway"));
    logic->recreateController(false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rows().size(), 6);
    EXPECT_EQ(seen.pauses, seen.releases);
    exec(QStringLiteral("ALTER TABLE TasksAway RENAME TO Tasks"));

    // A pause asked for by a screen that goes away is still released.
    logic->recreateController(false);
    logic.reset();
    TaskListLogic::waitForWorker();
    drainEvents();
    EXPECT_EQ(seen.pauses, seen.releases);
}

TEST_F(TaskListScreenTest, TheListAskedForAgainWhileItsRowsAreReadIsReadOnce)
{
    insertTree();
    loadCache();
    makeLogic();
    const std::shared_ptr<SDTaskListDataSource> list = allTasks();
    const int reads = seen.pauses;
    // At a launch the window opens with a list and the navigator then picks the same one.
    logic->setDataSource(list);
    logic->setDataSource(list);
    ASSERT_TRUE(idle());
    EXPECT_EQ(seen.pauses, reads + 1) << "the first read was thrown away and the list read again";
    EXPECT_EQ(rows().size(), 6);
    EXPECT_EQ(seen.pauses, seen.releases);

    // Once its rows are shown, the list asked for again is read again.
    ASSERT_TRUE(show(list));
    EXPECT_EQ(seen.pauses, reads + 2);
}

TEST_F(TaskListScreenTest, ACacheReadTheRowsWereReadAfterAsksForNoSecondRead)
{
    insertTree();
    loadCache();
    makeLogic();
    drainEvents();
    ASSERT_TRUE(show(allTasks()));
    const quint64 published = cache->loadsPublished();
    ASSERT_GT(published, 0u);
    auto announce = [&](quint64 load) {
        SDChangingList::updateTaskListAfterCacheLoad(center, *settings, load);
    };

    // At a launch the cache's word that its read is done arrives while the list, whose read
    // waited behind the cache's in the one queue, is being built.
    struct Case
    {
        const char *name;
        bool duringABuild;
        quint64 load;
        int reads;
    };
    const Case cases[] = {
        { "a read the rows shown came after", false, published, 0 },
        { "a newer read", false, published + 1, 1 },
        { "a read the build under way comes after", true, published, 1 },
        { "a read newer than the build under way", true, published + 1, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int reads = seen.pauses;
        if (c.duringABuild)
            logic->recreateController(false);
        announce(c.load);
        ASSERT_TRUE(idle());
        EXPECT_EQ(seen.pauses - reads, c.reads);
        EXPECT_EQ(seen.pauses, seen.releases);
        EXPECT_EQ(rows().size(), 6);
    }

    // A list whose read fails is read once more for a newer cache read, not again and again.
    exec(QStringLiteral("ALTER TABLE Tasks RENAME TO TasksAway"));
    const int reads = seen.pauses;
    logic->recreateController(false);
    announce(published + 5);
    ASSERT_TRUE(idle());
    EXPECT_EQ(seen.pauses - reads, 2);
    EXPECT_EQ(rows().size(), 6);
    exec(QStringLiteral("ALTER TABLE TasksAway RENAME TO Tasks"));
}

TEST_F(TaskListScreenTest, RebuildsWaitWhileATitleIsEdited)
{
    insertTree();
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(allTasks()));
    const int before = logic->builds();
    logic->beginInlineEditing();
    logic->recreateController(false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(logic->builds(), before);
    EXPECT_TRUE(logic->pendingRecreateController());
    logic->finishInlineEditing(false);
    EXPECT_FALSE(logic->pendingRecreateController());
    logic->beginInlineEditing();
    logic->recreateController(false);
    logic->finishInlineEditing(true);
    ASSERT_TRUE(idle());
    EXPECT_EQ(logic->builds(), before + 1);
    // Another list chosen during an edit shows at once: the edit ends with the old list.
    logic->beginInlineEditing();
    ASSERT_TRUE(show(std::make_shared<SDDataSourceAllTasks>(QStringLiteral("Child"), makeServices().context)));
    EXPECT_FALSE(logic->inlineEditing());
    EXPECT_EQ(logic->builds(), before + 2);
}

// ---- keys ----

TEST_F(TaskListScreenTest, TheKeyTable)
{
    insertTree();
    insertForeignTask(QStringLiteral("F"), { { "orderNew", 4.0 } });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    SDTaskListView *outline = view.outlineView();
    outline->setFocus();
    TaskListLogic &l = view.logic();

    // Ctrl+Up moves C above B (skipping B's subtasks) and keeps it selected.
    l.findTaskForSelect(QStringLiteral("C"), false);
    QTest::keyClick(outline, Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    EXPECT_EQ(l.model().items().size(), 4u);
    EXPECT_EQ(rows().mid(0, 3), QStringList({ "A", "C", "B" }));
    EXPECT_EQ(selected(), "C");
    // Ctrl+Shift+Up is a plain arrow here: nothing moves.
    QTest::keyClick(outline, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows().mid(0, 3), QStringList({ "A", "C", "B" }));
    // Ctrl+Right indents C under A, Ctrl+Left brings it back after A.
    l.findTaskForSelect(QStringLiteral("C"), false);
    QTest::keyClick(outline, Qt::Key_Right, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("C"), "parentUid").toString(), "A");
    EXPECT_EQ(selected(), "C");
    QTest::keyClick(outline, Qt::Key_Left, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(column(QStringLiteral("C"), "parentUid").isNull());
    EXPECT_EQ(rows().mid(0, 3), QStringList({ "A", "C", "B" }));

    // Space completes (author) and never reopens.
    l.findTaskForSelect(QStringLiteral("A"), false);
    QTest::keyClick(outline, Qt::Key_Space);
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("A"), "status").toInt(), 1);
    QTest::keyClick(outline, Qt::Key_Space);
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("A"), "status").toInt(), 1);
    // Space on a task the user performs for someone else hands it in as ready.
    l.findTaskForSelect(QStringLiteral("F"), false);
    QTest::keyClick(outline, Qt::Key_Space);
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("F"), "status").toInt(), 5);

    // Left folds an unfolded task and stores it; Right unfolds it again.
    l.findTaskForSelect(QStringLiteral("B"), false);
    outline->setCurrentIndex(l.model().indexOf(QStringLiteral("B")));
    ASSERT_TRUE(outline->isExpanded(l.model().indexOf(QStringLiteral("B"))));
    QTest::keyClick(outline, Qt::Key_Left);
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("B"), "collapsed").toInt(), 1);
    QTest::keyClick(outline, Qt::Key_Right);
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("B"), "collapsed").toInt(), 0);

    // The edit commands: Ctrl+C copies the selected task, Ctrl+V pastes a copy under it.
    QTest::keyClick(outline, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(l.copyStatus(), TaskListLogic::CopyPasteStatus::COPY);
    EXPECT_EQ(QString::fromUtf8(QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(taskMimeType))),
        QStringLiteral("B"));
    QTest::keyClick(outline, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where parentUid = 'B'")).toInt(), 3);
    l.findTaskForSelect(QStringLiteral("B"), false);

    // Escape clears the selection and the right pane, but not while a title is edited.
    l.beginInlineEditing();
    QTest::keyClick(outline, Qt::Key_Escape);
    EXPECT_EQ(selected(), "B");
    l.finishInlineEditing(false);
    const int hides = seen.hides;
    QTest::keyClick(outline, Qt::Key_Escape);
    EXPECT_EQ(selected(), QString());
    EXPECT_EQ(seen.hides, hides + 1);
}

// ---- selection after removal ----

TEST_F(TaskListScreenTest, TheSelectionAfterRemoval)
{
    struct Case
    {
        const char *name;
        const char *deleted;
        const char *selectedAfter;
    };
    const Case cases[] = {
        { "a subtask: the sibling above", "B2", "B1" },
        { "a first child: the next sibling", "B1", "B2" },
        { "an only child: its parent", "B21", "B2" },
        { "a top-level task: the one above", "C", "B" },
        { "the first top-level task: the one below", "A", "B" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screenDown();
        exec(QStringLiteral("delete from Tasks"));
        insertTree();
        loadCache();
        makeLogic();
        ASSERT_TRUE(show(allTasks()));
        logic->findTaskForSelect(QString::fromLatin1(c.deleted), false);
        alerts.answers = { 0 }; // Delete
        logic->tableViewDeleteItemClicked();
        ASSERT_TRUE(settled());
        EXPECT_FALSE(cache->getUnsafeTaskData(QString::fromLatin1(c.deleted)));
        EXPECT_EQ(selected(), QString::fromLatin1(c.selectedAfter));
    }
    // The question counts the subtree once.
    screenDown();
    makeLogic();
    ASSERT_TRUE(show(allTasks()));
    EXPECT_EQ(logic->removalCount({ QStringLiteral("B"), QStringLiteral("B2") }), 4);
}

// Space on the selected task while finished tasks are hidden: its row goes, and the row that
// moves up into its place is selected and opened, so the next Space finishes the next task.
TEST_F(TaskListScreenTest, SpaceGivesTheSelectionToTheRowThatMovesUp)
{
    struct Case
    {
        const char *name;
        const char *finished;
        const char *selectedAfter;
        bool focusList; // A, B1 and C in focus: B1 shows at the top level beside the others
    };
    const Case cases[] = {
        { "a top-level task: the one below", "A", "B", false },
        { "a task between two: the one below, not the one above", "B", "C", false },
        { "the last top-level task: the one above", "C", "B", false },
        { "a subtask: the sibling below", "B1", "B2", false },
        { "an only child: its parent", "B21", "B2", false },
        { "a subtask at the top level: the row below", "B1", "C", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screenDown();
        exec(QStringLiteral("delete from Tasks"));
        insertTree();
        if (c.focusList)
            exec(QStringLiteral("update Tasks set isFocused = 1 where uid in ('A', 'B1', 'C')"));
        settings->setValue(true, SETTINGS_KEY::hideCompletedTasks);
        loadCache();
        TaskListMVC &view = makeScreen();
        ASSERT_TRUE(show(c.focusList
                ? std::shared_ptr<SDTaskListDataSource>(
                      std::make_shared<SDDataSourceAllFocusTasks>(makeServices().context))
                : allTasks()));
        if (c.focusList) {
            ASSERT_EQ(rows(), QStringList({ "A", "B1", "C" }));
        }
        view.show();
        SDTaskListView *outline = view.outlineView();
        outline->setFocus();
        const QModelIndex row = view.logic().model().indexOf(QString::fromLatin1(c.finished));
        ASSERT_TRUE(row.isValid());
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
            outline->cellView()->titleRect(row).center());
        ASSERT_EQ(selected(), QString::fromLatin1(c.finished));
        QTest::keyClick(outline, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !rows().contains(QString::fromLatin1(c.finished)); }));
        ASSERT_TRUE(settled());
        EXPECT_EQ(column(QString::fromLatin1(c.finished), "status").toInt(), 1);
        EXPECT_EQ(selected(), QString::fromLatin1(c.selectedAfter));
        ASSERT_FALSE(seen.opened.empty());
        ASSERT_EQ(seen.opened.back().size(), 1u);
        EXPECT_EQ(seen.opened.back().front()->getUid(), QString::fromLatin1(c.selectedAfter));
    }
}

// A selected task that leaves the list by a change made elsewhere (the panel, a sync) and is
// still in the account: no other row is chosen for it, and the panel is not told anything.
TEST_F(TaskListScreenTest, ARowLeavingTheListByAChangeElsewhereTakesNoNeighbour)
{
    insertTree();
    exec(QStringLiteral("update Tasks set isFocused = 1 where parentUid is null"));
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(std::make_shared<SDDataSourceAllFocusTasks>(makeServices().context)));
    ASSERT_TRUE(rows().contains(QStringLiteral("C")));
    logic->findTaskForSelect(QStringLiteral("C"), false);
    ASSERT_EQ(selected(), QStringLiteral("C"));
    const size_t opened = seen.opened.size();
    const int hides = seen.hides;
    exec(QStringLiteral("update Tasks set isFocused = 0 where uid = 'C'"));
    cache->updateOneTaskFromDB(QStringLiteral("C"));
    center.post(QString(NotificationName::updateTaskListRequest));
    ASSERT_TRUE(waitUntil([&] { return !rows().contains(QStringLiteral("C")); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(selected(), QString());
    EXPECT_EQ(seen.opened.size(), opened);
    EXPECT_EQ(seen.hides, hides);
}

// The overdue chip speaks of the one task of its row, while the overdue list keeps its title:
// in Russian one is singular, the other plural.
TEST_F(TaskListScreenTest, TheOverdueChipSpeaksOfOneTask)
{
    struct Row
    {
        const char *language;
        const char *chip;
        const char *list;
    };
    const Row languages[] = {
        { "en", "Overdue", "Overdue" },
        { "ru", "Просрочена", "Просроченные" },
    };
    insertTask(QStringLiteral("LATE"),
        { { "termBegin", utcAt(2024, 3, 1, 9) }, { "termEnd", utcAt(2024, 3, 1, 10) } });
    loadCache();
    for (const Row &row : languages) {
        SCOPED_TRACE(row.language);
        withLanguage(QString::fromLatin1(row.language), [&] {
            screenDown();
            ASSERT_TRUE(show(allTasks()));
            const TaskListRow *late = active()->model().rowOf(QStringLiteral("LATE"));
            ASSERT_TRUE(late);
            QStringList titles;
            for (const TaskListTag &chip : late->chips())
                if (chip.borderColor == TaskListTag::overdueTag().borderColor && chip.title())
                    titles << *chip.title();
            EXPECT_EQ(titles, QStringList { QString::fromUtf8(row.chip) });
            EXPECT_EQ(SDLoc::STR_OVERDUE(), QString::fromUtf8(row.list));
        });
    }
}

// The question counts what the deletion removes: a colleague's subtask stays (lifted to the top
// level), the user's own task below it goes.
TEST_F(TaskListScreenTest, TheDeleteQuestionCountsOnlyWhatIsDeleted)
{
    insertTask(QStringLiteral("P"));
    insertTask(QStringLiteral("MINE"), { { QStringLiteral("parentUid"), QStringLiteral("P") } });
    insertForeignTask(QStringLiteral("THEIRS"), { { QStringLiteral("parentUid"), QStringLiteral("P") } });
    insertTask(QStringLiteral("UNDER"), { { QStringLiteral("parentUid"), QStringLiteral("THEIRS") } });
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(allTasks()));
    logic->findTaskForSelect(QStringLiteral("P"), false);
    alerts.answers = { 0 }; // Delete
    logic->tableViewDeleteItemClicked();
    ASSERT_TRUE(settled());
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_EQ(alerts.requests[0].messageText, SDLoc::STR_WILL_DELETE_TASKS() + QStringLiteral("3"));
    const QStringList left = queue->sync([&](Database &db) {
        return db.fetchStrings(QStringLiteral("select uid from Tasks order by uid")).valueOr({});
    });
    EXPECT_EQ(left, QStringList { "THEIRS" }) << "three deleted, as the question said";
}

TEST_F(TaskListScreenTest, DeletingAnotherAuthorsTaskIsRefusedBeforeAsking)
{
    insertTask(QStringLiteral("OWN"));
    insertForeignTask(QStringLiteral("THEIRS"));
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(allTasks()));
    logic->findTaskForSelect(QStringLiteral("OWN"), false);
    logic->findTaskForSelect(QStringLiteral("THEIRS"), true);
    alerts.answers = { 0 };
    logic->tableViewDeleteItemClicked();
    ASSERT_TRUE(settled());
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_TRUE(alerts.requests[0].messageText.contains(QStringLiteral("THEIRS")));
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 2);
    // The menus do not offer it either.
    EXPECT_FALSE(logic->contextMenuRows().remove);
    EXPECT_FALSE(logic->contextMenuRows().cut);
    EXPECT_TRUE(logic->contextMenuRows().copyTaskName);
}

// ---- clipboard ----

TEST_F(TaskListScreenTest, CopyCutAndPasteThroughTheClipboard)
{
    insertTree();
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(allTasks()));
    QClipboard *clipboard = QGuiApplication::clipboard();

    logic->findTaskForSelect(QStringLiteral("C"), false);
    logic->findTaskForSelect(QStringLiteral("A"), true);
    logic->copy();
    EXPECT_EQ(logic->copyStatus(), TaskListLogic::CopyPasteStatus::COPY);
    EXPECT_EQ(QString::fromUtf8(clipboard->mimeData()->data(QString::fromLatin1(taskMimeType))),
        QStringLiteral("A,C"));
    EXPECT_EQ(seen.toasts.last(), SDLoc::STR_WAS_COPY());
    EXPECT_TRUE(logic->contextMenuRows().paste);

    // Paste under the selected task: copies, then the entry is used up.
    logic->findTaskForSelect(QStringLiteral("B"), false);
    logic->paste();
    ASSERT_TRUE(settled());
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where parentUid = 'B'")).toInt(), 4);
    EXPECT_EQ(logic->copyStatus(), TaskListLogic::CopyPasteStatus::NONE);
    EXPECT_TRUE(clipboard->mimeData()->data(QString::fromLatin1(taskMimeType)).isEmpty());
    EXPECT_FALSE(logic->contextMenuRows().paste);
    const int tasks = value(QStringLiteral("select count(*) from Tasks")).toInt();
    logic->paste(); // nothing left to place
    ASSERT_TRUE(settled());
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), tasks);

    // Cut and paste with no selection: the task moves to the top level.
    logic->findTaskForSelect(QStringLiteral("B21"), false);
    logic->cut();
    logic->clearSelection();
    logic->paste();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(column(QStringLiteral("B21"), "parentUid").isNull());
    EXPECT_EQ(logic->model().indexOf(QStringLiteral("B21")).parent(), QModelIndex());

    // Another program's entry is a move, checked against the cache first.
    auto *foreign = new QMimeData;
    foreign->setData(QString::fromLatin1(taskMimeType), "B21,x') or 1=1 --");
    clipboard->setMimeData(foreign);
    logic->findTaskForSelect(QStringLiteral("A"), false);
    logic->paste();
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("B21"), "parentUid").toString(), "A");
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), tasks);

    // Copying a name writes plain text.
    logic->findTaskForSelect(QStringLiteral("A"), false);
    logic->tableViewEditItemClicked();
    EXPECT_EQ(clipboard->text(), QStringLiteral("A"));
}

// Copy, then Paste pressed twice while the copies' attachment is still downloading: one set of
// copies; and what the user copied meanwhile (in any program) is still on the clipboard after.
TEST_F(TaskListScreenTest, PastePressedAgainWhileTheAttachmentsDownloadPlacesOneSetOfCopies)
{
    insertTask(QStringLiteral("A"), { { "orderNew", 1.0 } });
    insertTask(QStringLiteral("B"), { { "orderNew", 2.0 } });
    exec(QStringLiteral("insert into TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName, "
                        "fileSize, fileVersion) values ('L1', 'A', 'F1', ?, 'notes.txt', 5, 3)"),
        { QString::fromLatin1(kMe) });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    SDTaskListView *outline = view.outlineView();
    outline->setFocus();
    TaskListLogic &l = view.logic();
    server.enqueue(QStringLiteral("downloadfile"),
        FakeReply::raw("bytes", "application/octet-stream")
            .withHeader("file_usn_entity", "3")
            .withHeader("email_creator", kMe)
            .heldBack());

    l.findTaskForSelect(QStringLiteral("A"), false);
    QTest::keyClick(outline, Qt::Key_C, Qt::ControlModifier);
    l.findTaskForSelect(QStringLiteral("B"), false);
    QTest::keyClick(outline, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    QTest::keyClick(outline, Qt::Key_V, Qt::ControlModifier);
    drainEvents();
    // The user copies something else before the download ends.
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("the user's own text"));
    server.releaseHeld();
    ASSERT_TRUE(settled());

    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where parentUid = 'B'")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 3);
    EXPECT_EQ(value(QStringLiteral("select count(*) from TaskFiles where taskUid <> 'A'")).toInt(), 1)
        << "the copy took the attachment along";
    EXPECT_EQ(clipboard->text(), QStringLiteral("the user's own text"));
    EXPECT_EQ(server.requestCount(QStringLiteral("downloadfile")), 1);
}

// Space pressed twice on a recurring task before the list shows the first press: one
// occurrence is finished and the task moves on once, never skipping the next one.
TEST_F(TaskListScreenTest, SpaceTwiceOnARecurringTaskFinishesOneOccurrence)
{
    insertTask(QStringLiteral("D"),
        { { "orderNew", 1.0 }, { "seriesType", 1 }, { "seriesAfterCount", 1 },
            { "termBegin", utcAt(2024, 3, 5, 9) }, { "termEnd", utcAt(2024, 3, 5, 10) } });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    SDTaskListView *outline = view.outlineView();
    outline->setFocus();
    view.logic().findTaskForSelect(QStringLiteral("D"), false);
    QTest::keyClick(outline, Qt::Key_Space);
    QTest::keyClick(outline, Qt::Key_Space);
    ASSERT_TRUE(settled());

    EXPECT_EQ(seen.fetches, 2) << "both presses reached the edit";
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 2)
        << "the task and one finished occurrence";
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where uid <> 'D' and status = 1"))
                  .toInt(),
        1);
    EXPECT_EQ(column(QStringLiteral("D"), "status").toInt(), 0) << "starts again";
    EXPECT_EQ(column(QStringLiteral("D"), "termBegin").toDateTime().date(), QDate(2024, 3, 6));
}

// Completed chosen twice in the status pick list of a recurring task whose attachment is still
// downloading (the first choice waits for it): one occurrence is finished, the task moves on
// once, and the second choice, made on the row as it was, is refused with a message instead of
// finishing the next occurrence too.
TEST_F(TaskListScreenTest, CompletedPickedTwiceOnARecurringTaskFinishesOneOccurrence)
{
    insertTask(QStringLiteral("D"),
        { { "orderNew", 1.0 }, { "seriesType", 1 }, { "seriesAfterCount", 1 },
            { "termBegin", utcAt(2024, 3, 5, 9) }, { "termEnd", utcAt(2024, 3, 5, 10) } });
    exec(QStringLiteral("insert into TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName, "
                        "fileSize, fileVersion) values ('L1', 'D', 'F1', ?, 'notes.txt', 5, 3)"),
        { QString::fromLatin1(kMe) });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    SDTaskListView *outline = view.outlineView();
    const auto bytes = [] {
        return FakeReply::raw("bytes", "application/octet-stream")
            .withHeader("file_usn_entity", "3")
            .withHeader("email_creator", kMe);
    };
    // The first choice's download is held; the second choice joins it once its bytes flow, or
    // else asks again and gets the file at once: either way one of the two applies first and
    // the other finds the task moved on.
    server.enqueue(QStringLiteral("downloadfile"), bytes().heldBack());
    server.enqueue(QStringLiteral("downloadfile"), bytes());
    const int alertsBefore = int(alerts.requests.size());
    // The row's status button, then the pick list's row of `status`.
    const auto pick = [&](TASK_STATUS status) -> ::testing::AssertionResult {
        const QModelIndex d = active()->model().indexOf(QStringLiteral("D"));
        const QRectF button = outline->cellView()->layoutFor(d).statusButton;
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, button.center().toPoint());
        SDStatusSelectView *list = nullptr;
        if (!waitUntil([&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *p = qobject_cast<MSDPopover *>(w); p && p->isVisible())
                        list = p->findChild<SDStatusSelectView *>();
                return list != nullptr;
            }))
            return ::testing::AssertionFailure() << "no status list";
        QPointer<MSDPopover> popover = qobject_cast<MSDPopover *>(list->window());
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const auto *item
                = dynamic_cast<const TaskStatusSelectViewItem *>(list->model()->itemAt(row).get());
            if (!item || item->record.status != status)
                continue;
            QListView *table = list->tableView();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                table->visualRect(list->model()->index(row, 0)).center());
            if (!waitUntil([&] { return !popover || !popover->isVisible(); }))
                return ::testing::AssertionFailure() << "the list stayed open";
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no such status in the list";
    };

    ASSERT_TRUE(pick(TASK_STATUS::COMPLETED));
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    // The row still shows the task as it was: the person picks Completed again.
    ASSERT_EQ(active()->model().rowOf(QStringLiteral("D"))->item.status, 0);
    ASSERT_TRUE(pick(TASK_STATUS::COMPLETED));
    drainEvents();
    server.releaseHeld();
    ASSERT_TRUE(settled());

    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 2)
        << "the task and one finished occurrence";
    EXPECT_EQ(
        value(QStringLiteral("select count(*) from Tasks where uid <> 'D' and status = 1")).toInt(),
        1);
    EXPECT_EQ(column(QStringLiteral("D"), "status").toInt(), 0) << "starts again";
    EXPECT_EQ(column(QStringLiteral("D"), "termBegin").toDateTime().date(), QDate(2024, 3, 6));
    QStringList said;
    for (const AlertPresenter::Request &r : alerts.requests)
        said << r.messageText;
    ASSERT_EQ(int(alerts.requests.size()), alertsBefore + 1)
        << "the second choice is refused aloud: " << said.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(
        alerts.requests.back().messageText.contains(SDLoc::STR_TASKLIST_STATUS_CHANGED_MEANWHILE()))
        << alerts.requests.back().messageText.toStdString();
}

// Space on a row that has not yet shown a change made elsewhere (a sync moved the task on)
// changes nothing and says why, instead of doing nothing without a word.
TEST_F(TaskListScreenTest, SpaceOnARowNotYetShowingAChangeIsRefusedAloud)
{
    insertTask(QStringLiteral("D"),
        { { "orderNew", 1.0 }, { "termBegin", utcAt(2024, 3, 5, 9) },
            { "termEnd", utcAt(2024, 3, 5, 10) } });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    SDTaskListView *outline = view.outlineView();
    outline->setFocus();
    view.logic().findTaskForSelect(QStringLiteral("D"), false);
    // Another computer moved the task to the next day; the row has not been refreshed yet.
    exec(
        QStringLiteral("update Tasks set termBegin = ? where uid = 'D'"), { utcAt(2024, 3, 6, 9) });
    const int alertsBefore = int(alerts.requests.size());
    QTest::keyClick(outline, Qt::Key_Space);
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("D"), "status").toInt(), 0);
    ASSERT_EQ(int(alerts.requests.size()), alertsBefore + 1);
    EXPECT_TRUE(alerts.requests.back().messageText.contains(
        SDLoc::STR_TASKLIST_STATUS_CHANGED_MEANWHILE()));
}

// ---- selection from outside ----

// A link, a day or a navigator row chooses a list and then its task: the task opens at once and
// its row is selected when the new list's rows arrive. A task the new list does not show stays
// open in the panel with no row chosen.
TEST_F(TaskListScreenTest, ATaskChosenWithItsListIsSelectedWhenTheRowsArrive)
{
    insertTask(QStringLiteral("A"), { { "name", "alpha" } });
    insertTask(QStringLiteral("B"), { { "name", "beta" } });
    loadCache();
    makeLogic();
    auto searchList = [&](const char *text) {
        return std::make_shared<SDDataSourceAllTasks>(QString::fromUtf8(text), makeServices().context);
    };
    ASSERT_TRUE(show(searchList("alpha")));
    ASSERT_EQ(rows(), QStringList { "A" });

    struct Case
    {
        const char *name;
        const char *list;
        QString chosen;
        QString selectedAfter;
    };
    const Case cases[] = {
        { "in the new list", "beta", QStringLiteral("B"), QStringLiteral("B") },
        { "not in the new list", "alpha", QStringLiteral("B"), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = logic->builds();
        logic->setDataSource(searchList(c.list));
        const size_t opened = seen.opened.size();
        const int hides = seen.hides;
        logic->didSelectTask(c.chosen, true);
        ASSERT_EQ(seen.opened.size(), opened + 1) << "the panel shows the task at once";
        ASSERT_TRUE(waitUntil([&] { return logic->builds() > before && logic->idle(); }));
        drainEvents();
        EXPECT_EQ(selected(), c.selectedAfter);
        EXPECT_EQ(seen.opened.size(), opened + 1) << "and is not opened again, nor closed";
        EXPECT_EQ(seen.hides, hides);
    }
}

// ---- search ----

TEST_F(TaskListScreenTest, SearchTakesPercentAndUnderscoreLiterally)
{
    insertTask(QStringLiteral("T1"), { { "name", "50% off" } });
    insertTask(QStringLiteral("T2"), { { "name", "500 OFF" } });
    insertTask(QStringLiteral("T3"), { { "name", "a_b" } });
    insertTask(QStringLiteral("T4"), { { "name", "AXB" } });
    insertTask(QStringLiteral("T5"), { { "name", "quote's" }, { "comment", "In The Comment" } });
    loadCache();
    makeLogic();
    struct Case
    {
        const char *text;
        QStringList found;
    };
    const Case cases[] = {
        { "50%", { "T1" } },
        { "a_b", { "T3" } },
        { "Off", { "T1", "T2" } },
        { "'s", { "T5" } },
        { "the comment", { "T5" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const int before = logic->builds();
        logic->search(QString::fromUtf8(c.text));
        ASSERT_TRUE(waitUntil([&] { return logic->builds() > before; }));
        ASSERT_TRUE(idle());
        QStringList found = rows();
        found.sort();
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(logic->title(), SDLoc::STR_SEARCH());
    }
    EXPECT_EQ(seen.navigatorClears, int(std::size(cases)));
    const int builds = logic->builds();
    logic->search(QString()); // Return on an empty field does nothing
    ASSERT_TRUE(idle());
    EXPECT_EQ(logic->builds(), builds);
}

// ---- re-sort ----

SDTaskListCellDataForSorting sortingRow(int id, std::optional<QDateTime> begin,
    std::optional<QDateTime> end, std::optional<int> marker, std::optional<QDateTime> created)
{
    const QStringList columns { "id", "uid", "termBegin", "termEnd", "customerIsCurrentUser",
        "createTime", "markerOrderInt", "orderNew", "orderNewUsn", "usn" };
    const auto opt = [](const auto &v) { return v ? QVariant(*v) : QVariant(); };
    return SDTaskListCellDataForSorting::fromRow(
        Row(std::make_shared<const QStringList>(columns),
            { qlonglong(id), QString::number(id), opt(begin), opt(end), qlonglong(1), opt(created),
                marker ? QVariant(*marker) : QVariant(), double(id), qlonglong(0), qlonglong(0) }))
        .value();
}

TEST_F(TaskListScreenTest, ReSortComparators)
{
    using Less = bool (*)(const SDTaskListCellDataForSorting &, const SDTaskListCellDataForSorting &);
    struct Case
    {
        const char *name;
        Less less;
        std::vector<SDTaskListCellDataForSorting> rows;
        std::vector<int> order; // ids after a stable sort
    };
    const QDateTime today = utcAt(2024, 3, 5);
    const Case cases[] = {
        { "by term: timed before whole-day, unscheduled last, ties keep order",
            &TaskListComparators::byTerm,
            { sortingRow(1, std::nullopt, std::nullopt, {}, {}),
                sortingRow(2, today, today.addSecs(86399), {}, {}), // whole day today
                sortingRow(3, today.addDays(1).addSecs(3600), today.addDays(1).addSecs(7200), {}, {}),
                sortingRow(4, today.addSecs(3600), std::nullopt, {}, {}), // a start, no end: timed
                sortingRow(5, today.addSecs(3600), today.addSecs(10 * 3600 + 59 * 60), {}, {}), // ends 10:59:00: timed
                sortingRow(6, std::nullopt, std::nullopt, {}, {}) },
            { 4, 5, 3, 2, 1, 6 } },
        { "by marker: higher order first, none last, ties keep order", &TaskListComparators::byMarker,
            { sortingRow(1, {}, {}, std::nullopt, {}), sortingRow(2, {}, {}, 2, {}),
                sortingRow(3, {}, {}, 5, {}), sortingRow(4, {}, {}, 2, {}) },
            { 3, 2, 4, 1 } },
        { "by creation: newest first, none last, ties keep order",
            &TaskListComparators::byCreationTime,
            { sortingRow(1, {}, {}, {}, today), sortingRow(2, {}, {}, {}, std::nullopt),
                sortingRow(3, {}, {}, {}, today.addDays(1)), sortingRow(4, {}, {}, {}, today) },
            { 3, 1, 4, 2 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SDTaskListCellDataForSorting> rows = c.rows;
        std::stable_sort(rows.begin(), rows.end(), c.less);
        std::vector<int> ids;
        for (const auto &r : rows)
            ids.push_back(int(*r.id));
        EXPECT_EQ(ids, c.order);
        // A strict weak ordering: never both ways, never itself.
        for (const auto &a : c.rows) {
            EXPECT_FALSE(c.less(a, a));
            for (const auto &b : c.rows)
                EXPECT_FALSE(c.less(a, b) && c.less(b, a));
        }
    }
}

TEST_F(TaskListScreenTest, TheMenuReSortsTheListOnce)
{
    insertTask(QStringLiteral("OLD"), { { "orderNew", 1.0 }, { "createTime", utcAt(2024, 1, 1) } });
    insertTask(QStringLiteral("NEW"), { { "orderNew", 2.0 }, { "createTime", utcAt(2024, 3, 1) } });
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(allTasks()));
    logic->sortCreationDateItemMenuClicked();
    ASSERT_TRUE(idle());
    EXPECT_EQ(rows(), QStringList({ "NEW", "OLD" }));
    EXPECT_EQ(orderOf(QStringLiteral("NEW")), 1.0);
    EXPECT_EQ(cache->getUnsafeTaskData(QStringLiteral("NEW"))->getOrderNew(), 1.0);
    // Show/hide finished tasks flips the setting, rebuilds and recounts.
    const QString title = logic->completedTasksItemTitle();
    logic->showCompletedTasksItemMenuClicked();
    ASSERT_TRUE(idle());
    EXPECT_NE(logic->completedTasksItemTitle(), title);
    EXPECT_EQ(seen.navigatorUpdates, 1);
}

// ---- placeholder ----

TEST_F(TaskListScreenTest, ThePlaceholderShowsForAnEmptyListWithoutPicture)
{
    struct Case
    {
        const char *name;
        QVariant background;
        bool tasks;
        bool shown;
    };
    const Case cases[] = {
        { "no setting", QVariant(), false, false },
        { "a picture", QStringLiteral("default"), false, false },
        { "none, empty", QStringLiteral("none"), false, true },
        { "none, with tasks", QStringLiteral("none"), true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screenDown();
        exec(QStringLiteral("delete from Tasks"));
        if (c.tasks)
            insertTask(QStringLiteral("T"));
        // Completed today at 23:59:59.5 still counts; another author's does not.
        insertTask(QStringLiteral("DONE1"), { { "status", 1 }, { "completeTime",
                                                  QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59, 500), QTimeZone::utc()) },
                                                  { "termBegin", utcAt(2024, 3, 20) }, { "termEnd", utcAt(2024, 3, 20, 1) } });
        insertForeignTask(QStringLiteral("DONE2"), { { "status", 1 }, { "completeTime", utcAt(2024, 3, 5, 10) },
                                                     { "termBegin", utcAt(2024, 3, 20) }, { "termEnd", utcAt(2024, 3, 20, 1) } });
        settings->setValue(c.background, SETTINGS_KEY::background);
        settings->setValue(true, SETTINGS_KEY::hideCompletedTasks);
        loadCache();
        makeLogic();
        if (c.tasks)
            ASSERT_TRUE(show(allTasks()));
        else
            ASSERT_TRUE(show(std::make_shared<SDDataSourceFromTerm>(makeServices().context)));
        EXPECT_EQ(!logic->placeholder().hidden, c.shown);
        if (c.shown) {
            EXPECT_EQ(logic->placeholder().title, SDLoc::STR_PLACEHOLDER_TODAY_TITLE());
            EXPECT_EQ(logic->placeholder().lines,
                QStringList { SDLoc::STR_LOCALNOTIFY_TASKCOMPLETED() + QStringLiteral(" - 1") });
            EXPECT_TRUE(logic->placeholder().image.startsWith(QStringLiteral("plh_today")));
        }
    }
}

// ---- menus ----

TEST_F(TaskListScreenTest, TheRowMenuOffersWhatTheRowAllows)
{
    const QVariantMap today { { "termBegin", utcAt(2024, 3, 5, 9) }, { "termEnd", utcAt(2024, 3, 5, 10) } };
    insertTask(QStringLiteral("OWN"), today);
    insertForeignTask(QStringLiteral("THEIRS"), today);
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(std::make_shared<SDDataSourceFromTerm>(makeServices().context)));
    const auto keys = [&view](const QString &uid) {
        std::unique_ptr<CustomMenu> menu(view.buildRowMenu(uid));
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
        return out;
    };
    // Today's list, no tasks on the clipboard.
    EXPECT_EQ(keys(QStringLiteral("THEIRS")), QStringList({ "STR_TOMORROW_TM", "STR_COPY_TASKNAME" }));
    EXPECT_EQ(view.logic().tree().selectedUidsInOrder(), QStringList { "THEIRS" });
    auto *tasks = new QMimeData;
    tasks->setData(QString::fromLatin1(taskMimeType), "OWN");
    QGuiApplication::clipboard()->setMimeData(tasks);
    EXPECT_EQ(keys(QStringLiteral("OWN")),
        QStringList({ "STR_UP", "STR_DOWN", "STR_LEFT", "STR_RIGHT", "|", "STR_TOMORROW_TM",
            "STR_COPY_TASKNAME", "STR_PASTE", "STR_COPY", "STR_CUT", "STR_DELETE" }));
    // Another day's list has no move to tomorrow.
    ASSERT_TRUE(show(std::make_shared<SDDataSourceFromTerm>(utcAt(2024, 3, 4), makeServices().context)));
    EXPECT_FALSE(keys(QStringLiteral("OWN")).contains(QStringLiteral("STR_TOMORROW_TM")));
}

TEST_F(TaskListScreenTest, MovingToTomorrowMakesAWholeDayTask)
{
    clock.setNow(QDateTime(QDate(2024, 3, 5), QTime(23, 30), QTimeZone::utc()));
    insertTask(QStringLiteral("T"), { { "termBegin", utcAt(2024, 3, 5, 9) }, { "termEnd", utcAt(2024, 3, 5, 10) } });
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(std::make_shared<SDDataSourceFromTerm>(makeServices().context)));
    ASSERT_EQ(rows(), QStringList { "T" });
    logic->findTaskForSelect(QStringLiteral("T"), false);
    logic->hoverTomorrow();
    ASSERT_TRUE(idle());
    EXPECT_EQ(storedDate(column(QStringLiteral("T"), "termBegin")), utcAt(2024, 3, 6));
    EXPECT_EQ(storedDate(column(QStringLiteral("T"), "termEnd")), utcAt(2024, 3, 6, 23, 59, 59));
    EXPECT_TRUE(rows().isEmpty());
    ASSERT_FALSE(seen.toasts.isEmpty());
    EXPECT_TRUE(seen.toasts.last().startsWith(SDLoc::STR_GOTODAY_HELP_LABEL() + QLatin1Char(' ')));
}

// ---- inline new task and titles ----

TEST_F(TaskListScreenTest, TheInlineRowSavesOnReturnAndOnLeavingAndCancelsOnEscape)
{
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    MSDWrappingTextField *field = view.middleInlineCellView()->textField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("  First"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(value(QStringLiteral("select name from Tasks")).toString(), "  First");
    EXPECT_EQ(rows().size(), 1);
    EXPECT_EQ(selected(), rows().first()) << "the new task is selected";
    // Return on an empty field saves nothing.
    QTest::keyClick(field, Qt::Key_Return);
    // Escape throws the text away.
    QTest::keyClicks(field, QStringLiteral("Never"));
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(settled());
    EXPECT_EQ(field->text(), QString());
    // Leaving the field with text saves it.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Second"));
    view.outlineView()->setFocus();
    ASSERT_TRUE(settled());
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 2);

    // A failed insert keeps the typed text in the row.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Tasks BEGIN SELECT RAISE(ABORT, 'full'); END"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Lost?"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_EQ(field->text(), QStringLiteral("Lost?"));
    EXPECT_EQ(alerts.requests.size(), 1);
}

// The list of the record "R1" as a list of `List`, shown under its stored name "Old".
template <typename List>
std::shared_ptr<SDTaskListDataSource> listOfR1(const DataSourceContext &context)
{
    return std::make_shared<List>(QStringLiteral("R1"), QStringLiteral("Old"), context);
}

// The header follows a rename of the project, tag or marker whose list it shows, whether the
// rename was saved in its editor (which refreshes every list) or arrived by a sync (which
// refreshes the task list); a record gone, or a list switch, leaves no stale name behind.
TEST_F(TaskListScreenTest, TheHeaderFollowsARenameOfTheShownList)
{
    struct Row
    {
        const char *name;
        const char *table;
        std::function<std::shared_ptr<SDTaskListDataSource>(const DataSourceContext &)> list;
        bool bySync;
    };
    const Row rows[] = {
        { "a project renamed in its editor", "projects", listOfR1<SDDataSourceFromProject>, false },
        { "a project renamed by a sync", "projects", listOfR1<SDDataSourceFromProject>, true },
        { "a tag", "tags", listOfR1<SDDataSourceFromTag>, false },
        { "a marker", "markers", listOfR1<SDDataSourceFromMarker>, true },
    };
    insertTask(QStringLiteral("A"));
    loadCache();
    TaskListMVC &view = makeScreen();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString table = QString::fromLatin1(row.table);
        exec(QStringLiteral("DELETE FROM %1").arg(table));
        exec(QStringLiteral("INSERT INTO %1 (uid, name, creatorEmail) VALUES ('R1', 'Old', ?)").arg(table),
            { QString::fromLatin1(kMe) });
        ASSERT_TRUE(show(row.list(makeServices().context)));
        EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Old"));

        exec(QStringLiteral("UPDATE %1 SET name = 'New name' WHERE uid = 'R1'").arg(table));
        if (row.bySync)
            SDChangingList::updateTaskList(center, *settings);
        else
            SDChangingList::updateAll(center, *settings);
        EXPECT_TRUE(waitUntil([&] { return view.titleLabel()->text() == QLatin1String("New name"); }))
            << view.titleLabel()->text().toStdString();
        EXPECT_EQ(view.logic().title(), QStringLiteral("New name"));

        // The record gone: the header keeps the last name it had.
        exec(QStringLiteral("DELETE FROM %1").arg(table));
        SDChangingList::updateTaskList(center, *settings);
        ASSERT_TRUE(idle());
        EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("New name"));

        // Another list: its own title, nothing kept from the renamed one.
        ASSERT_TRUE(show(allTasks()));
        EXPECT_EQ(view.titleLabel()->text(), view.logic().dataSource()->title());
        EXPECT_NE(view.titleLabel()->text(), QStringLiteral("New name"));
    }
}

// A task typed into the search list's new-task row shows at once, whatever its name, and stays
// through rebuilds until another list (or another search) is shown.
TEST_F(TaskListScreenTest, ATaskTypedIntoTheSearchListShowsAtOnceWhateverItsName)
{
    insertTask(QStringLiteral("A"), { { "name", "alpha" } });
    insertTask(QStringLiteral("B"), { { "name", "other" } });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    TaskListLogic &l = view.logic();
    auto search = [&](const char *text) {
        const int before = l.builds();
        l.search(QString::fromUtf8(text));
        return waitUntil([&] { return l.builds() > before; }) && idle();
    };
    ASSERT_TRUE(search("alpha"));
    ASSERT_EQ(rows(), QStringList { "A" });

    MSDWrappingTextField *field = view.middleInlineCellView()->textField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("Beta"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settled());
    const QString beta = value(QStringLiteral("select uid from Tasks where name = 'Beta'")).toString();
    ASSERT_FALSE(beta.isEmpty());
    EXPECT_TRUE(rows().contains(beta));
    EXPECT_EQ(selected(), beta) << "the new task is selected";
    EXPECT_TRUE(alerts.requests.isEmpty()) << "no message";

    // A rebuild (a sync, an edit elsewhere) keeps it.
    l.recreateController(false);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(rows().contains(beta));

    // The same search made again is a new list: only what it finds.
    ASSERT_TRUE(search("alpha"));
    EXPECT_EQ(rows(), QStringList { "A" });
}

// Quitting while a title is typed in place stores it: the quit path's drain ends the edit and
// waits for its write.
TEST_F(TaskListScreenTest, QuittingWhileRenamingInPlaceStoresTheTitle)
{
    insertTask(QStringLiteral("A"), { { "name", "Mine" } });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    view.logic().startRename(QStringLiteral("A"));
    MSDWrappingTextField *field = view.titleEditor()->field();
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Typed at quit"));
    ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(10)));
    EXPECT_EQ(column(QStringLiteral("A"), "name").toString(), "Typed at quit");
}

TEST_F(TaskListScreenTest, RenamingInPlace)
{
    insertTask(QStringLiteral("A"), { { "name", "Mine" } });
    insertForeignTask(QStringLiteral("F"), { { "name", "Theirs" } });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    TaskListLogic &l = view.logic();
    QSignalSpy finished(&l, &TaskListLogic::titleEditingFinished);

    l.startRename(QStringLiteral("A"));
    ASSERT_TRUE(view.titleEditor()->editingUid());
    EXPECT_TRUE(l.inlineEditing());
    MSDWrappingTextField *field = view.titleEditor()->field();
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Renamed"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(l.inlineEditing());
    EXPECT_EQ(column(QStringLiteral("A"), "name").toString(), "Renamed");
    EXPECT_EQ(l.model().rowAt(l.model().indexOf(QStringLiteral("A")))->item.name, "Renamed");
    ASSERT_FALSE(seen.opened.empty());
    EXPECT_EQ(seen.opened.back().front()->getUid(), "A") << "the task panel shows it";

    // Escape puts the stored title back; leaving the field (a click on another row) saves what
    // was typed, as Return does.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    l.startRename(QStringLiteral("A"));
    ASSERT_NE(view.titleEditor()->field(), nullptr);
    QTest::keyClicks(view.titleEditor()->field(), QStringLiteral("Dropped"));
    QTest::keyClick(view.titleEditor()->field(), Qt::Key_Escape);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(view.titleEditor()->editingUid());
    EXPECT_FALSE(l.inlineEditing());
    EXPECT_EQ(column(QStringLiteral("A"), "name").toString(), "Renamed");
    EXPECT_EQ(finished.last().value(1).toString(), "Renamed");
    l.startRename(QStringLiteral("A"));
    ASSERT_NE(view.titleEditor()->field(), nullptr);
    QTest::keyClicks(view.titleEditor()->field(), QStringLiteral("Kept"));
    view.middleInlineCellView()->textField()->setFocus();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(view.titleEditor()->editingUid());
    EXPECT_EQ(column(QStringLiteral("A"), "name").toString(), "Kept");

    // Someone else's title is never edited in place, and a rename that reaches the list anyway
    // is refused with the stored title shown again.
    l.startRename(QStringLiteral("F"));
    EXPECT_FALSE(view.titleEditor()->editingUid());
    l.titleEditingEnded(QStringLiteral("F"), QStringLiteral("Mine now"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("F"), "name").toString(), "Theirs");
    EXPECT_EQ(finished.last().value(1).toString(), "Theirs");
    EXPECT_EQ(alerts.requests.size(), 1);
}

// A rebuild asked for before a rename began arrives while the title is typed in place (it
// replaces the rows, and with them the view's editor): the edit goes on in a new editor with
// the text typed so far and the caret where it was, so the next keys go on after the ones
// before. (The new editor once came up with its whole text selected, and the next key replaced
// everything typed.)
TEST_F(TaskListScreenTest, ARebuildWhileATitleIsTypedInPlaceKeepsTheTypingGoing)
{
    insertTask(QStringLiteral("A"), { { "name", "Mine" } });
    insertTask(QStringLiteral("B"), { { "name", "Other" } });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TaskListLogic &l = view.logic();
    // The rebuild's read waits until the person has begun typing.
    Gate typing;
    std::atomic<bool> reading { false };
    queue->runBeforeBlockForTesting(0, [&] {
        reading = true;
        typing.pass();
    }, [] { return QThread::currentThread() != qApp->thread(); });
    const auto release = qScopeGuard([&] { typing.open(); });
    const int builds = l.builds();
    l.recreateController(false);
    ASSERT_TRUE(waitUntil([&] { return reading.load(); }));

    l.startRename(QStringLiteral("A"));
    MSDWrappingTextField *field = view.titleEditor()->field();
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral(" typed"));
    typing.open();
    ASSERT_TRUE(waitUntil([&] { return l.builds() > builds; }));
    drainEvents();
    field = view.titleEditor()->field();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Mine typed"));
    QTest::keyClicks(field, QStringLiteral(" on"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("A"), "name").toString().toStdString(), "Mine typed on");
    EXPECT_EQ(column(QStringLiteral("B"), "name").toString(), "Other");
}

TEST_F(TaskListScreenTest, ANewSubtaskIsNamedInPlaceOrGoesAgain)
{
    insertTask(QStringLiteral("P"), { { "collapsed", 1 } });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    TaskListLogic &l = view.logic();
    l.tableViewAddSubTaskItemClicked(QStringLiteral("P"));
    l.tableViewAddSubTaskItemClicked(QStringLiteral("P")); // twice before the rebuild: once
    ASSERT_TRUE(waitUntil([&] { return view.titleEditor()->editingUid().has_value(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where parentUid = 'P'")).toInt(), 1);
    EXPECT_TRUE(view.outlineView()->isExpanded(l.model().indexOf(QStringLiteral("P"))));
    // Escape on the unnamed subtask deletes it.
    QTest::keyClick(view.titleEditor()->field(), Qt::Key_Escape);
    ASSERT_TRUE(settled());
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where parentUid = 'P'")).toInt(), 0);
    EXPECT_EQ(rows(), QStringList { "P" });
}

// ---- long lists ----

TEST_F(TaskListScreenTest, ALongListReachesTheViewInBatchesAndEveryRowStaysReachable)
{
    const int count = TaskListModel::kFetchBatch + 20;
    const auto uidOf = [](int i) { return QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0')); };
    for (int i = 0; i < count; ++i)
        insertTask(uidOf(i), { { "orderNew", double(i) }, { "collapsed", 0 } });
    const QString last = uidOf(count - 1);
    insertTask(QStringLiteral("LAST-CHILD"), { { "parentUid", last } });
    loadCache();
    TaskListMVC &view = makeScreen();
    TaskListLogic &l = view.logic();
    view.resize(820, 900);
    view.show();
    ASSERT_TRUE(show(allTasks()));

    // The view gets a first batch; the outline itself is whole.
    EXPECT_EQ(l.model().rowCount(), TaskListModel::kFetchBatch);
    EXPECT_EQ(rows().size(), count + 1);
    EXPECT_FALSE(l.model().indexOf(last).isValid());
    // Keyboard neighbours reach past the fetched rows.
    EXPECT_EQ(l.tree().findBottomTaskWithParent(uidOf(TaskListModel::kFetchBatch - 1)),
        uidOf(TaskListModel::kFetchBatch));
    // Selecting a row not fetched yet fetches through it; it unfolds as it was stored.
    ASSERT_TRUE(l.findTaskForSelect(last, false));
    EXPECT_EQ(l.model().rowCount(), count);
    EXPECT_EQ(l.tree().selectedUidsInOrder(), QStringList { last });
    EXPECT_TRUE(view.outlineView()->isExpanded(l.model().indexOf(last)));
    // A rebuild with nothing selected, at the top, starts from one batch again; printing takes
    // every row.
    l.tree().clearSelection();
    view.outlineView()->scrollToTop();
    l.recreateController(false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(l.model().rowCount(), TaskListModel::kFetchBatch);
    {
        // Scrolled to the end, the view takes the next batch; the inserted rows keep the model
        // sound.
        QAbstractItemModelTester tester(
            &l.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QScrollBar *bar = view.outlineView()->verticalScrollBar();
        ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
        bar->setValue(bar->maximum());
        EXPECT_EQ(l.model().rowCount(), count);
    }
    l.tree().clearSelection();
    l.recreateController(false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(view.printLines().size(), size_t(count + 1));
}

// ---- printing ----

TEST_F(TaskListScreenTest, PrintingFillsLandscapePagesAsTheListNeeds)
{
    for (int i = 0; i < 60; ++i)
        insertTask(QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')),
            { { "orderNew", double(i) }, { "name", QStringLiteral("Task number %1").arg(i) } });
    loadCache();
    TaskListMVC &view = makeScreen();
    ASSERT_TRUE(show(allTasks()));
    view.show();
    const std::vector<TaskListPrinter::Line> lines = view.printLines();
    EXPECT_EQ(lines.size(), 60u);
    QPrinter &printer = TaskListPrinter::sharedPrinter();
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("list.pdf")));
    const int pages = TaskListPrinter::print(printer, lines);
    EXPECT_GE(pages, 3);
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("list.pdf"))).size(), 1000);
    // The next print starts from the same landscape settings.
    EXPECT_EQ(TaskListPrinter::sharedPrinter().pageLayout().orientation(), QPageLayout::Landscape);
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// A list that shows subtasks beside top-level tasks: the keyboard's neighbours are the rows of
// the same parent task, the others passed over.
TEST_F(TaskListScreenTest, KeyboardNeighboursShareTheParentTask)
{
    insertTask(QStringLiteral("X"), { { "orderNew", 1.0 }, { "name", "parent" } });
    insertTask(QStringLiteral("S1"), { { "orderNew", 1.0 }, { "parentUid", "X" }, { "name", "found one" } });
    insertTask(QStringLiteral("T"), { { "orderNew", 2.0 }, { "name", "found top" } });
    insertTask(QStringLiteral("S2"), { { "orderNew", 3.0 }, { "parentUid", "X" }, { "name", "found two" } });
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(std::make_shared<SDDataSourceAllTasks>(QStringLiteral("found"), makeServices().context)));
    ASSERT_EQ(rows(), QStringList({ "S1", "T", "S2" }));
    TreeController &tree = logic->tree();
    EXPECT_EQ(tree.findTopTaskWithParent(QStringLiteral("S2")), std::optional<QString>("S1"));
    EXPECT_EQ(tree.findBottomTaskWithParent(QStringLiteral("S1")), std::optional<QString>("S2"));
    EXPECT_FALSE(tree.findTopTaskWithParent(QStringLiteral("T")));
    logic->findTaskForSelect(QStringLiteral("S2"), false);
    logic->moveSelected(TaskListLogic::Move::Up);
    ASSERT_TRUE(settled());
    EXPECT_LT(orderOf(QStringLiteral("S2")), orderOf(QStringLiteral("S1")));
    EXPECT_EQ(column(QStringLiteral("S2"), "parentUid").toString(), "X");
}

} // namespace
} // namespace velmora::test
