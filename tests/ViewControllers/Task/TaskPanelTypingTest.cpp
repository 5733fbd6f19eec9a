// Text typed in the task panel belongs to the user and to its task: a field takes the program's
// text until the user types in it (a load is no typing, a sync's change shows even where the
// caret is), what is typed goes to the task it was typed for whatever the panel shows by then,
// a check-list entry is written into the list as stored, and of two ends of one field the newer
// one is what stays. Driven through the panel's own widgets with keys and the mouse.

#include "TaskPanelFixture.h"

#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDCustomTextView.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Records/KeptEdits.h"
#include "ViewControllers/Task/CheckListDelegate.h"
#include "ViewControllers/Task/NSCollectionItemTagInTaskMVC.h"

#include "support/FullDisk.h"
#include "support/HeldQueue.h"
#include "support/HeldScreenWorker.h"
#include "support/SyncBetweenReadAndWrite.h"
#include "support/TypedWhileRead.h"

#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include <functional>
#include <thread>
#include <vector>

namespace velmora::test {
namespace {

enum class Field { title, comment };

const char *nameOf(Field field)
{
    return field == Field::title ? "title" : "comment";
}

QString columnOf(Field field)
{
    return field == Field::title ? QStringLiteral("name") : QStringLiteral("comment");
}

class TaskPanelTyping : public TaskPanelFixture
{
protected:
    void SetUp() override
    {
        TaskPanelFixture::SetUp();
        TaskMVC::setChatFactory([](QWidget *parent) { return new FakeChatPane(parent); });
        kept = std::make_unique<KeptEdits>(&drain);
        kept->setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    }

    void TearDown() override
    {
        screen.reset();
        TaskMVC::setChatFactory({});
        TaskPanelFixture::TearDown();
        // The keeper's attempt lets go of its ticket of the drain only after its answer is on
        // its way: the keeper and the drain go once it has.
        EXPECT_TRUE(waitUntil([&] { return drain.pending() == 0; }));
        kept.reset();
    }

    TaskMVC &panelOn(const QString &uid)
    {
        TaskPanelServices services = makeServices();
        services.keptEdits = kept.get();
        screen = std::make_unique<TaskMVC>(services);
        screen->resize(360, 760);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        EXPECT_TRUE(show(uid));
        return *screen;
    }

    MSDCustomTextView *view(Field field) const
    {
        return field == Field::title ? screen->titleView() : screen->commentView();
    }

    // The keyboard in the field, the caret at its end, nothing typed.
    static ::testing::AssertionResult focus(MSDCustomTextView *field)
    {
        field->activateWindow();
        field->setFocus(Qt::MouseFocusReason);
        if (!waitUntil([field] { return field->hasFocus(); }))
            return ::testing::AssertionFailure() << "the field never took the keyboard";
        QTextCursor end(field->document());
        end.movePosition(QTextCursor::End);
        field->setTextCursor(end);
        return ::testing::AssertionSuccess();
    }

    // The keyboard goes to the panel itself (a click beside the fields).
    void leave()
    {
        screen->setFocus(Qt::MouseFocusReason);
        drainEvents();
    }

    // A server change of one field of the task, applied as a sync applies it.
    void serverChanges(const QString &uid, const SyncBetweenReadAndWrite::Field &field)
    {
        SyncBetweenReadAndWrite server(*queue);
        server.arm(0, server.taskChange(uid, { field }), SyncBetweenReadAndWrite::Blocks::Any);
        ASSERT_TRUE(server.landIfPending());
    }

    // What the task's row holds that a write of the panel would change (readable when a row
    // fails).
    std::string written(const QString &uid)
    {
        return value(QStringLiteral("select name || '|' || ifnull(comment, '') || '|' || status "
                                    "|| '|' || usn || '|' || nameUsn || '|' || commentUsn || '|' "
                                    "|| ifnull(checkList, '') from Tasks where uid = ?"),
            { uid })
            .toString()
            .toStdString();
    }

    MSDCustomTextField *entryEditor() const
    {
        for (MSDCustomTextField *field : screen->checkListTable()->findChildren<MSDCustomTextField *>())
            if (field->isVisible() && field->hasFocus())
                return field;
        return nullptr;
    }

    NSCollectionItemTagInTaskMVC *createListButton() const
    {
        const TagsItemsTaskMVCPtr base = screen->logic().baseTags().at(TagsProperty::addCheckList);
        for (NSCollectionItemTagInTaskMVC *item : screen->tagItems())
            if (item->item() && item->item()->defaultTitle() == base->defaultTitle())
                return item;
        return nullptr;
    }

    // A click on the check list's add row (or its first entry's start when there is none).
    void clickAddRow()
    {
        CheckListModel &model = screen->logic().checkList();
        const QRect add = screen->checkListTable()->visualRect(model.index(model.entryCount()));
        QTest::mouseClick(screen->checkListTable()->viewport(), Qt::LeftButton, {}, add.center());
    }

