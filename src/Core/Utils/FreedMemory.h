#pragma once

namespace velmora {

// Gives the memory the heap holds free back to the system. The allocator keeps what a large
// piece of work freed (a first sync's change document, a load of every task) for later use, in
// the arena of each thread that did it; after such work nothing of that size follows, and the
// program would otherwise stay hundreds of megabytes larger than what it holds.
//
// Takes a few milliseconds per hundred megabytes of heap: call it after large work, on the
// thread that did it, never on the GUI thread.
class FreedMemory
{
public:
    static void release();
};

} // namespace velmora
