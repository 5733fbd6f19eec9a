#pragma once

#include "Core/Sync/SDBaseSoapResponseJSON.h"

namespace velmora {

// The reply of ChangePassword: accepts every reply; success is the absence of a positive
// "error_code", which the request layer checks.
class SDChangePasswordResponseJSON : public SDBaseSoapResponseJSON
{
};

} // namespace velmora
