#pragma once

#include "Core/TaskCache/ScreenStateSnapshot.h"

#include <memory>
#include <mutex>

namespace velmora {

class ScreenStateProvider;

// Keeps the last snapshot of what the main window shows, for the sync's change collector, which
// decides on the sync thread while the screens live on the GUI thread. The provider is asked
// only on the GUI thread: when it is installed, whenever the main window calls refresh() after
// its task list, task panel or board changed, and when a change collector is made for a run.
// Readers on other threads get the last snapshot as an immutable copy.
//
// Thread: setProvider(), provider() and refresh() on the GUI thread only (from another thread
// they log an error and do nothing, never touching the provider); snapshot() from any thread.
class ScreenStateMonitor
{
public:
    ScreenStateMonitor();
    ~ScreenStateMonitor();
    ScreenStateMonitor(const ScreenStateMonitor &) = delete;
    ScreenStateMonitor &operator=(const ScreenStateMonitor &) = delete;

    // The one the main window installs its screens in.
    static ScreenStateMonitor &shared();

    // True on the thread of the application object (false without one).
    static bool onGuiThread();

    // Installs the main window's screens (not owned; install nullptr before they go) and takes
    // a snapshot at once. Without a provider the snapshot is empty: nothing on screen.
    void setProvider(ScreenStateProvider *provider);
    ScreenStateProvider *provider() const;
    // Takes a new snapshot from the provider.
    void refresh();
    // The last snapshot taken; an empty one before any.
    std::shared_ptr<const ScreenStateSnapshot> snapshot() const;

private:
    void store(std::shared_ptr<const ScreenStateSnapshot> snapshot);

    ScreenStateProvider *m_provider = nullptr; // GUI thread only
    mutable std::mutex m_mutex; // guards m_snapshot
    std::shared_ptr<const ScreenStateSnapshot> m_snapshot;
};

} // namespace velmora
