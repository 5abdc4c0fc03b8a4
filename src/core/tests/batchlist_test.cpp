/*
 * Tests how batch lists are written to and read from disk. Most tests build a job with makeJob(),
 * save it or edit its JSON form, load the file into a JobList and compare the result field by
 * field with expectSameJob(). Others feed hand-made bytes to load() or provoke failures of the
 * file system, then check the returned code and that the list's path, the loaded jobs or the
 * previous file are unchanged. Tests that touch files use the BatchListTest fixture, which gives
 * each test a scratch directory of its own.
 */
#include "core/batchlist.h"

#include <gtest/gtest.h>

#include <json/json.h>
#include <wx/debug.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "expectedasserts.h"
#include "files.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

// Owns the jobs a load hands back.
struct JobList {
    std::vector<batchJob*> jobs;
    // Runs also when a failing ASSERT returns from the test early, so the jobs are freed on that
    // path too. The pointers must not be deleted elsewhere.
    ~JobList()
    {
        for (batchJob* job : jobs)
            delete job;
    }
};

// Builds a job with one audio and one video track. The options are filled last because they are
// derived from the movie record: for "/films/clip.avi" the output becomes "/films/clip.kvc" and
// the rescale size 640 by 480.
std::unique_ptr<batchJob> makeJob(const char* inputPath, uint64_t size)
{
    std::unique_ptr<batchJob> job(newBatchJob());
    ffmpegMovieInfo& info = *job->info;
    info.duration = 12.5;
    info.size = size;
    info.path = wxString::FromUTF8(inputPath);
    info.audioTracks.push_back(audioTrackInfo{2, 44100, "Audio Track 1", "aac"});
    info.videoTracks.push_back(videoTrackInfo{640, 480, 25, 1, "Video Track 1", "h264"});
    fillEncodeOptions(job.get());
    return job;
}

// Compares with EXPECT so that one run reports every differing field. Only the track counts are
// fatal, and that ends this helper alone: the calling test goes on.
void expectSameJob(const batchJob& actual, const batchJob& expected)
{
    const ffmpegMovieInfo& a = *actual.info;
    const ffmpegMovieInfo& e = *expected.info;
    // Exact comparison on purpose: a saved real has to come back as the same value, not merely a
    // close one.
    EXPECT_EQ(a.duration, e.duration);
    EXPECT_EQ(a.size, e.size);
    EXPECT_EQ(a.path, e.path);
    // Has to stop here on a mismatch, as the loop below indexes both lists by the size of one.
    ASSERT_EQ(a.audioTracks.size(), e.audioTracks.size());
    for (size_t i = 0; i < a.audioTracks.size(); ++i) {
        EXPECT_EQ(a.audioTracks[i].channels, e.audioTracks[i].channels) << "audio track " << i;
        EXPECT_EQ(a.audioTracks[i].sampleRate, e.audioTracks[i].sampleRate) << "audio track " << i;
        EXPECT_EQ(a.audioTracks[i].name, e.audioTracks[i].name) << "audio track " << i;
        EXPECT_EQ(a.audioTracks[i].type, e.audioTracks[i].type) << "audio track " << i;
    }
    ASSERT_EQ(a.videoTracks.size(), e.videoTracks.size());
    for (size_t i = 0; i < a.videoTracks.size(); ++i) {
        EXPECT_EQ(a.videoTracks[i].width, e.videoTracks[i].width) << "video track " << i;
        EXPECT_EQ(a.videoTracks[i].height, e.videoTracks[i].height) << "video track " << i;
        EXPECT_EQ(a.videoTracks[i].frameRateNum, e.videoTracks[i].frameRateNum) << "video track " << i;
        EXPECT_EQ(a.videoTracks[i].frameRateDen, e.videoTracks[i].frameRateDen) << "video track " << i;
        EXPECT_EQ(a.videoTracks[i].name, e.videoTracks[i].name) << "video track " << i;
        EXPECT_EQ(a.videoTracks[i].type, e.videoTracks[i].type) << "video track " << i;
    }
    const encodeOptions& ao = *actual.options;
    const encodeOptions& eo = *expected.options;
    EXPECT_EQ(ao.path, eo.path);
    EXPECT_EQ(ao.channels, eo.channels);
    EXPECT_EQ(ao.sampleRate, eo.sampleRate);
    EXPECT_EQ(ao.audioQuality, eo.audioQuality);
    EXPECT_EQ(ao.bitrate, eo.bitrate);
    EXPECT_EQ(ao.quality, eo.quality);
    EXPECT_EQ(ao.rescale, eo.rescale);
    EXPECT_EQ(ao.rescaleAlg, eo.rescaleAlg);
    EXPECT_EQ(ao.rescaleWidth, eo.rescaleWidth);
    EXPECT_EQ(ao.rescaleHeight, eo.rescaleHeight);
}

