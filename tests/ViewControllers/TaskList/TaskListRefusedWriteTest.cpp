// A write the database refuses (a full disk, another program holding it) says why, in the words
// of the cause, and keeps what was typed; with the kept edits, it is written again once the cause
// has cleared.

#include "TaskListFixture.h"

#include "Controls/KeptEditsBar.h"
#include "Controls/MSDWrappingTextField.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/RecordEdit.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/TaskListTitleEditor.h"

#include "support/FullDisk.h"
#include "support/OtherProgram.h"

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

    // The screen shown on the whole list, its window active.
    static ::testing::AssertionResult active(TaskListMVC &view)
    {
        view.show();
        view.activateWindow();
        if (!QTest::qWaitForWindowActive(&view))
            return ::testing::AssertionFailure() << "the window never became active";
        return ::testing::AssertionSuccess();
    }

    void screenDown() override
    {
        TaskListFixture::screenDown();
        bar.reset();
        kept.reset();
    }

    static QString notSavedYet(
        const QString &what, const char *reason = "STR_DATABASE_REASON_DISK_FULL")
    {
        return SDLoc::STR_KEPT_NOT_SAVED_YET()
            .replace(SDLoc::STR_KEPT_NOT_SAVED_YET().indexOf(QStringLiteral("%@")), 2, what)
            .replace(QStringLiteral("%@"), SDLocalization::text(reason));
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
    ASSERT_TRUE(active(view));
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
    ASSERT_TRUE(active(view));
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
    // The kept edit has it; the row is empty for the next task.
    EXPECT_TRUE(field->text().isEmpty());
    // Typed and confirmed again while it is kept: still the one task.
    field->setFocus();
    QTest::keyClicks(field, typed);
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

// A kept new task refused for good when it is tried again (here a rule of the database that
// refuses every new task) is given up in the words of any kept change: it was never put back in
// the row, which stays empty, and the alert does not send the person looking for it there.
TEST_F(TaskListRefusedWriteTest, AKeptNewTaskGivenUpIsNotSaidToBeInTheRow)
{
    loadCache();
    TaskListMVC &view = makeKeepingScreen();
    kept->setDelays(std::chrono::hours(1), std::chrono::hours(1));
    ASSERT_TRUE(show(allTasks()));
    ASSERT_TRUE(active(view));
    fillTheDisk();
    const QString typed = QStringLiteral("Refused for good later");
    MSDWrappingTextField *field = view.middleInlineCellView()->textField();
    field->setFocus();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));
    ASSERT_TRUE(makeRoom(*queue));
    exec(QStringLiteral("create trigger refuseNewTasks before insert on Tasks "
                        "begin select raise(abort, 'no new tasks'); end"));

    kept->retryNow();
    ASSERT_TRUE(waitUntil([&] { return kept->isEmpty() && kept->idle(); }));
    ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty(); }));
    ASSERT_TRUE(idle());
    QString givenUp = SDLoc::STR_KEPT_GIVEN_UP();
    givenUp.replace(givenUp.indexOf(QStringLiteral("%@")), 2,
        KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), typed));
    givenUp.replace(givenUp.indexOf(QStringLiteral("%@")), 2, EditOutcome::failedMessage());
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_EQ(alerts.requests.front().messageText.toStdString(), givenUp.toStdString());
    EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
    EXPECT_EQ(tasksNamed(typed), 0);
}

