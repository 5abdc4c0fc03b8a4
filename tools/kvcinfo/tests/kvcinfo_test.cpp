// The kvcinfo program as a user runs it: exit codes, messages, JSON output.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "childprocess.h"
#include "files.h"
#include "kvctestmovie.h"
#include "scratchdir.h"
#include "testpaths.h"

namespace {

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
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

class KvcinfoProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        movie.width = 33;
        movie.height = 17;
        movie.frames = 10;
        movie.ogg = fakeOgg(400);
        path = dir.file("clip.kvc");
        ASSERT_EQ(writeTestMovie(path, movie), "");
        ASSERT_TRUE(std::filesystem::exists(programPath("kvcinfo"))) << programPath("kvcinfo");
    }

    // The same movie with its end marker cut off.
    std::string damagedCopy()
    {
        std::vector<uint8_t> bytes = readBytes(path);
        bytes.resize(bytes.size() - 16);
        const std::string damaged = dir.file("damaged.kvc");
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
    for (const char* expected : {"coded size       34x18", "picture size     33x17", "Audio track 0 (offset 72)",
                                 "400 bytes of Ogg at offset 168", "count            10 (", "Valid: yes"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << "missing \"" << expected << "\" in\n" << r.out;
}

TEST_F(KvcinfoProgram, InvalidFileExitsOneNamingTheProblem)
{
    const std::string damaged = damagedCopy();
    const CommandResult r = kvcinfo({damaged});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(damaged + ": invalid: the file ends at offset"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("without an end marker"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Valid: no"), std::string::npos) << r.out;

    const CommandResult missing = kvcinfo({dir.file("no such file.kvc")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open " + dir.file("no such file.kvc")), std::string::npos) << missing.err;
}

TEST_F(KvcinfoProgram, UsageErrorsExitTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--bogus", path}, {path, path}, {"--extract"}, {path, "--extract"}, {"--json"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& a : args)
            joined += " " + a;
        SCOPED_TRACE("kvcinfo" + joined);
        const CommandResult r = kvcinfo(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("Usage: kvcinfo"), std::string::npos) << r.err;
    }

    const CommandResult help = kvcinfo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: kvcinfo"), std::string::npos);
}

TEST_F(KvcinfoProgram, JsonCarriesTheSameFactsAndTheVerdict)
{
    const CommandResult r = kvcinfo({"--json", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Json::Value root;
    std::string errors;
    ASSERT_TRUE(parseJson(r.out, root, errors)) << errors << "\n" << r.out;
    EXPECT_TRUE(root["valid"].asBool());
    EXPECT_TRUE(root["error"].isNull());
    EXPECT_EQ(root["file"].asString(), path);
    EXPECT_EQ(root["file_size"].asUInt64(), readBytes(path).size());
    EXPECT_EQ(root["header"]["magic"].asString(), "QVT KILN");
    EXPECT_EQ(root["header"]["coded_width"].asUInt(), 34u);
    EXPECT_EQ(root["header"]["version"].asUInt(), 10u);
    ASSERT_EQ(root["audio_tracks"].size(), 1u);
    EXPECT_EQ(root["audio_tracks"][0]["data_size"].asUInt(), 400u);
    ASSERT_EQ(root["video_tracks"].size(), 1u);
    EXPECT_EQ(root["video_tracks"][0]["width"].asUInt(), 33u);
    EXPECT_EQ(root["video_tracks"][0]["name"].asString(), "Kiln Video Track 0");
    EXPECT_EQ(root["packets"]["count"].asUInt64(), 10u);
    EXPECT_EQ(root["packets"]["largest_payload"].asUInt(), root["header"]["max_packet_size"].asUInt());
    EXPECT_EQ(root["packets"]["last_pts"].asInt64(), movie.pts.back());

    const std::string damaged = damagedCopy();
    const CommandResult bad = kvcinfo({"--json", damaged});
    EXPECT_EQ(bad.exitCode, 1);
    ASSERT_TRUE(parseJson(bad.out, root, errors)) << errors << "\n" << bad.out;
    EXPECT_FALSE(root["valid"].asBool());
    EXPECT_EQ(root["error"]["kind"].asString(), "missing-end-marker");
    EXPECT_EQ(root["error"]["packet"].asInt(), 10);
    EXPECT_EQ(root["error"]["offset"].asUInt64(), readBytes(damaged).size());
    EXPECT_NE(root["error"]["message"].asString().find("without an end marker"), std::string::npos);
    EXPECT_EQ(root["packets"]["count"].asUInt64(), 10u);
    EXPECT_TRUE(root["packets"]["end_marker_offset"].isNull());

    // Bytes of a damaged file reach the JSON escaped, never as invalid UTF-8.
    std::vector<uint8_t> garbage(200, 0xE9);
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
    const std::string out = dir.file("out dir/with 'quote'");
    const CommandResult r = kvcinfo({"--extract", out, path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Wrote " + out + "/clip.ogg (audio track 0, 400 bytes of Ogg)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Wrote " + out + "/clip.ivf (10 VP8 frames, 34x18)"), std::string::npos) << r.out;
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
    EXPECT_FALSE(std::filesystem::exists(out3 + "/damaged.ivf"));
}

} // namespace