    WriteDrain drain;
    std::unique_ptr<KeptEdits> kept;
};

// A task the user authored and a colleague performs and marked ready.
QVariantMap readyForMe(const QString &name)
{
    return { { QStringLiteral("name"), name },
        { QStringLiteral("comment"), QStringLiteral("The description") },
        { QStringLiteral("performerEmail"), QStringLiteral("other@x.test") },
        { QStringLiteral("existPerformer"), 1 }, { QStringLiteral("performerIsCurrentUser"), 0 },
        { QStringLiteral("status"), 5 } };
}

// One row of the issue's table, run on each field it names, with tasks of its own.
struct TypingRow
{
    const char *name;
    std::function<void(Field, const QString &round)> run;
    std::vector<Field> fields;
};

TEST_F(TaskPanelTyping, TheTitleAndTheDescriptionTypeForTheirOwnTask)
{
    const std::vector<Field> both = { Field::title, Field::comment };
    const std::vector<TypingRow> rows = {
        { "loaded, clicked into and quit: nothing is written, a colleague's ready task stays ready",
            [this](Field field, const QString &round) {
                const QString a = QStringLiteral("ready") + round;
                insertTask(a, readyForMe(QStringLiteral("Finished by Olga")));
                loadCache();
                panelOn(a);
                const std::string before = written(a);
                ASSERT_TRUE(focus(view(field)));
                ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(10)));
                screen.reset();
                TaskPanelLogic::waitForWorker();
                drainEvents();
                EXPECT_EQ(written(a), before);
                EXPECT_EQ(column(a, QStringLiteral("status")).toInt(), 5);
                EXPECT_EQ(syncRequests.load(), 0);
            },
            both },
        { "typed and quit: the quit's wait for the writes stores it, while the panel still shows",
            [this](Field field, const QString &round) {
                const QString a = QStringLiteral("quit") + round;
                insertTask(a, { { QStringLiteral("name"), QStringLiteral("Alpha") },
                                  { QStringLiteral("comment"), QStringLiteral("Alpha notes") } });
                loadCache();
                panelOn(a);
                ASSERT_TRUE(focus(view(field)));
                QTest::keyClicks(view(field), QStringLiteral(" typed"));
                ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(10)));
                EXPECT_EQ(column(a, columnOf(field)).toString(),
                    field == Field::title ? QStringLiteral("Alpha typed") : QStringLiteral("Alpha notes typed"));
                EXPECT_TRUE(view(field)->hasFocus());
            },
            both },
        { "the keyboard held across a sync: the field shows the sync's text and writes nothing",
            [this](Field field, const QString &round) {
                const QString a = QStringLiteral("synced") + round;
                insertTask(a, { { QStringLiteral("name"), QStringLiteral("Before") },
                                  { QStringLiteral("comment"), QStringLiteral("Before") } });
                loadCache();
                TaskMVC &s = panelOn(a);
                ASSERT_TRUE(focus(view(field)));
                serverChanges(a, field == Field::title
                        ? SyncBetweenReadAndWrite::taskName(QStringLiteral("From the server"))
                        : SyncBetweenReadAndWrite::taskComment(QStringLiteral("From the server")));
                ASSERT_TRUE(waitUntil([&] {
                    return view(field)->toPlainText() == QStringLiteral("From the server");
                }));
                EXPECT_TRUE(view(field)->hasFocus());
                const std::string synced = written(a);
                QTest::keyClick(view(field), Qt::Key_End);
                // Tab leaves the field (it types no tab into it).
                QTest::keyClick(view(field), Qt::Key_Tab);
                EXPECT_FALSE(view(field)->hasFocus());
                leave();
                ASSERT_TRUE(idle());
                EXPECT_EQ(written(a), synced);
                EXPECT_EQ(column(a, columnOf(field)).toString(), QStringLiteral("From the server"));
                EXPECT_EQ(s.titleView()->toPlainText(),
                    field == Field::title ? QStringLiteral("From the server") : QStringLiteral("Before"));
            },
            both },
        { "another task shown by a reminder while the keyboard is held: nothing is written to it",
            [this](Field field, const QString &round) {
                const QString a = QStringLiteral("a") + round, b = QStringLiteral("b") + round;
                insertTask(a, readyForMe(QStringLiteral("Alpha")));
                insertTask(b, readyForMe(QStringLiteral("Beta")));
                loadCache();
                panelOn(a);
                const std::string beforeA = written(a), beforeB = written(b);
                ASSERT_TRUE(focus(view(field)));
                // A reminder's click selects the task; the keyboard stays where it was.
                ASSERT_TRUE(show(b));
                EXPECT_TRUE(view(field)->hasFocus());
                EXPECT_EQ(screen->titleView()->toPlainText(), QStringLiteral("Beta"));
                leave();
                ASSERT_TRUE(idle());
                EXPECT_EQ(written(a), beforeA);
                EXPECT_EQ(written(b), beforeB);
            },
            both },
        { "another task shown through the navigator while the keyboard is held: nothing is written",
            [this](Field field, const QString &round) {
                const QString a = QStringLiteral("a") + round, b = QStringLiteral("b") + round;
                insertTask(a, readyForMe(QStringLiteral("Alpha")));
                insertTask(b, readyForMe(QStringLiteral("Beta")));
                loadCache();
                panelOn(a);
                const std::string beforeA = written(a), beforeB = written(b);
                ASSERT_TRUE(focus(view(field)));
                // Another list: the pane closes, then the list's row opens the other task.
                center.post(QString(NotificationName::openTasks));
                ASSERT_TRUE(show(b));
                EXPECT_EQ(view(field)->toPlainText(),
                    field == Field::title ? QStringLiteral("Beta") : QStringLiteral("The description"));
                leave();
                ASSERT_TRUE(idle());
                EXPECT_EQ(written(a), beforeA);
                EXPECT_EQ(written(b), beforeB);
            },
            both },
        { "typed text reaches its own task when a reminder shows another one",
            [this](Field field, const QString &round) {
                const QString a = QStringLiteral("a") + round, b = QStringLiteral("b") + round;
                insertTask(a, { { QStringLiteral("name"), QStringLiteral("Alpha") },
                                  { QStringLiteral("comment"), QStringLiteral("Alpha notes") } });
                insertTask(b, { { QStringLiteral("name"), QStringLiteral("Beta") },
                                  { QStringLiteral("comment"), QStringLiteral("Beta notes") } });
                loadCache();
                panelOn(a);
                const std::string beforeB = written(b);
                ASSERT_TRUE(focus(view(field)));
                QTest::keyClicks(view(field), QStringLiteral(" typed"));
                ASSERT_TRUE(show(b));
                EXPECT_EQ(view(field)->toPlainText(),
                    field == Field::title ? QStringLiteral("Beta") : QStringLiteral("Beta notes"));
                leave();
                ASSERT_TRUE(idle());
                EXPECT_EQ(column(a, columnOf(field)).toString(),
                    field == Field::title ? QStringLiteral("Alpha typed") : QStringLiteral("Alpha notes typed"));
                EXPECT_EQ(written(b), beforeB);
            },
            both },
    };
    int n = 0;
    for (const TypingRow &row : rows)
        for (const Field field : row.fields) {
            SCOPED_TRACE(std::string(row.name) + " / " + nameOf(field));
            row.run(field, QStringLiteral("-%1").arg(++n));
            screen.reset();
            TaskPanelLogic::waitForWorker();
            drainEvents();
            syncRequests = 0;
        }
}

