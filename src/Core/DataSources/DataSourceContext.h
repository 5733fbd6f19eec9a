#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class Clock;
class DataFolder;
class DbQueue;
class NotificationCenter;
class SDUserDefaults;
class TasksCache;

// What the task lists reach outside themselves: the task cache (and through it the clock, the
// settings, the notification centre and the database queue), the data folder for user photos,
// and the sync request. A default context uses the program's shared instances, looked up at each
// call (the wipe of local data replaces the shared task cache); tests pass their own.
//
// Thread: a plain value; its members may be called from any thread. Everything it points to
// must outlive it.
class DataSourceContext
{
public:
    // Each argument may be left out: null (or empty) means the program's shared one.
    explicit DataSourceContext(TasksCache *cache = nullptr, const DataFolder *dataFolder = nullptr,
        std::function<void()> startSync = {});

    TasksCache &cache() const;
    const Clock &clock() const;
    SDUserDefaults &settings() const;
    NotificationCenter &center() const;
    // Null while no database is open.
    DbQueue *dbQueue() const;
    const DataFolder &dataFolder() const;
    // Asks for an incremental sync run.
    void startSync() const;

    // The first instant of today in the lists' convention: the local date at 00:00:00 read as
    // UTC. The same value the task cache tests nodes against.
    QDateTime startOfToday() const;
    // The signed-in login; none when nobody is signed in (or the login is empty).
    std::optional<QString> login() const;
    bool hideCompletedTasks() const;
    bool addingTasksToBottom() const;
    bool showOverdueInNavigator() const;

private:
    TasksCache *m_cache;
    const DataFolder *m_dataFolder;
    std::function<void()> m_startSync;
};

} // namespace velmora
