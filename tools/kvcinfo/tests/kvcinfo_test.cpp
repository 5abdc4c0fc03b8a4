// The kvcinfo program as a user runs it: exit codes, messages, JSON output.
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include "childprocess.h"
#include "compressor/kvcreader.h"
#include "files.h"
#include "kilnversion.h"
#include "kvctestmovie.h"
#include "scratchdir.h"
#include "testpaths.h"

namespace {

// Runs the built program through the shell. Each argument is quoted, so that spaces, quotes and
// control characters in names arrive as the test wrote them.
CommandResult kvcinfo(const std::vector<std::string>& args)
{
    std::string line = shellQuote(programPath("kvcinfo"));
    for (const std::string& arg : args)
        line += " " + shellQuote(arg);
    return runCommand(line);
}

bool parseJson(const std::string& text, Json::Value& root, std::string& errors)
{
    Json::CharReaderBuilder builder;
    // Anything after the JSON object makes the parsing fail, so these tests also notice a stray
    // message on stdout.
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

class KvcinfoProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Odd on purpose: the coded size is rounded up to even numbers, 34x18, so a test can tell
        // it from the picture size, 33x17.
        movie.width = 33;
        movie.height = 17;
        movie.frames = 10;
        movie.ogg = fakeOgg(400);
        path = dir.file("clip.kvc");
        ASSERT_EQ(writeTestMovie(path, movie), "");
        // Checked here, as a program that was not built would otherwise appear in each test as a
        // puzzling exit code.
        ASSERT_TRUE(std::filesystem::exists(programPath("kvcinfo"))) << programPath("kvcinfo");
    }

    // The same movie with its end marker cut off.
    std::string damagedCopy()
    {
        std::vector<uint8_t> bytes = readBytes(path);
        // The marker takes the last 16 bytes. All ten packets before it stay whole, so the missing
        // marker is the only thing wrong with the copy.
        bytes.resize(bytes.size() - 16);
        const std::string damaged = dir.file("damaged.kvc");
        // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
        // function that returns a string.
        EXPECT_TRUE(writeBytes(damaged, bytes));
        return damaged;
    }

    ScratchDir dir;
    TestMovie movie;
    std::string path;
};

