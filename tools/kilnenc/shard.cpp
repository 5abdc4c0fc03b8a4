#include "shard.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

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

// The path spelled plainly, without a trailing "/".
std::string plain(const std::filesystem::path& path)
{
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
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

uint64_t fnv1a64(const std::string& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

size_t Shard::of(const std::string& key) const
{
    // The hash's high bits decide: FNV-1a's low bits depend only on the low
    // bits of the bytes ("a.mp4" and "c.mp4" share them), its high bits on
    // all of them.
    return static_cast<size_t>((static_cast<unsigned __int128>(fnv1a64(key)) * count) >> 64);
}

std::string shardKey(const wxString& path)
{
    return plain(std::filesystem::path(path.utf8_string()));
}

std::string shardKey(const wxString& folder, const wxString& name)
{
    return plain(std::filesystem::path(folder.utf8_string()) / name.utf8_string());
}

void keepShard(std::vector<batchJob*>& jobs, const Shard& shard)
{
    std::vector<batchJob*> kept;
    for (batchJob* job : jobs) {
        if (shard.holds(shardKey(job->info->path)))
            kept.push_back(job);
        else
            delete job;
    }
    jobs.swap(kept);
}
