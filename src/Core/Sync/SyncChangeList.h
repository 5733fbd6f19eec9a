#pragma once

namespace velmora {

// What a sync run changed, collected while its change documents are applied and told to the
// views once the run has ended. The scheduler makes one per run (through the factory it is
// given) and hands it to every message whose reply may change records; the applier records
// into it on the run's thread, and finishNotify() is called once, on the GUI thread, after the
// run has ended.
class SyncChangeList
{
public:
    virtual ~SyncChangeList() = default;

    // Tells the views what the run changed. Called once, on the GUI thread.
    virtual void finishNotify() = 0;
};

} // namespace velmora
