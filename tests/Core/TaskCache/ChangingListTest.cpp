/*
 * Tests SDChangingList, which gathers the records a sync run applies and decides which views to
 * refresh, against FakeScreens, whose state each test sets directly. The fixture attaches the fake
 * to a ScreenStateMonitor in SetUp and detaches it in TearDown. A test sets screens.state, calls
 * monitor.refresh() so the change is picked up, builds a fresh collector and feeds it records
 * through detect. It then checks the flags with expectFlags, or runs finishNotify and compares the
 * calls made on the fake and the notifications posted on the centre. Navigator posts run on a
 * thread of their own, so tests wait with waitForNavigatorPosts before reading what arrived.
 */
#include "TaskCacheFixture.h"

#include "Core/Notifications/NotificationName.h"
#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/Tag.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Records/User.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/ScreenStateMonitor.h"
#include "Core/TaskCache/ScreenStateProvider.h"
#include "Core/Utils/CommonConstants.h"

#include "support/EventLoop.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

using A = SDChangingListAction;

// The main window's screens as a test sets them; records every call and the thread it came on.
class FakeScreens : public ScreenStateProvider
{
public:
    // Notes the call before taking the lock, because note locks the same std::mutex, which is not
    // recursive. Locking first and then calling note would deadlock. The snapshot is returned by
    // value, taken while the lock is held.
    ScreenStateSnapshot screenState() const override
    {
        note(QStringLiteral("screenState"));
        std::lock_guard lock(m_mutex);
        return state;
    }
    void recreateBoard() override { note(QStringLiteral("recreateBoard")); }
    void reloadTaskPanel() override { note(QStringLiteral("reloadTaskPanel")); }
    void recreateTaskListIfNeed() override { note(QStringLiteral("recreateTaskListIfNeed")); }

    // Returns a copy made under the lock, so the test thread never reads the list while another
    // thread is appending to it.
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Drops every screenState read and keeps only the refresh calls, in the order they came, so a
    // test can compare exactly what was done to the screens.
    QStringList actions() const
    {
        QStringList out = calls();
        out.removeAll(QStringLiteral("screenState"));
        return out;
    }
    // Starts true and turns false for good after the first call off the GUI thread, so one check
    // covers every call the fake received.
    bool allOnGuiThread() const { return !m_offGuiThread.load(); }

    // Written straight by the tests; the collector sees a new value only after monitor.refresh(),
    // as the tests below do before building one.
    ScreenStateSnapshot state;

private:
    // Declared const so the const screenState can record itself; that is why the members below are
    // mutable.
    void note(const QString &call) const
    {
        if (!ScreenStateMonitor::onGuiThread())
            m_offGuiThread.store(true);
        std::lock_guard lock(m_mutex);
        m_calls << call;
    }

    mutable std::mutex m_mutex;
    mutable QStringList m_calls;
    // Atomic because note sets it before taking m_mutex, and allOnGuiThread reads it without the
    // lock.
    mutable std::atomic<bool> m_offGuiThread { false };
};

// The screens of most rows: a task list with two rows (one a visible child) whose definition
// takes "MEMBER" too, the task panel on "PANEL", the board view on board "B1".
enum class Screen { Standard, UnreadList, BoardWithoutUid, NoBoardView, NoTaskList };

// Every variant keeps the panel on PANEL. NoTaskList leaves taskList empty, NoBoardView clears
// boardViewExists and BoardWithoutUid leaves boardUid unset. UnreadList gives the same rows as
// Standard with isUnreadList set.
ScreenStateSnapshot screenOf(Screen screen)
{
    ScreenStateSnapshot s;
    if (screen != Screen::NoTaskList) {
        ScreenStateSnapshot::TaskList list;
        // Only ROW and CHILD count as shown. MEMBER is reached only through
        // taskEnteredInDataSource, and OTHER through neither; the flag table depends on this
        // split.
        list.showsRow = [](const QString &uid) {
            return uid == QLatin1String("ROW") || uid == QLatin1String("CHILD");
        };
        list.isUnreadList = screen == Screen::UnreadList;
        list.taskEnteredInDataSource
            = [](const QString &uid) { return uid == QLatin1String("MEMBER"); };
        s.taskList = list;
    }
    s.panelTaskUids = { QStringLiteral("PANEL") };
    s.boardViewExists = screen != Screen::NoBoardView;
    if (screen != Screen::BoardWithoutUid)
        s.boardUid = QStringLiteral("B1");
    return s;
}