TEST_F(KvcinfoProgram, ValidFileIsDescribedWithExitZero)
{
    const CommandResult r = kvcinfo({path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The Ogg data at 168 begins 96 bytes after its track at 72, so the two offsets are told
    // apart. The numbers depend on the sizes set in SetUp().
    for (const char* expected : {"coded size       34x18", "picture size     33x17", "Audio track 0 (offset 72)",
                                 "400 bytes of Ogg at offset 168", "count            10 (", "Valid: yes"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << "missing \"" << expected << "\" in\n" << r.out;
}

TEST_F(KvcinfoProgram, InvalidFileExitsOneNamingTheProblem)
{
    const std::string damaged = damagedCopy();
    const CommandResult r = kvcinfo({damaged});
    EXPECT_EQ(r.exitCode, 1);
    // The message is matched in two parts, which leaves out the offset between them, as it changes
    // with the size of the movie.
    EXPECT_NE(r.err.find(damaged + ": invalid: the file ends at offset"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("without an end marker"), std::string::npos) << r.err;
    // An invalid file is still described on stdout, with the verdict at its end.
    EXPECT_NE(r.out.find("Valid: no"), std::string::npos) << r.out;

    const CommandResult missing = kvcinfo({dir.file("no such file.kvc")});
    // A file that can't be opened counts as invalid and gives 1; 2 is kept for a command line that
    // is wrong in itself.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open " + dir.file("no such file.kvc")), std::string::npos) << missing.err;
}

TEST_F(KvcinfoProgram, UsageErrorsExitTwo)
{
    // In order: no arguments, an unknown option, two files, --extract without a directory, alone
    // and after a file, and an option without a file.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--bogus", path}, {path, path}, {"--extract"}, {path, "--extract"}, {"--json"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& a : args)
            joined += " " + a;
        // Names the command line in a failure, since all cases share the same checks.
        SCOPED_TRACE("kvcinfo" + joined);
        const CommandResult r = kvcinfo(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("Usage: kvcinfo"), std::string::npos) << r.err;
    }

    const CommandResult help = kvcinfo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: kvcinfo"), std::string::npos);
    EXPECT_NE(help.out.find("--version"), std::string::npos);

    // The project's one version, as kilnenc and the About box give it.
    const CommandResult version = kvcinfo({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Compared as a whole, so that nothing else may be printed with the version.
    EXPECT_EQ(version.out, "kvcinfo (Kiln Encoder) " KILN_VERSION "\n");
}

TEST_F(KvcinfoProgram, JsonCarriesTheSameFactsAndTheVerdict)
{
    const CommandResult r = kvcinfo({"--json", path});
    // ASSERT, because without a proper run there is no JSON for the checks after it.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json::Value root;
    std::string errors;
    ASSERT_TRUE(parseJson(r.out, root, errors)) << errors << "\n" << r.out;
    EXPECT_TRUE(root["valid"].asBool());
    EXPECT_TRUE(root["error"].isNull());
    EXPECT_EQ(root["file"].asString(), path);
    EXPECT_EQ(root["file_size"].asUInt64(), readBytes(path).size());
    EXPECT_EQ(root["header"]["magic"].asString(), "QVT KILN");
    // The header holds the coded width, 34, while the video track further down holds the picture's
    // own, 33.
    EXPECT_EQ(root["header"]["coded_width"].asUInt(), 34u);
    EXPECT_EQ(root["header"]["version"].asUInt(), 10u);
    ASSERT_EQ(root["audio_tracks"].size(), 1u);
    EXPECT_EQ(root["audio_tracks"][0]["data_size"].asUInt(), 400u);
    ASSERT_EQ(root["video_tracks"].size(), 1u);
    EXPECT_EQ(root["video_tracks"][0]["width"].asUInt(), 33u);
    EXPECT_EQ(root["video_tracks"][0]["name"].asString(), "Kiln Video Track 0");
    EXPECT_EQ(root["packets"]["count"].asUInt64(), 10u);
    // Two sources for one number: the packets as counted by the reader, and the limit that the
    // header states.
    EXPECT_EQ(root["packets"]["largest_payload"].asUInt(), root["header"]["max_packet_size"].asUInt());
    EXPECT_EQ(root["packets"]["last_pts"].asInt64(), movie.pts.back());

    const std::string damaged = damagedCopy();
    const CommandResult bad = kvcinfo({"--json", damaged});
    EXPECT_EQ(bad.exitCode, 1);
    ASSERT_TRUE(parseJson(bad.out, root, errors)) << errors << "\n" << bad.out;
    EXPECT_FALSE(root["valid"].asBool());
    EXPECT_EQ(root["error"]["kind"].asString(), "missing-end-marker");
    // The ten packets have the indexes 0 to 9, so the place where the marker should have been is
    // number 10. Its offset is the size of the cut file, where the reading ended.
    EXPECT_EQ(root["error"]["packet"].asInt(), 10);
    EXPECT_EQ(root["error"]["offset"].asUInt64(), readBytes(damaged).size());
    EXPECT_NE(root["error"]["message"].asString().find("without an end marker"), std::string::npos);
    EXPECT_EQ(root["packets"]["count"].asUInt64(), 10u);
    EXPECT_TRUE(root["packets"]["end_marker_offset"].isNull());

    // Bytes of a damaged file reach the JSON escaped, never as invalid UTF-8.
    std::vector<uint8_t> garbage(200, 0xE9);
    // A NUL and a newline within the eight bytes of the magic. The NUL must not end the text, so
    // the expected string goes on after \x00 with \x0A and five more \xE9.
    garbage[1] = 0;
    garbage[2] = '\n';
    const std::string garbageFile = dir.file("garbage.kvc");
    ASSERT_TRUE(writeBytes(garbageFile, garbage));
    const CommandResult g = kvcinfo({"--json", garbageFile});
    EXPECT_EQ(g.exitCode, 1);
    ASSERT_TRUE(parseJson(g.out, root, errors)) << errors << "\n" << g.out;
    EXPECT_EQ(root["error"]["kind"].asString(), "bad-magic");
    EXPECT_EQ(root["header"]["magic"].asString(), "\\xE9\\x00\\x0A\\xE9\\xE9\\xE9\\xE9\\xE9");
}

TEST_F(KvcinfoProgram, ExtractWritesIntoTheDirectoryAndSaysWhat)
{
    // Two levels that don't exist yet, with spaces and quotes in their names: both have to be
    // created, and the names have to come back unchanged in the output.
    const std::string out = dir.file("out dir/with 'quote'");
    const CommandResult r = kvcinfo({"--extract", out, path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Wrote " + out + "/clip.ogg (audio track 0, 400 bytes of Ogg)"), std::string::npos) << r.out;
    // The IVF file is given the coded size, 34x18, and not the picture size of the track.
    EXPECT_NE(r.out.find("Wrote " + out + "/clip.ivf (10 VP8 frames, 34x18)"), std::string::npos) << r.out;
    // The audio track is copied out byte for byte.
    EXPECT_EQ(readBytes(out + "/clip.ogg"), movie.ogg);
    EXPECT_TRUE(std::filesystem::exists(out + "/clip.ivf"));

    // --json reports the extracted files too.
    const std::string out2 = dir.file("json");
    const CommandResult j = kvcinfo({"--json", "--extract", out2, path});
    ASSERT_EQ(j.exitCode, 0) << j.err;
    Json::Value root;
    std::string errors;
    ASSERT_TRUE(parseJson(j.out, root, errors)) << errors;
    EXPECT_EQ(root["extracted"]["video"].asString(), out2 + "/clip.ivf");
    EXPECT_EQ(root["extracted"]["audio"][0].asString(), out2 + "/clip.ogg");
    EXPECT_EQ(root["extracted"]["video_frames"].asUInt64(), 10u);

    // An invalid file is not extracted.
    const std::string out3 = dir.file("bad");
    const CommandResult bad = kvcinfo({"--extract", out3, damagedCopy()});
    EXPECT_EQ(bad.exitCode, 1);
    // The name is that of the damaged copy, as the extracted files are named after their input.
    EXPECT_FALSE(std::filesystem::exists(out3 + "/damaged.ivf"));
}

// Extraction into a folder that holds files of the extracted names already:
// what --extract refuses, and what --force replaces.
TEST_F(KvcinfoProgram, ExtractLeavesFilesItMayNotReplace)
{
    // One thing that stands in the way of the extraction. `prepare` puts it into the output
    // folder, and `refusal` is the rest of the message after that folder's path.
    struct Case {
        const char* what;
        std::function<void(const std::string& out)> prepare; // in the output folder
        bool force;
        std::string refusal; // after "not extracted: OUT/"
    };
    // The target of the link in one of the cases. Its bytes would change if the program wrote
    // through the link.
    const std::string outside = dir.file("outside");
    ASSERT_TRUE(writeFile(outside, "a file outside the folder\n"));
    // The first two cases run without --force and are refused for lack of it. The others give
    // --force and must be refused all the same, because it covers regular files only, and never
    // the input.
    const std::vector<Case> cases = {
        // The movie the .kvc was made from, named as the video would be.
        {"the source movie", [](const std::string& out) { writeFile(out + "/clip.ivf", "source movie\n"); }, false,
         "clip.ivf exists (--force replaces it)"},
        {"an earlier audio file", [](const std::string& out) { writeFile(out + "/clip.ogg", "earlier\n"); }, false,
         "clip.ogg exists (--force replaces it)"},
        {"a link out of the folder",
         [&](const std::string& out) { std::filesystem::create_symlink(outside, out + "/clip.ogg"); }, true,
         "clip.ogg is a symbolic link: it is not replaced"},
        {"a dangling link",
         [&](const std::string& out) { std::filesystem::create_symlink(out + "/nowhere", out + "/clip.ivf"); }, true,
         "clip.ivf is a symbolic link: it is not replaced"},
        {"a pipe", [](const std::string& out) { mkfifo((out + "/clip.ivf").c_str(), 0644); }, true,
         "clip.ivf is not a regular file: it is not replaced"},
        {"a folder", [](const std::string& out) { std::filesystem::create_directory(out + "/clip.ogg"); }, true,
         "clip.ogg is a folder"},
        // The movie being read, under the other name it has.
        {"the input, linked", [&](const std::string& out) { link(path.c_str(), (out + "/clip.ivf").c_str()); }, true,
         "clip.ivf is the file being read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = testDirectory("refused");
        c.prepare(out);
        // Taken after prepare(), so the comparison below finds anything that the program added,
        // removed or renamed.
        const std::string before = folderListing(out);
        const std::vector<uint8_t> outsideBefore = readBytes(outside);
        // A pipe opened for writing would wait for a reader for ever.
        const CommandResult r =
            runCommand("timeout 20 " + shellQuote(programPath("kvcinfo")) + " " + (c.force ? "--force " : "") +
                       "--extract " + shellQuote(out) + " " + shellQuote(path));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // The whole path is expected in the message, so each case also shows that it was refused
        // over the right file.
        EXPECT_NE(r.err.find("clip.kvc: not extracted: " + out + "/" + c.refusal), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Wrote"), std::string::npos) << r.out;
        EXPECT_EQ(folderListing(out), before);
        EXPECT_EQ(readBytes(outside), outsideBefore);
    }
    // The source movie and the earlier audio file kept their bytes.
    const std::string out = testDirectory("kept");
    // Only the video's name is taken. The audio file, whose name is free, must not appear either,
    // since every name is checked before the first write.
    ASSERT_TRUE(writeFile(out + "/clip.ivf", "source movie\n"));
    EXPECT_EQ(kvcinfo({"--extract", out, path}).exitCode, 1);
    EXPECT_EQ(readFile(out + "/clip.ivf"), "source movie\n");
    EXPECT_FALSE(std::filesystem::exists(out + "/clip.ogg"));

    // The input itself, extracted beside itself: its name is the video's.
    const std::string input = dir.file("self/clip.ivf");
    // The input is called clip.ivf here, so the name made for its video is its own. With --force,
    // only the comparison of device and inode keeps it from being replaced.
    std::filesystem::create_directories(dir.file("self"));
    std::filesystem::copy_file(path, input);
    const CommandResult self = kvcinfo({"--force", "--extract", dir.file("self"), input});
    EXPECT_EQ(self.exitCode, 1);
    EXPECT_NE(self.err.find("not extracted: " + input + " is the file being read"), std::string::npos) << self.err;
    EXPECT_EQ(readBytes(input), readBytes(path));
    // The refusal over the video leaves no clip.ogg beside the input.
    EXPECT_EQ(folderListing(dir.file("self")), "clip.ivf");
}

TEST_F(KvcinfoProgram, ForceReplacesEarlierFiles)
{
    const std::string out = testDirectory("forced");
    ASSERT_TRUE(writeFile(out + "/clip.ogg", "earlier audio\n"));
    ASSERT_TRUE(writeFile(out + "/clip.ivf", "earlier video\n"));
    // --force comes after the directory here and before --extract in the test above: the order is
    // free.
    const CommandResult r = kvcinfo({"--extract", out, "--force", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(out + "/clip.ogg"), movie.ogg);
    // "DKIF" is the signature that begins every IVF file, so the text written before has been
    // replaced by a video.
    EXPECT_EQ(readFile(out + "/clip.ivf").substr(0, 4), "DKIF");
    EXPECT_EQ(folderListing(out), "clip.ivf clip.ogg");

    const CommandResult usage = kvcinfo({"--force", path});
    // Without --extract there is nothing to force, which is a usage error and not a failed
    // extraction.
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("--force goes with --extract"), std::string::npos) << usage.err;
}

// A write that fails part way (past the file size limit, whose signal
// kvcinfo gets as any program does): neither half of the extraction is left,
// and earlier files keep their bytes.
TEST_F(KvcinfoProgram, FailedExtractionLeavesNothingOfItself)
{
    // The Ogg file fits; the IVF file, larger, doesn't.
    KvcReader reader;
    ASSERT_EQ(reader.inspect(path), KvcError::None);
    // An IVF file has a header of 32 bytes and 12 more before each frame: ten packets give 32 +
    // 120 = 152 bytes besides their payloads.
    const uint64_t ivfSize = 32 + 12 * reader.info().packets.count + reader.info().packets.totalPayload;
    // The audio has 400 bytes, so the limit is 440: enough for the Ogg file, with the failure left
    // for the video.
    const uint64_t limit = movie.ogg.size() + 40;
    // Guards what the test rests on: with a smaller movie both files would fit and nothing would
    // fail.
    ASSERT_GT(ivfSize, limit);
    struct Case {
        const char* what;
        bool earlier;
    };
    // The first case looks at the folders that are left, the second at the files that were there
    // before.
    for (const Case& c : {Case{"into a new folder", false}, Case{"over earlier files", true}}) {
        SCOPED_TRACE(c.what);
        const std::string parent = testDirectory("limited");
        // Neither "new" nor "folder" exists, so the program has to make two levels, and to remove
        // both again.
        const std::string out = parent + (c.earlier ? "" : "/new/folder");
        if (c.earlier) {
            ASSERT_TRUE(writeFile(out + "/clip.ogg", "earlier audio\n"));
            ASSERT_TRUE(writeFile(out + "/clip.ivf", "earlier video\n"));
        }
        const CommandResult r =
            runCommand("prlimit --fsize=" + std::to_string(limit) + " -- " + shellQuote(programPath("kvcinfo")) +
                       " --force --extract " + shellQuote(out) + " " + shellQuote(path));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // An exit code of 1 with the system's text for EFBIG shows that the program outlived the
        // signal and reported the failed write.
        EXPECT_NE(r.err.find("not extracted: cannot write " + out + "/clip.ivf: File too large"), std::string::npos)
            << r.err;
        if (c.earlier) {
            EXPECT_EQ(folderListing(out), "clip.ivf clip.ogg");
            // The new audio was complete when the video failed. The earlier file is still there
            // because no file takes its name before all are written.
            EXPECT_EQ(readFile(out + "/clip.ogg"), "earlier audio\n");
            EXPECT_EQ(readFile(out + "/clip.ivf"), "earlier video\n");
        } else {
            // The folders it made go too.
            EXPECT_EQ(folderListing(parent), "");
        }
    }
}

TEST_F(KvcinfoProgram, APipeIsRefusedAsInput)
{
    const std::string pipe = dir.file("pipe.kvc");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // Opened for reading with no writer, a pipe would wait for ever.
    const CommandResult r = runCommand("timeout 20 " + shellQuote(programPath("kvcinfo")) + " " + shellQuote(pipe));
    // timeout gives 124 when it has to stop the program, so a 1 also shows that kvcinfo ended by
    // itself.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(pipe + ": invalid: cannot read " + pipe + ": it is not a regular file"), std::string::npos)
        << r.err;
}

TEST_F(KvcinfoProgram, NamesAreShownEscaped)
{
    // A name holding a terminal's escape sequence, a newline and a byte that
    // is not UTF-8.
    const std::string name = "a\x1b[2Jb\nc\xff";
    // printable() writes its hex digits in lower case and a newline as \n, unlike fixedString() in
    // kvcinfo.cpp, which gives \x0A and upper case.
    const std::string shown = "a\\x1b[2Jb\\nc\\xff";
    const std::string input = dir.file(name + ".kvc");
    std::filesystem::copy_file(path, input);
    const std::string out = testDirectory("escaped");

    const CommandResult r = kvcinfo({"--extract", out, input});
    EXPECT_EQ(r.exitCode, 1) << r.err; // a name that is not UTF-8 is not written
    // The movie itself is read and described in spite of its name; only the extraction fails.
    EXPECT_NE(r.out.find("File: " + dir.path() + "/" + shown + ".kvc ("), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("not extracted: cannot write " + out + "/" + shown + ".ogg: the name is not UTF-8"),
              std::string::npos)
        << r.err;
    // Neither stream may carry the raw escape byte, on which a terminal would act.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);

    Json::Value root;
    std::string errors;
    const CommandResult j = kvcinfo({"--json", input});
    ASSERT_TRUE(parseJson(j.out, root, errors)) << errors << "\n" << j.out;
    // The JSON holds the escaped form as text, so the parsed string has real backslashes and not
    // the bytes they stand for.
    EXPECT_EQ(root["file"].asString(), dir.path() + "/" + shown + ".kvc");

    // Without the stray byte the files are written under their names.
    const std::string utf8Name = "a\x1b[2Jb\nc";
    const std::string utf8Input = dir.file(utf8Name + ".kvc");
    std::filesystem::copy_file(path, utf8Input);
    const CommandResult w = kvcinfo({"--extract", out, utf8Input});
    ASSERT_EQ(w.exitCode, 0) << w.err;
    EXPECT_NE(w.out.find("Wrote " + out + "/a\\x1b[2Jb\\nc.ivf ("), std::string::npos) << w.out;
    // Read under the raw name, which shows that the escaped form was used for the message and not
    // for the file on disk.
    EXPECT_EQ(readBytes(out + "/" + utf8Name + ".ogg"), movie.ogg);
    // A folder of its own, because `out` holds files of these names by now and the run doesn't
    // give --force.
    const std::string jsonOut = testDirectory("escaped-json");
    const CommandResult wj = kvcinfo({"--json", "--extract", jsonOut, utf8Input});
    ASSERT_TRUE(parseJson(wj.out, root, errors)) << errors << "\n" << wj.out;
    EXPECT_EQ(root["extracted"]["audio"][0].asString(), jsonOut + "/a\\x1b[2Jb\\nc.ogg");
}

} // namespace
