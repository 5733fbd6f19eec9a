#pragma once

#include "Platform/Reachability/Reachability.h"

namespace velmora::test {

// Answers the state the test sets.
class FakeReachability final : public Reachability
{
public:
    void setState(ReachabilityState state) { m_state = state; }
    ReachabilityState currentState() const override { return m_state; }

private:
    ReachabilityState m_state = ReachabilityState::Online;
};

} // namespace velmora::test