// The four flags expectFlags compares. A row written as {} expects all of them false.
struct Flags
{
    bool taskList = false;
    bool taskVC = false;
    bool board = false;
    bool inserts = false;
};

class ChangingListTest : public TaskCacheFixture
{
protected:
    // The fake is attached on the Standard screens. A test that changes screens.state afterwards
    // must call monitor.refresh() before building a collector.
    void SetUp() override
    {
        TaskCacheFixture::SetUp();
        screens.state = screenOf(Screen::Standard);
        monitor.setProvider(&screens);
    }
    void TearDown() override
    {
        // Detaches the fake first, so the provider is cleared before the base TearDown waits for
        // pending navigator posts.
        monitor.setProvider(nullptr);
        TaskCacheFixture::TearDown();
    }

    // Each row or run gets a new collector, so flags never carry over. It shares the fixture's
    // cache, monitor, centre and settings.
    std::unique_ptr<SDChangingList> collector()
    {
        return std::make_unique<SDChangingList>(cache.get(), monitor, center, *settings);
    }

    static void expectFlags(const SDChangingList &c, Flags f)
    {
        // Checked for every row, even one whose flags are all false, such as a usn-only update:
        // each detected record counts as a change even when no view needs refreshing.
        EXPECT_TRUE(c.existChangings());
        EXPECT_EQ(c.needUpdateTaskList(), f.taskList);
        EXPECT_EQ(c.needUpdateTaskVC(), f.taskVC);
        EXPECT_EQ(c.needUpdateBoard(), f.board);
        EXPECT_EQ(c.existChangingsTasksInserts(), f.inserts);
    }

    // Wraps detectAction with default UpdateFlags, except onlyUsnUpdate. board is the record's
    // board uid, or nullopt when the record has none.
    static void detect(SDChangingList &c, const SDRecord::Meta &meta, const char *uid, A action,
        bool usnOnly = false, std::optional<QString> board = std::nullopt)
    {
        ChangeApplyObserver::UpdateFlags flags;
        flags.onlyUsnUpdate = usnOnly;
        c.detectAction(meta, QString::fromLatin1(uid), action, flags, board);
    }

    FakeScreens screens;
    ScreenStateMonitor monitor;
};

// Restores the process-wide sign-in flag.
class SignInNow
{
public:
    // exchange sets the new value and returns the old one in a single step. The destructor puts
    // the old value back when the row's scope ends, even if an expectation in that row failed.
    explicit SignInNow(bool value)
        : m_saved(signInNow().exchange(value))
    { }
    ~SignInNow() { signInNow().store(m_saved); }

private:
    bool m_saved;
};

// kB1 matches the board screenOf puts on the board view; kB2 never does.
const std::optional<QString> kB1 = QStringLiteral("B1");
const std::optional<QString> kB2 = QStringLiteral("B2");
const std::optional<QString> kNoBoard = std::nullopt;

} // namespace

