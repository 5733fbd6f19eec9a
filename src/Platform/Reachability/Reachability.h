#pragma once

namespace velmora {

// Whether the network can be used now, in four states: two without a usable connection, then
// two with one.
enum class ReachabilityState {
    // No network at all: the user should be told.
    Disconnected,
    // Only the local network: nothing is said, nothing is tried.
    LocalOnly,
    // Unknown or partial reach: worth trying.
    Unknown,
    Online,
};

// The network reachability monitor. Thread: GUI thread.
class Reachability
{
public:
    virtual ~Reachability() = default;

    [[nodiscard]] virtual ReachabilityState currentState() const = 0;

    static bool isUsable(ReachabilityState state)
    {
        return state == ReachabilityState::Unknown || state == ReachabilityState::Online;
    }
};

} // namespace velmora
