// The task panel beside the task list, wired as the main window wires them: a row clicked in
// the list opens its task in the panel, and an edit made in the panel that takes the task out of
// the list leaves the panel on that task, so what the user types next still goes to it.

#include "TaskPanelFixture.h"

#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/Calendar/SDDayButton.h"
#include "Controls/MSDCustomTextView.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "ViewControllers/DateTimeController/SDDateTimeController.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"
#include "ViewControllers/Task/NSCollectionItemTagInTaskMVC.h"
#include "ViewControllers/TaskList/MSDTaskListCellView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"
#include "ViewControllers/TaskList/TaskListServices.h"

#include <QListView>
#include <QPushButton>
#include <QTest>

namespace velmora::test {
namespace {

class TaskPanelBesideTheList : public TaskPanelFixture
{
protected:
    void SetUp() override
    {
        TaskPanelFixture::SetUp();
        settings->setValue(false, SETTINGS_KEY::hideCompletedTasks);
        TaskMVC::setChatFactory([](QWidget *parent) { return new FakeChatPane(parent); });
    }

    void TearDown() override
    {
        list.reset();
        TaskListLogic::waitForWorker();
        TaskMVC::setChatFactory({});
        TaskPanelFixture::TearDown();
    }

    // The list of the fixture's day, its selection opening tasks in the panel through
    // "openTasks" as the main window's content does.
    TaskListMVC &makeList()
    {
        TaskListServices s;
        s.context = DataSourceContext(cache.get(), folder.get(), [this] { ++syncRequests; });
        s.openTasks = [this](const std::vector<SDTaskListCellDataPtr> &tasks) {
            QVariantList nodes;
            for (const SDTaskListCellDataPtr &node : tasks)
                nodes << QVariant::fromValue(node);
            center.post(QString(NotificationName::openTasks), QVariant::fromValue(nodes));
        };
        s.hideRightView = [this] { center.post(QString(NotificationName::openTasks)); };
        list = std::make_unique<TaskListMVC>(s);
        list->resize(640, 600);
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        TaskListLogic &l = list->logic();
        const int before = l.builds();
        l.setDataSource(std::make_shared<SDDataSourceFromTerm>(utcAt(2024, 3, 5), s.context));
        EXPECT_TRUE(waitUntil([&] { return l.builds() > before && l.idle(); }));
        return *list;
    }

    // Both screens have nothing on their way, twice over (a write in the panel rebuilds the
    // list, whose selection may open another task in the panel).
    ::testing::AssertionResult settled()
    {
        for (int round = 0; round < 3; ++round) {
            if (!waitUntil([this] { return list->logic().idle() && screen->logic().idle(); }))
                return ::testing::AssertionFailure() << "the screens never settled";
            TaskListLogic::waitForWorker();
            TaskPanelLogic::waitForWorker();
            drainEvents();
        }
        return ::testing::AssertionSuccess();
    }

    QStringList rows() const { return list->logic().model().uidsInDisplayOrder(); }

    QString shownUid() const
    {
        const std::optional<SDTaskPropertiesData> &task = screen->logic().task();
        return task ? task->uid() : QString();
    }

    void clickRow(const QString &uid)
    {
        SDTaskListView *outline = list->outlineView();
        const QModelIndex index = list->logic().model().indexOf(uid);
        ASSERT_TRUE(index.isValid()) << uid.toStdString();
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
            outline->cellView()->titleRect(index).center());
    }

    NSCollectionItemTagInTaskMVC *button(TagsProperty kind)
    {
        const TagsItemsTaskMVCPtr base = screen->logic().baseTags().at(kind);
        for (NSCollectionItemTagInTaskMVC *item : screen->tagItems())
            if (item->item() && item->item()->defaultImage() == base->defaultImage())
                return item;
        return nullptr;
    }

    // The term picker: another day, then OK.
    void moveToAnotherDay()
    {
        NSCollectionItemTagInTaskMVC *date = button(TagsProperty::date);
        ASSERT_TRUE(date);
        QTest::mouseClick(date, Qt::LeftButton);
        auto *picker = qobject_cast<SDDateTimeController *>(screen->popoverContent());
        ASSERT_TRUE(picker);
        SDDayButton *day = nullptr;
        for (SDDayButton *cell : picker->calendarView().dayButtons())
            if (cell->date() == QDate(2024, 3, 7))
                day = cell;
        ASSERT_TRUE(day);
        QTest::mouseClick(day, Qt::LeftButton);
        QTest::mouseClick(picker->okButton(), Qt::LeftButton);
    }

