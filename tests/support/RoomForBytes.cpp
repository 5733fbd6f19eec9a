#include "support/RoomForBytes.h"

#include <algorithm>
#include <csignal>

namespace velmora::test {

RoomForBytes::RoomForBytes(rlim_t bytes)
{
    // The refusal comes as an error, not as the signal that would end the process.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    m_set = ::getrlimit(RLIMIT_FSIZE, &m_before) == 0;
    const rlimit room { std::min(bytes, m_before.rlim_max), m_before.rlim_max };
    m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &room) == 0;
}

RoomForBytes::~RoomForBytes()
{
    if (m_set)
        ::setrlimit(RLIMIT_FSIZE, &m_before);
    std::signal(SIGXFSZ, m_handler);
}

} // namespace velmora::test
