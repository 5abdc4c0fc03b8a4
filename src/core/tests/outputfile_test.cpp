// The output file's last step: the completed file takes the output's name,
// replacing an earlier file or, when asked, never.
#include "core/outputfile.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files.h"
#include "scratchdir.h"

namespace {

TEST(OutputFile, CommitReplacesAnEarlierFileOnlyWhenAsked)
{
    struct Case {
        const char* what;
        bool earlier;
        OutputFile::Replace replace;
        int result;
        const char* content; // of the output afterwards
    };
    const std::vector<Case> cases = {
        {"nothing earlier", false, OutputFile::Replace::No, 0, "new"},
        {"earlier, kept", true, OutputFile::Replace::No, EEXIST, "earlier"},
        {"earlier, replaced", true, OutputFile::Replace::Yes, 0, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = testDirectory("commit");
        const std::string target = dir + "/out.ogg";
        if (c.earlier) {
            ASSERT_TRUE(writeFile(target, "earlier"));
        }
        OutputFile file(wxString::FromUTF8(target));
        FILE* stream = file.create();
        ASSERT_NE(stream, nullptr) << file.error();
        ASSERT_GE(std::fputs("new", stream), 0);
        ASSERT_EQ(std::fclose(stream), 0);
        EXPECT_EQ(file.commit(c.replace), c.result);
        EXPECT_EQ(readFile(target), c.content);
        // The temporary file is gone either way.
        EXPECT_EQ(folderListing(dir), "out.ogg");
    }
}

// A process number that no process has now: a child that has ended.
long endedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<long>(child);
}

// A temporary file left by a killed writer is removed by the next writer of
// the same output; what may still be written, or is not known to be dead,
// stays.
TEST(OutputFile, AFileLeftByAWriterThatIsGoneIsRemovedByTheNext)
{
    const std::string dir = testDirectory("left");
    const std::string dead = OutputFile::writerMark(endedProcess());
    const std::string alive = OutputFile::writerMark(static_cast<long>(getppid()));
    const std::string elsewhere = std::to_string(endedProcess()) + "@another-computer";
    struct Left {
        std::string name;
        bool removed;
    };
    const std::vector<Left> left = {
        {".out.kvc.part-" + dead + "-Ab3xY9", true},
        {".out.kvc.part-" + alive + "-Cd4zW0", false},                            // a writer still running
        {".out.kvc.part-" + OutputFile::writerMark(getpid()) + "-Ef5sT2", false}, // this process's own
        {".out.kvc.part-" + elsewhere + "-Gh6vU1", false},                        // another computer's
        {".out.kvc.part-Ij7tS2", false},                                          // an older name, no writer
        {".other.kvc.part-" + dead + "-Kl8rQ3", false},                           // another output's
        {".out.kvc.part-" + dead + "-Mn9pO4.txt", false},                         // not a temporary name
    };
    for (const Left& file : left)
        ASSERT_TRUE(writeFile(dir + "/" + file.name, "left"));
    // A folder of that name is never removed.
    ASSERT_EQ(mkdir((dir + "/.out.kvc.part-" + dead + "-Qr1nM5").c_str(), 0755), 0);

    OutputFile file(wxString::FromUTF8(dir + "/out.kvc"));
    FILE* stream = file.create();
    ASSERT_NE(stream, nullptr) << file.error();
    const std::string ours = file.temporaryPath().substr(dir.size() + 1);
    EXPECT_EQ(ours.rfind(".out.kvc.part-" + OutputFile::writerMark(getpid()) + "-", 0), 0u) << ours;
    for (const Left& l : left)
        EXPECT_EQ(access((dir + "/" + l.name).c_str(), F_OK) != 0, l.removed) << l.name;
    EXPECT_EQ(access((dir + "/.out.kvc.part-" + dead + "-Qr1nM5").c_str(), F_OK), 0);
    std::fclose(stream);
}

TEST(OutputFile, TheEncodersOwnOutputsAreKnownByName)
{
    const struct {
        const char* path;
        bool output;
    } cases[] = {
        {"/films/clip.kvc", true},
        {"/films/CLIP.KVC", true},
        {"/films/.clip.kvc.part-Ab3xY9", true},
        {"/films/clip.mp4", false},
        {"/films/clip.kvc.mp4", false},
        {"/films/kvc", false},
        {"/films/.hidden.mp4", false},
        {"/films/clip.kvc.part-Ab3xY9", false}, // not hidden: not one of ours
        {"/films.kvc/clip.mp4", false},         // the folder's name does not count
    };
    for (const auto& c : cases)
        EXPECT_EQ(isKilnOutput(c.path), c.output) << c.path;
    EXPECT_EQ(withoutKilnOutputs({"/a/x.mp4", "/a/x.kvc", "/a/.x.kvc.part-123456", "/a/y.avi"}),
              (std::vector<wxString>{"/a/x.mp4", "/a/y.avi"}));

    // The partial file an encode really makes is one of them.
    const std::string dir = testDirectory("names");
    OutputFile file(wxString::FromUTF8(dir + "/clip.kvc"));
    FILE* stream = file.create();
    ASSERT_NE(stream, nullptr) << file.error();
    std::fclose(stream);
    EXPECT_TRUE(isKilnOutput(wxString::FromUTF8(file.temporaryPath()))) << file.temporaryPath();
    file.discard();
}

} // namespace
