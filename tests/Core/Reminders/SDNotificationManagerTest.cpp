/*
 * Tests SDNotificationManager, the feed that turns task events and new chat messages into entries
 * for the main view's top bar. The fixture stores a login, builds the feed over the fixture's
 * queue, clock, settings and a NotificationCenter, and counts the update and clear posts it
 * receives. Most tests follow one order: clearDatas() starts a run, task entries are added,
 * notify() hands the run over on the feed's worker, waitUntilIdle() waits for it, and
 * getDataForDisplay() pops the waiting entries. The cases cover the first run after launch, the
 * five-entry limit, order, which messages qualify, time zones, a held queue, clearing, a missing
 * login, pictures and a deadlock check.
 */
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Reminders/SDNotificationManager.h"

#include "ReminderFixture.h"
#include "support/HeldQueue.h"
#include "support/Watchdog.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// The stored login: messages created by this address are the user's own and never qualify.
const QString kMe = QStringLiteral("me@x");
const QString kOther = QStringLiteral("o'brien@x"); // a quote must not break any statement
// The date the tests treat as today; addMessage dates messages with it unless told otherwise.
const QDate kManagerToday(2024, 3, 5);

// Five tasks are set up before each test, so every test can pick a task by how the user stands to
// it.
class SDNotificationManagerTest : public ReminderFixture
{
protected:
    void SetUp() override
    {
        // Runs first because it provides the queue, clock and settings that the feed below is
        // built over.
        ReminderFixture::SetUp();
        // Without a stored login the feed gathers no messages, as
        // NoLoginGathersNoMessagesAndLeavesTheirFlags shows.
        settings.setValue(kMe, SETTINGS_KEY::Login);
        // The constructor takes the center as well, so the observers below can count what the feed
        // posts to it.
        feed = std::make_unique<SDNotificationManager>(*queue, clock, settings, center);
        // The tokens are kept, and the counters let tests check how many hand-overs were announced
        // and how many clears.
        updateToken = center.addObserver(QString(NotificationName::updateMainViewTopView),
            [this](const Notification &) { ++updatePosts; });
        clearToken = center.addObserver(QString(NotificationName::clearMainViewTopView),
            [this](const Notification &) { ++clearPosts; });

        // Tasks: my own, one I perform, one I only chat in, one of others only, one already read.
        addTaskFor(QStringLiteral("OWN"), true, false, false);
        addTaskFor(QStringLiteral("PERFORMED"), false, true, false);
        addTaskFor(QStringLiteral("CHAT"), false, false, false);
        addTaskFor(QStringLiteral("OTHERS"), false, false, false);
        addTaskFor(QStringLiteral("READ"), true, false, true);
        // This message is not new, so it never becomes an entry itself, but it puts the user in
        // the CHAT task's chat, which is what makes new messages of others there qualify.
        addMessage(QStringLiteral("CHAT"), kMe, QTime(1, 0), QStringLiteral("my word"), false);
    }

    // The author and performer flags also pick the stored emails: the user's side gets kMe and the
    // other side gets kOther. The picture test relies on this to find whose photo to show.
    void addTaskFor(const QString &uid, bool author, bool performer, bool read)
    {
        TaskRow t;
        t.uid = uid;
        t.name = QStringLiteral("Task ") + uid;
        t.customerIsCurrentUser = author;
        t.performerIsCurrentUser = performer;
        t.isReaded = read;
        t.customerEmail = author ? kMe : kOther;
        t.performerEmail = performer ? kMe : kOther;
        addTask(t);
    }

    // Message ids run M1, M2 and so on from messageCount, so every call in a test gets a fresh
    // uid. nowDownloaded holds isNew, the flag the feed clears once it has looked at a message.
    void addMessage(const QString &taskUid, const QString &creator, const QTime &time,
        const QString &text, bool isNew = true, const QDate &date = kManagerToday)
    {
        exec(
            QStringLiteral("INSERT INTO TaskMessages (uid, taskUid, creatorEmail, msg, createDate, "
                           "nowDownloaded) VALUES (?, ?, ?, ?, ?, ?)"),
            { QStringLiteral("M%1").arg(++messageCount), taskUid, creator, text, stored(date, time),
                isNew });
    }