    // The performer picker: Olga.
    void giveToOlga()
    {
        NSCollectionItemTagInTaskMVC *performer = button(TagsProperty::performer);
        ASSERT_TRUE(performer);
        QTest::mouseClick(performer, Qt::LeftButton);
        auto *picker = qobject_cast<SDUserSelectView *>(screen->popoverContent());
        ASSERT_TRUE(picker);
        ASSERT_TRUE(waitUntil([&] { return !picker->isLoading(); }));
        int olga = -1;
        for (int row = 0; row < picker->model()->rowCount(); ++row)
            if (picker->model()->itemAt(row)->selectViewItemUid() == QString::fromLatin1(kOther))
                olga = row;
        ASSERT_GE(olga, 0);
        const QModelIndex index = picker->model()->index(olga, 0);
        picker->tableView()->scrollTo(index);
        QTest::mouseClick(picker->tableView()->viewport(), Qt::LeftButton, {},
            picker->tableView()->visualRect(index).center());
    }

    std::unique_ptr<TaskListMVC> list;
};

TEST_F(TaskPanelBesideTheList, AnEditThatTakesTheTaskOutOfTheListLeavesThePanelOnIt)
{
    struct Case
    {
        const char *name;
        std::function<void()> edit;
        const char *column;
        QString stored; // the column's text starts with it
    };
    const Case cases[] = {
        { "a term on another day", [this] { moveToAnotherDay(); }, "termBegin",
            QStringLiteral("2024-03-07") },
        { "another performer", [this] { giveToOlga(); }, "performerEmail",
            QString::fromLatin1(kOther) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        list.reset();
        screen.reset();
        TaskListLogic::waitForWorker();
        TaskPanelLogic::waitForWorker();
        drainEvents();
        exec(QStringLiteral("delete from Tasks"));
        const QVariantMap today { { "termBegin", utcAt(2024, 3, 5) },
            { "termEnd", utcAt(2024, 3, 5, 23, 59, 59) } };
        for (const auto &[uid, order] : { std::pair { "A", 1.0 }, { "B", 2.0 }, { "C", 3.0 } }) {
            QVariantMap columns = today;
            columns.insert(QStringLiteral("orderNew"), order);
            columns.insert(QStringLiteral("name"), QString::fromLatin1(uid));
            insertTask(QString::fromLatin1(uid), columns);
        }
        loadCache();
        makeList();
        ASSERT_EQ(rows(), QStringList({ "A", "B", "C" }));
        TaskMVC &panel = makeScreen();
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

        clickRow(QStringLiteral("B"));
        ASSERT_TRUE(settled());
        ASSERT_EQ(shownUid(), QStringLiteral("B"));

        c.edit();
        ASSERT_TRUE(waitUntil([&] { return !rows().contains(QStringLiteral("B")); }));
        ASSERT_TRUE(settled());
        const QString stored
            = column(QStringLiteral("B"), QString::fromLatin1(c.column)).toString();
        EXPECT_TRUE(stored.startsWith(c.stored)) << stored.toStdString();
        // The list dropped the row; the panel stays on the task being edited.
        EXPECT_EQ(rows(), QStringList({ "A", "C" }));
        EXPECT_EQ(shownUid(), QStringLiteral("B"));
        EXPECT_TRUE(panel.mainViewBox()->isVisible());
        EXPECT_TRUE(list->logic().tree().selectedUidsInOrder().isEmpty());

        // What the user types next goes to that task.
        MSDCustomTextView *title = panel.titleView();
        ASSERT_TRUE(waitUntil([&] { return title->toPlainText() == QStringLiteral("B"); }));
        title->setFocus();
        QTest::keyClick(title, Qt::Key_End);
        QTest::keyClicks(title, QStringLiteral(" later"));
        QTest::keyClick(title, Qt::Key_Return);
        ASSERT_TRUE(settled());
        EXPECT_EQ(column(QStringLiteral("B"), QStringLiteral("name")).toString(),
            QStringLiteral("B later"));
        for (const char *other : { "A", "C" })
            EXPECT_EQ(column(QString::fromLatin1(other), QStringLiteral("name")).toString(),
                QString::fromLatin1(other));

        // Choosing another row opens it.
        clickRow(QStringLiteral("C"));
        ASSERT_TRUE(settled());
        EXPECT_EQ(shownUid(), QStringLiteral("C"));
    }
}

} // namespace
} // namespace velmora::test
