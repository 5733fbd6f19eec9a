// What the task list does on the program's notices and at set-up: a new day, the end of a sync,
// a changed row, the unread list's block, the first-run starter data, the shared project's
// photos; and the status pick list's size.

#include "TaskListFixture.h"

#include "Core/DataSources/SDDataSourceAllUnreadTasks.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Utils/CommonConstants.h"
#include "ViewControllers/TaskList/TaskListConstants.h"

#include <QLabel>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace velmora::test {
namespace {

// Uses the fixture as it stands, so each test starts with a fresh database and cache, a fake clock
// at noon on 5 March 2024, and empty recorders.
class TaskListEventsTest : public TaskListFixture
{
};

TEST_F(TaskListEventsTest, ANewDayRetitlesTheDayListAndIsReported)
{
    int elsewhere = 0;
    TaskListServices s = makeServices();
    // The hook counts each report of the new day. The logic is built from these services by hand
    // because makeLogic would not carry the hook.
    s.dayChangedElsewhere = [&elsewhere] { ++elsewhere; };
    logic = std::make_unique<TaskListLogic>(s);
    // show reuses this logic, since active() returns it while no screen exists.
    ASSERT_TRUE(show(std::make_shared<SDDataSourceFromTerm>(makeServices().context)));
    QStringList titles;
    // Connected only after the list is shown, so a title from the first build is not counted and
    // the single entry expected below comes from the notice.
    QObject::connect(logic.get(), &TaskListLogic::titleOverride, logic.get(),
        [&titles](const QString &t) { titles << t; });
    // Five seconds past midnight on 6 March, the day after the fixture's start, so the notice
    // finds a day that has changed.
    clock.setNow(utcAt(2024, 3, 6, 0, 0, 5));
    center.post(QString(NotificationName::updateCurrentDay));
    // The test waits on the hook before it reads the titles, so the notice's handling has finished
    // by then.
    ASSERT_TRUE(waitUntil([&] { return elsewhere == 1; }));
    ASSERT_EQ(titles.size(), 1);
    EXPECT_FALSE(titles.first().isEmpty());
    ASSERT_FALSE(seen.events.isEmpty());
    // The fixture records each posted event as its name, its additional text and "single" or
    // "multi". Here the additional text is the clock's new time, posted with multi false.
    EXPECT_EQ(seen.events.last(), QStringLiteral("day_chages 2024-03-06 00:00:05 +0000 single"));
}

TEST_F(TaskListEventsTest, AcceptedInvitationsAreToldOnceEachAsPlainText)
{
    // One name carries markup and the other a %1, so the check shows that both reach the message
    // unchanged, neither read as rich text nor filled as an argument.
    QStringList pending { QStringLiteral("Ann <b>"), QStringLiteral("%1 Bob") };
    TaskListServices s = makeServices();
    // std::exchange hands over every pending name and leaves the list empty, so the first sync
    // takes both names and the second finds none.
    s.takeInvitedUserNames = [&pending] { return std::exchange(pending, {}); };
    logic = std::make_unique<TaskListLogic>(s);
    // Two syncs give two alerts: one per name from the first sync and none from the second, so no
    // name is told twice.
    center.post(QString(NotificationName::syncCompleted));
    center.post(QString(NotificationName::syncCompleted));
    // Lets queued handlers run before the alerts are counted.
    drainEvents();
    ASSERT_EQ(alerts.requests.size(), 2);
    EXPECT_TRUE(alerts.requests[0].messageText.contains(QStringLiteral("Ann <b>")));
    EXPECT_TRUE(alerts.requests[1].messageText.contains(QStringLiteral("%1 Bob")));
}

TEST_F(TaskListEventsTest, AChangedRowIsRedrawnAlone)
{
    insertTask(QStringLiteral("A"));
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(allTasks()));
    // The build count taken here lets the last check tell an in-place update from a full rebuild.
    const int builds = logic->builds();
    // A message row tied to task A in the cache's TaskMessages table, which should give row A its
    // chat chip.
    cache->addOrUpdate(QStringLiteral("TaskMessages"), 1, QStringLiteral("M1"),
        { { QStringLiteral("taskUid"), QStringLiteral("A") } });
    ASSERT_TRUE(idle());
    const TaskListRow *row = logic->model().rowAt(logic->model().indexOf(QStringLiteral("A")));
    ASSERT_TRUE(row);
    bool chat = false;
    // Any chip of the row whose picture is messages_12 counts as the chat chip.
    for (const TaskListTag &chip : row->chips())
        chat = chat || chip.image() == std::optional<QString>(QStringLiteral("messages_12"));
    EXPECT_TRUE(chat);
    EXPECT_EQ(logic->builds(), builds) << "one row, no rebuild";
}

