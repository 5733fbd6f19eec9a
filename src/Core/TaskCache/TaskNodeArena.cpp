#include "Core/TaskCache/TaskNodeArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace velmora {

namespace {

// At the start of every block. `holds` counts the objects cut from the block and still alive,
// plus one while a thread cuts from it.
struct BlockHeader
{
    std::atomic<std::int64_t> holds { 1 };
};

constexpr size_t kHeaderRoom = 64;
static_assert(sizeof(BlockHeader) <= kHeaderRoom);

std::atomic<size_t> g_blocks { 0 };

// The leak checker looks for pointers only in the heap, the stacks and the globals. A node cut
// from a mapped block holds the only pointers to its title's text and its children's list, which
// it would report as leaked whenever the cache still holds nodes at exit: the blocks are shown to
// it as places that hold pointers, for as long as they are mapped.
void showToLeakChecker([[maybe_unused]] void *block)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_register_root_region(block, TaskNodeArena::kBlockSize);
#endif
}

void hideFromLeakChecker([[maybe_unused]] void *block)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_unregister_root_region(block, TaskNodeArena::kBlockSize);
#endif
}

BlockHeader *mapBlock()
{
    constexpr size_t block = TaskNodeArena::kBlockSize;
    // Twice the size, then the unaligned ends given back: mmap only promises page alignment.
    void *raw
        = mmap(nullptr, 2 * block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + block - 1) & ~std::uintptr_t(block - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = start + 2 * block;
    if (end > aligned + block)
        munmap(reinterpret_cast<void *>(aligned + block), end - (aligned + block));
    // Only advice: where transparent huge pages are off, the block is simply paged as usual.
    madvise(reinterpret_cast<void *>(aligned), block, MADV_HUGEPAGE);
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    showToLeakChecker(reinterpret_cast<void *>(aligned));
    return new (reinterpret_cast<void *>(aligned)) BlockHeader;
}

void release(BlockHeader *header)
{
    if (header->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        header->~BlockHeader();
        hideFromLeakChecker(header);
        munmap(header, TaskNodeArena::kBlockSize);
        g_blocks.fetch_sub(1, std::memory_order_relaxed);
    }
}

// The block this thread cuts from, released when the thread ends.
struct Cutter
{
    BlockHeader *block = nullptr;
    size_t used = 0;

    ~Cutter()
    {
        if (block)
            release(block);
    }
};

thread_local Cutter t_cutter;

bool cutFromBlocks(size_t size, size_t alignment)
{
    return size <= TaskNodeArena::kMaxObjectSize && alignment <= kHeaderRoom;
}

} // namespace

void *TaskNodeArena::allocate(size_t size, size_t alignment)
{
    if (!cutFromBlocks(size, alignment))
        return ::operator new(size, std::align_val_t(alignment));
    Cutter &cutter = t_cutter;
    size_t offset = (cutter.used + alignment - 1) & ~(alignment - 1);
    if (!cutter.block || offset + size > kBlockSize) {
        BlockHeader *fresh = mapBlock();
        if (cutter.block)
            release(cutter.block);
        cutter.block = fresh;
        offset = kHeaderRoom;
    }
    cutter.block->holds.fetch_add(1, std::memory_order_relaxed);
    cutter.used = offset + size;
    return reinterpret_cast<char *>(cutter.block) + offset;
}

void TaskNodeArena::deallocate(void *p, size_t size, size_t alignment)
{
    if (!p)
        return;
    if (!cutFromBlocks(size, alignment)) {
        ::operator delete(p, std::align_val_t(alignment));
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    release(reinterpret_cast<BlockHeader *>(address & ~std::uintptr_t(kBlockSize - 1)));
}

size_t TaskNodeArena::blocksInUse()
{
    return g_blocks.load(std::memory_order_relaxed);
}

} // namespace velmora
