#pragma once

#include "Core/Sync/SDBaseSoapResponseJSON.h"

namespace velmora {

// The reply of ProcessAll: reads nothing. The reply is a change document, which the applier
// (SDJSONParser2) applies before this object is handed on.
class SDProcessAllResponseJSON : public SDBaseSoapResponseJSON
{
};

} // namespace velmora
