#include "shard.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "core/movierecords.h"

namespace {

// A plain decimal number: digits only, no sign, no spaces.
bool parseCount(const std::string& text, size_t& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    value = static_cast<size_t>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

} // namespace

bool parseShard(const std::string& text, Shard& shard)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    size_t index = 0;
    size_t count = 0;
    if (!parseCount(text.substr(0, slash), index) || !parseCount(text.substr(slash + 1), count))
        return false;
    if (count == 0 || index >= count)
        return false;
    shard.index = index;
    shard.count = count;
    return true;
}

void keepShard(std::vector<batchJob*>& jobs, const Shard& shard)
{
    std::vector<batchJob*> kept;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (shard.holds(i))
            kept.push_back(jobs[i]);
        else
            delete jobs[i];
    }
    jobs.swap(kept);
}