// A job whose every field is 0, false or empty, as a job object without
// members loads.
std::unique_ptr<batchJob> absentJob()
{
    std::unique_ptr<batchJob> job(newBatchJob());
    *job->options = encodeOptions();
    encodeOptions& o = *job->options;
    // Set one by one, so the expected zeros do not depend on the defaults that encodeOptions gives
    // its members.
    o.channels = o.sampleRate = o.bitrate = o.quality = o.rescaleAlg = 0;
    o.audioQuality = 0.0f;
    return job;
}

// Google Test builds a new fixture for each test, so file names may repeat between tests without
// clashing.
class BatchListTest : public testing::Test {
protected:
    wxString pathOf(const std::string& name) const { return wxString::FromUTF8((m_dir / name).string()); }

    // Returns the path in the form load() takes. The "::" is needed in the body, since this member
    // hides the global helper of the same name.
    wxString writeFile(const std::string& name, const std::string& bytes) const
    {
        ::writeFile((m_dir / name).string(), bytes);
        return pathOf(name);
    }

    std::string readFile(const std::string& name) const { return ::readFile((m_dir / name).string()); }

    // Writes {"jobs": [job]} compactly, for hand-made job objects.
    wxString writeJobs(const std::string& name, const Json::Value& jobs) const
    {
        Json::Value root(Json::objectValue);
        root["jobs"] = jobs;
        // An empty indentation makes the writer put everything on one line, so loading is also
        // tried on a layout that save() does not produce.
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return writeFile(name, Json::writeString(builder, root));
    }

    // Has to stay declared before m_dir: members are initialised in order of declaration, and
    // m_dir is read from this one.
    const ScratchDir m_scratch;
    const fs::path m_dir = m_scratch.path();
};

// Round trip of three jobs picked for values that are easily damaged: text outside ASCII, sizes
// around the 32-bit limit, reals without an exact decimal form, and characters that JSON must
// escape. The raw text is then searched, because a writer and a reader with the same mistake would
// still agree with each other.
TEST_F(BatchListTest, SaveAndLoadKeepEveryField)
{
    std::vector<std::unique_ptr<batchJob>> originals;
    // Non-ASCII path and a size beyond 32 bits.
    originals.push_back(makeJob("/films/\u00e9t\u00e9 \u65e5\u672c \U0001F3AC.avi", 5000000000ull));
    originals[0]->info->audioTracks.push_back(audioTrackInfo{1, 22050, "Commentary", "mp3"});
    originals[0]->options->audioQuality = 0.6f;
    // No audio; every option away from its default.
    originals.push_back(makeJob("/films/silent.mkv", 0));
    originals[1]->info->audioTracks.clear();
    // One third has no finite decimal form, so it survives only if enough digits are written.
    originals[1]->info->duration = 1.0 / 3.0;
    *originals[1]->options = encodeOptions{"/out/silent.kvc", 1, 22050, -0.1f, 10000, 2, true, 512, 4096, 128};
    // Text that has to be escaped, and text that only looks like an escape.
    originals.push_back(makeJob("C:\\Films\\\"quoted\"\\\\u00e9 tab\there\\clip.avi", 0xFFFFFFFFull));
    // A line break and a control character, both of which JSON allows in a string only as escapes.
    originals[2]->info->videoTracks[0].type = "line\nbreak \x01";

    std::vector<batchJob*> jobs;
    for (const auto& job : originals)
        jobs.push_back(job.get());

    BatchList writer;
    const wxString path = pathOf("batch.kbl");
    ASSERT_EQ(writer.save(path, jobs), 0);
    EXPECT_EQ(writer.getPath(), path);

    // A second BatchList, so nothing remembered by the writer can stand in for what is in the
    // file.
    BatchList reader;
    JobList loaded;
    ASSERT_EQ(reader.load(path, loaded.jobs), 0);
    EXPECT_EQ(reader.getPath(), path);
    // Fatal, since the loop below indexes the loaded jobs by the number of originals.
    ASSERT_EQ(loaded.jobs.size(), originals.size());
    for (size_t i = 0; i < originals.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "job " << i);
        expectSameJob(*loaded.jobs[i], *originals[i]);
    }

    // The size halves, and the non-ASCII text as raw UTF-8.
    const std::string text = readFile("batch.kbl");
    // 5000000000 is 1 * 4294967296 + 705032704, hence a high half of 1 and a low half of
    // 705032704.
    EXPECT_NE(text.find("\"i_size_hi\" : 1,\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"i_size_lo\" : 705032704,\r\n"), std::string::npos);
    EXPECT_NE(text.find("\u00e9t\u00e9 \u65e5\u672c \U0001F3AC.avi"), std::string::npos);
    EXPECT_NE(text.find("\\\\\\\\u00e9 tab\\there"), std::string::npos); // \\\\u00e9 and \t in the file
    EXPECT_NE(text.find("\"line\\nbreak \\u0001\""), std::string::npos);
}

