/*
 * Keeps one process-wide set of hook functions behind a mutex. Each call copies only the function
 * it needs while locked, then runs it unlocked, so a hook may call install or another hook without
 * deadlocking on the non-recursive mutex. An empty member turns its call into a no-op. Scoped
 * swaps a set in and puts the earlier one back when it is destroyed.
 */
#include "Core/Records/RecordHooks.h"

#include <mutex>

namespace velmora {

namespace {

std::mutex &hooksMutex()
{
    static std::mutex mutex;
    return mutex;
}

RecordHooks::Functions &installed()
{
    static RecordHooks::Functions functions;
    return functions;
}

} // namespace

void RecordHooks::install(Functions functions)
{
    std::lock_guard lock(hooksMutex());
    installed() = std::move(functions);
}

RecordHooks::Functions RecordHooks::current()
{
    std::lock_guard lock(hooksMutex());
    return installed();
}

template <typename F> F RecordHooks::pick(F Functions::*member)
{
    std::lock_guard lock(hooksMutex());
    return installed().*member;
}

void RecordHooks::startSync(bool needFullSync)
{
    if (const auto f = pick(&Functions::startSync))
        f(needFullSync);
}

std::optional<QString> RecordHooks::currentUserEmail()
{
    if (const auto f = pick(&Functions::currentUserEmail))
        return f();
    return std::nullopt;
}

void RecordHooks::updateAll()
{
    if (const auto f = pick(&Functions::updateAll))
        f();
}

void RecordHooks::cardFileRemoved(const QString &cardFileUid)
{
    if (const auto f = pick(&Functions::cardFileRemoved))
        f(cardFileUid);
}

// m_previous is read before installing, so nested Scoped objects restore in reverse order.
RecordHooks::Scoped::Scoped(Functions functions)
    : m_previous(current())
{
    install(std::move(functions));
}

RecordHooks::Scoped::~Scoped()
{
    // Puts back what was installed at construction, discarding anything installed in between.
    install(std::move(m_previous));
}

} // namespace velmora