TEST_F(TaskListEventsTest, TheUnreadListKeepsAReadTaskWhileBlocked)
{
    // A task from another user, still unread, so the unread list shows it.
    insertForeignTask(QStringLiteral("U"), { { "isReaded", 0 } });
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(std::make_shared<SDDataSourceAllUnreadTasks>(makeServices().context)));
    ASSERT_EQ(rows(), QStringList { "U" });
    // The read flag is set both in the table and in the cache's record, so a rebuild from either
    // source would drop U.
    exec(QStringLiteral("update Tasks set isReaded = 1 where uid = 'U'"));
    cache->getUnsafeTaskData(QStringLiteral("U"))->setIsReaded(true);
    // The block is a flag that outlives the test; TearDown clears it again so it cannot reach
    // later tests.
    TaskListLogic::blockUnreadUpdateTaskList() = true;
    const int builds = logic->builds();
    // Asks for a rebuild. With the block set no build follows, and U stays although it is now
    // read.
    logic->recreateController(false);
    ASSERT_TRUE(idle());
    EXPECT_EQ(logic->builds(), builds);
    EXPECT_EQ(rows(), QStringList { "U" });
    // A new list clears the block.
    ASSERT_TRUE(show(std::make_shared<SDDataSourceAllUnreadTasks>(makeServices().context)));
    EXPECT_FALSE(TaskListLogic::blockUnreadUpdateTaskList());
    // Built from scratch, the list now leaves out the read task.
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(TaskListEventsTest, FirstRunStarterData)
{
    // One first-run path per case. accountRow puts the current_user row in users, sound is the
    // start-sound flag before set-up, and saved says whether the starter data is expected to be
    // written.
    struct Case
    {
        const char *name;
        bool accountRow;
        bool sound;
        bool saved;
    };
    const Case cases[] = {
        { "no account row yet: the flag waits", false, true, false },
        { "the account row: written once, with the start sound", true, true, true },
        { "the account row, the sound already played", true, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's logic so none of its work reaches this case.
        screenDown();
        // Empties users so that only the case's own row, if any, is there.
        exec(QStringLiteral("delete from users"));
        if (c.accountRow)
            exec(QStringLiteral("insert into users (uid, login, title) values ('current_user', ?, 'Me')"),
                { QString::fromLatin1(kMe) });
        // The wizard flag is set afresh for each case, because a save clears it (checked below).
        showStartupWizard() = true;
        playStartSound() = c.sound;
        // Held by a shared pointer so the hook, copied into the logic's services, keeps the
        // counter alive; atomic because the idle callback reads it too.
        auto saves = std::make_shared<std::atomic<int>>(0);
        int firstSettings = 0;
        TaskListServices s = makeServices();
        // Counts the save and reports success, since the count is at least one after the
        // increment.
        s.saveStarterData = [saves] { return ++*saves > 0; };
        s.setUpFirstSettings = [&firstSettings] { ++firstSettings; };
        seen.playStart = 0;
        logic = std::make_unique<TaskListLogic>(s);
        logic->setupStartUpWizard();
        // The check for the account row holds a quit until its answer, but is no change: its
        // ticket is held, or let go on the worker and handed over until the answer is taken.
        EXPECT_EQ(WriteDrain::shared().pendingWork().unnamed, 0);
        EXPECT_GE(WriteDrain::shared().pending() + WriteDrain::shared().handingOver(), 1);
        // A quit waiting meanwhile takes its turn once the answer has queued the write.
        auto writeSeen = std::make_shared<std::optional<bool>>();
        // On its turn, the callback records whether the write has been done or queued by then; 60
        // seconds bounds the wait.
        WriteDrain::shared().whenIdle(
            logic.get(), std::chrono::seconds(60), [writeSeen, saves](bool) {
                *writeSeen = *saves > 0 || WriteDrain::shared().pending() > 0;
            });
        // The answer, still to be taken, does not hold a wait without an event loop (the
        // program's end after a quit that gave up) once the check has run.
        EXPECT_TRUE(WriteDrain::shared().wait(std::chrono::seconds(20)));
        ASSERT_TRUE(idle());
        ASSERT_TRUE(waitUntil([&] { return writeSeen->has_value(); }));
        // Without the account row nothing is queued, so the callback sees false. With the row, the
        // write must already be done or queued by the callback's turn.
        EXPECT_EQ(**writeSeen, c.saved) << "a quit took its turn between the check and the write";
        EXPECT_EQ(*saves, c.saved ? 1 : 0);
        EXPECT_EQ(firstSettings, c.saved ? 1 : 0);
        // The wizard flag stays set while no starter data has been saved, and is cleared once it
        // has.
        EXPECT_EQ(showStartupWizard().load(), !c.saved);
        EXPECT_EQ(
            settings->value(SETTINGS_KEY::checkWizardShowOrNo).toString(), c.saved ? "YES" : "NO");
        // The start sound plays once, only after a save and only if its flag was set; the flag is
        // then cleared.
        EXPECT_EQ(seen.playStart, c.saved && c.sound ? 1 : 0);
        EXPECT_FALSE(playStartSound().load() && c.saved);
        // A second set-up writes nothing more.
        if (c.saved) {
            logic->setupStartUpWizard();
            ASSERT_TRUE(idle());
            EXPECT_EQ(*saves, 1);
        }
    }
    // These flags outlive the test, so they are put back to false for the tests that follow.
    showStartupWizard() = false;
    playStartSound() = false;
}

TEST_F(TaskListEventsTest, ASharedProjectShowsItsMembersPhotos)
{
    // The signed-in user comes first, then six members, each with a user row.
    QStringList members { QString::fromLatin1(kMe) };
    for (int i = 0; i < 6; ++i) {
        const QString login = QStringLiteral("member%1@x.test").arg(i);
        members << login;
        exec(QStringLiteral("insert into users (uid, login, title) values (?, ?, ?)"),
            { QStringLiteral("U%1").arg(i), login, QStringLiteral("Member %1").arg(i) });
    }
    members << QStringLiteral("stranger@x.test"); // no user row: left out
    // sharedUsers holds the logins joined by "..": P6 lists all eight, P3 only the first four (kMe
    // and members 0 to 2), and P0 none.
    exec(QStringLiteral("INSERT INTO Projects (uid, name, creatorEmail, sharedUsers) VALUES ('P6', 'Six', ?, ?)"),
        { QString::fromLatin1(kMe), members.join(QStringLiteral("..")) });
    exec(QStringLiteral("INSERT INTO Projects (uid, name, creatorEmail, sharedUsers) VALUES ('P3', 'Three', ?, ?)"),
        { QString::fromLatin1(kMe), members.mid(0, 4).join(QStringLiteral("..")) });
    exec(QStringLiteral("INSERT INTO Projects (uid, name, creatorEmail) VALUES ('P0', 'Alone', ?)"),
        { QString::fromLatin1(kMe) });
    loadCache();
    makeLogic();
    struct Case
    {
        const char *project;
        int photos;
        int width;
    };
    // Every photo whole: 35 each and 3 before the first (the fifth is not clipped).
    const Case cases[] = { { "P6", 5, 178 }, { "P3", 3, 108 }, { "P0", 0, 3 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.project);
        ASSERT_TRUE(show(std::make_shared<SDDataSourceFromProject>(
            QString::fromLatin1(c.project), QStringLiteral("Project"), makeServices().context)));
        EXPECT_EQ(int(logic->avatars().size()), c.photos);
        EXPECT_EQ(logic->avatarStripWidth(), c.width);
        if (c.photos > 0) {
            // The photos follow the order of sharedUsers, so Member 0 comes first.
            EXPECT_EQ(logic->avatars().front().title, QStringLiteral("Member 0"));
        }
    }
}

// A member's photo is kept at the size the header shows it, in the screen's device pixels (the
// middle of a wide picture, not the picture squeezed), never as the full picture; the header's
// labels draw it at the widget's own pixel ratio.
TEST_F(TaskListEventsTest, MembersPhotosAreKeptAtTheSizeShown)
{
    exec(QStringLiteral("insert into users (uid, login, title) values ('U1', 'one@x.test', 'One')"));
    // The picture is 1200 × 800: red everywhere except columns 200 to 999, which are blue.
    QImage wide(1200, 800, QImage::Format_RGB32);
    wide.fill(Qt::red);
    for (int x = 200; x < 1000; ++x)
        for (int y = 0; y < 800; ++y)
            wide.setPixel(x, y, qRgb(0, 0, 255)); // red only at the sides, cut away
    ASSERT_TRUE(wide.save(folder->rootPath() + QStringLiteral("/one.png")));
    // The path is relative to the data folder's root, where the picture was saved.
    exec(QStringLiteral("update UserPhotos set pathToFile = 'one.png' where userUid = 'U1'"));
    exec(QStringLiteral("INSERT INTO Projects (uid, name, creatorEmail, sharedUsers) VALUES ('P1', 'Shared', ?, ?)"),
        { QString::fromLatin1(kMe), QStringLiteral("%1..one@x.test").arg(QString::fromLatin1(kMe)) });
    loadCache();
    const auto project = [this] {
        return std::make_shared<SDDataSourceFromProject>(QStringLiteral("P1"), QStringLiteral("Shared"),
            makeServices().context);
    };

    const qreal ratios[] = { 1.0, 2.0 };
    for (const qreal ratio : ratios) {
        SCOPED_TRACE(ratio);
        // A fresh logic for each ratio, told the ratio before its list is shown.
        makeLogic().setAvatarPixelRatio(ratio);
        ASSERT_TRUE(show(project()));
        ASSERT_EQ(logic->avatars().size(), 1u);
        const QImage &photo = logic->avatars().front().photo;
        // For example, at ratio 2 the stored photo has twice kAvatarSize pixels per side.
        const int side = int(TaskListConstants::kAvatarSize * ratio);
        EXPECT_EQ(photo.size(), QSize(side, side));
        EXPECT_EQ(photo.devicePixelRatio(), ratio);
        // A centred square of 800 taken from a width of 1200 starts at column (1200 − 800) / 2 =
        // 200, exactly where the blue begins, so its left edge is blue. A squeezed picture would
        // keep red there.
        EXPECT_EQ(QColor(photo.pixel(0, side / 2)), QColor(Qt::blue)) << "the middle, not squeezed";
    }

    // Frees the standalone logic, so from here only the screen's logic works on the list.
    logic.reset();
    TaskListMVC &view = makeScreen();
    view.setDataSource(project());
    ASSERT_TRUE(waitUntil([&] { return view.logic().avatars().size() == 1; }));
    drainEvents();
    const QList<QLabel *> labels = view.avatarsView()->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    const QPixmap shown = labels.front()->pixmap();
    // The widget's own ratio, which can differ from the ratios set above.
    const qreal ratio = view.devicePixelRatioF();
    EXPECT_EQ(shown.devicePixelRatio(), ratio);
    EXPECT_EQ(shown.size(), QSize(TaskListConstants::kAvatarSize, TaskListConstants::kAvatarSize) * ratio);
    // The stored photo has the same pixel size as the pixmap the label shows.
    EXPECT_EQ(view.logic().avatars().front().photo.size(), shown.size());
}

TEST(TaskListStatusPicker, HeightFollowsItsEntries)
{
    // From the table: 32 per entry between 5 and 7 entries (5 × 32 = 160, 7 × 32 = 224), a ceiling
    // of 240 from 8 entries on, and 192 with no entries.
    const std::pair<int, int> cases[] = { { 0, 192 }, { 5, 160 }, { 6, 192 }, { 7, 224 }, { 8, 240 }, { 12, 240 } };
    for (const auto &[entries, height] : cases) {
        SCOPED_TRACE(entries);
        EXPECT_EQ(TaskListMVC::statusPickerHeight(entries), height);
    }
}

} // namespace
} // namespace velmora::test
