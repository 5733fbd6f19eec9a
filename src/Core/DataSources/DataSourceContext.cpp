/*
 * Resolves each dependency of the task lists at call time: a pointer or function given at
 * construction is used, and otherwise the program's shared instance is looked up again on every
 * call. The clock, settings, notification centre, database queue and start of today all go through
 * cache(), so a context built with a test cache reads all of them from that cache. The setting
 * readers go through settings() and return its stored booleans.
 */
#include "Core/DataSources/DataSourceContext.h"

#include "Core/Files/DataFolder.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/TasksCache.h"

namespace velmora {

DataSourceContext::DataSourceContext(
    TasksCache *cache, const DataFolder *dataFolder, std::function<void()> startSync)
    : m_cache(cache)
    , m_dataFolder(dataFolder)
    , m_startSync(std::move(startSync))
{ }

TasksCache &DataSourceContext::cache() const
{
    return m_cache ? *m_cache : TasksCache::shared();
}

const Clock &DataSourceContext::clock() const
{
    return cache().clock();
}

SDUserDefaults &DataSourceContext::settings() const
{
    return cache().settings();
}

NotificationCenter &DataSourceContext::center() const
{
    return cache().notificationCenter();
}

DbQueue *DataSourceContext::dbQueue() const
{
    return cache().dbQueue();
}

const DataFolder &DataSourceContext::dataFolder() const
{
    return m_dataFolder ? *m_dataFolder : DataFolder::shared();
}

void DataSourceContext::startSync() const
{
    // An empty function falls back to the current task services, passing false.
    if (m_startSync)
        m_startSync();
    else
        TaskServices::current().startSync(false);
}

QDateTime DataSourceContext::startOfToday() const
{
    return cache().startOfToday();
}

std::optional<QString> DataSourceContext::login() const
{
    // An empty login string is turned into none, so a set value is never empty and callers need
    // test only the optional.
    std::optional<QString> login = settings().login();
    if (login && login->isEmpty())
        return std::nullopt;
    return login;
}

bool DataSourceContext::hideCompletedTasks() const
{
    return settings().boolValue(SETTINGS_KEY::hideCompletedTasks);
}

bool DataSourceContext::addingTasksToBottom() const
{
    return settings().boolValue(SETTINGS_KEY::addingTasksToBottom);
}

bool DataSourceContext::showOverdueInNavigator() const
{
    return settings().boolValue(SETTINGS_KEY::showOverdueInNavigator);
}

} // namespace velmora
