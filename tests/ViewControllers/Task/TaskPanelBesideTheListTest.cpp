// The task panel beside the task list, wired as the main window wires them: a row clicked in
// the list opens its task in the panel, and an edit made in the panel that takes the task out of
// the list leaves the panel on that task, so what the user types next still goes to it.

#include "TaskPanelFixture.h"

#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/Calendar/SDDayButton.h"
#include "Controls/MSDCustomTextView.h"
#include "Controls/MSDWrappingTextField.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Records/KeptEdits.h"
#include "ViewControllers/DateTimeController/SDDateTimeController.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"
#include "ViewControllers/Task/NSCollectionItemTagInTaskMVC.h"
#include "ViewControllers/TaskList/MSDTaskListCellView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/TaskListServices.h"
#include "ViewControllers/TaskList/TaskListTitleEditor.h"

#include "support/HeldScreenWorker.h"
#include "support/OtherProgram.h"

#include <QApplication>
#include <QHBoxLayout>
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
        s.keptEdits = keptEdits;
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

    // The panel beside the list, keeping what the database refuses in `keptEdits` (when set).
    TaskMVC &shownPanel()
    {
        TaskPanelServices services = makeServices();
        services.keptEdits = keptEdits;
        screen = std::make_unique<TaskMVC>(services);
        screen->resize(360, 760);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        return *screen;
    }

    // Three tasks of the fixture's day in the list, the panel beside it showing B.
    ::testing::AssertionResult listAndPanelOnB(const QString &nameOfB)
    {
        const QVariantMap today { { "termBegin", utcAt(2024, 3, 5) },
            { "termEnd", utcAt(2024, 3, 5, 23, 59, 59) } };
        for (const auto &[uid, order] : { std::pair { "A", 1.0 }, { "B", 2.0 }, { "C", 3.0 } }) {
            QVariantMap columns = today;
            columns.insert(QStringLiteral("orderNew"), order);
            columns.insert(QStringLiteral("name"),
                QLatin1String(uid) == QLatin1String("B") ? nameOfB : QString::fromLatin1(uid));
            insertTask(QString::fromLatin1(uid), columns);
        }
        loadCache();
        makeList();
        shownPanel();
        // One window holds both, as the main window does: the keyboard goes from one to the
        // other within it.
        window = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(window.get());
        row->addWidget(list.get());
        row->addWidget(screen.get());
        window->resize(1000, 760);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return ::testing::AssertionFailure() << "the window never showed";
        QApplication::setActiveWindow(window.get());
        clickRow(QStringLiteral("B"));
        if (!settled())
            return ::testing::AssertionFailure() << "the screens never settled";
        if (shownUid() != QStringLiteral("B"))
            return ::testing::AssertionFailure() << "the panel shows " << shownUid().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The keyboard in the field, its whole text selected (what is typed replaces it).
    static ::testing::AssertionResult focusAll(MSDCustomTextView *field)
    {
        QApplication::setActiveWindow(field->window());
        field->setFocus(Qt::MouseFocusReason);
        if (!waitUntil([field] { return field->hasFocus(); }))
            return ::testing::AssertionFailure() << "the field never took the keyboard";
        field->selectAll();
        return ::testing::AssertionSuccess();
    }

    void TearDown() override
    {
        // The screens go first (out of the window), then the window.
        list.reset();
        screen.reset();
        TaskListLogic::waitForWorker();
        TaskMVC::setChatFactory({});
        TaskPanelFixture::TearDown();
        window.reset();
    }

    std::unique_ptr<TaskListMVC> list;
    KeptEdits *keptEdits = nullptr;
    // The window holding the list and the panel (listAndPanelOnB()).
    std::unique_ptr<QWidget> window;
};

// The fixture's database, met by another program's lock after a moment rather than the
// program's five seconds.
class TaskPanelBesideTheListHeldElsewhere : public TaskPanelBesideTheList
{
protected:
    DbQueue::Config queueConfig() const override
    {
        DbQueue::Config config;
        config.busyTimeoutMs = 50;
        return config;
    }

    void SetUp() override
    {
        TaskPanelBesideTheList::SetUp();
        kept = std::make_unique<KeptEdits>(&drain);
        kept->setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
        keptEdits = kept.get();
    }