// Pins the file byte for byte: three spaces for each level, " : " after a key, members in
// alphabetical order, text outside ASCII unescaped and CRLF line ends. A change to the writer's
// settings that still loads correctly fails here.
TEST_F(BatchListTest, SavedFileHasTheStyledLayout)
{
    std::unique_ptr<batchJob> job = makeJob("/films/\u00e9t\u00e9.avi", 5000000000ull);
    // Stored as a float but written as a double with 17 significant digits, so the file shows
    // 0.60000002384185791 and not 0.6.
    job->options->audioQuality = 0.6f;

    BatchList list;
    ASSERT_EQ(list.save(pathOf("one.kbl"), {job.get()}), 0);

    const char* expected[] = {
        "{",
        "   \"jobs\" : [",
        "      {",
        "         \"i_at\" : [",
        "            {",
        "               \"i_at_channels\" : 2,",
        "               \"i_at_name\" : \"Audio Track 1\",",
        "               \"i_at_sampleRate\" : 44100,",
        "               \"i_at_type\" : \"aac\"",
        "            }",
        "         ],",
        "         \"i_duration\" : 12.5,",
        "         \"i_path\" : \"/films/\u00e9t\u00e9.avi\",",
        "         \"i_size_hi\" : 1,",
        "         \"i_size_lo\" : 705032704,",
        "         \"i_vt\" : [",
        "            {",
        "               \"i_vt_frameRateDen\" : 1,",
        "               \"i_vt_frameRateNum\" : 25,",
        "               \"i_vt_height\" : 480,",
        "               \"i_vt_name\" : \"Video Track 1\",",
        "               \"i_vt_type\" : \"h264\",",
        "               \"i_vt_width\" : 640",
        "            }",
        "         ],",
        "         \"o_at\" : [",
        "            {",
        "               \"o_at_audioQuality\" : 0.60000002384185791,",
        "               \"o_at_channels\" : 2,",
        "               \"o_at_sampleRate\" : 48000",
        "            }",
        "         ],",
        "         \"o_path\" : \"/films/\u00e9t\u00e9.kvc\",",
        "         \"o_vt\" : [",
        "            {",
        "               \"o_vt_bitrate\" : 5000,",
        "               \"o_vt_quality\" : 1,",
        "               \"o_vt_rescale\" : false,",
        "               \"o_vt_rescaleAlg\" : 1,",
        "               \"o_vt_rescaleHeight\" : 480,",
        "               \"o_vt_rescaleWidth\" : 640",
        "            }",
        "         ]",
        "      }",
        "   ]",
        "}",
    };
    std::string text;
    // Every line ends in CRLF, the closing brace included.
    for (const char* line : expected)
        text += std::string(line) + "\r\n";
    EXPECT_EQ(readFile("one.kbl"), text);
}

