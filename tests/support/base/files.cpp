/*
 * Reads and writes whole files in binary mode, so bytes pass through unchanged, lists folders, and
 * makes a device node for failing writes. The two readers differ only in the container they fill,
 * and the two writers share writeWhole. A file that can't be opened reads as empty, just like an
 * empty one.
 */
#include "files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

bool writeWhole(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

} // namespace

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return writeWhole(path, bytes.data(), bytes.size());
}

bool writeFile(const std::string& path, const std::string& text)
{
    return writeWhole(path, text.data(), text.size());
}

std::string makeFullDevice(const std::string& folder)
{
    // The device numbers of the full device on Linux.
    const std::string path = folder + "/full";
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        // Without root this expectation holds and the caller just gets the empty path; with
        // effective user 0 it records a test failure.
        EXPECT_NE(geteuid(), 0u) << "root can't make a device in " << folder;
        return {};
    }
    // A mount without device support can accept mknod and still refuse the open, so the node is
    // tried here.
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        ADD_FAILURE() << "the device made in " << folder << " can't be opened (a file system without devices?)";
        unlink(path.c_str());
        return {};
    }
    close(fd);
    return path;
}

std::string folderListing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names)
        listing += (listing.empty() ? "" : " ") + name;
    return listing;
}
