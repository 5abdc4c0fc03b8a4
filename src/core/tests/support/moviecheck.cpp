/*
 * Measures a written movie from outside: checkMovie() inspects it with the reader, extracts its
 * tracks and hands the files to ffprobe and ffmpeg through runCommand(), whose printed numbers
 * fill the CheckedMovie. A step that isn't reached leaves its fields at their defaults, so a test
 * can tell a missing track from a wrong one.
 */
#include "moviecheck.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

std::string shellQuote(const std::string& text)
{
    // The shell takes everything but a single quote literally inside single quotes. A quote
    // therefore closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string runCommand(const std::string& command, int* exitStatus)
{
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        if (exitStatus)
            *exitStatus = -1;
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int status = pclose(pipe);
    // A shell that didn't exit normally gives -1, like a failed popen().
    if (exitStatus)
        *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::string buildDirectory()
{
    const char* build = std::getenv("KILN_BUILD_DIR");
    return build != nullptr ? build : ".";
}

std::string fixtureFile(const std::string& name)
{
    return buildDirectory() + "/fixtures/" + name;
}

std::string testDirectory(const std::string& name)
{
    // This is null outside a running test, so the function must be called from within one.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = testing::TempDir() + "kiln-" + test->test_suite_name() + "-" + test->name() + "-" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

CheckedMovie checkMovie(const std::string& path, const std::string& workDir)
{
    CheckedMovie checked;
    KvcReader reader;
    reader.inspect(path);
    checked.info = reader.info();
    if (!checked.info.valid)
        return checked;

    std::filesystem::create_directories(workDir);
    KvcExtracted written;
    std::string message;
    if (reader.extract(workDir, &written, &message) != KvcError::None) {
        ADD_FAILURE() << "extraction failed: " << message;
        return checked;
    }
    checked.extracted = true;

    if (!written.audioFiles.empty()) {
        const std::string ogg = shellQuote(written.audioFiles[0]);
        std::istringstream duration(runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ogg));
        duration >> checked.audioSeconds;
        // ffprobe prints the fields in its own order, not the requested one: the rate comes first,
        // as in "22050,1".
        std::istringstream stream(runCommand(
            "ffprobe -v error -select_streams a:0 -show_entries stream=channels,sample_rate -of csv=p=0 " + ogg));
        char comma = 0;
        stream >> checked.decodedAudioRate >> comma >> checked.decodedAudioChannels;
    }
    if (!written.videoFile.empty()) {
        // framemd5 prints header lines starting with # and then one line a frame, so counting the
        // other lines counts the frames.
        std::istringstream frames(runCommand("ffmpeg -v error -i " + shellQuote(written.videoFile) +
                                             " -map 0:v:0 -f framemd5 - | grep -vc '^#'"));
        frames >> checked.decodedVideoFrames;
    }
    return checked;
}
