#pragma once

#include "Platform/AppleId/AppleIdAuthorizer.h"

namespace velmora {

// The Linux form: Sign in with Apple does not exist here; every authorisation ends with none.
class UnavailableAppleIdAuthorizer : public AppleIdAuthorizer
{
public:
    bool isAvailable() const override { return false; }
    void authorize(Completion done) override;
};

} // namespace velmora