    // Counts messages still flagged new. This shows which messages the last hand-over read and
    // which it never looked at.
    int newFlags()
    {
        return value(QStringLiteral("SELECT count(*) FROM TaskMessages WHERE nowDownloaded = 1"))
            .toInt();
    }

    // The hand-over is made on the feed's worker: the checks wait for it.
    void notifyAndWait()
    {
        feed->notify();
        // The 30-second bound turns a hang into a failure. Because the assertion sits in a void
        // helper, it ends only this helper, not the calling test.
        ASSERT_TRUE(feed->waitUntilIdle(30000));
    }

    // The first hand-over after launch only marks what is there as seen.
    void passFirstSync()
    {
        // After this step every message present so far has lost its new flag, so only messages
        // added later can become entries.
        feed->clearDatas();
        notifyAndWait();
        ASSERT_FALSE(feed->getDataForDisplay());
    }

    // Pops until the feed returns an empty optional, so the list keeps the order in which the
    // entries came out and the feed is left with nothing waiting.
    QStringList drainTexts()
    {
        QStringList texts;
        while (const std::optional<SDNotificationData> entry = feed->getDataForDisplay())
            texts << entry->text();
        return texts;
    }

    // Declared before feed, so it is destroyed after the feed that posts to it.
    NotificationCenter center;
    std::unique_ptr<SDNotificationManager> feed;
    NotificationCenter::Token updateToken = 0;
    NotificationCenter::Token clearToken = 0;
    int updatePosts = 0;
    int clearPosts = 0;
    int messageCount = 0;
};

} // namespace

TEST_F(SDNotificationManagerTest, FirstHandOverPostsNothingAndMarksEveryMessageSeen)
{
    addMessage(QStringLiteral("OWN"), kOther, QTime(9, 0), QStringLiteral("qualifies"));
    addMessage(QStringLiteral("OTHERS"), kOther, QTime(9, 0), QStringLiteral("does not"));

    feed->clearDatas();
    // Until the first hand-over the feed refuses entries, so the task entry added next is dropped.
    EXPECT_FALSE(feed->canAddNotification());
    feed->addNewTaskToMe(QStringLiteral("new"), QStringLiteral("PERFORMED"));
    notifyAndWait();

    EXPECT_EQ(updatePosts, 0);
    EXPECT_FALSE(feed->getDataForDisplay());
    // Both messages lose their flag, including the one in OTHERS that would never qualify.
    EXPECT_EQ(newFlags(), 0);
    EXPECT_TRUE(feed->canAddNotification()) << "the next run collects";
}