// A link in the description shows another task while the keyboard is in the description: what
// was typed goes to the first task, the other keeps its texts, and leaving writes nothing more;
// with nothing typed nothing is written, and a colleague's ready task stays ready.
TEST_F(TaskPanelTyping, ALinkToAnotherTaskEndsTheTypingForItsOwnTask)
{
    for (const bool typed : { false, true }) {
        SCOPED_TRACE(typed ? "typed before the click" : "nothing typed");
        const QString a = typed ? QStringLiteral("a1") : QStringLiteral("a0");
        const QString b = typed ? QStringLiteral("b1") : QStringLiteral("b0");
        QVariantMap linking = readyForMe(QStringLiteral("Alpha"));
        linking.insert(QStringLiteral("comment"), QStringLiteral("See vl://planning?{B} here"));
        insertTask(a, linking);
        insertTask(b, readyForMe(QStringLiteral("Beta")));
        loadCache();
        TaskMVC &s = panelOn(a);
        const std::string beforeA = written(a), beforeB = written(b);
        MSDCustomTextView *comment = s.commentView();
        ASSERT_TRUE(focus(comment));
        if (typed)
            QTest::keyClicks(comment, QStringLiteral(" and more"));
        followProgramLink = [&](const QUrl &) { open({ b }); };
        const int loads = s.logic().loads();
        QTextCursor inLink(comment->document());
        inLink.setPosition(8);
        const QPoint point = comment->cursorRect(inLink).center() + QPoint(1, 0);
        ASSERT_TRUE(waitUntil([&] { return !comment->anchorAt(point).isEmpty(); }));
        QTest::mouseClick(comment->viewport(), Qt::LeftButton, {}, point);
        ASSERT_TRUE(waitUntil([&] { return s.logic().loads() > loads; }));
        followProgramLink = nullptr;
        EXPECT_EQ(comment->toPlainText(), QStringLiteral("The description"));
        leave();
        ASSERT_TRUE(idle());
        if (typed)
            EXPECT_EQ(column(a, QStringLiteral("comment")).toString(),
                QStringLiteral("See vl://planning?{B} here and more"));
        else
            EXPECT_EQ(written(a), beforeA);
        EXPECT_EQ(written(b), beforeB);
        screen.reset();
    }
}

// A check-list entry typed while a sync ticks another entry: both the tick and the entry stay.
TEST_F(TaskPanelTyping, ACheckListEntryIsWrittenIntoTheListAsStored)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("checkList"), QStringLiteral("0\nfirst") } });
    loadCache();
    TaskMVC &s = panelOn(QStringLiteral("t"));
    ASSERT_EQ(s.logic().checkList().entryCount(), 1);

    // The add row: a new entry, typed while the performer ticks the first one elsewhere.
    clickAddRow();
    ASSERT_TRUE(waitUntil([&] { return entryEditor() != nullptr; }));
    QTest::keyClicks(entryEditor(), QStringLiteral("second"));
    serverChanges(QStringLiteral("t"), SyncBetweenReadAndWrite::taskCheckList(QStringLiteral("1\nfirst")));
    ASSERT_TRUE(waitUntil([&] { return s.logic().checkList().items().front().isDone(); }));
    ASSERT_NE(entryEditor(), nullptr) << "the entry being typed keeps its editor";
    EXPECT_EQ(entryEditor()->text(), QStringLiteral("second"));
    QTest::keyClick(entryEditor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return column(QStringLiteral("t"), QStringLiteral("checkList")).toString()
            == QStringLiteral("1\nfirst\n\n0\nsecond");
    })) << column(QStringLiteral("t"), QStringLiteral("checkList")).toString().toStdString();
}

// A redraw while a new entry is typed (another computer's entry came, then the markers were
// refreshed): the entry keeps its editor and its text, the other computer's entry shows, both are
// stored when the entry ends, and the add row keeps adding.
TEST_F(TaskPanelTyping, ARedrawWhileAnEntryIsTypedKeepsTheEntryAndTheAddRow)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("checkList"), QStringLiteral("1\nfirst\n\n0\nsecond") } });
    loadCache();
    TaskMVC &s = panelOn(QStringLiteral("t"));
    clickAddRow();
    ASSERT_TRUE(waitUntil([&] { return entryEditor() != nullptr; }));
    QTest::keyClicks(entryEditor(), QStringLiteral("third"));
    ASSERT_TRUE(idle());

    QSignalSpy redrawn(&s.logic(), &TaskPanelLogic::changed);
    serverChanges(QStringLiteral("t"),
        SyncBetweenReadAndWrite::taskCheckList(QStringLiteral("1\nfirst\n\n0\nsecond\n\n0\nelsewhere")));
    exec(QStringLiteral("insert into markers (uid, name, creatorEmail) values ('M', 'Red', 'me@x.test')"));
    ASSERT_TRUE(waitUntil([&] { return redrawn.count() > 0; })) << "the panel never redrew";
    ASSERT_TRUE(idle());
    ASSERT_NE(entryEditor(), nullptr) << "the entry being typed keeps its editor";
    EXPECT_EQ(entryEditor()->text(), QStringLiteral("third"));
    ASSERT_EQ(s.logic().checkList().entryCount(), 4);
    EXPECT_EQ(s.logic().checkList().items()[2].name, QStringLiteral("elsewhere"));
    s.titleView()->setFocus();
    ASSERT_TRUE(waitUntil([&] {
        return column(QStringLiteral("t"), QStringLiteral("checkList")).toString()
            == QStringLiteral("1\nfirst\n\n0\nsecond\n\n0\nelsewhere\n\n0\nthird");
    })) << column(QStringLiteral("t"), QStringLiteral("checkList")).toString().toStdString();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(s.logic().checkListIsCreating());

    // The add row still adds.
    clickAddRow();
    ASSERT_TRUE(waitUntil([&] { return entryEditor() != nullptr; })) << "the add row does nothing";
    QTest::keyClicks(entryEditor(), QStringLiteral("fourth"));
    QTest::keyClick(entryEditor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return column(QStringLiteral("t"), QStringLiteral("checkList")).toString().endsWith(
            QStringLiteral("\n\n0\nfourth"));
    }));
}

