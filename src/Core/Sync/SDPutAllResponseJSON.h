#pragma once

#include "Core/Sync/SDBaseSoapResponseJSON.h"

namespace velmora {

// The reply of PutAll: reads nothing. The reply is a change document, which the applier
// (SDJSONParser2) applies with the PutAll list order.
class SDPutAllResponseJSON : public SDBaseSoapResponseJSON
{
};

} // namespace velmora
