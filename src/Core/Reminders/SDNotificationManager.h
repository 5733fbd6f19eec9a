#pragma once

#include "Core/Reminders/SDNotificationData.h"

#include "Core/Database/DbQueue.h"

#include <QList>
#include <QString>
#include <QThreadPool>

#include <mutex>
#include <optional>

namespace velmora {

class Clock;
class NotificationCenter;
class SDUserDefaults;

// The in-app notification feed: after each sync run it gathers a few events that concern the
// signed-in user (chat messages others wrote today in the user's tasks, a task just assigned to
// the user, a task the user assigned marked ready) and lines them up for display.
//
// A run's cycle: the sync engine calls clearDatas() when a requested run starts; the merge of
// server tasks calls addNewTaskToMe()/addTaskIsReady() during the run; after a successful run
// the engine calls notify(), which takes what the run collected, gathers the new messages and
// hands both over to the waiting list. Fewer than 5 entries ever wait: a hand-over that would
// make 5 or more drops them all (too many to announce one by one). Nothing is gathered during
// the first run after launch. The feed owns the messages' flag "nowDownloaded": each hand-over
// sets every flag to 0 once it has looked at the messages.
//
// notify() returns at once: the messages are read and the hand-over made on the feed's own
// worker, one hand-over after the other in the order asked, so the thread that calls it (the
// GUI thread, after a run) never waits on the database queue. A run that starts meanwhile
// collects afresh; what the earlier run collected is handed over all the same.
//
// Posts, on the thread that fills or empties the waiting list: "updateMainViewTopView" when
// entries start waiting (from the worker), "clearMainViewTopView" when clearDisplayDatas()
// empties it. Observers that touch widgets observe with Delivery::ContextThread.
//
// Thread: every member may be called from any thread; one mutex guards the lists and the
// limit, and is never held while the database queue or the notification centre is entered
// (the merge calls in here from inside the queue). The destructor waits for a hand-over under
// way; the queue may be closed first (a hand-over then reads nothing).
class SDNotificationManager
{
public:
    // A hand-over that would leave this many entries waiting drops them all.
    static constexpr int kWaitingLimit = 5;

    SDNotificationManager(DbQueue &queue, const Clock &clock, const SDUserDefaults &settings,
        NotificationCenter &center);
    ~SDNotificationManager();
    SDNotificationManager(const SDNotificationManager &) = delete;
    SDNotificationManager &operator=(const SDNotificationManager &) = delete;

    // The instance App installs; null before that.
    static SDNotificationManager *shared();
    static void setShared(SDNotificationManager *instance);

    // The collected list empties; the limit becomes 5 minus the waiting entries.
    void clearDatas();
    // The waiting list empties; posts "clearMainViewTopView".
    void clearDisplayDatas();
    // Both of the above (sign-out, account deletion, a rejected password).
    void clearAllDatas();
    // False until the first hand-over after launch; then whether the limit allows one more.
    bool canAddNotification() const;

    // After a successful run: takes the signed-in login and what the run collected, then
    // gathers the new messages and hands over on the worker. Returns at once.
    void notify();
    // Waits up to `msecs` until every hand-over asked for so far is made; false on time-out.
    // For tests and tools: never on the GUI thread.
    [[nodiscard]] bool waitUntilIdle(int msecs);

    // During a run: a task another user has just assigned to the signed-in user.
    void addNewTaskToMe(const QString &text, const QString &taskUid);
    // During a run: a task the signed-in user assigned, marked ready by its performer.
    void addTaskIsReady(const QString &text, const QString &taskUid);

    // Takes the oldest waiting entry; none when nothing waits.
    std::optional<SDNotificationData> getDataForDisplay();

private:
    // One notify()'s hand-over, taken on the calling thread and made on the worker.
    struct HandOver
    {
        std::optional<QString> login;
        bool firstSync = false;
        QList<SDNotificationData> collected; // by the run, before its messages
        int places = 0; // for the run's messages
        quint64 round = 0; // the clearDatas() round it belongs to
    };

    void addTaskEntry(const QString &text, const QString &taskUid, SDNotificationDataType type);
    bool canAddLocked() const;
    // On the worker.
    void handOver(HandOver handOver);
    QList<SDNotificationData> readNewTaskMessages(const QString &login, int places);
    [[nodiscard]] bool markMessagesSeen();

    DbQueue::Lease m_queue;
    const Clock &m_clock;
    const SDUserDefaults &m_settings;
    NotificationCenter &m_center;

    mutable std::mutex m_mutex; // guards everything below
    QList<SDNotificationData> m_datas; // collected during the current run
    QList<SDNotificationData> m_datasToDisplay; // waiting, oldest first
    int m_limit = 0; // how many more may be collected
    quint64 m_round = 0; // counts clearDatas()
    bool m_isFirstSync = true;

    // One thread: hand-overs are made in the order notify() was called.
    QThreadPool m_worker;
};

} // namespace velmora