// No jobs is a valid batch: it saves as an empty array on one line and loads with code 0, unlike a
// file whose "jobs" is missing or null, which gives -4.
TEST_F(BatchListTest, EmptyBatch)
{
    BatchList list;
    ASSERT_EQ(list.save(pathOf("empty.kbl"), {}), 0);
    EXPECT_EQ(readFile("empty.kbl"), "{\r\n   \"jobs\" : []\r\n}\r\n");

    JobList loaded;
    EXPECT_EQ(list.load(pathOf("empty.kbl"), loaded.jobs), 0);
    EXPECT_TRUE(loaded.jobs.empty());
}

// The codes follow the stage that fails: -1 for opening, -2 for reading or text that is not UTF-8,
// -3 for parsing, -4 for valid JSON without a "jobs" array in a root object. After each failure
// the job list must still be empty and getPath() must still name the last good file.
TEST_F(BatchListTest, LoadFailuresLeaveListAndPathAlone)
{
    // Thousands of open brackets: the load has to return an error, not recurse until the stack
    // runs out.
    std::string deep(5000, '[');
    struct Case {
        const char* what;
        std::string content;
        // False leaves the file unwritten, so the load gets a path that does not exist.
        bool write;
        int code;
    };
    const Case cases[] = {
        {"missing file", "", false, -1},
        {"not UTF-8", "{\"jobs\" : [ { \"i_path\" : \"\xff\xfe\" } ]}", true, -2},
        {"an encoded surrogate", "{\"jobs\" : [ { \"i_path\" : \"x\xED\xB0\x80y\" } ]}", true, -2},
        {"a code point above U+10FFFF", "{\"jobs\" : [ { \"o_path\" : \"x\xF4\x90\x80\x80y\" } ]}", true, -2},
        {"an overlong three-byte form", "{\"jobs\" : [ { \"i_path\" : \"x\xE0\x80\xAFy\" } ]}", true, -2},
        {"an overlong four-byte form", "{\"jobs\" : [ { \"i_path\" : \"x\xF0\x80\x80\xAFy\" } ]}", true, -2},
        {"empty file", "", true, -3},
        {"not JSON", "jobs: []", true, -3},
        {"cut short", "{\r\n   \"jobs\" : [\r\n      {", true, -3},
        {"nesting too deep", "{\"jobs\" : " + deep, true, -3},
        {"no jobs", "{\"batch\" : []}", true, -4},
        {"null jobs", "{\"jobs\" : null}", true, -4},
        {"jobs is a number", "{\"jobs\" : 5}", true, -4},
        {"jobs is an object", "{\"jobs\" : {\"i_path\" : \"/a.avi\"}}", true, -4},
        {"jobs is a string", "{\"jobs\" : \"[]\"}", true, -4},
        {"root is an array", "[{\"jobs\" : []}]", true, -4},
        {"root is a number", "42", true, -4},
        {"root is null", "null", true, -4},
    };

    // A good load first, so that there is a path to keep.
    BatchList list;
    const wxString good = writeFile("good.kbl", "{\"jobs\" : []}");
    JobList none;
    ASSERT_EQ(list.load(good, none.jobs), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "bad.kbl" is overwritten by each case that writes, so no case sees the content of an
        // earlier one.
        const wxString path = c.write ? writeFile("bad.kbl", c.content) : pathOf("absent.kbl");
        JobList loaded;
        EXPECT_EQ(list.load(path, loaded.jobs), c.code);
        EXPECT_TRUE(loaded.jobs.empty());
        // Still the path of the good load, however many loads have failed since.
        EXPECT_EQ(list.getPath(), good);
    }

    // A directory opens but cannot be read.
    JobList loaded;
    EXPECT_EQ(list.load(wxString::FromUTF8(m_dir.string()), loaded.jobs), -2);
    EXPECT_TRUE(loaded.jobs.empty());
    EXPECT_EQ(list.getPath(), good);

    // A FIFO nobody writes to is refused at once instead of waited on.
    const std::string fifo = (m_dir / "pipe.kbl").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Runs on another thread because an open that waits for a writer would block this one for
    // good.
    std::future<int> result =
        std::async(std::launch::async, [&] { return list.load(wxString::FromUTF8(fifo), loaded.jobs); });
    // The time limit only matters when the load hangs. Opening the FIFO for writing then releases
    // the waiting open, so that get() below can return.
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // let the waiting open end
        // Not fatal, so the test still reaches get() and waits for the thread that uses `list` and
        // `loaded`.
        ADD_FAILURE() << "the load waits on the FIFO";
    }
    // Also the point where the other thread is finished; `loaded` and the path may be read only
    // after it.
    EXPECT_EQ(result.get(), -1);
    EXPECT_TRUE(loaded.jobs.empty());
    EXPECT_EQ(list.getPath(), good);
}

