#pragma once

#include <cstddef>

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

    // What the heap holds free in all its arenas, in bytes.
    static std::size_t held();

    // Gives the memory back only when the heap holds at least `minimum` bytes free, for work
    // whose size is not known beforehand (a sync run of many small documents); returns whether
    // it did. Costs a look at the heap's free lists when it holds less.
    static bool releaseIfHolding(std::size_t minimum);

    // Once, first thing at start: every block from 128 KiB up gets pages of its own, which go
    // back to the system when it is freed. By default the allocator raises that bar to the size
    // of the largest block freed so far, so after one large list was rebuilt every later one
    // (a task list of 100,000 rows, a planner day) is cut from the heap among small long-lived
    // pieces, and its pages stay with the program after it is freed: tens of megabytes at rest
    // on a large account.
    static void returnLargeBlocksWhenFreed();
};

} // namespace velmora
