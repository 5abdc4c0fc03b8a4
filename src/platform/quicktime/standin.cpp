#include "platform/quicktime/standin.h"

#include <mutex>

namespace {

std::mutex s_lock;
QuickTimeCall s_failingCall = QuickTimeCall::None;
int s_failingFrom = 1;
int s_failingUses = 0;

} // namespace

void QuickTimeSetFailingCall(QuickTimeCall call, int fromUse)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_failingCall = call;
    s_failingFrom = fromUse < 1 ? 1 : fromUse;
    s_failingUses = 0;
}

bool QuickTimeCallFails(QuickTimeCall call)
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (call == QuickTimeCall::None || call != s_failingCall)
        return false;
    if (s_failingUses < s_failingFrom)
        ++s_failingUses;
    return s_failingUses >= s_failingFrom;
}
