#pragma once

#include "Core/Utils/Clock.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class TaskNodeSink;

// The services of other subsystems a task reaches: the task cache's nodes, the sync engine,
// the change collector and the in-app notification feed. Each hook may be empty; an empty hook
// does nothing (the e-mail hook falls back to the stored login).
struct TaskHooks
{
    // Asks for a sync run (ServerAPI.startSync): true a full run, false an incremental one.
    std::function<void(bool needFullSync)> startSync;
    // Refreshes the task lists and the navigator (SDChangingList.updateAll).
    std::function<void()> updateAll;
    // In-app notifications (SDNotificationManager): a new task given to the user, a task the
    // user gave someone else is ready. Arguments: the task's name and uid.
    std::function<void(const QString &name, const QString &uid)> addNewTaskToMe;
    std::function<void(const QString &name, const QString &uid)> addTaskIsReady;
    // The signed-in account's e-mail as the sync engine holds it (SDSync.currentUserEmail).
    std::function<std::optional<QString>()> currentUserEmail;
};

// The collaborators of the task record and its operations: the clock ("now" and the user's
// zone), the task cache (may be absent) and the hooks above. Records are plain values made from
// rows, so they find these through the one installed instance, which App wires at start-up and
// tests replace with fakes (Scoped).
//
// Thread: install before other threads use tasks; current() may be read from any thread. The
// installed object is not owned and must outlive its installation.
class TaskServices
{
public:
    explicit TaskServices(
        const Clock &clock = Clock::system(), TaskNodeSink *nodes = nullptr, TaskHooks hooks = {});

    const Clock &clock() const { return *m_clock; }
    TaskNodeSink *nodes() const { return m_nodes; }
    const TaskHooks &hooks() const { return m_hooks; }

    void startSync(bool needFullSync) const;
    void updateAll() const;
    void addNewTaskToMe(const QString &name, const QString &uid) const;
    void addTaskIsReady(const QString &name, const QString &uid) const;
    // The hook's answer; without a hook the login in the settings store.
    std::optional<QString> currentUserEmail() const;

    // The installed instance; a default one (system clock, no cache, no hooks) before any.
    static const TaskServices &current();
    // Not owned; nullptr goes back to the default.
    static void install(const TaskServices *services);

    // Installs `services` for its own lifetime, then restores the previous one (tests).
    class Scoped
    {
    public:
        explicit Scoped(const TaskServices &services);
        ~Scoped();
        Scoped(const Scoped &) = delete;
        Scoped &operator=(const Scoped &) = delete;

    private:
        const TaskServices *m_previous;
    };

private:
    const Clock *m_clock;
    TaskNodeSink *m_nodes;
    TaskHooks m_hooks;
};

} // namespace velmora
