#include "Core/TaskCache/SDChangingList.h"

#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Settings/SDUserDefaults.h"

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

void SDChangingList::updateAll()
{
    updateAll(NotificationCenter::shared(), SDUserDefaults::shared());
}

void SDChangingList::updateAll(NotificationCenter &center, const SDUserDefaults &settings)
{
    const QVariantMap info = hideCompletedInfo(hideCompleted(settings));
    center.post(QString(NotificationName::updateTaskListRequest), {}, info);
    postFromBackground([&center, info] {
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

void SDChangingList::updateNavigator()
{
    updateNavigator(NotificationCenter::shared(), SDUserDefaults::shared());
}

void SDChangingList::updateNavigator(NotificationCenter &center, const SDUserDefaults &settings)
{
    postFromBackground([&center, &settings] {
        const QVariantMap info = hideCompletedInfo(hideCompleted(settings));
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
    postFromBackground([&center, &settings] {
        center.post(QString(NotificationName::updateSectionsInNavigator), {},
            hideCompletedInfo(hideCompleted(settings)));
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