// An entry renamed here while the entry above it goes elsewhere is renamed by what it was, not
// by its row; one ended after another task is shown goes to its own task's list.
TEST_F(TaskPanelTyping, AnEntryIsNamedByWhatItWasNotByItsRow)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("checkList"), QStringLiteral("0\none\n\n0\ntwo") } });
    insertTask(QStringLiteral("u"), { { QStringLiteral("checkList"), QStringLiteral("0\nx\n\n0\ny") } });
    loadCache();
    TaskMVC &s = panelOn(QStringLiteral("t"));
    const QRect second = s.checkListTable()->visualRect(s.logic().checkList().index(1));
    QTest::mouseClick(s.checkListTable()->viewport(), Qt::LeftButton, {},
        CheckListDelegate::textRect(second).center());
    ASSERT_TRUE(waitUntil([&] { return entryEditor() != nullptr; }));
    QTest::keyClick(entryEditor(), Qt::Key_End);
    QTest::keyClicks(entryEditor(), QStringLiteral(" renamed"));
    serverChanges(QStringLiteral("t"), SyncBetweenReadAndWrite::taskCheckList(QStringLiteral("0\ntwo")));
    ASSERT_TRUE(waitUntil([&] { return s.logic().checkList().entryCount() == 1; }));
    ASSERT_NE(entryEditor(), nullptr);
    // The other task is shown (a reminder): the entry ends for its own task.
    ASSERT_TRUE(show(QStringLiteral("u")));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("checkList")).toString(),
        QStringLiteral("0\ntwo renamed"));
    EXPECT_EQ(column(QStringLiteral("u"), QStringLiteral("checkList")).toString(),
        QStringLiteral("0\nx\n\n0\ny"));
}

// Two ends of one field while the database is held, the first refused on a full disk and the
// second stored: the second stays, also once the disk has room again and kept edits are tried.
TEST_F(TaskPanelTyping, OfTwoEndsOfAFieldTheNewerOneStays)
{
    for (const Field field : { Field::title, Field::comment }) {
        SCOPED_TRACE(nameOf(field));
        const QString uid = QStringLiteral("t-") + QLatin1String(nameOf(field));
        insertTask(uid, { { QStringLiteral("name"), QStringLiteral("A title of some length") },
                            { QStringLiteral("comment"), QStringLiteral("A description of some length") } });
        loadCache();
        TaskMVC &s = panelOn(uid);
        ASSERT_TRUE(fillTheDisk(*queue));
        MSDCustomTextView *view = field == Field::title ? s.titleView() : s.commentView();
        const QString longer(400, QLatin1Char('x'));
        {
            HeldQueue sync(*queue);
            ASSERT_TRUE(focus(view));
            // Longer than the room a filled page has left: refused.
            QTest::keyClicks(view, longer);
            leave();
            // Shorter than what is stored: it fits where the old text was.
            ASSERT_TRUE(focus(view));
            view->selectAll();
            QTest::keyClicks(view, QStringLiteral("Short"));
            leave();
        }
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(uid, columnOf(field)).toString(), QStringLiteral("Short"));
        ASSERT_TRUE(makeRoom(*queue));
        kept->retryNow();
        ASSERT_TRUE(waitUntil([&] { return kept->idle(); }));
        ASSERT_TRUE(idle());
        EXPECT_TRUE(kept->isEmpty());
        EXPECT_EQ(column(uid, columnOf(field)).toString(), QStringLiteral("Short"));
        EXPECT_EQ(view->toPlainText(), QStringLiteral("Short"));
        screen.reset();
        exec(QStringLiteral("delete from Tasks where uid like 'FILL-%'"));
    }
}

// A title or description still on its way to the database when a quit looks is named as its
// kept edit would be (the quit's question names it once), nothing of the panel is counted as a
// change without a name, and of two ends of the field on their way only the newer is named.
TEST_F(TaskPanelTyping, ATextOnItsWayToTheDatabaseIsNamedForTheQuit)
{
    for (const Field field : { Field::title, Field::comment }) {
        SCOPED_TRACE(nameOf(field));
        const QString uid = QStringLiteral("named-") + QLatin1String(nameOf(field));
        insertTask(uid, { { QStringLiteral("name"), QStringLiteral("Plan") },
                            { QStringLiteral("comment"), QStringLiteral("Notes") } });
        loadCache();
        panelOn(uid);
        const QString stored
            = field == Field::title ? QStringLiteral("Plan") : QStringLiteral("Notes");
        // What a quit names after each end: the title by its text, the description by its title.
        const auto name = [field](const QString &typed) {
            return field == Field::title
                ? KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), typed)
                : KeptEdits::describe(SDLoc::STR_KEPT_TASK_COMMENT(), QStringLiteral("Plan"));
        };
        {
            HeldScreenWorker write(*queue, HeldScreenWorker::Hold::TheWorker);
            ASSERT_TRUE(focus(view(field)));
            QTest::keyClicks(view(field), QStringLiteral(" B"));
            leave();
            ASSERT_TRUE(waitUntil([&] { return write.reached(); }));
            WriteDrain::Work pending = WriteDrain::shared().pendingWork();
            EXPECT_EQ(pending.named, QStringList { name(stored + QStringLiteral(" B")) });
            EXPECT_EQ(pending.unnamed, 0);

            ASSERT_TRUE(focus(view(field)));
            QTest::keyClicks(view(field), QStringLiteral(" C"));
            leave();
            pending = WriteDrain::shared().pendingWork();
            EXPECT_EQ(pending.named, QStringList { name(stored + QStringLiteral(" B C")) });
            EXPECT_EQ(pending.unnamed, 0);
        }
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(uid, columnOf(field)).toString(), stored + QStringLiteral(" B C"));
        screen.reset();
    }
}