    void TearDown() override
    {
        list.reset();
        screen.reset();
        TaskListLogic::waitForWorker();
        TaskPanelBesideTheList::TearDown();
        keptEdits = nullptr;
        kept.reset();
    }

    WriteDrain drain;
    std::unique_ptr<KeptEdits> kept;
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

// Another program holds the database: a new task typed in the list is refused and kept, and the
// task shown in the panel is opened there again meanwhile (the main window posts it whenever the
// list or a reminder selects it). A title typed in the panel key by key across that moment is
// stored exactly as typed once the other program lets go: the field is never shown again from
// the stored title while it is typed (which lost the first keys and put the old title after the
// caret).
TEST_F(TaskPanelBesideTheListHeldElsewhere, ATitleTypedWhileAnotherEditIsRefusedIsStoredAsTyped)
{
    const QString old = QStringLiteral("Finish the backup policy with Maya");
    ASSERT_TRUE(listAndPanelOnB(old));
    MSDCustomTextView *title = screen->titleView();
    ASSERT_EQ(title->toPlainText(), old);
    OtherProgram other(queue->path());
    ASSERT_TRUE(other.hold());

    MSDWrappingTextField *newTask = list->middleInlineCellView()->textField();
    newTask->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return newTask->hasFocus(); }));
    QTest::keyClicks(newTask, QStringLiteral("Buy milk"));
    QTest::keyClick(newTask, Qt::Key_Return);
    // The person goes on to the panel at once and starts typing the new title.
    ASSERT_TRUE(focusAll(title));
    const QString typed = QStringLiteral("TR title typed slowly across the other refusal");
    const qsizetype first = typed.indexOf(QLatin1String("typed"));
    for (const QChar key : typed.left(first))
        QTest::keyClicks(title, QString(key));
    // The new task is refused, kept and listed; B is opened in the panel again.
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));
    const int loads = screen->logic().loads();
    open({ QStringLiteral("B") });
    ASSERT_TRUE(waitUntil([&] { return screen->logic().loads() > loads; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(kept->edits().front().field, QStringLiteral("new"));
    // The rest, key by key, with whatever the screens do between two keys.
    for (const QChar key : typed.mid(first)) {
        EXPECT_TRUE(title->hasFocus());
        QTest::keyClicks(title, QString(key));
        drainEvents();
    }
    EXPECT_EQ(title->toPlainText(), typed);
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 2; }));
    EXPECT_EQ(column(QStringLiteral("B"), QStringLiteral("name")).toString(), old);

    ASSERT_TRUE(other.release());
    ASSERT_TRUE(waitUntil([&] { return kept->isEmpty() && kept->idle(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("B"), QStringLiteral("name")).toString(), typed);
    EXPECT_EQ(
        value(QStringLiteral("select count(*) from Tasks where name = 'Buy milk'")).toInt(), 1);
    EXPECT_EQ(title->toPlainText(), typed);
    EXPECT_TRUE(seen.errors.isEmpty());
}

// As the program meets it: another program holds the database, a new task typed in the list
// waits in the database queue for its lock (and is then refused and kept), and meanwhile another
// task is opened in the panel, whose read waits behind that write. The person clicks into the
// title and types at once, key by key, across the refusal and the read arriving. What was typed
// is stored exactly: the title shows the task from the moment it is opened and takes every key
// (it once stayed empty and read-only until the read came, dropping the first keys, and the read
// then put the old title after the caret).
TEST_F(TaskPanelBesideTheListHeldElsewhere, ATitleTypedWhileTheTaskIsStillBeingReadIsStoredAsTyped)
{
    ASSERT_TRUE(listAndPanelOnB(QStringLiteral("Finish the backup policy with Maya")));
    exec(QStringLiteral("update Tasks set comment = 'Old notes' where uid = 'C'"));
    OtherProgram other(queue->path());
    ASSERT_TRUE(other.hold());
    // The new task's write, in the queue, waiting for the other program's lock: every read of
    // the screens waits behind it.
    HeldScreenWorker lockWait(*queue, HeldScreenWorker::Hold::TheQueue);
    MSDWrappingTextField *newTask = list->middleInlineCellView()->textField();
    newTask->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return newTask->hasFocus(); }));
    QTest::keyClicks(newTask, QStringLiteral("Buy milk"));
    QTest::keyClick(newTask, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return lockWait.reached(); }));

    // C is opened; its read waits. Its description, not known yet, takes the keyboard but no
    // text. The person clicks into its title, selects it and types.
    clickRow(QStringLiteral("C"));
    MSDCustomTextView *title = screen->titleView();
    MSDCustomTextView *comment = screen->commentView();
    QTest::mouseClick(comment->viewport(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(comment->hasFocus());
    EXPECT_TRUE(comment->isReadOnly());
    QTest::mouseClick(title->viewport(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
    QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
    const QString typed = QStringLiteral("Typed while the new task is refused");
    const qsizetype before = typed.indexOf(QLatin1String("the"));
    for (const QChar key : typed.left(before)) {
        QTest::keyClicks(title, QString(key));
        drainEvents();
    }
    EXPECT_FALSE(screen->logic().task());
    EXPECT_EQ(title->toPlainText().toStdString(), typed.left(before).toStdString());

    // The write meets the lock and is refused and kept; C's read arrives.
    lockWait.open();
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return shownUid() == QStringLiteral("C"); }));
    EXPECT_EQ(kept->edits().front().field, QStringLiteral("new"));
    for (const QChar key : typed.mid(before)) {
        EXPECT_TRUE(title->hasFocus());
        QTest::keyClicks(title, QString(key));
        drainEvents();
    }
    EXPECT_EQ(title->toPlainText().toStdString(), typed.toStdString());
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 2; }));
    EXPECT_EQ(column(QStringLiteral("C"), QStringLiteral("name")).toString(), QStringLiteral("C"));
    // The description, now shown, takes typing as any other.
    ASSERT_EQ(comment->toPlainText(), QStringLiteral("Old notes"));
    QTest::mouseClick(comment->viewport(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return comment->hasFocus(); }));
    QTest::keyClick(comment, Qt::Key_A, Qt::ControlModifier);
    const QString notes = QStringLiteral("New notes");
    for (const QChar key : notes) {
        QTest::keyClicks(comment, QString(key));
        drainEvents();
    }
    QTest::keyClick(comment, Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 3; }));

    ASSERT_TRUE(other.release());
    ASSERT_TRUE(waitUntil([&] { return kept->isEmpty() && kept->idle(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("C"), QStringLiteral("name")).toString().toStdString(),
        typed.toStdString());
    EXPECT_EQ(column(QStringLiteral("C"), QStringLiteral("comment")).toString(), notes);
    EXPECT_EQ(
        value(QStringLiteral("select count(*) from Tasks where name = 'Buy milk'")).toInt(), 1);
    EXPECT_EQ(title->toPlainText(), typed);
    EXPECT_TRUE(seen.errors.isEmpty());
}

// Another program holds the database: a title typed in the panel is refused and kept, and the
// list's row shows it too. Then the title is emptied and ended, in the panel or renamed in place
// in the list. An emptied title is never stored, so the kept one stays: listed, shown by the
// panel and by the row, and stored once the other program lets go. (The emptied end once took
// the kept title's place without a word: nothing was stored, the panel showed the old title and
// the row the typed one.)
struct EmptiedRow
{
    const char *name;
    bool inTheList; // else in the panel
};

class ATitleKeptThenEmptied : public TaskPanelBesideTheListHeldElsewhere,
                              public ::testing::WithParamInterface<EmptiedRow>
{
};

TEST_P(ATitleKeptThenEmptied, StaysShownAndIsStoredOnceTheDatabaseLetsGo)
{
    const QString old = QStringLiteral("Finish the backup policy with Maya");
    ASSERT_TRUE(listAndPanelOnB(old));
    const auto rowName = [this] {
        const TaskListRow *row = list->logic().model().rowOf(QStringLiteral("B"));
        return row ? row->item.name : QString();
    };
    MSDCustomTextView *title = screen->titleView();
    OtherProgram other(queue->path());
    ASSERT_TRUE(other.hold());
    const QString typed = QStringLiteral("ZZ kept title typed while locked");
    ASSERT_TRUE(focusAll(title));
    QTest::keyClicks(title, typed);
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rowName().toStdString(), typed.toStdString());

    if (GetParam().inTheList) {
        list->logic().startRename(QStringLiteral("B"));
        MSDWrappingTextField *field = list->titleEditor()->field();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), typed);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Return);
    } else {
        ASSERT_TRUE(focusAll(title));
        QTest::keyClick(title, Qt::Key_Backspace);
        EXPECT_TRUE(title->toPlainText().isEmpty());
        // Every read waits in the queue behind a write waiting for the lock (the kept title's
        // next try): the field shows the kept title at once all the same, not an empty one.
        HeldScreenWorker lockWait(*queue, HeldScreenWorker::Hold::TheQueue);
        QTest::keyClick(title, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return lockWait.reached(); }));
        drainEvents();
        EXPECT_EQ(title->toPlainText().toStdString(), typed.toStdString());
    }
    ASSERT_TRUE(settled());
    ASSERT_EQ(kept->edits().size(), 1u) << "the kept title went with the emptied one";
    EXPECT_EQ(kept->edits().front().text.toStdString(), typed.toStdString());
    EXPECT_EQ(title->toPlainText().toStdString(), typed.toStdString());
    EXPECT_EQ(rowName().toStdString(), typed.toStdString());
    EXPECT_EQ(column(QStringLiteral("B"), QStringLiteral("name")).toString().toStdString(),
        old.toStdString());

    ASSERT_TRUE(other.release());
    ASSERT_TRUE(waitUntil([&] { return kept->isEmpty() && kept->idle(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("B"), QStringLiteral("name")).toString().toStdString(),
        typed.toStdString());
    EXPECT_EQ(title->toPlainText().toStdString(), typed.toStdString());
    EXPECT_EQ(rowName().toStdString(), typed.toStdString());
    EXPECT_TRUE(seen.errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Where, ATitleKeptThenEmptied,
    ::testing::Values(EmptiedRow { "in_the_panel", false }, EmptiedRow { "in_the_list", true }),
    [](const ::testing::TestParamInfo<EmptiedRow> &info) { return std::string(info.param.name); });

// A rename typed in the list and then a title typed in the panel for the same task, both waiting
// for the database: the panel's (the newer) stays, also when the list's write reaches the
// database after it.
TEST_F(TaskPanelBesideTheList, OfARenameInTheListAndALaterTitleInThePanelTheNewerStays)
{
    ASSERT_TRUE(listAndPanelOnB(QStringLiteral("Beta")));
    WorkerPools::shared().waitForDone();
    ASSERT_TRUE(settled());
    list->logic().startRename(QStringLiteral("B"));
    MSDWrappingTextField *inList = list->titleEditor()->field();
    ASSERT_NE(inList, nullptr);
    QTest::keyClick(inList, Qt::Key_End);
    QTest::keyClicks(inList, QStringLiteral(" from the list"));
    // The list's write is held on its way into the database until the panel's is stored: the
    // next block of a screen's worker (not of the shared pools, whose reads fill the caches).
    HeldScreenWorker panelStored(*queue, HeldScreenWorker::Hold::TheWorker);
    QTest::keyClick(inList, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return panelStored.reached(); }));

    MSDCustomTextView *title = screen->titleView();
    ASSERT_TRUE(focusAll(title));
    QTest::keyClicks(title, QStringLiteral("From the panel"));
    QTest::keyClick(title, Qt::Key_Return);
    const bool stored = waitUntil([&] {
        return column(QStringLiteral("B"), QStringLiteral("name")).toString()
            == QStringLiteral("From the panel");
    });
    panelStored.open();
    ASSERT_TRUE(stored);
    ASSERT_TRUE(settled());
    EXPECT_EQ(column(QStringLiteral("B"), QStringLiteral("name")).toString(),
        QStringLiteral("From the panel"));
    EXPECT_EQ(title->toPlainText(), QStringLiteral("From the panel"));
    EXPECT_TRUE(waitUntil([&] {
        const TaskListRow *row = list->logic().model().rowOf(QStringLiteral("B"));
        return row && row->item.name == QStringLiteral("From the panel");
    }));
    EXPECT_TRUE(seen.errors.isEmpty());
}

} // namespace
} // namespace velmora::test
