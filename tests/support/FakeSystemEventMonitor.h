#pragma once

#include "Platform/SystemEvents/SystemEventMonitor.h"

namespace velmora::test {

// Wake and time-zone changes on the test's command.
class FakeSystemEventMonitor final : public SystemEventMonitor
{
    Q_OBJECT

public:
    using SystemEventMonitor::SystemEventMonitor;

    void start() override { ++m_starts; }
    int starts() const { return m_starts; }

    void wake() { Q_EMIT didWake(); }
    void changeTimeZone() { Q_EMIT timeZoneChanged(); }

private:
    int m_starts = 0;
};

} // namespace velmora::test