// A save that fails must not move getPath() to the file it could not write. The code tells the
// stages apart: -1 when the target cannot be opened, -2 when writing to it fails.
TEST_F(BatchListTest, SaveFailuresKeepThePath)
{
    std::unique_ptr<batchJob> job = makeJob("/films/clip.avi", 1000);
    BatchList list;
    const wxString good = pathOf("good.kbl");
    ASSERT_EQ(list.save(good, {job.get()}), 0);

    // The target is an existing directory here and lies in a missing one on the next line; both
    // fail at opening.
    EXPECT_EQ(list.save(wxString::FromUTF8(m_dir.string()), {job.get()}), -1);
    EXPECT_EQ(list.save(pathOf("no/such/dir.kbl"), {job.get()}), -1);
    EXPECT_EQ(list.getPath(), good);

    // Opening succeeds, writing does not: a device is written as it is.
    const std::string full = makeFullDevice(m_dir.string());
    // Skips only what follows; the checks above have already run and still count.
    if (full.empty())
        GTEST_SKIP() << "only root may make the device";
    EXPECT_EQ(list.save(wxString::FromUTF8(full), {job.get()}), -2);
    EXPECT_EQ(list.getPath(), good);
}

// Limits the file size so that a save breaks off partway, then checks that the old content is
// intact and nothing else was left in the directory. Afterwards a save through a symbolic link has
// to change the file it points to and keep the link.
TEST_F(BatchListTest, AFailedSaveLeavesThePreviousFileWhole)
{
    std::unique_ptr<batchJob> first = makeJob("/films/first.avi", 1000);
    std::unique_ptr<batchJob> second = makeJob("/films/second.avi", 2000);
    BatchList list;
    const wxString path = pathOf("kept.kbl");
    ASSERT_EQ(list.save(path, {first.get()}), 0);
    const std::string before = readFile("kept.kbl");

    // The disk fills up: no file may grow beyond a few bytes.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {};
    struct sigaction previous {};
    // Going past the limit raises SIGXFSZ, which ends the process by default. While it is ignored,
    // the write fails with an error instead, as the save has to handle it.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit tiny = old;
    // Lowers only the soft limit. The hard limit stays, so the old value can be set again without
    // privileges. Even one job needs far more than 64 bytes.
    tiny.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept and checked later, so that the limit and the signal handler are restored
    // before anything else is done.
    const int result = list.save(path, {first.get(), second.get()});
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(result, -2);
    EXPECT_EQ(readFile("kept.kbl"), before);
    // rfind() with position 0 tests for a prefix, so "kept.kbl" itself counts, and so would a
    // temporary file named after it with something appended.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(m_dir))
        files += entry.path().filename().string().rfind("kept.kbl", 0) == 0;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";

    // A link is followed, not replaced.
    fs::create_symlink(m_dir / "kept.kbl", m_dir / "link.kbl");
    ASSERT_EQ(list.save(pathOf("link.kbl"), {second.get()}), 0);
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.kbl"));
    // Saving the second job through the link must show in the file behind it.
    EXPECT_NE(readFile("kept.kbl"), before);
}