// One applied record against the screens of the row: the flags it leaves.
TEST_F(ChangingListTest, EachRecordSetsTheFlagsOfTheViewsItConcerns)
{
    struct Row
    {
        const char *name;
        const SDRecord::Meta &meta;
        const char *uid;
        A action;
        bool usnOnly;
        std::optional<QString> boardUid;
        Screen screen;
        Flags expected;
    };
    const SDRecord::Meta &task = Task::meta();
    // What the table asserts. A usn-only update flags nothing for any kind. On the unread list, a
    // task taken in only through the list's definition is not flagged, but a shown row still is. A
    // card is flagged when its board matches the view's board, or when neither has one. Board
    // records flag the board even with no board view. Tag, marker and project updates flag the
    // list; their inserts and removes, chat messages and users flag nothing.
    const Row rows[] = {
        { "task insert", task, "NEW", A::Insert, false, kNoBoard, Screen::Standard,
            { true, false, false, true } },
        { "task remove, not on screen", task, "GONE", A::Remove, false, kNoBoard,
            Screen::NoTaskList, { true, false, false, false } },
        { "task update of a root row", task, "ROW", A::Update, false, kNoBoard, Screen::Standard,
            { true, false, false, false } },
        { "task update of a visible child", task, "CHILD", A::Update, false, kNoBoard,
            Screen::Standard, { true, false, false, false } },
        { "usn-only update of a row", task, "ROW", A::Update, true, kNoBoard, Screen::Standard,
            {} },
        { "update of a task the list takes in", task, "MEMBER", A::Update, false, kNoBoard,
            Screen::Standard, { true, false, false, false } },
        { "the same while the unread list shows", task, "MEMBER", A::Update, false, kNoBoard,
            Screen::UnreadList, {} },
        { "a row of the unread list", task, "ROW", A::Update, false, kNoBoard, Screen::UnreadList,
            { true, false, false, false } },
        { "update of a task elsewhere", task, "OTHER", A::Update, false, kNoBoard, Screen::Standard,
            {} },
        { "update of the panel's task", task, "PANEL", A::Update, false, kNoBoard, Screen::Standard,
            { false, true, false, false } },
        { "usn-only update of the panel's task", task, "PANEL", A::Update, true, kNoBoard,
            Screen::Standard, {} },
        { "task update without a task list", task, "ROW", A::Update, false, kNoBoard,
            Screen::NoTaskList, {} },
        { "card remove of another board", Card::meta(), "C", A::Remove, false, kB2,
            Screen::NoBoardView, { false, false, true, false } },
        { "card insert on the open board", Card::meta(), "C", A::Insert, false, kB1,
            Screen::Standard, { false, false, true, false } },
        { "card update on the open board", Card::meta(), "C", A::Update, false, kB1,
            Screen::Standard, { false, false, true, false } },
        { "usn-only card update on the open board", Card::meta(), "C", A::Update, true, kB1,
            Screen::Standard, {} },
        { "card update of another board", Card::meta(), "C", A::Update, false, kB2,
            Screen::Standard, {} },
        { "card without a board, board open", Card::meta(), "C", A::Update, false, kNoBoard,
            Screen::Standard, {} },
        { "card without a board, view without one", Card::meta(), "C", A::Insert, false, kNoBoard,
            Screen::BoardWithoutUid, { false, false, true, false } },
        { "card with a board, view without one", Card::meta(), "C", A::Update, false, kB1,
            Screen::BoardWithoutUid, {} },
        { "card insert without a board view", Card::meta(), "C", A::Insert, false, kNoBoard,
            Screen::NoBoardView, {} },
        { "board insert", Board::meta(), "B9", A::Insert, false, kNoBoard, Screen::NoBoardView,
            { false, false, true, false } },
        { "board remove", Board::meta(), "B9", A::Remove, false, kNoBoard, Screen::NoBoardView,
            { false, false, true, false } },
        { "board update", Board::meta(), "B9", A::Update, false, kNoBoard, Screen::NoBoardView,
            { false, false, true, false } },
        { "usn-only board update", Board::meta(), "B1", A::Update, true, kNoBoard, Screen::Standard,
            {} },
        { "tag update", Tag::meta(), "T", A::Update, false, kNoBoard, Screen::Standard,
            { true, false, false, false } },
        { "marker update", Marker::meta(), "M", A::Update, false, kNoBoard, Screen::NoTaskList,
            { true, false, false, false } },
        { "project update", Project::meta(), "P", A::Update, false, kNoBoard, Screen::Standard,
            { true, false, false, false } },
        { "usn-only project update", Project::meta(), "P", A::Update, true, kNoBoard,
            Screen::Standard, {} },
        { "tag insert", Tag::meta(), "T", A::Insert, false, kNoBoard, Screen::Standard, {} },
        { "marker remove", Marker::meta(), "M", A::Remove, false, kNoBoard, Screen::Standard, {} },
        { "chat message update", TaskMessage::meta(), "ROW", A::Update, false, kNoBoard,
            Screen::Standard, {} },
        { "user insert", User::meta(), "U", A::Insert, false, kNoBoard, Screen::Standard, {} },
    };
    // Each row sets its screens, refreshes the monitor, builds its own collector and checks one
    // record on its own.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        screens.state = screenOf(row.screen);
        monitor.refresh();
        auto c = collector();
        detect(*c, row.meta, row.uid, row.action, row.usnOnly, row.boardUid);
        expectFlags(*c, row.expected);
    }
}

