#pragma once

#include "Core/Sync/ChangeApplyObserver.h"
#include "Core/Sync/SyncChangeList.h"

#include <QString>

#include <atomic>
#include <optional>

namespace velmora {

class NotificationCenter;
class ScreenStateMonitor;
struct ScreenStateSnapshot;
class SDUserDefaults;
class TasksCache;

// The kind of change of one applied record.
using SDChangingListAction = ChangeApplyObserver::Action;

// Two things under one name.
//
// The change collector of one sync run (an object): the scheduler makes one per run, the
// change-document applier tells it every record it applies (detectAction), and it keeps only
// which views will need a refresh, as a handful of flags that go from false to true only. When
// the run has ended, finishNotify() links the run's tasks into the task cache and refreshes
// exactly the views the flags name.
//
// What the screens show is read from ScreenStateMonitor's snapshot, which is taken on the GUI
// thread; detectAction never touches a screen. Once the task list is due for a rebuild, later
// records skip the task-list test, but the task-panel and board tests still run, so a run that
// rebuilds the list still reloads the panel and the board it changed.
//
// Thread: detectAction() on the applying thread (the run's), inside the applier's transaction;
// it reads the task cache only through the list's membership test and never enters the database
// queue. finishNotify() and silenceUpdateUnread() on the GUI thread, after the run has ended.
// The flags are atomics, so reading them from any thread is safe.
//
// The refresh requests (class-level) that screens make after a local edit, and the task cache
// after a load: each posts application-wide notifications on which the task list and the
// navigator reload themselves. Every post carries SDNCInfoKey::hideCompletedTasks with the
// setting's value and no object.
//
// "updateTaskListRequest" (and "updateCellInTaskListRequest") arrive synchronously on the
// calling thread; the navigator's notifications are posted later, in request order, from one
// background thread, so they may arrive after the call returned. Observers that touch views
// move to the GUI thread themselves.
//
// The forms with arguments post on the given centre with the given settings (both must outlive
// the posts); the others use the shared ones.
class SDChangingList final : public SyncChangeList, public ChangeApplyObserver
{
public:
    // ---- the change collector of a run ----

    // `cache` null: the shared task cache at each use. The other collaborators must outlive the
    // collector (and its navigator posts). Made on the GUI thread, it refreshes the snapshot of
    // the screens first.
    explicit SDChangingList(TasksCache *cache = nullptr);
    SDChangingList(TasksCache *cache, ScreenStateMonitor &screens, NotificationCenter &center,
        SDUserDefaults &settings);
    ~SDChangingList() override;
    SDChangingList(const SDChangingList &) = delete;
    SDChangingList &operator=(const SDChangingList &) = delete;

    // One applied record: its class, uid, kind of change, what an update changed and the board
    // uid the record carries. Only `flags.onlyUsnUpdate` is consulted.
    void detectAction(const SDRecord::Meta &entity, const QString &uid, SDChangingListAction action,
        UpdateFlags flags, const std::optional<QString> &boardUid) override;
    // The end of the run, on the GUI thread: nothing without a signed-in account; otherwise the
    // run's tasks are linked into the cache's tree, the navigator refreshes when anything
    // changed, then the board view, the task list (unless silenced) and the task panel as the
    // flags say.
    void finishNotify() override;
    // True when the task list may be rebuilt now; false while the unread list is shown, which
    // only replays a rebuild it put off during editing in place.
    bool silenceUpdateUnread();

    bool existChangings() const { return m_existChangings.load(); }
    bool existChangingsTasksInserts() const { return m_existChangingsTasksInserts.load(); }
    bool needUpdateTaskList() const { return m_needUpdateTaskList.load(); }
    bool needUpdateTaskVC() const { return m_needUpdateTaskVC.load(); }
    bool needUpdateBoard() const { return m_needUpdateBoard.load(); }

    // ---- the refresh requests ----

    // "updateTaskListRequest" now; then "updateSectionsItemsInNavigator" and
    // "updateSectionsInNavigator" from the background thread, all with the value read at the call.
    static void updateAll();
    static void updateAll(NotificationCenter &center, const SDUserDefaults &settings);
    // "updateTaskListRequest", now.
    static void updateTaskList();
    static void updateTaskList(NotificationCenter &center, const SDUserDefaults &settings);
    // "updateTaskListRequest", now, for the task cache's published read number `load`
    // (TasksCache::loadsPublished), carried under kTaskCacheLoadKey: a list whose rows were read
    // after that read need not read them again for it.
    static void updateTaskListAfterCacheLoad(
        NotificationCenter &center, const SDUserDefaults &settings, quint64 load);
    static constexpr QLatin1StringView kTaskCacheLoadKey { "taskCacheLoad" };
    // From a pool thread, with the value read there: "updateSectionsItemsInNavigator", then
    // "updateSectionsInNavigator".
    static void updateNavigator();
    static void updateNavigator(NotificationCenter &center, const SDUserDefaults &settings);
    // From a pool thread: "updateSectionsInNavigator".
    static void updateItemsInNavigator();
    static void updateItemsInNavigator(NotificationCenter &center, const SDUserDefaults &settings);
    // "updateCellInTaskListRequest", now.
    static void updateTaskListCell();
    static void updateTaskListCell(NotificationCenter &center, const SDUserDefaults &settings);

    // Blocks until every navigator post requested so far has been delivered: before the centre
    // or the settings they use go away (shut-down, tests).
    static void waitForNavigatorPosts();

private:
    enum class Kind { Task, Card, Board, Grouping, Other };
    static Kind kindOf(const SDRecord::Meta &entity);
    static bool taskListTest(const ScreenStateSnapshot &screen, const QString &uid);
    static bool boardTest(
        const ScreenStateSnapshot &screen, const std::optional<QString> &boardUid);
    void examine(Kind kind, const QString &uid, SDChangingListAction action, bool onlyUsnUpdate,
        const std::optional<QString> &boardUid);
    TasksCache &cache() const;

    TasksCache *const m_cache;
    ScreenStateMonitor &m_screens;
    NotificationCenter &m_center;
    SDUserDefaults &m_settings;

    std::atomic<bool> m_existChangings { false };
    std::atomic<bool> m_existChangingsTasksInserts { false };
    std::atomic<bool> m_needUpdateTaskList { false };
    std::atomic<bool> m_needUpdateTaskVC { false };
    std::atomic<bool> m_needUpdateBoard { false };
};

} // namespace velmora