// Loads a job without its audio tracks and video options, and a second one with no members at all.
// Both load with code 0, and what is missing becomes zero, false or empty, not the defaults a new
// job would get.
TEST_F(BatchListTest, MissingMembersReadAsZeroOrEmpty)
{
    std::unique_ptr<batchJob> original = makeJob("/films/clip.avi", 1234);
    Json::Value object(Json::objectValue);
    BatchList::toJson(original.get(), object);
    // Without "i_at" there are no audio tracks; without "o_vt" all video options are zero. "o_at"
    // stays, so the audio options must still be read.
    object.removeMember("i_at");
    object.removeMember("o_vt");

    Json::Value jobs(Json::arrayValue);
    jobs.append(object);
    jobs.append(Json::Value(Json::objectValue));

    BatchList list;
    JobList loaded;
    ASSERT_EQ(list.load(writeJobs("partial.kbl", jobs), loaded.jobs), 0);
    ASSERT_EQ(loaded.jobs.size(), 2u);

    std::unique_ptr<batchJob> expected = makeJob("/films/clip.avi", 1234);
    expected->info->audioTracks.clear();
    encodeOptions& o = *expected->options;
    // The values fillEncodeOptions() had set, such as a bitrate of 5000, must not show through.
    o.bitrate = o.quality = o.rescaleAlg = o.rescaleWidth = o.rescaleHeight = 0;
    o.rescale = false;
    expectSameJob(*loaded.jobs[0], *expected);
    expectSameJob(*loaded.jobs[1], *absentJob());
}

// The option arrays may hold more than one entry, but a job has a single set of options, taken
// from entry 0.
TEST_F(BatchListTest, OnlyTheFirstAudioAndVideoOptionsAreRead)
{
    std::unique_ptr<batchJob> original = makeJob("/films/clip.avi", 1234);
    Json::Value object(Json::objectValue);
    BatchList::toJson(original.get(), object);
    // A copy of the first entry with one value changed: 1 channel against 2, and below a bitrate
    // of 1 against 5000. Reading the last entry instead of the first would therefore show.
    Json::Value audio = object["o_at"][0];
    audio["o_at_channels"] = 1;
    object["o_at"].append(audio);
    Json::Value video = object["o_vt"][0];
    video["o_vt_bitrate"] = 1;
    object["o_vt"].append(video);

    Json::Value jobs(Json::arrayValue);
    jobs.append(object);
    BatchList list;
    JobList loaded;
    ASSERT_EQ(list.load(writeJobs("two.kbl", jobs), loaded.jobs), 0);
    ASSERT_EQ(loaded.jobs.size(), 1u);
    expectSameJob(*loaded.jobs[0], *original);
}