// A letter typed and deleted while a sync changes the field: leaving it (nothing typed stays)
// shows the sync's text, and typing again starts from it, so the sync's change is kept.
TEST_F(TaskPanelTyping, ATypingThatChangedNothingLeavesTheSyncsText)
{
    for (const Field field : { Field::title, Field::comment }) {
        SCOPED_TRACE(nameOf(field));
        const QString uid = QStringLiteral("t-") + QLatin1String(nameOf(field));
        insertTask(uid, { { QStringLiteral("name"), QStringLiteral("Before") },
                            { QStringLiteral("comment"), QStringLiteral("Before") } });
        loadCache();
        panelOn(uid);
        MSDCustomTextView *shown = view(field);
        ASSERT_TRUE(focus(shown));
        QTest::keyClicks(shown, QStringLiteral("x"));
        serverChanges(uid, field == Field::title
                ? SyncBetweenReadAndWrite::taskName(QStringLiteral("From the server"))
                : SyncBetweenReadAndWrite::taskComment(QStringLiteral("From the server")));
        ASSERT_TRUE(idle());
        // The typed text stays while it is typed.
        EXPECT_EQ(shown->toPlainText(), QStringLiteral("Beforex"));
        QTest::keyClick(shown, Qt::Key_Backspace);
        leave();
        ASSERT_TRUE(idle());
        EXPECT_EQ(shown->toPlainText(), QStringLiteral("From the server"));
        EXPECT_EQ(column(uid, columnOf(field)).toString(), QStringLiteral("From the server"));

        ASSERT_TRUE(focus(shown));
        QTest::keyClicks(shown, QStringLiteral(" and more"));
        leave();
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(uid, columnOf(field)).toString(),
            QStringLiteral("From the server and more"));
        screen.reset();
    }
}

// A task opened while the database is held: its description, not read yet, takes the keyboard
// when clicked (after the title) and shows what is typed into it greyed, never letting it into
// the title or the panel. Once the task is read the typed text is in the description on a line
// after the stored one, for that task, written when the box is left (at once when the keyboard
// left it meanwhile). Keys held for a task the panel left before it was read go into no other
// task: an alert gives them back.
TEST_F(TaskPanelTyping, KeysTypedIntoADescriptionBeingReadGoInOnceTheTaskIsRead)
{
    enum class Then { StaysInTheDescription, LeavesForTheTitle, AnotherTaskOpens };
    struct Row
    {
        const char *name;
        Then then;
    };
    const Row rows[] = {
        { "the title clicked, then the description", Then::StaysInTheDescription },
        { "the keyboard back in the title before the read", Then::LeavesForTheTitle },
        { "another task opened before the read", Then::AnotherTaskOpens },
    };
    const QString typed = QStringLiteral("Call the shop");
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString round = QString::number(++n);
        const QString a = QStringLiteral("a") + round, b = QStringLiteral("b") + round,
                      c = QStringLiteral("c") + round;
        insertTask(a, { { QStringLiteral("name"), QStringLiteral("Alpha") } });
        insertTask(b, { { QStringLiteral("name"), QStringLiteral("Beta") },
                          { QStringLiteral("comment"), QStringLiteral("Stored notes") } });
        insertTask(c, { { QStringLiteral("name"), QStringLiteral("Gamma") },
                          { QStringLiteral("comment"), QStringLiteral("Gamma notes") } });
        loadCache();
        TaskMVC &s = panelOn(a);
        alerts.requests.clear();
        MSDCustomTextView *title = s.titleView();
        MSDCustomTextView *comment = s.commentView();
        {
            HeldQueue sync(*queue);
            open({ b });
            drainEvents();
            ASSERT_FALSE(s.logic().task());
            QTest::mouseClick(title->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
            ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
            QTest::mouseClick(comment->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
            drainEvents();
            typeWhileRead(comment, typed);
            EXPECT_EQ(title->toPlainText(), QStringLiteral("Beta"));
            switch (row.then) {
            case Then::StaysInTheDescription:
                break;
            case Then::LeavesForTheTitle:
                QTest::mouseClick(title->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
                ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
                break;
            case Then::AnotherTaskOpens:
                open({ c });
                drainEvents();
                break;
            }
        }
        const QString shown = row.then == Then::AnotherTaskOpens ? c : b;
        ASSERT_TRUE(waitUntil([&] { return s.logic().task() && s.logic().task()->uid() == shown; }));
        ASSERT_TRUE(idle());
        if (row.then == Then::AnotherTaskOpens) {
            ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty(); }));
            ASSERT_EQ(alerts.requests.size(), 1);
            EXPECT_EQ(alerts.requests.front().messageText,
                SDLocalization::text("STR_HELD_TYPING_NOT_READ")
                    .replace(QStringLiteral("%@"),
                        KeptEdits::describe(SDLoc::STR_KEPT_TASK_COMMENT(), QStringLiteral("Beta"))));
            EXPECT_EQ(alerts.requests.front().informativeText, typed);
            EXPECT_EQ(comment->toPlainText(), QStringLiteral("Gamma notes"));
            leave();
            ASSERT_TRUE(idle());
            EXPECT_EQ(column(b, QStringLiteral("comment")).toString(), QStringLiteral("Stored notes"));
            EXPECT_EQ(column(c, QStringLiteral("comment")).toString(), QStringLiteral("Gamma notes"));
            screen.reset();
            continue;
        }
        const QString wanted = QStringLiteral("Stored notes\n") + typed;
        EXPECT_EQ(comment->toPlainText(), wanted);
        EXPECT_EQ(comment->placeholderText(), SDLoc::STR_TASKPANEL_COMMENT_PLACEHOLDER());
        if (row.then == Then::StaysInTheDescription) {
            EXPECT_TRUE(comment->hasFocus());
            // More typed goes on after it.
            QTest::keyClicks(comment, QStringLiteral("."));
            leave();
        }
        const QString stored = row.then == Then::StaysInTheDescription ? wanted + QStringLiteral(".") : wanted;
        ASSERT_TRUE(waitUntil([&] { return column(b, QStringLiteral("comment")).toString() == stored; }))
            << written(b);
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(b, QStringLiteral("name")).toString(), QStringLiteral("Beta"));
        EXPECT_TRUE(alerts.requests.isEmpty());
        screen.reset();
    }
}

