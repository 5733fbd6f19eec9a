#pragma once

#include <cstddef>

namespace velmora {

// Memory for task nodes. Loading an account builds 100,000 nodes at once, and on a fresh heap
// the cost of that is mostly the kernel handing out pages one at a time: here nodes are cut from
// 2 MiB blocks, aligned to their size and offered to the kernel for transparent huge pages, so a
// load takes a few dozen page faults instead of tens of thousands. Nodes built together also lie
// together, which the tree walks after the load profit from.
//
// Each thread cuts from a block of its own, so allocation takes no lock; any thread may free.
// A block is returned to the system when its last node is freed and no thread cuts from it any
// more. Freed room is not reused: nodes live as long as the cache that holds them, and a reload
// frees its predecessor's nodes together.
class TaskNodeArena
{
public:
    static constexpr size_t kBlockSize = size_t(2) << 20;
    // Larger requests go to the general heap.
    static constexpr size_t kMaxObjectSize = 4096;

    static void *allocate(size_t size, size_t alignment);
    static void deallocate(void *p, size_t size, size_t alignment);

    // Blocks currently mapped (for tests and benchmarks).
    static size_t blocksInUse();
};

// An allocator for std::allocate_shared that takes its memory from TaskNodeArena.
template <typename T> struct TaskNodeAllocator
{
    using value_type = T;

    TaskNodeAllocator() = default;
    template <typename U> TaskNodeAllocator(const TaskNodeAllocator<U> &) noexcept { }

    T *allocate(size_t n)
    {
        return static_cast<T *>(TaskNodeArena::allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T *p, size_t n) noexcept
    {
        TaskNodeArena::deallocate(p, n * sizeof(T), alignof(T));
    }

    template <typename U> bool operator==(const TaskNodeAllocator<U> &) const noexcept
    {
        return true;
    }
};

} // namespace velmora
