#include "Core/TaskCache/SDChangingList.h"

#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Settings/SDUserDefaults.h"

#include <QThreadPool>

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

// The navigator's posts leave the caller's thread: a screen's edit must not wait for the
// navigator's recount.
void postFromPool(std::function<void()> post)
{
    QThreadPool::globalInstance()->start(std::move(post));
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
    postFromPool([&center, info] {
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
    postFromPool([&center, &settings] {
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
    postFromPool([&center, &settings] {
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

} // namespace velmora
