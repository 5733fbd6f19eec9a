#include "Core/TaskCache/SDChangingList.h"

#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/ScreenStateMonitor.h"
#include "Core/TaskCache/ScreenStateProvider.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/CommonConstants.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora {

namespace {

QVariantMap hideCompletedInfo(bool hideCompletedTasks)
{
    return makeUserInfo({ { SDNCInfoKey::hideCompletedTasks, hideCompletedTasks } });
}

bool hideCompleted(const SDUserDefaults &settings)
{
    return settings.boolValue(SETTINGS_KEY::hideCompletedTasks);
}

// The navigator's posts leave the caller's thread, so a screen's edit never waits for the
// navigator's recount. One thread delivers them in request order; it lives for the process.
class NavigatorPoster
{
public:
    static NavigatorPoster &instance()
    {
        // Never destroyed: its thread may still wait for work while the process exits.
        static NavigatorPoster *poster = new NavigatorPoster;
        return *poster;
    }

    void post(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_changed.notify_all();
    }

    void waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_jobs.empty() && !m_running; });
    }

private:
    NavigatorPoster()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_jobs.empty(); });
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = true;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            m_running = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
};

void postFromBackground(std::function<void()> post)
{
    NavigatorPoster::instance().post(std::move(post));
}

} // namespace

// ---- the change collector of a run ----

SDChangingList::SDChangingList(TasksCache *cache)
    : SDChangingList(
        cache, ScreenStateMonitor::shared(), NotificationCenter::shared(), SDUserDefaults::shared())
{ }

SDChangingList::SDChangingList(TasksCache *cache, ScreenStateMonitor &screens,
    NotificationCenter &center, SDUserDefaults &settings)
    : m_cache(cache)
    , m_screens(screens)
    , m_center(center)
    , m_settings(settings)
{
    // The scheduler makes the collector on the GUI thread as the run starts: the run decides
    // from what is on screen now, not from the last time the main window reported.
    if (ScreenStateMonitor::onGuiThread())
        m_screens.refresh();
}

SDChangingList::~SDChangingList() = default;

TasksCache &SDChangingList::cache() const
{
    return m_cache ? *m_cache : TasksCache::shared();
}

SDChangingList::Kind SDChangingList::kindOf(const SDRecord::Meta &entity)
{
    const QString label = entity.shortLabel();
    if (label == QLatin1String("tasks"))
        return Kind::Task;
    if (label == QLatin1String("cards"))
        return Kind::Card;
    if (label == QLatin1String("boards"))
        return Kind::Board;
    if (label == QLatin1String("tags") || label == QLatin1String("markers")
        || label == QLatin1String("prjs"))
        return Kind::Grouping;
    return Kind::Other;
}

bool SDChangingList::taskListTest(const ScreenStateSnapshot &screen, const QString &uid)
{
    if (!screen.taskList)
        return false;
    const ScreenStateSnapshot::TaskList &list = *screen.taskList;
    if (list.showsRow && list.showsRow(uid))
        return true;
    // The unread list is not rebuilt for a task that merely belongs to it: reading a task there
    // would make it vanish under the user's pointer.
    if (list.isUnreadList || !list.taskEnteredInDataSource)
        return false;
    return list.taskEnteredInDataSource(uid);
}

bool SDChangingList::boardTest(
    const ScreenStateSnapshot &screen, const std::optional<QString> &boardUid)
{
    return screen.boardViewExists && screen.boardUid == boardUid;
}

void SDChangingList::detectAction(const SDRecord::Meta &entity, const QString &uid,
    SDChangingListAction action, UpdateFlags flags, const std::optional<QString> &boardUid)
{
    // The first run after a sign-in refreshes nothing but the navigator: the screens are still
    // being set up.
    if (!signInNow().load())
        examine(kindOf(entity), uid, action, flags.onlyUsnUpdate, boardUid);
    m_existChangings.store(true);
}

void SDChangingList::examine(Kind kind, const QString &uid, SDChangingListAction action,
    bool onlyUsnUpdate, const std::optional<QString> &boardUid)
{
    using A = SDChangingListAction;
    const bool usnOnly = action == A::Update && onlyUsnUpdate;
    switch (kind) {
    case Kind::Task:
        if (action == A::Insert) {
            m_existChangingsTasksInserts.store(true);
            m_needUpdateTaskList.store(true);
        } else if (action == A::Remove) {
            m_needUpdateTaskList.store(true);
        } else if (!usnOnly) {
            const std::shared_ptr<const ScreenStateSnapshot> screen = m_screens.snapshot();
            // Once the list is due for a rebuild its test is skipped (it may be costly); the
            // panel's is one lookup and still decides.
            if (!m_needUpdateTaskList.load() && taskListTest(*screen, uid))
                m_needUpdateTaskList.store(true);
            if (screen->panelTaskUids.contains(uid))
                m_needUpdateTaskVC.store(true);
        }
        return;
    case Kind::Card:
        if (action == A::Remove)
            m_needUpdateBoard.store(true);
        else if (!usnOnly && boardTest(*m_screens.snapshot(), boardUid))
            m_needUpdateBoard.store(true);
        return;
    case Kind::Board:
        if (!usnOnly)
            m_needUpdateBoard.store(true);
        return;
    case Kind::Grouping:
        if (action == A::Update && !usnOnly)
            m_needUpdateTaskList.store(true);
        return;
    case Kind::Other:
        return;
    }
}

