#pragma once

namespace velmora {

// Starts the program again once this process has ended, so a new interface language takes
// effect from a fresh start.
//
// Thread: GUI thread.
class Relauncher
{
public:
    virtual ~Relauncher() = default;

    // Starts the new instance, which waits for this one to end; false when it could not start.
    [[nodiscard]] virtual bool startAfterThisEnds() = 0;
    // Ends this process with status 0.
    virtual void endNow() = 0;
};

} // namespace velmora
