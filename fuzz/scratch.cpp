/*
 * Gives a fuzzing process a directory of its own, whole-file reads and writes, and a way to stop
 * on a fault. The first call of scratchDirectory makes the directory and registers its removal
 * with atexit; later calls return the stored path. fuzzFault ends in abort, which runs no atexit
 * handlers, so the directory then stays.
 */
#include "scratch.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace {

std::string g_directory;

void removeDirectory()
{
    std::error_code ignored;
    if (!g_directory.empty())
        std::filesystem::remove_all(g_directory, ignored);
}

} // namespace

const std::string& scratchDirectory()
{
    if (g_directory.empty()) {
        std::error_code ec;
        std::string base = std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                               ? "/dev/shm"
                               : std::filesystem::temp_directory_path(ec).string();
        std::string pattern = base + "/kiln-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_directory = pattern;
        std::atexit(removeDirectory);
    }
    return g_directory;
}

bool writeWholeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose comes first so that the file is closed even after a short write; buffered bytes may
    // fail only here.
    return std::fclose(file) == 0 && ok;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    char buffer[16384];
    // The last block sets the fail state but still has bytes: 20000 come as 16384 and 3616.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
        bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    return !file.bad();
}

void emptyDirectory(const std::string& directory)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

void fuzzFault(const char* format, ...)
{
    std::fprintf(stderr, "\n*** fault: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}