void SDChangingList::finishNotify()
{
    if (!m_settings.login())
        return;
    TasksCache &tasks = cache();
    tasks.finishSyncCreateTree(tasks.syncTasks());

    if (m_existChangings.load())
        updateNavigator(m_center, m_settings);

    // The screens are the GUI thread's; called elsewhere, only the posts above and below happen.
    const bool onGui = ScreenStateMonitor::onGuiThread();
    if (!onGui)
        VLOG_E(QStringLiteral("sync changes told off the GUI thread; screens not reloaded"));
    ScreenStateProvider *screens = onGui ? m_screens.provider() : nullptr;
    if (screens)
        m_screens.refresh();
    const std::shared_ptr<const ScreenStateSnapshot> shown = m_screens.snapshot();

    if (m_needUpdateBoard.load() && screens && shown->boardViewExists && shown->boardUid)
        screens->recreateBoard();
    if (m_needUpdateTaskList.load() && silenceUpdateUnread())
        updateTaskList(m_center, m_settings);
    if (m_needUpdateTaskVC.load() && screens)
        screens->reloadTaskPanel();
}

bool SDChangingList::silenceUpdateUnread()
{
    const std::shared_ptr<const ScreenStateSnapshot> shown = m_screens.snapshot();
    if (!shown->taskList || !shown->taskList->isUnreadList)
        return true;
    if (ScreenStateMonitor::onGuiThread())
        if (ScreenStateProvider *screens = m_screens.provider())
            screens->recreateTaskListIfNeed();
    return false;
}

// ---- the refresh requests ----

void SDChangingList::updateAll()
{
    updateAll(NotificationCenter::shared(), SDUserDefaults::shared());
}

void SDChangingList::updateAll(NotificationCenter &center, const SDUserDefaults &settings)
{
    const QVariantMap info = hideCompletedInfo(hideCompleted(settings));
    center.post(QString(NotificationName::updateTaskListRequest), {}, info);
    postFromBackground([center = center.handle(), info] {
        center.post(QString(NotificationName::updateSectionsItemsInNavigator), {}, info);
        center.post(QString(NotificationName::updateSectionsInNavigator), {}, info);
    });
}

void SDChangingList::updateTaskList()
{
    updateTaskList(NotificationCenter::shared(), SDUserDefaults::shared());
}

void SDChangingList::updateTaskList(NotificationCenter &center, const SDUserDefaults &settings)
{
    center.post(QString(NotificationName::updateTaskListRequest), {},
        hideCompletedInfo(hideCompleted(settings)));
}

void SDChangingList::updateTaskListAfterCacheLoad(
    NotificationCenter &center, const SDUserDefaults &settings, quint64 load)
{
    QVariantMap info = hideCompletedInfo(hideCompleted(settings));
    info.insert(QString(kTaskCacheLoadKey), load);
    center.post(QString(NotificationName::updateTaskListRequest), {}, info);
}

void SDChangingList::updateNavigator()
{
    updateNavigator(NotificationCenter::shared(), SDUserDefaults::shared());
}

void SDChangingList::updateNavigator(NotificationCenter &center, const SDUserDefaults &settings)
{
    // The setting is read here and the centre reached through a handle: the job runs later on
    // the poster's thread, which may outlive both (a test's own, or the program's at exit).
    const QVariantMap info = hideCompletedInfo(hideCompleted(settings));
    postFromBackground([center = center.handle(), info] {
        center.post(QString(NotificationName::updateSectionsItemsInNavigator), {}, info);
        center.post(QString(NotificationName::updateSectionsInNavigator), {}, info);
    });
}

void SDChangingList::updateItemsInNavigator()
{
    updateItemsInNavigator(NotificationCenter::shared(), SDUserDefaults::shared());
}

void SDChangingList::updateItemsInNavigator(NotificationCenter &center,
    const SDUserDefaults &settings)
{
    const QVariantMap info = hideCompletedInfo(hideCompleted(settings));
    postFromBackground([center = center.handle(), info] {
        center.post(QString(NotificationName::updateSectionsInNavigator), {}, info);
    });
}

void SDChangingList::updateTaskListCell()
{
    updateTaskListCell(NotificationCenter::shared(), SDUserDefaults::shared());
}

void SDChangingList::updateTaskListCell(NotificationCenter &center, const SDUserDefaults &settings)
{
    center.post(QString(NotificationName::updateCellInTaskListRequest), {},
        hideCompletedInfo(hideCompleted(settings)));
}

void SDChangingList::waitForNavigatorPosts()
{
    NavigatorPoster::instance().waitUntilIdle();
}

} // namespace velmora
