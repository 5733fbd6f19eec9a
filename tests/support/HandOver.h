#pragma once

#include "App/InstanceChannel.h"
#include "support/EventLoop.h"

#include <chrono>
#include <future>

namespace velmora::test {

// A later start handing `message` to the program listening on `socket`, as main() does: on a
// thread of its own, while this thread's event loop turns so that the program (the test's own
// channel) can read it and answer. True when the program took it.
inline bool handOver(const QString &socket, const QString &message, int timeoutMs = 3000)
{
    auto taken = std::async(std::launch::async,
        [socket, message, timeoutMs] { return InstanceChannel::forward(socket, message, timeoutMs); });
    waitUntil([&] { return taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        timeoutMs + 30000);
    return taken.get();
}

} // namespace velmora::test