// Each case changes one part of a saved job and makes the matching change to the expected job, so
// the comparison also proves that the other fields are untouched. A value of the wrong kind, or a
// number outside the range of its field, reads as absent; it is not an error and is not clamped.
// Numbers and booleans that fit are converted, and 4500.75 loses its fraction and becomes 4500.
TEST_F(BatchListTest, MembersOfAnotherTypeReadAsAbsentOrConvert)
{
    using Edit = std::function<void(Json::Value&)>;
    using Expect = std::function<void(batchJob&)>;
    struct Case {
        const char* what;
        Edit edit;     // changes the saved job object
        Expect expect; // the same change to the expected job
    };
    // These helpers return a closure that captures by value, which is needed because `key` and
    // `value` are gone once the helper returns.
    const auto set = [](const char* key, Json::Value value) { return [=](Json::Value& job) { job[key] = value; }; };
    const auto setAudio = [](const char* key, Json::Value value) {
        return [=](Json::Value& job) { job["o_at"][0][key] = value; };
    };
    const auto setVideo = [](const char* key, Json::Value value) {
        return [=](Json::Value& job) { job["o_vt"][0][key] = value; };
    };
    const Json::Value object(Json::objectValue);
    const Json::Value array(Json::arrayValue);

    // The two size cases change one half each, and the other half must survive. The integer
    // 3000000000 is above 2147483647, the largest 32-bit signed value, so it reads as 0.
    const Case cases[] = {
        // Wrong types read as absent.
        {"text for a real", set("i_duration", "12.5"), [](batchJob& j) { j.info->duration = 0.0; }},
        {"negative size half", set("i_size_hi", -1), [](batchJob& j) { j.info->size &= 0xFFFFFFFFu; }},
        {"size half beyond 32 bits", set("i_size_lo", Json::UInt64(5000000000ull)),
         [](batchJob& j) { j.info->size &= ~uint64_t{0xFFFFFFFFu}; }},
        {"number for a string", set("i_path", 42), [](batchJob& j) { j.info->path.clear(); }},
        {"object for a string", set("o_path", object), [](batchJob& j) { j.options->path.clear(); }},
        {"number for an array", set("i_at", 5), [](batchJob& j) { j.info->audioTracks.clear(); }},
        {"object for an array", set("i_vt", object), [](batchJob& j) { j.info->videoTracks.clear(); }},
        {"track that is not an object", [](Json::Value& job) { job["i_at"][0] = 7; },
         [](batchJob& j) { j.info->audioTracks[0] = audioTrackInfo{}; }},
        {"wrong types inside a track",
         [](Json::Value& job) {
             // Spoils two members of one track; its height, frame rate and type must still load.
             job["i_vt"][0]["i_vt_width"] = "640";
             job["i_vt"][0]["i_vt_name"] = Json::Value(Json::arrayValue);
         },
         [](batchJob& j) {
             j.info->videoTracks[0].width = 0;
             j.info->videoTracks[0].name.clear();
         }},
        {"object for the audio options", set("o_at", object),
         [](batchJob& j) {
             // An object has no first entry to read, so all three audio options become zero.
             j.options->channels = j.options->sampleRate = 0;
             j.options->audioQuality = 0.0f;
         }},
        {"empty video options", set("o_vt", array),
         [](batchJob& j) {
             // `rescale` is not listed because makeJob() already leaves it false.
             encodeOptions& o = *j.options;
             o.bitrate = o.quality = o.rescaleAlg = o.rescaleWidth = o.rescaleHeight = 0;
         }},
        {"text for a boolean", setVideo("o_vt_rescale", "true"), [](batchJob& j) { j.options->rescale = false; }},
        {"integer beyond 32 bits", setVideo("o_vt_bitrate", Json::Int64(3000000000ll)),
         [](batchJob& j) { j.options->bitrate = 0; }},
        {"real beyond 32-bit integers", setVideo("o_vt_rescaleWidth", 1e20),
         [](batchJob& j) { j.options->rescaleWidth = 0; }},
        {"real beyond float", setAudio("o_at_audioQuality", 1e300),
         [](batchJob& j) { j.options->audioQuality = 0.0f; }},
        // Other numeric types convert.
        {"real for an integer", setVideo("o_vt_bitrate", 4500.75), [](batchJob& j) { j.options->bitrate = 4500; }},
        {"integer for a real", set("i_duration", 7), [](batchJob& j) { j.info->duration = 7.0; }},
        {"number for a boolean", setVideo("o_vt_rescale", 1), [](batchJob& j) { j.options->rescale = true; }},
        {"boolean for an integer", setVideo("o_vt_quality", true), [](batchJob& j) { j.options->quality = 1; }},
        {"real quality narrowed", setAudio("o_at_audioQuality", 0.6),
         [](batchJob& j) { j.options->audioQuality = 0.6f; }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The size has 5 in its high half and 7 in its low half. Both are nonzero, so losing
        // either shows: a bad high half leaves 7, a bad low half 0x500000000.
        std::unique_ptr<batchJob> expected = makeJob("/films/clip.avi", 0x500000007ull);
        Json::Value job(Json::objectValue);
        // Has to come before expect() changes the job, as the JSON must hold the original values
        // with nothing but the edit applied.
        BatchList::toJson(expected.get(), job);
        c.edit(job);
        c.expect(*expected);

        Json::Value jobs(Json::arrayValue);
        jobs.append(job);
        BatchList list;
        JobList loaded;
        ASSERT_EQ(list.load(writeJobs("typed.kbl", jobs), loaded.jobs), 0);
        ASSERT_EQ(loaded.jobs.size(), 1u);
        expectSameJob(*loaded.jobs[0], *expected);
    }

    // A job element that is not an object loads as a job with nothing set.
    BatchList list;
    JobList loaded;
    ASSERT_EQ(list.load(writeFile("scalar.kbl", "{\"jobs\" : [3, \"x\", null]}"), loaded.jobs), 0);
    // Elements that are not objects are kept as empty jobs, not dropped, so the count still
    // matches the file.
    ASSERT_EQ(loaded.jobs.size(), 3u);
    for (batchJob* job : loaded.jobs)
        expectSameJob(*job, *absentJob());
}

// Files need not look like those save() writes: both comment styles, other spacing and missing
// members are accepted. The same text is loaded with LF, with CRLF, and with CRLF after a UTF-8
// byte order mark.
TEST_F(BatchListTest, HandWrittenFilesWithCommentsAndEitherLineEndLoad)
{
    const std::string text = "// batch written by hand\n"
                             "{\n"
                             "   /* one job */\n"
                             "   \"jobs\" : [ { \"i_path\" : \"/a.avi\", \"o_path\" : \"/a.kvc\", // output\n"
                             "                \"o_vt\" : [ { \"o_vt_bitrate\" : 2000 } ] } ]\n"
                             "}\n";
    std::string crlf;
    // Turns each LF into CRLF and copies every other character as it is.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    for (const std::string& content : {text, crlf, "\xEF\xBB\xBF" + crlf}) {
        BatchList list;
        JobList loaded;
        ASSERT_EQ(list.load(writeFile("hand.kbl", content), loaded.jobs), 0);
        ASSERT_EQ(loaded.jobs.size(), 1u);
        EXPECT_EQ(loaded.jobs[0]->info->path, "/a.avi");
        EXPECT_EQ(loaded.jobs[0]->options->path, "/a.kvc");
        EXPECT_EQ(loaded.jobs[0]->options->bitrate, 2000);
    }
}

