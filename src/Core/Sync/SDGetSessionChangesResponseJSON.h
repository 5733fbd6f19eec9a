#pragma once

#include "Core/Sync/SDBaseSoapResponseJSON.h"

namespace velmora {

// The reply of GetSessionChanges: reads nothing. The reply is a change document, which the
// applier (SDJSONParser2) applies; its "str_order" reaches the run through ResultJSONData.
class SDGetSessionChangesResponseJSON : public SDBaseSoapResponseJSON
{
};

} // namespace velmora
