// Typing in the task list belongs to the user and to what it was typed for: a title renamed in
// place follows its task until the user types and goes to that task whatever list is shown by
// then; a new task's name goes to the list it was typed for; quitting stores both.

#include "TaskListFixture.h"

#include "Controls/MSDWrappingTextField.h"
#include "Core/Database/WriteDrain.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/TaskListTitleEditor.h"

#include <QTest>

namespace velmora::test {
namespace {

class TaskListTyping : public TaskListFixture
{
protected:
    void SetUp() override
    {
        TaskListFixture::SetUp();
        for (const char *project : { "HOME", "WORK" })
            exec(QStringLiteral("insert into Projects (uid, name, creatorEmail) values (?, ?, ?)"),
                { QLatin1String(project), QLatin1String(project), QString::fromLatin1(kMe) });
    }

    std::shared_ptr<SDTaskListDataSource> project(const char *uid)
    {
        return std::make_shared<SDDataSourceFromProject>(
            QLatin1String(uid), QLatin1String(uid), makeServices().context);
    }

    TaskListMVC &shownScreen(std::shared_ptr<SDTaskListDataSource> list)
    {
        TaskListMVC &view = makeScreen();
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(show(std::move(list)));
        return view;
    }

    // A sync renames the task: the stored row and its node, and the list's row told.
    void renamedElsewhere(const QString &uid, const QString &name)
    {
        exec(QStringLiteral("update Tasks set name = ?, nameUsn = nameUsn + 50 where uid = ?"),
            { name, uid });
        cache->getUnsafeTaskData(uid)->setName(name);
        center.post(QString(NotificationName::updateCellInTaskListRequest), uid);
    }

    std::string written(const QString &uid)
    {
        return value(QStringLiteral("select name || '|' || usn || '|' || nameUsn from Tasks "
                                    "where uid = ?"),
            { uid })
            .toString()
            .toStdString();
    }
};

// A title opened for renaming and not typed in follows a sync's rename, and leaving it writes
// nothing over it.
TEST_F(TaskListTyping, ARenameNotTypedInFollowsItsTaskAndWritesNothing)
{
    insertTask(QStringLiteral("A"), { { "name", "Mine" } });
    loadCache();
    TaskListMVC &view = shownScreen(allTasks());
    view.logic().startRename(QStringLiteral("A"));
    ASSERT_NE(view.titleEditor()->field(), nullptr);
    renamedElsewhere(QStringLiteral("A"), QStringLiteral("From the server"));
    ASSERT_TRUE(waitUntil([&] {
        return view.titleEditor()->field()
            && view.titleEditor()->field()->text() == QStringLiteral("From the server");
    }));
    const std::string synced = written(QStringLiteral("A"));
    view.middleInlineCellView()->textField()->setFocus();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(view.titleEditor()->editingUid());
    EXPECT_EQ(written(QStringLiteral("A")), synced);
}

// A title typed in place when another list is shown (a link, a reminder) goes to its task; the
// new list is not held back.
TEST_F(TaskListTyping, ARenameTypedWhenAnotherListIsShownGoesToItsTask)
{
    insertTask(QStringLiteral("A"), { { "name", "Mine" }, { "projectUid", "HOME" } });
    insertTask(QStringLiteral("B"), { { "name", "Theirs" }, { "projectUid", "WORK" } });
    loadCache();
    TaskListMVC &view = shownScreen(project("HOME"));
    view.logic().startRename(QStringLiteral("A"));
    MSDWrappingTextField *field = view.titleEditor()->field();
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral(" renamed"));
    ASSERT_TRUE(show(project("WORK")));
    EXPECT_FALSE(view.titleEditor()->editingUid());
    EXPECT_FALSE(view.logic().inlineEditing());
    EXPECT_EQ(column(QStringLiteral("A"), "name").toString(), "Mine renamed");
    EXPECT_EQ(column(QStringLiteral("B"), "name").toString(), "Theirs");
}

// A new task's name typed for one list goes to that list when another is shown before the
// typing ends, and the row is empty for the new list.
TEST_F(TaskListTyping, ANewTaskGoesToTheListItWasTypedFor)
{
    loadCache();
    TaskListMVC &view = shownScreen(project("HOME"));
    MSDWrappingTextField *field = view.middleInlineCellView()->textField();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("Buy bread"));
    ASSERT_TRUE(show(project("WORK")));
    ASSERT_TRUE(waitUntil([&] {
        return value(QStringLiteral("select count(*) from Tasks where name = 'Buy bread'")).toInt() == 1;
    }));
    EXPECT_EQ(value(QStringLiteral("select projectUid from Tasks where name = 'Buy bread'")).toString(),
        QStringLiteral("HOME"));
    EXPECT_TRUE(field->text().isEmpty());
    // Leaving the field now adds nothing to the list shown.
    view.setFocus();
    ASSERT_TRUE(idle());
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 1);
}

// Quitting while a new task's name is typed stores the task.
TEST_F(TaskListTyping, QuittingWhileANewTaskIsTypedStoresIt)
{
    loadCache();
    TaskListMVC &view = shownScreen(allTasks());
    MSDWrappingTextField *field = view.middleInlineCellView()->textField();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("Typed at quit"));
    ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(10)));
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where name = 'Typed at quit'")).toInt(), 1);
}

} // namespace
} // namespace velmora::test
