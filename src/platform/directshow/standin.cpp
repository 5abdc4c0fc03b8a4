#include "platform/directshow/standin.h"

#include <atomic>
#include <mutex>

#include "platform/directshow/comobject.h"

namespace {

std::mutex s_lock;
std::vector<std::string> s_missingDecoders;
std::atomic<long> s_liveObjects{0};
std::atomic<bool> s_topDownDecoders{false};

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