// The panel opens the task it shows again (a reminder, the list selecting it again) while the
// database is held: keys typed before, during and after go to that task, all of them.
TEST_F(TaskPanelTyping, KeysTypedWhileThePanelOpensItsTaskAgainGoToIt)
{
    for (const Field field : { Field::title, Field::comment }) {
        SCOPED_TRACE(nameOf(field));
        const QString uid = QStringLiteral("t-") + QLatin1String(nameOf(field));
        insertTask(uid, { { QStringLiteral("name"), QStringLiteral("Alpha") },
                            { QStringLiteral("comment"), QStringLiteral("Alpha") } });
        loadCache();
        TaskMVC &s = panelOn(uid);
        MSDCustomTextView *shown = view(field);
        ASSERT_TRUE(focus(shown));
        QTest::keyClicks(shown, QStringLiteral(" one"));
        const int loads = s.logic().loads();
        {
            HeldQueue sync(*queue);
            open({ uid });
            drainEvents();
            QTest::keyClicks(shown, QStringLiteral(" two"));
            drainEvents();
        }
        ASSERT_TRUE(waitUntil([&] { return s.logic().loads() > loads; }));
        ASSERT_TRUE(idle());
        QTest::keyClicks(shown, QStringLiteral(" three"));
        EXPECT_EQ(shown->toPlainText(), QStringLiteral("Alpha one two three"));
        leave();
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(uid, columnOf(field)).toString(), QStringLiteral("Alpha one two three"));
        screen.reset();
    }
}

// A title typed, and the panel turned to another task and back to it while the title waits for
// the database: the task opened again shows the title on its way, not the one its row still
// holds, and keeps showing it once it is stored.
TEST_F(TaskPanelTyping, ATaskOpenedAgainWhileItsTitleIsOnItsWayShowsThatTitle)
{
    insertTask(QStringLiteral("A"), { { QStringLiteral("name"), QStringLiteral("Alpha") } });
    insertTask(QStringLiteral("B"), { { QStringLiteral("name"), QStringLiteral("Beta") } });
    loadCache();
    TaskMVC &s = panelOn(QStringLiteral("A"));
    {
        HeldQueue sync(*queue);
        ASSERT_TRUE(focus(s.titleView()));
        QTest::keyClicks(s.titleView(), QStringLiteral(" renamed"));
        leave();
        open({ QStringLiteral("B") });
        drainEvents();
        EXPECT_EQ(s.titleView()->toPlainText(), QStringLiteral("Beta"));
        open({ QStringLiteral("A") });
        drainEvents();
        EXPECT_EQ(s.titleView()->toPlainText(), QStringLiteral("Alpha renamed"));
    }
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("A"), QStringLiteral("name")).toString(),
        QStringLiteral("Alpha renamed"));
    EXPECT_EQ(s.titleView()->toPlainText(), QStringLiteral("Alpha renamed"));
}

// A task's parent opened by its link while a sync holds the database shows its title from the
// link at once, before it is read. What is typed into it goes to the parent: a title typed is
// stored as typed, keys typed into the description are held and put in once it is read. A
// parent someone else authors takes no keys, in its title or in its description, and nothing is
// written. Also for a parent the task cache does not hold yet (its link names it).
TEST_F(TaskPanelTyping, AParentOpenedByItsLinkWhileTheDatabaseIsHeldTakesWhatIsTyped)
{
    enum class Into { title, description };
    struct Row
    {
        const char *name;
        Into into;
        bool author;
        bool cached;
    };
    const Row rows[] = {
        { "its title renamed", Into::title, true, true },
        { "its description typed into", Into::description, true, true },
        { "its description, the parent not in the task cache yet", Into::description, true, false },
        { "a parent someone else authors", Into::description, false, true },
        { "a parent someone else authors, its title", Into::title, false, true },
    };
    const QString typed = QStringLiteral("Call the shop");
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString round = QString::number(++n);
        const QString parent = QStringLiteral("parent-") + round;
        const QString child = QStringLiteral("child-") + round;
        const QVariantMap parentRow { { QStringLiteral("name"), QStringLiteral("The parent") },
            { QStringLiteral("comment"), QStringLiteral("Parent notes") } };
        const auto insertParent = [&] {
            if (row.author)
                insertTask(parent, parentRow);
            else
                insertForeignTask(parent, parentRow);
        };
        insertTask(child,
            { { QStringLiteral("name"), QStringLiteral("The child") },
                { QStringLiteral("parentUid"), parent } });
        if (row.cached)
            insertParent();
        loadCache();
        if (!row.cached)
            insertParent();
        TaskMVC &s = panelOn(child);
        ASSERT_TRUE(waitUntil([&] { return s.parentTaskButton()->isVisible(); }));
        alerts.requests.clear();
        const std::string before = written(parent);
        MSDCustomTextView *title = s.titleView();
        MSDCustomTextView *comment = s.commentView();
        {
            HeldQueue sync(*queue);
            QTest::mouseClick(s.parentTaskButton(), Qt::LeftButton);
            drainEvents();
            ASSERT_FALSE(s.logic().task()) << "read before the database was let go";
            EXPECT_EQ(title->toPlainText(), QStringLiteral("The parent"));
            EXPECT_EQ(title->isReadOnly(), !row.author);
            QTest::mouseClick(title->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
            ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
            if (row.into == Into::title) {
                QTest::keyClick(title, Qt::Key_End);
                QTest::keyClicks(title, QStringLiteral(" renamed"));
                QTest::keyClick(title, Qt::Key_Return);
                EXPECT_EQ(title->toPlainText(),
                    row.author ? QStringLiteral("The parent renamed")
                               : QStringLiteral("The parent"));
            } else {
                QTest::mouseClick(comment->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
                drainEvents();
                if (row.author) {
                    typeWhileRead(comment, typed);
                } else {
                    QTest::keyClicks(comment, typed);
                    drainEvents();
                    EXPECT_TRUE(comment->toPlainText().isEmpty());
                    EXPECT_NE(comment->placeholderText(), typed) << "nothing is held for it";
                }
            }
        }
        ASSERT_TRUE(
            waitUntil([&] { return s.logic().task() && s.logic().task()->uid() == parent; }));
        ASSERT_TRUE(idle());
        leave();
        ASSERT_TRUE(idle());
        if (!row.author) {
            EXPECT_EQ(written(parent), before);
            EXPECT_EQ(title->toPlainText(), QStringLiteral("The parent"));
            EXPECT_EQ(comment->toPlainText(), QStringLiteral("Parent notes"));
        } else if (row.into == Into::title) {
            EXPECT_EQ(column(parent, QStringLiteral("name")).toString(),
                QStringLiteral("The parent renamed"));
            EXPECT_EQ(title->toPlainText(), QStringLiteral("The parent renamed"));
        } else {
            const QString wanted = QStringLiteral("Parent notes\n") + typed;
            EXPECT_EQ(comment->toPlainText(), wanted);
            EXPECT_EQ(column(parent, QStringLiteral("comment")).toString(), wanted);
            EXPECT_EQ(
                column(parent, QStringLiteral("name")).toString(), QStringLiteral("The parent"));
        }
        EXPECT_TRUE(alerts.requests.isEmpty());
        EXPECT_EQ(column(child, QStringLiteral("name")).toString(), QStringLiteral("The child"));
        screen.reset();
    }
}

// A title (a description) typed and stored, then put back by a sync to exactly the text it had
// before the typing, while the description (the title) typed next still waits for the database:
// the panel shows what is stored, not the text typed, once the other write is back too.
TEST_F(TaskPanelTyping, ASyncPuttingBackTheTypedTextWinsOnThePanel)
{
    for (const Field field : { Field::title, Field::comment }) {
        SCOPED_TRACE(nameOf(field));
        const Field next = field == Field::title ? Field::comment : Field::title;
        const QString uid = QStringLiteral("back-") + QLatin1String(nameOf(field));
        insertTask(uid,
            { { QStringLiteral("name"), QStringLiteral("Alpha") },
                { QStringLiteral("comment"), QStringLiteral("Notes") } });
        loadCache();
        panelOn(uid);
        const QString before = view(field)->toPlainText();
        const QString nextTyped = view(next)->toPlainText() + QStringLiteral(" too");
        {
            // The first write waits in the database (another program's lock); the second queues
            // behind it, and is stopped once the first is stored.
            HeldScreenWorker first(*queue, HeldScreenWorker::Hold::TheQueue);
            ASSERT_TRUE(focus(view(field)));
            QTest::keyClicks(view(field), QStringLiteral(" typed"));
            leave();
            ASSERT_TRUE(waitUntil([&] { return first.reached(); }));
            ASSERT_TRUE(focus(view(next)));
            QTest::keyClicks(view(next), QStringLiteral(" too"));
            leave();
            HeldScreenWorker second(*queue, HeldScreenWorker::Hold::TheWorker);
            first.open();
            ASSERT_TRUE(waitUntil([&] { return second.reached(); }));
            EXPECT_EQ(column(uid, columnOf(field)).toString(), before + QStringLiteral(" typed"));
            serverChanges(uid,
                field == Field::title ? SyncBetweenReadAndWrite::taskName(before)
                                      : SyncBetweenReadAndWrite::taskComment(before));
            second.open();
        }
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(uid, columnOf(field)).toString(), before);
        EXPECT_EQ(column(uid, columnOf(next)).toString(), nextTyped);
        EXPECT_EQ(view(field)->toPlainText(), before) << "the store wins on screen";
        EXPECT_EQ(view(next)->toPlainText(), nextTyped);
        screen.reset();
    }
}

