/*
 * Resolves each optional setting of a transfer context to its value, falling back to the
 * program-wide shared default when the setting is unset.
 */
#include "Core/Sync/FileTransferContext.h"

#include "Core/Database/DatabaseSetup.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Constants.h"

namespace velmora {

QString FileTransferContext::syncUrl() const
{
    // This is evaluated on every call, so without a base address each request reads the current
    // Constants::syncUrl().
    return baseUrl ? *baseUrl : Constants::syncUrl();
}

DataFolder FileTransferContext::folder() const
{
    return dataFolder ? *dataFolder : DataFolder::shared();
}

DbQueue *FileTransferContext::queue() const
{
    return dbQueue ? dbQueue : DatabaseSetup::dbQueue();
}

SDUserDefaults &FileTransferContext::userDefaults() const
{
    return defaults ? *defaults : SDUserDefaults::shared();
}

} // namespace velmora
