#pragma once

#include <sys/resource.h>

namespace velmora::test {

// Room for only `bytes` in any file this process writes, while alive: the kernel refuses a write
// past it (with EFBIG, as a full disk refuses one with ENOSPC) at the write itself, after writing
// what fits. Only the soft limit moves, so it goes back up as this ends. Nothing else of the
// process may write files meanwhile.
class RoomForBytes
{
public:
    explicit RoomForBytes(rlim_t bytes);
    ~RoomForBytes();
    RoomForBytes(const RoomForBytes &) = delete;
    RoomForBytes &operator=(const RoomForBytes &) = delete;

    // False when the limit could not be set: the test cannot play a full disk.
    bool isSet() const { return m_set; }

private:
    rlimit m_before {};
    bool m_set = false;
    void (*m_handler)(int) = nullptr;
};

} // namespace velmora::test