// A new task refused while another program holds the database has one owner: the kept edits
// (their strip names it, they store it once the lock ends), and the row is empty for the next
// task at once. The next one, typed into that empty row, is stored as typed beside it, whether
// it is confirmed after the lock has ended or handed over by the quit while the lock lasts: the
// two tasks, each once. (Put back into the row as well, the refused name was stored twice over,
// the second time run into the next one's.)
TEST_F(TaskListRefusedWriteTest, ANewTaskKeptWhileTheDatabaseIsHeldLeavesTheRowToTheNextOne)
{
    struct Row
    {
        const char *name;
        bool quit; // the next one handed over by the quit's flush, the lock still held
        QString first;
        QString next;
    };
    const Row table[] = {
        { "the next one confirmed after the lock ends", false, QStringLiteral("Call the bank"),
            QStringLiteral("Water the plants") },
        { "the next one handed over by the quit", true, QStringLiteral("Book the dentist"),
            QStringLiteral("Pay the rent") },
    };
    loadCache();
    // A refused write waits briefly for the other program.
    ASSERT_EQ(value(QStringLiteral("pragma busy_timeout = 200")).toInt(), 200);
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        const QString &first = row.first;
        const QString &next = row.next;
        const int tasksBefore = value(QStringLiteral("select count(*) from Tasks")).toInt();
        TaskListMVC &view = makeKeepingScreen();
        ASSERT_TRUE(show(allTasks()));
        ASSERT_TRUE(active(view));
        OtherProgram other(queue->path());
        ASSERT_TRUE(other.hold());

        MSDWrappingTextField *field = view.middleInlineCellView()->textField();
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        QTest::keyClicks(field, first);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));
        ASSERT_TRUE(idle());
        EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
        EXPECT_EQ(bar->texts(),
            QStringList({ notSavedYet(KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), first),
                "STR_DATABASE_REASON_BUSY") }));
        EXPECT_TRUE(alerts.requests.isEmpty());

        // The next one, key by key (the strip, a window of its own here, took the keyboard as it
        // showed: the keys go to the row as they do in the program's window).
        for (const QChar key : next)
            QTest::keyClicks(field, QString(key));
        if (row.quit) {
            ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(30)));
            ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 2; }));
            QStringList named;
            for (const KeptEdits::Shown &edit : kept->edits())
                named << edit.what;
            named.sort();
            EXPECT_EQ(named,
                QStringList({ KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), first),
                    KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), next) }));
            ASSERT_TRUE(other.release());
        } else {
            ASSERT_TRUE(other.release());
            QTest::keyClick(field, Qt::Key_Return);
        }
        ASSERT_TRUE(waitUntil([&] { return kept->isEmpty() && kept->idle(); }));
        ASSERT_TRUE(idle());
        EXPECT_EQ(tasksNamed(first), 1);
        EXPECT_EQ(tasksNamed(next), 1);
        EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), tasksBefore + 2);
        EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
        EXPECT_TRUE(bar->isHidden());
        EXPECT_TRUE(alerts.requests.isEmpty());
        screenDown();
    }
}

// A new task refused for good (here a rule of the database that refuses every new task) is
// where its alert says: back in the row, when the row is empty; when the next name is typed there
// already before the refusal comes, that name stays as typed, and the alert names the refused
// task as kept nowhere.
TEST_F(TaskListRefusedWriteTest, ANewTaskRefusedForGoodIsWhereItsAlertSays)
{
    const QString first = QStringLiteral("Call the bank");
    struct Row
    {
        const char *name;
        QString next; // typed before the refusal comes
        QString field; // what the row holds then
        QString alert;
    };
    const Row rows[] = {
        { "the row empty", QString(), first, SDLoc::STR_TASKLIST_NEW_TASK_NOT_SAVED() },
        { "the next name typed", QStringLiteral("Water the plants"),
            QStringLiteral("Water the plants"),
            KeptEdits::describe(SDLoc::STR_TASKLIST_NEW_TASK_NOT_KEPT(), first) },
    };
    loadCache();
    TaskListMVC &view = makeKeepingScreen();
    ASSERT_TRUE(show(allTasks()));
    ASSERT_TRUE(active(view));
    exec(QStringLiteral("create trigger refuseNewTasks before insert on Tasks "
                        "begin select raise(abort, 'no new tasks'); end"));
    MSDWrappingTextField *field = view.middleInlineCellView()->textField();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        alerts.requests.clear();
        field->setFocus();
        QTest::keyClicks(field, first);
        QTest::keyClick(field, Qt::Key_Return);
        // No event has run yet: the refusal comes after these keys.
        QTest::keyClicks(field, row.next);
        ASSERT_TRUE(idle());
        ASSERT_EQ(alerts.requests.size(), 1);
        EXPECT_EQ(alerts.requests.front().messageText.toStdString(), row.alert.toStdString());
        EXPECT_EQ(field->text(), row.field);
        EXPECT_EQ(tasksNamed(first), 0);
        EXPECT_TRUE(kept->isEmpty());
        QTest::keyClick(field, Qt::Key_Escape);
        ASSERT_TRUE(idle());
        ASSERT_TRUE(field->text().isEmpty());
    }
}

} // namespace
} // namespace velmora::test
