#pragma once

#include "Core/Sync/SDBaseSoapResponseJSON.h"

namespace velmora {

// The reply of ClearSessionChanges: only its envelope counts ("error_code", checked by the
// request layer); nothing is read or applied.
class SDClearSessionChangesResponseJSON : public SDBaseSoapResponseJSON
{
};

} // namespace velmora
