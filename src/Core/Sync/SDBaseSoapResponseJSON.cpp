/*
 * Default loading ignores the request and the reply bytes and always succeeds.
 */
#include "Core/Sync/SDBaseSoapResponseJSON.h"

namespace velmora {

Result<void> SDBaseSoapResponseJSON::loadFromDictionary(const SDSoapRequestJSON &,
                                                        const QByteArray &)
{
    return {};
}

} // namespace velmora
