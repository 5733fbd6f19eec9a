// A write the database refuses (here a full disk) says why, in the words of the cause, and
// keeps what was typed.

#include "TaskListFixture.h"

#include "Controls/MSDWrappingTextField.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/TaskListTitleEditor.h"

#include <QTest>

namespace velmora::test {
namespace {

class TaskListRefusedWriteTest : public TaskListFixture
{
protected:
    // The database may not grow, and what room its task pages had is taken (by tasks of
    // another account, which no list shows): a full disk for SQLite.
    void fillTheDisk()
    {
        const int pages = value(QStringLiteral("pragma page_count")).toInt();
        ASSERT_GT(pages, 0);
        exec(QStringLiteral("pragma max_page_count = %1").arg(pages));
        int n = 0;
        for (const int length : { 400, 40, 1 }) {
            for (bool room = true; room && n < 100000; ++n) {
                room = queue->sync([&](Database &db) {
                    return db.execute(QStringLiteral(
                        "insert into Tasks (uid, name, name_lc, customerEmail, createTime) "
                        "values (?, ?, '', 'someone@else.test', '2024-01-01 00:00:00.000')"),
                        { QStringLiteral("FILL-%1").arg(n), QString(length, QLatin1Char('f')) });
                }).ok();
            }
        }
    }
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

} // namespace
} // namespace velmora::test
