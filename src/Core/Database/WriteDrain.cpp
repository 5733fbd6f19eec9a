#include "Core/Database/WriteDrain.h"

#include "Core/Log/Log.h"

#include <QObject>

namespace velmora {

WriteDrain &WriteDrain::shared()
{
    // Never destroyed: a worker thread may still let go of a ticket while the program's statics
    // are being torn down.
    static WriteDrain *drain = new WriteDrain;
    return *drain;
}

WriteDrain::Ticket WriteDrain::enter()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_pending;
    }
    return Ticket(std::shared_ptr<void>(this, [](void *drain) { static_cast<WriteDrain *>(drain)->leave(); }));
}

void WriteDrain::leave()
{
    std::lock_guard lock(m_mutex);
    if (--m_pending == 0)
        m_idle.notify_all();
}

int WriteDrain::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

void WriteDrain::addFlush(QObject *context, std::function<void()> flush)
{
    std::lock_guard lock(m_mutex);
    m_flushes.emplace_back(QPointer<QObject>(context), std::move(flush));
}

bool WriteDrain::drain(std::chrono::milliseconds bound)
{
    std::vector<std::function<void()>> flushes;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_flushes, [](const auto &entry) { return entry.first.isNull(); });
        for (const auto &entry : m_flushes)
            flushes.push_back(entry.second);
    }
    for (const std::function<void()> &flush : flushes)
        flush();
    std::unique_lock lock(m_mutex);
    const bool done = m_idle.wait_for(lock, bound, [this] { return m_pending == 0; });
    if (!done)
        VLOG_W(QStringLiteral("quit did not wait for %1 pending database writes").arg(m_pending));
    return done;
}

} // namespace velmora
