/*
 * Builds paths from the two environment variables, with fallbacks for a test program started by
 * hand; the fixture and program paths both hang off buildDirectory().
 */
#include "testpaths.h"

#include <cstdlib>
#include <filesystem>

std::string buildDirectory()
{
    if (const char* build = std::getenv("KILN_BUILD_DIR"))
        return build;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Two steps up: /build/tests/unit gives /build. An unreadable link gives the current folder.
    return error ? std::string(".") : program.parent_path().parent_path().string();
}

std::string sourceDirectory()
{
    const char* source = std::getenv("KILN_SOURCE_DIR");
    return source != nullptr ? source : ".";
}

std::string fixturePath(const std::string& name)
{
    return buildDirectory() + "/fixtures/" + name;
}

std::string programPath(const std::string& name)
{
    return buildDirectory() + "/bin/" + name;
}