// Runs of several records, where what came first changes what later records may do.
TEST_F(ChangingListTest, LaterRecordsOfARun)
{
    struct Step
    {
        const SDRecord::Meta &meta;
        const char *uid;
        A action;
        bool usnOnly = false;
        std::optional<QString> boardUid = std::nullopt;
    };
    struct Row
    {
        const char *name;
        bool signingIn;
        std::vector<Step> steps;
        Flags expected;
    };
    const SDRecord::Meta &task = Task::meta();
    // An insert sets the list flag but still lets later records flag the board and the panel. A
    // usn-only update of the panel's task adds nothing after a row's update. While the sign-in
    // flag is set, no record leaves any flag.
    const Row rows[] = {
        // The list's rebuild no longer hides the board's and the panel's own changes.
        { "a task insert, then cards of the open board", false,
            { { task, "NEW", A::Insert }, { Card::meta(), "C", A::Update, false, kB1 } },
            { true, false, true, true } },
        { "a task insert, then the panel's task", false,
            { { task, "NEW", A::Insert }, { task, "PANEL", A::Update } },
            { true, true, false, true } },
        { "a row, then a usn-only update of the panel's task", false,
            { { task, "ROW", A::Update }, { task, "PANEL", A::Update, true } },
            { true, false, false, false } },
        { "while signing in nothing but the navigator", true,
            { { task, "NEW", A::Insert }, { task, "PANEL", A::Update },
                { Card::meta(), "C", A::Remove }, { Tag::meta(), "T", A::Update } },
            {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Lives only for this row. Rows with signingIn false also set the flag explicitly, so no
        // row inherits the previous row's value.
        SignInNow signingIn(row.signingIn);
        auto c = collector();
        for (const Step &s : row.steps)
            detect(*c, s.meta, s.uid, s.action, s.usnOnly, s.boardUid);
        expectFlags(*c, row.expected);
    }
}

// The first update of OTHER asks taskEnteredInDataSource once and gets false. Once ROW has set the
// list flag, later updates of OTHER and PANEL do not ask again, so the count stays 1, while PANEL
// still sets the panel flag.
TEST_F(ChangingListTest, TheMembershipTestIsSkippedOnceTheListIsDue)
{
    std::atomic<int> asked { 0 };
    // Replaces only the membership callback of the Standard list, so ROW and CHILD stay shown.
    screens.state.taskList->taskEnteredInDataSource = [&asked](const QString &) {
        ++asked;
        return false;
    };
    monitor.refresh();
    auto c = collector();
    detect(*c, Task::meta(), "OTHER", A::Update);
    EXPECT_EQ(asked.load(), 1);
    detect(*c, Task::meta(), "ROW", A::Update);
    detect(*c, Task::meta(), "OTHER", A::Update);
    detect(*c, Task::meta(), "PANEL", A::Update);
    EXPECT_EQ(asked.load(), 1);
    EXPECT_TRUE(c->needUpdateTaskList());
    EXPECT_TRUE(c->needUpdateTaskVC());
}

TEST_F(ChangingListTest, TheSyncThreadDecidesFromTheSnapshotAndNeverAsksTheScreens)
{
    // Made on the GUI thread, the collector starts from what is on screen now.
    const qsizetype callsBeforeRun = screens.calls().size();
    auto c = collector();
    // Building the collector on the GUI thread makes exactly one call on the fake.
    EXPECT_EQ(screens.calls().size(), callsBeforeRun + 1);

    // The screens change and the main window reports it; the run sees the new state.
    screens.state.panelTaskUids = { QStringLiteral("OTHER") };
    monitor.refresh();
    const qsizetype callsBefore = screens.calls().size();

    // A plain std::thread stands in for the sync thread. Anything it asked the fake would be
    // recorded as coming off the GUI thread.
    std::thread sync([&] {
        detect(*c, Task::meta(), "OTHER", A::Update);
        detect(*c, Card::meta(), "C", A::Update, false, kB1);
        // A refresh asked for off the GUI thread leaves the provider alone.
        monitor.refresh();
        EXPECT_EQ(monitor.provider(), nullptr);
    });
    sync.join();

    // No call reached the fake while the run was going on, so every decision came from what the
    // refresh had captured.
    EXPECT_EQ(screens.calls().size(), callsBefore);
    EXPECT_TRUE(screens.allOnGuiThread());
    // OTHER flags the panel because the refreshed state names it, and the card of B1 flags the
    // open board.
    EXPECT_TRUE(c->needUpdateTaskVC());
    EXPECT_TRUE(c->needUpdateBoard());
}

TEST_F(ChangingListTest, RowUidsOfAListAreItsRowsAndTheirVisibleChildrenAtAnyDepth)
{
    auto root = makeNode(QStringLiteral("R"));
    auto child = makeNode(QStringLiteral("C"), QStringLiteral("R"));
    auto grandchild = makeNode(QStringLiteral("G"), QStringLiteral("C"));
    auto done = makeNode(QStringLiteral("D"), QStringLiteral("R"));
    // D is the one node with status 1, and it is the only node the call with true below leaves
    // out.
    done->setStatus(1);
    ASSERT_TRUE(root->appendUnsafeNewChild(child));
    ASSERT_TRUE(root->appendUnsafeNewChild(done));
    ASSERT_TRUE(child->appendUnsafeNewChild(grandchild));
    auto other = makeNode(QStringLiteral("O"));

    // With true, D is dropped. G is kept although it sits two levels below R, and O counts as a
    // root of its own.
    EXPECT_EQ(ScreenStateSnapshot::rowUidsOf({ root, other }, true),
        (QSet<QString> { "R", "C", "G", "O" }));
    EXPECT_EQ(ScreenStateSnapshot::rowUidsOf({ root, other }, false),
        (QSet<QString> { "R", "C", "G", "D", "O" }));
}

// The end of a run: what each combination of flags and screens refreshes.
TEST_F(ChangingListTest, FinishNotifyRefreshesExactlyTheFlaggedViews)
{
    struct Change
    {
        const SDRecord::Meta &meta;
        const char *uid;
        A action;
        std::optional<QString> boardUid = std::nullopt;
    };
    struct Row
    {
        const char *name;
        bool signedIn;
        Screen screen;
        std::vector<Change> changes;
        QStringList expectedActions; // calls on the screens, in order
        QStringList expectedPosts; // notifications posted, in any order
    };
    // Held as QStrings so they compare directly with Notification::name and with the expected
    // lists.
    const QString list = QString(NotificationName::updateTaskListRequest);
    const QString items = QString(NotificationName::updateSectionsItemsInNavigator);
    const QString sections = QString(NotificationName::updateSectionsInNavigator);
    const SDRecord::Meta &task = Task::meta();
    // With no login, nothing is called or posted. Once signed in, items and sections are posted
    // whenever any record was applied, and nothing is posted when none was. A due list is posted
    // as a request rather than called, except on the unread list, where it becomes
    // recreateTaskListIfNeed. A due board whose view shows no board calls nothing.
    const Row rows[] = {
        { "no account: nothing at all", false, Screen::Standard,
            { { task, "NEW", A::Insert }, { task, "PANEL", A::Update },
                { Card::meta(), "C", A::Update, kB1 } },
            {}, {} },
        { "nothing applied", true, Screen::Standard, {}, {}, {} },
        { "only a kind no view shows: the navigator", true, Screen::Standard,
            { { TaskMessage::meta(), "M", A::Insert } }, {}, { items, sections } },
        { "list, panel and board", true, Screen::Standard,
            { { task, "NEW", A::Insert }, { task, "PANEL", A::Update },
                { Card::meta(), "C", A::Update, kB1 } },
            { "recreateBoard", "reloadTaskPanel" }, { list, items, sections } },
        { "unread list: the put-off rebuild only", true, Screen::UnreadList,
            { { task, "NEW", A::Insert } }, { "recreateTaskListIfNeed" }, { items, sections } },
        { "unread list, list not due: not even that", true, Screen::UnreadList,
            { { task, "PANEL", A::Update } }, { "reloadTaskPanel" }, { items, sections } },
        { "board due but the view shows no board", true, Screen::BoardWithoutUid,
            { { Card::meta(), "C", A::Insert } }, {}, { items, sections } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The login decides whether finishNotify does anything. The same settings serve every row,
        // so each row sets the login itself.
        settings->setLogin(
            row.signedIn ? std::optional<QString>(QStringLiteral("me@x.test")) : std::nullopt);
        screens.state = screenOf(row.screen);
        monitor.refresh();
        auto c = collector();
        for (const Change &change : row.changes)
            detect(*c, change.meta, change.uid, change.action, false, change.boardUid);

        QStringList posts;
        QStringList threads;
        std::mutex mutex;
        std::vector<NotificationCenter::Token> tokens;
        // Each observer records the name and the thread of every post. The mutex guards both lists
        // because navigator posts arrive on another thread. The observers are added after
        // detection, so they see only what finishNotify posts.
        for (const QString &name : { list, items, sections })
            tokens.push_back(center.addObserver(name, [&](const Notification &n) {
                std::lock_guard lock(mutex);
                posts << n.name;
                threads << (ScreenStateMonitor::onGuiThread() ? "gui" : "other");
            }));
        // Counted just before finishNotify, so mid() keeps only the actions finishNotify itself
        // performed.
        const qsizetype callsBefore = screens.actions().size();

        c->finishNotify();
        // Waits for the background posts before removing the observers; otherwise a late post
        // could go uncounted.
        SDChangingList::waitForNavigatorPosts();
        for (auto token : tokens)
            center.removeObserver(token);

        EXPECT_EQ(screens.actions().mid(callsBefore), row.expectedActions);
        // Compared as sorted copies, since background posts can arrive in any order relative to
        // the GUI thread's posts.
        QStringList sortedPosts = posts;
        QStringList expectedPosts = row.expectedPosts;
        std::sort(sortedPosts.begin(), sortedPosts.end());
        std::sort(expectedPosts.begin(), expectedPosts.end());
        EXPECT_EQ(sortedPosts, expectedPosts);
        // The list's request is posted on the GUI thread, where the list rebuilds.
        for (qsizetype i = 0; i < posts.size(); ++i)
            EXPECT_TRUE(posts[i] != list || threads[i] == QLatin1String("gui"));
        EXPECT_TRUE(screens.allOnGuiThread());
    }
}

TEST_F(ChangingListTest, FinishNotifyLinksTheRunsTasksOnlyForASignedInAccount)
{
    insertTask({ .uid = QStringLiteral("A") });
    insertTask({ .uid = QStringLiteral("B") });
    // X starts as a child of A. Its row id is kept for the addOrUpdate calls below.
    const qint64 id = insertTask({ .uid = QStringLiteral("X"), .parentUid = QStringLiteral("A") });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    ASSERT_EQ(node("X")->getParent(), node("A"));

    for (bool signedIn : { false, true }) {
        SCOPED_TRACE(signedIn);
        settings->setLogin(
            signedIn ? std::optional<QString>(QStringLiteral("me@x.test")) : std::nullopt);
        // The run moves X under B: out of A at once, into B when the run ends.
        const QString to = signedIn ? QStringLiteral("B") : QStringLiteral("A");
        cache->addOrUpdate(QStringLiteral("Tasks"), id, QStringLiteral("X"),
            { { QStringLiteral("usn"), 5 }, { QStringLiteral("parentUid"), to } });
        auto c = collector();
        detect(*c, Task::meta(), "X", A::Update);
        c->finishNotify();
        SDChangingList::waitForNavigatorPosts();
        if (signedIn) {
            // finishNotify has emptied the pending tasks, including the one the signed-out pass
            // left behind, and X is now B's only child.
            EXPECT_TRUE(cache->syncTasks().empty());
            EXPECT_EQ(node("X")->getParent(), node("B"));
            EXPECT_EQ(uidsOf(node("B")->children()), QStringList { "X" });
        } else {
            EXPECT_EQ(cache->syncTasks().size(), 1u);
        }
    }
}

// The navigator's posts run later on a thread of their own: a centre and settings that go
// before their post runs (a test's own, the program's at exit) are never touched, and a centre
// still there gets its posts.
TEST_F(ChangingListTest, NavigatorPostsOutlivedByTheirCentreDoNothing)
{
    // The poster's thread is held inside an observer of a centre that stays.
    NotificationCenter staying;
    // Shared between the test and the observer, which blocks the poster thread until release is
    // set.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    (void)staying.addObserver(QString(NotificationName::updateSectionsInNavigator),
        [&](const Notification &) {
            // Reports that the poster thread is inside the observer, then holds it there until
            // release, so every post queued after this one waits its turn.
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
    // Queues the first background post on staying; the observer above then takes hold of the
    // poster thread.
    SDChangingList::updateItemsInNavigator(staying, *settings);
    {
        std::unique_lock lock(mutex);
        // Waits at most 60 seconds. A false result fails the test instead of letting it hang.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return holding; }));
    }

    std::atomic<int> reached = 0;
    {
        // Both the centre and the settings are created and destroyed inside this block while the
        // poster thread is held, so the two posts queued here run only after both are gone.
        auto leaving = std::make_unique<NotificationCenter>();
        auto leavingSettings = std::make_unique<SDUserDefaults>(QString(), nullptr);
        (void)leaving->addObserver(QString(NotificationName::updateSectionsInNavigator),
            [&](const Notification &) { ++reached; });
        SDChangingList::updateNavigator(*leaving, *leavingSettings);
        SDChangingList::updateItemsInNavigator(*leaving, *leavingSettings);
    }
    {
        // Released only once leaving and leavingSettings have been destroyed.
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    SDChangingList::waitForNavigatorPosts();
    // Neither post aimed at the destroyed centre reached its observer.
    EXPECT_EQ(reached.load(), 0);

    // A centre that is still there is reached as before.
    std::atomic<int> posts = 0;
    (void)staying.addObserver(
        QString(NotificationName::updateSectionsInNavigator), [&](const Notification &) { ++posts; });
    // The blocking observer now returns at once because release is true, and the new observer
    // counts exactly one post.
    SDChangingList::updateNavigator(staying, *settings);
    SDChangingList::waitForNavigatorPosts();
    EXPECT_EQ(posts.load(), 1);
}
