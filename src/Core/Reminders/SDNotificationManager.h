#pragma once

#include "Core/Reminders/SDNotificationData.h"

#include <QList>
#include <QString>

#include <mutex>
#include <optional>

namespace velmora {

class Clock;
class DbQueue;
class NotificationCenter;
class SDUserDefaults;

// The in-app notification feed: after each sync run it gathers a few events that concern the
// signed-in user (chat messages others wrote today in the user's tasks, a task just assigned to
// the user, a task the user assigned marked ready) and lines them up for display.
//
// A run's cycle: the sync engine calls clearDatas() when a requested run starts; the merge of
// server tasks calls addNewTaskToMe()/addTaskIsReady() during the run; after a successful run
// the engine calls notify(), which gathers the new messages and hands the collected entries
// over to the waiting list. Fewer than 5 entries ever wait: a hand-over that would make 5 or
// more drops them all (too many to announce one by one). Nothing is gathered during the first
// run after launch. The feed owns the messages' flag "nowDownloaded": each notify() sets every
// flag to 0 once it has looked at the messages.
//
// Posts, on the thread that fills or empties the waiting list: "updateMainViewTopView" when
// entries start waiting, "clearMainViewTopView" when clearDisplayDatas() empties it.
//
// Thread: every member may be called from any thread; one mutex guards the lists and the
// limit, and is never held while the database queue or the notification centre is entered
// (the merge calls in here from inside the queue).
class SDNotificationManager
{
public:
    // A hand-over that would leave this many entries waiting drops them all.
    static constexpr int kWaitingLimit = 5;

    SDNotificationManager(DbQueue &queue, const Clock &clock, const SDUserDefaults &settings,
        NotificationCenter &center);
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

    // After a successful run: takes the signed-in login, gathers the new messages, hands over.
    void notify();

    // During a run: a task another user has just assigned to the signed-in user.
    void addNewTaskToMe(const QString &text, const QString &taskUid);
    // During a run: a task the signed-in user assigned, marked ready by its performer.
    void addTaskIsReady(const QString &text, const QString &taskUid);

    // Takes the oldest waiting entry; none when nothing waits.
    std::optional<SDNotificationData> getDataForDisplay();

private:
    void addTaskEntry(const QString &text, const QString &taskUid, SDNotificationDataType type);
    bool canAddLocked() const;
    void addNewTaskMessages();
    void sendDatas();
    [[nodiscard]] bool markMessagesSeen();

    DbQueue &m_queue;
    const Clock &m_clock;
    const SDUserDefaults &m_settings;
    NotificationCenter &m_center;

    mutable std::mutex m_mutex; // guards everything below
    std::optional<QString> m_currentUserEmail;
    QList<SDNotificationData> m_datas; // collected during the current run
    QList<SDNotificationData> m_datasToDisplay; // waiting, oldest first
    int m_limit = 0; // how many more may be collected
    bool m_isFirstSync = true;
};

} // namespace velmora