// Each row builds a fresh feed and checks the shared limit: entries already waiting, task entries
// and qualifying messages together must stay under five, or the whole run is dropped without a
// post. Example: two waiting plus two task entries leave one place; one message fills it, the
// total reaches five, and nothing is waiting afterwards.
TEST_F(SDNotificationManagerTest, FewerThanFiveEntriesWaitAfterAHandOver)
{
    struct Row
    {
        const char *name;
        int waitingBefore; // entries left waiting from an earlier run
        int messages; // qualifying messages of this run
        int taskEntries; // task entries of this run
        int waitingAfter;
        bool posted;
        // When task entries fill the limit, the messages are never read and keep their flag; this
        // is the 1 in the third-from-top-of-the-limit row.
        int flagsLeft; // messages still marked new afterwards
    };
    const Row rows[] = {
        { "four messages wait", 0, 4, 0, 4, true, 0 },
        { "five messages are dropped", 0, 5, 0, 0, false, 0 },
        { "two waiting, two more", 2, 2, 0, 4, true, 0 },
        { "two waiting, three more drop all", 2, 3, 0, 0, false, 0 },
        { "two waiting, three task entries use the limit", 2, 1, 3, 0, false, 1 },
        { "two waiting, two task entries leave one place", 2, 1, 2, 0, false, 0 },
        { "task entries share the limit", 0, 3, 1, 4, true, 0 },
        { "nothing new posts nothing", 1, 0, 0, 1, false, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Messages are wiped and a new feed is made, so each row starts from launch state and
        // earlier rows leave no waiting entries behind.
        exec(QStringLiteral("DELETE FROM TaskMessages"));
        feed = std::make_unique<SDNotificationManager>(*queue, clock, settings, center);
        passFirstSync();

        // These entries come from a hand-over of their own and are not drained, so they are still
        // waiting when the row's run is handed over.
        if (row.waitingBefore > 0) {
            feed->clearDatas();
            for (int i = 0; i < row.waitingBefore; ++i)
                feed->addTaskIsReady(QStringLiteral("before %1").arg(i), QStringLiteral("OWN"));
            notifyAndWait();
        }
        for (int i = 0; i < row.messages; ++i)
            addMessage(QStringLiteral("OWN"), kOther, QTime(9, i), QStringLiteral("m%1").arg(i));

        // Reset here, so only the row's own run is counted and not the post from the waiting
        // entries.
        updatePosts = 0;
        feed->clearDatas();
        for (int i = 0; i < row.taskEntries; ++i)
            feed->addNewTaskToMe(QStringLiteral("task %1").arg(i), QStringLiteral("PERFORMED"));
        notifyAndWait();

        EXPECT_EQ(updatePosts, row.posted ? 1 : 0);
        EXPECT_EQ(drainTexts().size(), row.waitingAfter);
        EXPECT_EQ(newFlags(), row.flagsLeft);
    }
}

// Task entries come out in the order they were added and before the run's message, which is
// gathered at hand-over. Only a message entry carries its author's email.
TEST_F(SDNotificationManagerTest, EntriesComeOutOldestFirstWithTheirKinds)
{
    passFirstSync();
    addMessage(QStringLiteral("OWN"), kOther, QTime(9, 0), QStringLiteral("hello"));
    feed->clearDatas();
    feed->addNewTaskToMe(QStringLiteral("Task PERFORMED"), QStringLiteral("PERFORMED"));
    feed->addTaskIsReady(QStringLiteral("Task OWN"), QStringLiteral("OWN"));
    notifyAndWait();

    const std::optional<SDNotificationData> first = feed->getDataForDisplay();
    const std::optional<SDNotificationData> second = feed->getDataForDisplay();
    const std::optional<SDNotificationData> third = feed->getDataForDisplay();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(*first,
        SDNotificationData(QStringLiteral("PERFORMED"), QStringLiteral("Task PERFORMED"),
            SDNotificationDataType::NEW_TASK_TO_ME, std::nullopt));
    EXPECT_EQ(*second,
        SDNotificationData(QStringLiteral("OWN"), QStringLiteral("Task OWN"),
            SDNotificationDataType::TASK_IS_READY, std::nullopt));
    EXPECT_EQ(*third,
        SDNotificationData(QStringLiteral("OWN"), QStringLiteral("hello"),
            SDNotificationDataType::NEW_MESSAGE, kOther));
    EXPECT_FALSE(feed->getDataForDisplay());
    // title() maps each kind to the localized string shown as the entry's heading.
    EXPECT_EQ(title(SDNotificationDataType::NEW_MESSAGE),
        SDLocalization::localizedStringForKey(QStringLiteral("STR_New_Message")));
    EXPECT_EQ(title(SDNotificationDataType::TASK_IS_READY),
        SDLocalization::localizedStringForKey(QStringLiteral("STR_The_task_is_completed")));
}

// One row for each reason a message is kept or left out. The texts are sorted before comparing
// because the order among messages is not what is checked here.
TEST_F(SDNotificationManagerTest, OnlyNewMessagesOfOthersTodayInTheUsersUnreadTasksQualify)
{
    passFirstSync();
    struct Row
    {
        const char *text;
        const char *task;
        bool mine;
        QDate date;
        QTime time;
        bool isNew;
        bool qualifies;
    };
    const QDate yesterday = kManagerToday.addDays(-1);
    const Row rows[] = {
        { "in my task", "OWN", false, kManagerToday, QTime(8, 0), true, true },
        { "in a task I perform", "PERFORMED", false, kManagerToday, QTime(8, 0), true, true },
        { "where I chatted", "CHAT", false, kManagerToday, QTime(8, 0), true, true },
        { "mine", "OWN", true, kManagerToday, QTime(8, 0), true, false },
        { "yesterday", "OWN", false, yesterday, QTime(23, 59, 59), true, false },
        { "read task", "READ", false, kManagerToday, QTime(8, 0), true, false },
        { "already seen", "OWN", false, kManagerToday, QTime(8, 0), false, false },
        { "others' task", "OTHERS", false, kManagerToday, QTime(8, 0), true, false },
    };
    for (const Row &row : rows) {
        addMessage(QString::fromLatin1(row.task), row.mine ? kMe : kOther, row.time,
            QString::fromLatin1(row.text), row.isNew, row.date);
    }
    feed->clearDatas();
    notifyAndWait();

    QStringList texts = drainTexts();
    texts.sort();
    QStringList expected;
    for (const Row &row : rows) {
        if (row.qualifies)
            expected << QString::fromLatin1(row.text);
    }
    expected.sort();
    EXPECT_EQ(texts, expected);
    // Every flag is cleared, including those of messages that did not qualify.
    EXPECT_EQ(newFlags(), 0);
}

// Only the zone changes between rows, and each row expects only the messages from the start of
// that zone's local date onward. With the clock on UTC the 5th counts as today; in Kiritimati the
// 6th does, so only the last message qualifies; in Pago Pago the 4th does, so three messages
// qualify. The message on the 3rd never qualifies.
TEST_F(SDNotificationManagerTest, StartOfTodayIsTheLocalDateUnderEveryZone)
{
    // 10:30 UTC on the 5th is 00:30 on the 6th in Kiritimati and 23:30 on the 4th in Pago Pago.
    clock.setNow(QDateTime(kManagerToday, QTime(10, 30), Qt::UTC));
    struct Row
    {
        const char *zone;
        QStringList qualifying;
    };
    const Row rows[] = {
        { "UTC", { QStringLiteral("5th 08:00"), QStringLiteral("6th 00:30") } },
        { "Pacific/Kiritimati", { QStringLiteral("6th 00:30") } },
        { "Pacific/Pago_Pago",
            { QStringLiteral("4th 23:30"), QStringLiteral("5th 08:00"),
                QStringLiteral("6th 00:30") } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.zone);
        // Set before the feed is rebuilt, so both the first sync and the run see the same local
        // date.
        clock.setTimeZone(QTimeZone(row.zone));
        exec(QStringLiteral("DELETE FROM TaskMessages"));
        feed = std::make_unique<SDNotificationManager>(*queue, clock, settings, center);
        passFirstSync();
        addMessage(QStringLiteral("OWN"), kOther, QTime(23, 30), QStringLiteral("3rd 23:30"), true,
            kManagerToday.addDays(-2));
        addMessage(QStringLiteral("OWN"), kOther, QTime(23, 30), QStringLiteral("4th 23:30"), true,
            kManagerToday.addDays(-1));
        addMessage(QStringLiteral("OWN"), kOther, QTime(8, 0), QStringLiteral("5th 08:00"));
        addMessage(QStringLiteral("OWN"), kOther, QTime(0, 30), QStringLiteral("6th 00:30"), true,
            kManagerToday.addDays(1));
        feed->clearDatas();
        notifyAndWait();
        QStringList texts = drainTexts();
        texts.sort();
        EXPECT_EQ(texts, row.qualifying);
    }
}

// Five accepted task entries fill the limit, so the hand-over drops them all and never reads the
// message. The next run still finds the message flagged new and hands it over alone.
TEST_F(SDNotificationManagerTest, TaskEntriesUsingTheLimitLeaveMessagesForALaterRun)
{
    passFirstSync();
    addMessage(QStringLiteral("OWN"), kOther, QTime(9, 0), QStringLiteral("later"));
    feed->clearDatas();
    for (int i = 0; i < 6; ++i) // the sixth finds the limit at 0 and is dropped
        feed->addNewTaskToMe(QStringLiteral("t%1").arg(i), QStringLiteral("PERFORMED"));
    EXPECT_FALSE(feed->canAddNotification());
    notifyAndWait();

    EXPECT_EQ(newFlags(), 1) << "the message was not looked at";
    EXPECT_FALSE(feed->getDataForDisplay()) << "five entries are too many and all go";

    feed->clearDatas();
    notifyAndWait();
    EXPECT_EQ(drainTexts(), QStringList({ QStringLiteral("later") }));
}

// The second entry is added after the first hand-over but without a new clearDatas(). Each
// notify() still hands over only what it has not handed before, so there are two posts and no
// duplicate.
TEST_F(SDNotificationManagerTest, RunRestartedWithoutClearingHandsEachEntryOverOnce)
{
    passFirstSync();
    feed->clearDatas();
    feed->addNewTaskToMe(QStringLiteral("first"), QStringLiteral("PERFORMED"));
    notifyAndWait();
    // The pending run starts without clearDatas() and brings one more entry.
    feed->addTaskIsReady(QStringLiteral("second"), QStringLiteral("OWN"));
    notifyAndWait();

    EXPECT_EQ(updatePosts, 2);
    EXPECT_EQ(drainTexts(), QStringList({ QStringLiteral("first"), QStringLiteral("second") }));
}

// While HeldQueue blocks the queue, notify() must return at once and the hand-over waits. The run
// started during the wait must not mix into the pending hand-over; its entry comes only with the
// next notify().
TEST_F(SDNotificationManagerTest, AHandOverNeverHoldsUpItsCallerAndANewRunCollectsAfresh)
{
    passFirstSync();
    addMessage(QStringLiteral("OWN"), kOther, QTime(9, 0), QStringLiteral("message"));
    feed->clearDatas();
    feed->addNewTaskToMe(QStringLiteral("first run"), QStringLiteral("PERFORMED"));
    {
        // A sync holds the queue: notify() returns at once, its messages wait for the queue.
        HeldQueue sync(*queue);
        feed->notify();
        // 50 ms is enough to show the hand-over cannot finish while the queue is held.
        EXPECT_FALSE(feed->waitUntilIdle(50)) << "the hand-over waits for the queue";
        EXPECT_FALSE(feed->getDataForDisplay());
        // The next run starts before the hand-over is made.
        feed->clearDatas();
        feed->addTaskIsReady(QStringLiteral("second run"), QStringLiteral("OWN"));
        sync.release();
        ASSERT_TRUE(feed->waitUntilIdle(30000));
    }
    // One post only: the second run has not been handed over yet.
    EXPECT_EQ(updatePosts, 1);
    EXPECT_EQ(drainTexts(), QStringList({ QStringLiteral("first run"), QStringLiteral("message") }))
        << "the first run's entries all come, and the second run's wait for its own hand-over";
    EXPECT_EQ(newFlags(), 0);

    notifyAndWait();
    EXPECT_EQ(drainTexts(), QStringList({ QStringLiteral("second run") }));
}

// The first entry is waiting and the second is collected but not handed over. clearAllDatas() must
// drop both and post the clear notification once.
TEST_F(SDNotificationManagerTest, ClearingEmptiesBothListsAndAnnounces)
{
    passFirstSync();
    feed->clearDatas();
    feed->addNewTaskToMe(QStringLiteral("waiting"), QStringLiteral("PERFORMED"));
    notifyAndWait();
    feed->clearDatas();
    feed->addNewTaskToMe(QStringLiteral("collected"), QStringLiteral("PERFORMED"));

    feed->clearAllDatas();
    EXPECT_EQ(clearPosts, 1);
    EXPECT_FALSE(feed->getDataForDisplay());
    notifyAndWait();
    EXPECT_FALSE(feed->getDataForDisplay()) << "the collected entry went too";
    // Unlike a fresh feed, the feed still accepts entries after a wipe.
    EXPECT_TRUE(feed->canAddNotification()) << "a wipe is no new launch";
}

TEST_F(SDNotificationManagerTest, NoLoginGathersNoMessagesAndLeavesTheirFlags)
{
    passFirstSync();
    // Both the stored setting and the settings object's cached login are removed; clearing only
    // one would leave a login in place.
    settings.setValue(QVariant(), SETTINGS_KEY::Login);
    settings.setLogin(std::nullopt); // the cached copy goes too
    addMessage(QStringLiteral("OWN"), kOther, QTime(9, 0), QStringLiteral("kept"));
    feed->clearDatas();
    feed->addNewTaskToMe(QStringLiteral("task"), QStringLiteral("PERFORMED"));
    notifyAndWait();
    EXPECT_EQ(drainTexts(), QStringList({ QStringLiteral("task") }));
    // The message is never looked at, so its flag stays.
    EXPECT_EQ(newFlags(), 1);
}

// The photo is a file in the data folder, found through the users and UserPhotos rows for kOther.
// Each row picks whose photo an entry should show: a message's author, a new task's author, or a
// ready task's performer.
TEST_F(SDNotificationManagerTest, PicturesComeFromPhotoFilesInsideTheDataFolder)
{
    const DataFolder folder(dir.path());
    QImage photo(4, 4, QImage::Format_ARGB32);
    photo.fill(Qt::red);
    // A red fill, so the pixel check below proves this very file was read.
    ASSERT_TRUE(photo.save(dir.filePath(QStringLiteral("U-OTHER.png"))));
    exec(QStringLiteral("INSERT INTO users (uid, login, title) VALUES ('U-OTHER', ?, 'Other')"),
        { kOther });
    exec(QStringLiteral(
        "UPDATE UserPhotos SET pathToFile = 'U-OTHER.png' WHERE userUid = 'U-OTHER'"));

    struct Row
    {
        const char *name;
        SDNotificationData entry;
        bool hasImage;
    };
    const Row rows[] = {
        { "message author",
            { QStringLiteral("OWN"), QStringLiteral("m"), SDNotificationDataType::NEW_MESSAGE,
                kOther },
            true },
        { "message without author",
            { QStringLiteral("OWN"), QStringLiteral("m"), SDNotificationDataType::NEW_MESSAGE,
                std::nullopt },
            false },
        { "unknown author",
            { QStringLiteral("OWN"), QStringLiteral("m"), SDNotificationDataType::NEW_MESSAGE,
                QStringLiteral("x@y") },
            false },
        { "new task's author",
            { QStringLiteral("PERFORMED"), QStringLiteral("t"),
                SDNotificationDataType::NEW_TASK_TO_ME, std::nullopt },
            true },
        { "ready task's performer",
            { QStringLiteral("OWN"), QStringLiteral("t"), SDNotificationDataType::TASK_IS_READY,
                std::nullopt },
            true },
        { "author is me, no photo",
            { QStringLiteral("OWN"), QStringLiteral("t"), SDNotificationDataType::NEW_TASK_TO_ME,
                std::nullopt },
            false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Checks run through the queue and the folder; an entry whose person has no readable photo
        // gives no image.
        const std::optional<QImage> image = row.entry.getImage(*queue, folder);
        ASSERT_EQ(image.has_value(), row.hasImage);
        if (image) {
            EXPECT_EQ(image->pixelColor(1, 1), QColor(Qt::red));
        }
    }

    // A stored path that leaves the data folder is never read.
    exec(QStringLiteral(
        "UPDATE UserPhotos SET pathToFile = '../U-OTHER.png' WHERE userUid = 'U-OTHER'"));
    // The same file reached through a path starting with "../" must not be read.
    EXPECT_FALSE(rows[0].entry.getImage(*queue, folder));
}

// A merge thread adds entries from inside queue->sync while this thread keeps handing over.
TEST_F(SDNotificationManagerTest, MergeAddingInsideTheQueueNeverWaitsOnAHandOver)
{
    // The merge adds entries from inside a database block on the sync thread while the GUI
    // thread hands over; the feed must never wait for the queue while holding its own lock.
    passFirstSync();
    for (int i = 0; i < 20; ++i)
        addMessage(QStringLiteral("OWN"), kOther, QTime(9, 0), QStringLiteral("m%1").arg(i));

    // A deadlock shows as a hang: the watchdog ends the program with its name long before the
    // test runner's time-out would.
    test::Watchdog watchdog("the hand-over beside a merge inside the queue", std::chrono::seconds(60));
    // Atomic because the merge thread reads stop and writes merged while the main thread does the
    // opposite.
    std::atomic<bool> stop { false };
    std::atomic<int> merged { 0 };
    std::thread merge([&] {
        while (!stop.load()) {
            queue->sync([&](Database &) {
                feed->addNewTaskToMe(QStringLiteral("t"), QStringLiteral("PERFORMED"));
            });
            ++merged;
        }
    });
    // Hand-overs go on until the merge has run beside them a good many times.
    for (int i = 0; i < 200 || merged.load() < 50; ++i) {
        feed->clearDatas();
        notifyAndWait();
        // Empties what the hand-over left, so every round starts with nothing waiting.
        while (feed->getDataForDisplay()) { }
    }
    stop = true;
    merge.join();
    EXPECT_GE(merged.load(), 50);
}