// A check-list entry the database refuses on a full disk is kept like a title: listed, shown on
// the panel, and stored (with the entry typed after it, in their order) once there is room.
TEST_F(TaskPanelTyping, ACheckListEntryRefusedOnAFullDiskIsKeptAndStoredLater)
{
    insertTask(
        QStringLiteral("t"), { { QStringLiteral("checkList"), QStringLiteral("0\nfirst") } });
    loadCache();
    TaskMVC &s = panelOn(QStringLiteral("t"));
    ASSERT_TRUE(fillTheDisk(*queue));
    // Longer than the room a filled page has left.
    const QString entry = QStringLiteral("second ") + QString(300, QLatin1Char('x'));
    clickAddRow();
    ASSERT_TRUE(waitUntil([&] { return entryEditor() != nullptr; }));
    QTest::keyClicks(entryEditor(), entry);
    QTest::keyClick(entryEditor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));
    EXPECT_EQ(kept->edits().front().what,
        KeptEdits::describe(SDLocalization::text("STR_KEPT_CHECKLIST_ENTRY"), entry));
    EXPECT_TRUE(seen.errors.isEmpty());
    // Return went on to a new entry: the next one, typed while the first is kept, waits behind
    // it.
    ASSERT_TRUE(waitUntil([&] { return entryEditor() != nullptr; }));
    QTest::keyClicks(entryEditor(), QStringLiteral("third"));
    QTest::keyClick(entryEditor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return entryEditor() != nullptr; }));
    QTest::keyClick(entryEditor(), Qt::Key_Escape);
    ASSERT_TRUE(idle());
    leave();
    ASSERT_TRUE(idle());
    ASSERT_EQ(kept->edits().size(), 1u);
    const auto names = [&] {
        QStringList shown;
        for (const CheckList &item : s.logic().checkList().items())
            shown << item.name.value_or(QString());
        return shown;
    };
    const QStringList all { QStringLiteral("first"), entry, QStringLiteral("third") };
    EXPECT_EQ(names(), all);
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("checkList")).toString(),
        QStringLiteral("0\nfirst"));

    ASSERT_TRUE(makeRoom(*queue));
    ASSERT_TRUE(waitUntil([&] { return kept->isEmpty() && kept->idle(); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("checkList")).toString(),
        QStringLiteral("0\nfirst\n\n0\n") + entry + QStringLiteral("\n\n0\nthird"));
    EXPECT_EQ(names(), all);
    EXPECT_TRUE(seen.errors.isEmpty());
}

