/*
 * Holds the latest screen snapshot behind a mutex. refresh() builds a new immutable snapshot from
 * the provider on the GUI thread and store() swaps it in, while snapshot() hands any thread a
 * shared pointer to the current one. Calls off the GUI thread are logged and leave the provider
 * and the snapshot as they were.
 */
#include "Core/TaskCache/ScreenStateMonitor.h"

#include "Core/Log/Log.h"
#include "Core/TaskCache/ScreenStateProvider.h"

#include <QCoreApplication>
#include <QThread>

namespace velmora {

// Starts with an empty snapshot, so snapshot() never returns null.
ScreenStateMonitor::ScreenStateMonitor()
    : m_snapshot(std::make_shared<const ScreenStateSnapshot>())
{ }

ScreenStateMonitor::~ScreenStateMonitor() = default;

ScreenStateMonitor &ScreenStateMonitor::shared()
{
    // A function-local static: built on first use, with initialization safe across threads by the
    // language's rules.
    static ScreenStateMonitor instance;
    return instance;
}

bool ScreenStateMonitor::onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object no thread counts as the GUI thread, so every guarded call
    // refuses.
    return app && QThread::currentThread() == app->thread();
}

void ScreenStateMonitor::setProvider(ScreenStateProvider *provider)
{
    if (!onGuiThread()) {
        VLOG_E(QStringLiteral("screen state provider installed off the GUI thread; ignored"));
        return;
    }
    m_provider = provider;
    refresh();
}

ScreenStateProvider *ScreenStateMonitor::provider() const
{
    if (!onGuiThread()) {
        VLOG_E(QStringLiteral("screen state provider asked for off the GUI thread"));
        return nullptr;
    }
    return m_provider;
}

void ScreenStateMonitor::refresh()
{
    // The screens belong to the GUI thread; a snapshot taken elsewhere could read them while
    // they change.
    if (!onGuiThread()) {
        VLOG_E(QStringLiteral("screen state refresh off the GUI thread; the last snapshot stays"));
        return;
    }
    store(m_provider ? std::make_shared<const ScreenStateSnapshot>(m_provider->screenState())
                     : std::make_shared<const ScreenStateSnapshot>());
}

std::shared_ptr<const ScreenStateSnapshot> ScreenStateMonitor::snapshot() const
{
    std::lock_guard lock(m_mutex);
    // The caller gets its own reference, which keeps that snapshot alive after a later store()
    // replaces it.
    return m_snapshot;
}

void ScreenStateMonitor::store(std::shared_ptr<const ScreenStateSnapshot> snapshot)
{
    std::shared_ptr<const ScreenStateSnapshot> previous;
    {
        std::lock_guard lock(m_mutex);
        previous.swap(m_snapshot);
        m_snapshot = std::move(snapshot);
    }
    // The old snapshot (and the list definition its test holds) is released outside the lock.
}

} // namespace velmora