// A lone surrogate is no character: the string it is in reads as absent, so
// that what is loaded saves and loads back the same.
TEST_F(BatchListTest, StringWithALoneSurrogateEscapeReadsAsAbsent)
{
    BatchList list;
    JobList loaded;
    ASSERT_EQ(list.load(writeFile("lone.kbl", "{\"jobs\" : [ { \"i_path\" : \"/m/x\\udc00y.avi\", "
                                              "\"o_path\" : \"/m/\\u00e9t\\u00e9.kvc\" } ]}"),
                        loaded.jobs),
              0);
    ASSERT_EQ(loaded.jobs.size(), 1u);
    // The whole string is dropped, not just the bad character, while the other path, whose escapes
    // are valid, loads normally.
    EXPECT_EQ(loaded.jobs[0]->info->path, "");
    EXPECT_EQ(loaded.jobs[0]->options->path, wxString::FromUTF8("/m/\xC3\xA9t\xC3\xA9.kvc"));

    // Saves what was loaded and loads it again: the empty path must come back empty and the other
    // one unchanged.
    ASSERT_EQ(list.save(pathOf("again.kbl"), loaded.jobs), 0);
    JobList again;
    ASSERT_EQ(list.load(pathOf("again.kbl"), again.jobs), 0);
    ASSERT_EQ(again.jobs.size(), 1u);
    expectSameJob(*again.jobs[0], *loaded.jobs[0]);
}

// Uses plain TEST because no file is involved. Both conversions are called with a null job and
// have to report it and return.
TEST(BatchList, NullJobIsAnAssertion)
{
    Json::Value object(Json::objectValue);
    std::vector<std::string> messages;
    {
        // Has to be alive during both calls to collect their assertions; the messages are copied
        // out before it goes out of scope.
        ExpectedAsserts asserts;
        BatchList::toJson(nullptr, object);
        BatchList::fromJson(object, nullptr);
        messages = asserts.messages;
    }

    // One entry for each call, holding the text of the condition that failed.
    EXPECT_EQ(messages, (std::vector<std::string>{"job != nullptr", "job != nullptr"}));
    // toJson() must return before adding any member to the object.
    EXPECT_TRUE(object.empty());
}

} // namespace
