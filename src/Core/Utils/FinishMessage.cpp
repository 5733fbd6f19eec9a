/*
 * Keeps three process-wide atomic flags as function-local statics, created on first use and shared
 * by every caller. The two add hooks clear their due flag only while the switch is on, so
 * additions made before it is set leave both messages due.
 */
#include "Core/Utils/FinishMessage.h"

namespace velmora {

std::atomic<bool> &FinishMessage::enabled()
{
    static std::atomic<bool> flag { false };
    return flag;
}

std::atomic<bool> &FinishMessage::projectMessageDue()
{
    static std::atomic<bool> flag { true };
    return flag;
}

std::atomic<bool> &FinishMessage::employeeMessageDue()
{
    static std::atomic<bool> flag { true };
    return flag;
}

void FinishMessage::newProjectAdded()
{
    if (enabled().load())
        projectMessageDue().store(false);
}

void FinishMessage::newEmployeeAdded()
{
    if (enabled().load())
        employeeMessageDue().store(false);
}

} // namespace velmora