// A check-list entry kept after a refusal belongs to the account it was typed in: signing out
// forgets it (the pane closes, the keeper forgets every kept edit), and after signing in again
// to the same account in the same run it neither shows over the task's list nor goes in with
// the next edit of that list.
TEST_F(TaskPanelTyping, AKeptCheckListEntryIsForgottenWithTheSignOut)
{
    insertTask(
        QStringLiteral("t"), { { QStringLiteral("checkList"), QStringLiteral("0\nfirst") } });
    loadCache();
    panelOn(QStringLiteral("t"));
    ASSERT_TRUE(fillTheDisk(*queue));
    const QString entry = QStringLiteral("second ") + QString(300, QLatin1Char('x'));
    clickAddRow();
    ASSERT_TRUE(waitUntil([&] { return entryEditor() != nullptr; }));
    QTest::keyClicks(entryEditor(), entry);
    QTest::keyClick(entryEditor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return entryEditor() != nullptr; }));
    QTest::keyClick(entryEditor(), Qt::Key_Escape);
    ASSERT_TRUE(idle());

    // Signing out: the pane lets go of the task, then the wipe forgets every kept edit (from
    // the wipe's worker). The same account's data comes back with the next sign-in.
    center.post(QString(NotificationName::openTasks));
    std::thread wipe([this] { kept->forgetAll(); });
    wipe.join();
    ASSERT_TRUE(waitUntil([&] { return kept->isEmpty(); }));
    ASSERT_TRUE(makeRoom(*queue));
    ASSERT_TRUE(idle());

    ASSERT_TRUE(show(QStringLiteral("t")));
    const auto names = [&] {
        QStringList shown;
        for (const CheckList &item : screen->logic().checkList().items())
            shown << item.name.value_or(QString());
        return shown;
    };
    EXPECT_EQ(names(), QStringList { QStringLiteral("first") });
    // The next edit of the list: the first entry ticked.
    const QRect first = screen->checkListTable()->visualRect(screen->logic().checkList().index(0));
    QTest::mouseClick(screen->checkListTable()->viewport(), Qt::LeftButton, {},
        CheckListDelegate::statusRect(first).center());
    ASSERT_TRUE(waitUntil([&] {
        return column(QStringLiteral("t"), QStringLiteral("checkList")).toString()
            != QStringLiteral("0\nfirst");
    }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("checkList")).toString().toStdString(),
        "1\nfirst");
    EXPECT_EQ(names(), QStringList { QStringLiteral("first") });
    EXPECT_TRUE(kept->isEmpty());
}

// An entry's editor left open while another computer renames the entry: before anything is
// typed it shows the new name, and what is typed then renames that entry; typed before the
// rename, the typed name renames it too. Never a second entry.
TEST_F(TaskPanelTyping, AnEntrysEditorFollowsItsRenameElsewhere)
{
    struct Row
    {
        const char *name;
        bool typedBeforeTheRename;
        QString stored;
    };
    const Row rows[] = {
        { "nothing typed yet", false, QStringLiteral("0\none\n\n0\nsecond edited\n\n0\nthree") },
        { "typed before", true, QStringLiteral("0\none\n\n0\ntwo edited\n\n0\nthree") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString uid = row.typedBeforeTheRename ? QStringLiteral("t1") : QStringLiteral("t0");
        insertTask(uid,
            { { QStringLiteral("checkList"), QStringLiteral("0\none\n\n0\ntwo\n\n0\nthree") } });
        loadCache();
        TaskMVC &s = panelOn(uid);
        const QRect second = s.checkListTable()->visualRect(s.logic().checkList().index(1));
        QTest::mouseClick(s.checkListTable()->viewport(), Qt::LeftButton, {},
            CheckListDelegate::textRect(second).center());
        ASSERT_TRUE(waitUntil([&] { return entryEditor() != nullptr; }));
        MSDCustomTextField *editor = entryEditor();
        ASSERT_EQ(editor->text(), QStringLiteral("two"));
        if (row.typedBeforeTheRename) {
            QTest::keyClick(editor, Qt::Key_End);
            QTest::keyClicks(editor, QStringLiteral(" edited"));
        }
        serverChanges(uid, SyncBetweenReadAndWrite::taskCheckList(
                               QStringLiteral("0\none\n\n0\nsecond\n\n0\nthree")));
        ASSERT_TRUE(waitUntil([&] {
            return s.logic().checkList().entryCount() == 3
                && s.logic().checkList().items()[1].name == QStringLiteral("second");
        })) << "the rename never showed";
        ASSERT_TRUE(idle());
        ASSERT_EQ(entryEditor(), editor) << "the editor stays open on its entry";
        if (!row.typedBeforeTheRename) {
            EXPECT_EQ(editor->text(), QStringLiteral("second"));
            QTest::keyClick(editor, Qt::Key_End);
            QTest::keyClicks(editor, QStringLiteral(" edited"));
        }
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(waitUntil(
            [&] { return column(uid, QStringLiteral("checkList")).toString() == row.stored; }))
            << column(uid, QStringLiteral("checkList")).toString().toStdString();
        ASSERT_TRUE(idle());
        screen.reset();
    }
}

// Links typed by hand become links when the title's Return or the description's end comes.
TEST_F(TaskPanelTyping, TypedLinksBecomeLinksWhenTheTypingEnds)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Title") },
                                        { QStringLiteral("comment"), QStringLiteral("Notes") } });
    loadCache();
    TaskMVC &s = panelOn(QStringLiteral("t"));
    struct Case
    {
        const char *name;
        MSDCustomTextView *view;
        std::function<void()> end;
    };
    const Case cases[] = {
        { "the title's Return", s.titleView(), [&] { QTest::keyClick(s.titleView(), Qt::Key_Return); } },
        { "the description's end", s.commentView(), [&] { leave(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(focus(c.view));
        QTest::keyClicks(c.view, QStringLiteral(" see https://example.com/x"));
        QTextCursor inLink(c.view->document());
        inLink.movePosition(QTextCursor::End);
        inLink.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 3);
        EXPECT_FALSE(inLink.charFormat().isAnchor());
        c.end();
        QTextCursor after(c.view->document());
        after.movePosition(QTextCursor::End);
        after.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 3);
        EXPECT_TRUE(after.charFormat().isAnchor());
        EXPECT_EQ(after.charFormat().anchorHref(), QStringLiteral("https://example.com/x"));
    }
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(),
        QStringLiteral("Title see https://example.com/x"));
}

} // namespace
} // namespace velmora::test
