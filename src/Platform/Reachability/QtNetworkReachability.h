#pragma once

#include "Platform/Reachability/Reachability.h"

namespace velmora {

// Qt's network information backend (NetworkManager on a Linux desktop). Without a backend the
// state is Unknown, so a download is still tried and fails on its own.
class QtNetworkReachability final : public Reachability
{
public:
    QtNetworkReachability();

    [[nodiscard]] ReachabilityState currentState() const override;

private:
    bool m_loaded = false;
};

} // namespace velmora
