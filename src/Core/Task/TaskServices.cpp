/*
 * Keeps one process-wide pointer to the installed services in an atomic; `current()` returns it,
 * or a default built on first use. Install stores with release and `current()` loads with acquire,
 * so an object fully built before being installed is seen complete by readers on other threads.
 * `Scoped` swaps an instance in and restores the previous one, so nested scopes unwind in reverse
 * order. Each hook wrapper calls its hook only when one is set.
 */
#include "Core/Task/TaskServices.h"

#include "Core/Settings/SDUserDefaults.h"

#include <atomic>

namespace velmora {

namespace {

// Null means nothing is installed, and `current()` falls back to the default.
std::atomic<const TaskServices *> g_installedTaskServices { nullptr };

const TaskServices &defaults()
{
    static const TaskServices instance;
    return instance;
}

} // namespace

TaskServices::TaskServices(const Clock &clock, TaskNodeSink *nodes, TaskHooks hooks)
    : m_clock(&clock)
    , m_nodes(nodes)
    , m_hooks(std::move(hooks))
{ }

void TaskServices::startSync(bool needFullSync) const
{
    if (m_hooks.startSync)
        m_hooks.startSync(needFullSync);
}

void TaskServices::updateAll() const
{
    if (m_hooks.updateAll)
        m_hooks.updateAll();
}

void TaskServices::addNewTaskToMe(const QString &name, const QString &uid) const
{
    if (m_hooks.addNewTaskToMe)
        m_hooks.addNewTaskToMe(name, uid);
}

void TaskServices::addTaskIsReady(const QString &name, const QString &uid) const
{
    if (m_hooks.addTaskIsReady)
        m_hooks.addTaskIsReady(name, uid);
}

std::optional<QString> TaskServices::currentUserEmail() const
{
    if (m_hooks.currentUserEmail)
        return m_hooks.currentUserEmail();
    return SDUserDefaults::shared().login();
}

const TaskServices &TaskServices::current()
{
    const TaskServices *installed = g_installedTaskServices.load(std::memory_order_acquire);
    return installed ? *installed : defaults();
}

void TaskServices::install(const TaskServices *services)
{
    g_installedTaskServices.store(services, std::memory_order_release);
}

TaskServices::Scoped::Scoped(const TaskServices &services)
    : m_previous(g_installedTaskServices.exchange(&services, std::memory_order_acq_rel))
{ }

TaskServices::Scoped::~Scoped()
{
    // Restores whatever was installed when this scope began, overwriting any install made during
    // its lifetime.
    g_installedTaskServices.store(m_previous, std::memory_order_release);
}

} // namespace velmora
