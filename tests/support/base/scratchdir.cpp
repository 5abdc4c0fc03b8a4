#include "scratchdir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

std::mutex g_making;
std::string g_root;
pid_t g_owner = 0;

void removeRoot()
{
    // A child process forked by a test leaves the folder to its parent.
    if (g_root.empty() || getpid() != g_owner)
        return;
    if (testing::UnitTest::GetInstance()->Failed()) {
        std::fprintf(stderr, "The scratch files of this run are kept in %s\n", g_root.c_str());
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}

// The run's folder, made on first use. Called with g_making held.
const std::string& root()
{
    if (g_root.empty()) {
        std::string base = testing::TempDir();
        if (base.empty() || base.back() != '/')
            base += '/';
        std::string pattern = base + "kiln-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror(("mkdtemp " + pattern).c_str());
            std::abort();
        }
        g_root = pattern;
        g_owner = getpid();
        std::atexit(removeRoot);
    }
    return g_root;
}

} // namespace

std::string testFolder()
{
    const std::lock_guard<std::mutex> lock(g_making);
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    static std::map<const testing::TestInfo*, std::string> folders;
    const auto known = folders.find(test);
    if (known != folders.end())
        return known->second;
    // Named after the test alone ("Name/0" of a parameterised test as
    // "Name_0"), to keep paths short: a socket's takes 107 bytes at most. A
    // test of the same name in another suite gets "Name-2".
    std::string name = test != nullptr ? test->name() : "outside-tests";
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::string path = root() + "/" + name;
    for (int n = 2; std::filesystem::exists(path); ++n)
        path = root() + "/" + name + "-" + std::to_string(n);
    std::filesystem::create_directories(path);
    folders[test] = path;
    return path;
}

ScratchDir::ScratchDir()
{
    std::string pattern = testFolder() + "/scratch-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "can't make a scratch folder in " << testFolder();
    m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string testDirectory(const std::string& name)
{
    const std::string dir = testFolder() + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string testFile(const std::string& name)
{
    return testFolder() + "/" + name;
}
