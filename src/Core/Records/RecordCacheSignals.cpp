/*
 * Holds the one process-wide cache-signal object, created on first use.
 */
#include "Core/Records/RecordCacheSignals.h"

namespace velmora {

RecordCacheSignals &RecordCacheSignals::shared()
{
    static RecordCacheSignals instance;
    return instance;
}

} // namespace velmora
