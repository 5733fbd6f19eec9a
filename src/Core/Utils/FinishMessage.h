#pragma once

#include <atomic>

namespace velmora {

// The one-time messages shown after the user adds the first item of a kind. Process-wide, kept
// in memory only. Any thread may call these.
class FinishMessage
{
public:
    // The global switch: one-time messages are offered at all (set after the first-run starter
    // data is written). Off at start.
    static std::atomic<bool> &enabled();
    // Whether the message due after the first project / first employee is still due. On at
    // start.
    static std::atomic<bool> &projectMessageDue();
    static std::atomic<bool> &employeeMessageDue();

    // While messages are enabled, marks the project message as no longer due.
    static void newProjectAdded();
    // While messages are enabled, marks the employee message as no longer due.
    static void newEmployeeAdded();
};

} // namespace velmora
