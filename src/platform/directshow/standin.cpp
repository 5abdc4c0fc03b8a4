#include "platform/directshow/standin.h"

#include <atomic>
#include <mutex>

#include "platform/directshow/comobject.h"

namespace {

std::mutex s_lock;
std::vector<std::string> s_missingDecoders;
std::atomic<long> s_liveObjects{0};
std::atomic<bool> s_topDownDecoders{false};
DirectShowCall s_failingCall = DirectShowCall::None;
int s_failingFrom = 1;
int s_failingUses = 0;

} // namespace

void DirectShowSetMissingDecoders(const std::vector<std::string>& codecNames)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_missingDecoders = codecNames;
}

std::vector<std::string> DirectShowMissingDecoders()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return s_missingDecoders;
}

void DirectShowSetTopDownDecoders(bool topDown)
{
    s_topDownDecoders = topDown;
}

bool DirectShowTopDownDecoders()
{
    return s_topDownDecoders;
}

void DirectShowSetFailingCall(DirectShowCall call, int fromUse)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_failingCall = call;
    s_failingFrom = fromUse < 1 ? 1 : fromUse;
    s_failingUses = 0;
}

bool DirectShowCallFails(DirectShowCall call)
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (call == DirectShowCall::None || call != s_failingCall)
        return false;
    // Counting stops at the threshold, so the counter cannot overflow: with fromUse 3, the first
    // two uses pass and the third and later ones fail.
    if (s_failingUses < s_failingFrom)
        ++s_failingUses;
    return s_failingUses >= s_failingFrom;
}

long DirectShowLiveObjects()
{
    return s_liveObjects.load();
}

LiveObject::LiveObject()
{
    s_liveObjects.fetch_add(1);
}

LiveObject::~LiveObject()
{
    s_liveObjects.fetch_sub(1);
}
