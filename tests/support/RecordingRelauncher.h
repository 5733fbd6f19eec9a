#pragma once

#include "Platform/Relauncher/Relauncher.h"

namespace velmora::test {

// Records relaunch requests; starting succeeds unless `startFails` is set.
class RecordingRelauncher final : public Relauncher
{
public:
    bool startAfterThisEnds() override
    {
        ++starts;
        return !startFails;
    }
    void endNow() override { ++ends; }

    bool startFails = false;
    int starts = 0;
    int ends = 0;
};

} // namespace velmora::test
