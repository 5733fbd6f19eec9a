/*
 * Resolves each unset field of a context to its program-wide default at the moment it is read. It
 * also keeps the program's one shared context behind a mutex, so any thread can copy or replace
 * it.
 */
#include "Core/Sync/SDSoapContext.h"

#include "Core/Database/DatabaseSetup.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Constants.h"

#include <mutex>

namespace velmora {

namespace {

struct SharedContext
{
    std::mutex mutex;
    SDSoapContext context;
};

SharedContext &sharedContext()
{
    // A function-local static: it is built on first use, so it has no start-up order with other
    // globals.
    static SharedContext instance;
    return instance;
}

} // namespace

SDUserDefaults &SDSoapContext::userDefaults() const
{
    return defaults ? *defaults : SDUserDefaults::shared();
}

SDSyncSettings &SDSoapContext::settings() const
{
    return syncSettings ? *syncSettings : SDSyncSettings::shared();
}

DbQueue *SDSoapContext::queue() const
{
    return dbQueue ? dbQueue : DatabaseSetup::dbQueue();
}

DataFolder SDSoapContext::folder() const
{
    return dataFolder ? *dataFolder : DataFolder::shared();
}

QString SDSoapContext::syncUrl() const
{
    return baseUrl ? *baseUrl : Constants::syncUrl();
}

SDSoapContext SDSoapContext::shared()
{
    SharedContext &s = sharedContext();
    std::lock_guard lock(s.mutex);
    // Returned by value while the lock is held: the caller gets its own copy, and a later
    // setShared doesn't change it.
    return s.context;
}

void SDSoapContext::setShared(SDSoapContext context)
{
    SharedContext &s = sharedContext();
    std::lock_guard lock(s.mutex);
    s.context = std::move(context);
}

} // namespace velmora
