/*
 * Checks what probeMovie reports about a file: a result code, 0 for an importable movie, and the
 * path, size, duration and tracks it writes into a shared ffmpegMovieInfo. Expected values come
 * from the fixtures' manifests where these exist, and are otherwise written into the test. Cases
 * that need unusual files, such as covers, pipes or exact durations, make them in a scratch
 * directory, with the ffmpeg command where media is needed. Refused files are checked for their
 * code and, in several tests, for what the info still holds.
 */
#include "importers/movieprobe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <json/json.h>

#include "childprocess.h"
#include "moviefixtures.h"
#include "scratchdir.h"

namespace {

// Finds the first stream of the given codec_type in a fixture's manifest. When there is none it
// returns a reference to a static null value, which outlives the call, so callers can test
// isNull() instead of handling an error.
const Json::Value& firstStream(const std::string& name, const std::string& type)
{
    for (const Json::Value& stream : fixtureManifest(name)["streams"])
        if (stream["codec_type"].asString() == type)
            return stream;
    static const Json::Value none;
    return none;
}

// Keeps the code and the info together because the info is also read after a refusal.
struct Probed {
    int result;
    std::shared_ptr<ffmpegMovieInfo> info;
};

// Each call starts from a new info, so nothing from an earlier probe can satisfy a check.
Probed probe(const std::string& name)
{
    auto info = std::make_shared<ffmpegMovieInfo>();
    const int result = probeMovie(info, wxString::FromUTF8(fixturePath(name)));
    return {result, info};
}

TEST(MovieProbe, ImportableMoviesAreDescribedAsFFmpegSeesThem)
{
    for (const char* name : {"basic.mp4", "odd_161x91.webm", "mono_pcm.avi", "video_only.mkv", "two_audio.mkv",
                             "surround_51.mp4", "ntsc_30000_1001.mp4", "wide_854x480.mp4", "été 日本.mp4"}) {
        SCOPED_TRACE(name);
        const Probed probed = probe(name);
        ASSERT_EQ(probed.result, 0);
        const ffmpegMovieInfo& info = *probed.info;
        EXPECT_EQ(info.path, wxString::FromUTF8(fixturePath(name)));
        EXPECT_EQ(info.size, std::filesystem::file_size(fixturePath(name)));
        // The manifest stores the duration as decimal text, hence the conversion and the small
        // tolerance.
        EXPECT_NEAR(info.duration, std::stod(fixtureManifest(name)["format"]["duration"].asString()), 1e-6);

        const Json::Value& video = firstStream(name, "video");
        ASSERT_EQ(info.videoTracks.size(), 1u);
        EXPECT_EQ(info.videoTracks[0].width, video["width"].asInt());
        EXPECT_EQ(info.videoTracks[0].height, video["height"].asInt());
        // The rate is compared as an exact fraction, so a rate such as 30000/1001 may not be
        // rounded to 29.97 or 30.
        EXPECT_EQ(wxString::Format("%d/%d", info.videoTracks[0].frameRateNum, info.videoTracks[0].frameRateDen),
                  video["avg_frame_rate"].asString());
        EXPECT_EQ(info.videoTracks[0].name, "Video Track 1");
        EXPECT_EQ(info.videoTracks[0].type, video["codec_name"].asString());

        const Json::Value& audio = firstStream(name, "audio");
        // For a fixture without sound the track list must be empty, and the checks below would
        // have no track to read.
        if (audio.isNull()) {
            EXPECT_TRUE(info.audioTracks.empty());
            continue;
        }
        ASSERT_EQ(info.audioTracks.size(), 1u) << "only the first audio stream is looked at";
        EXPECT_EQ(info.audioTracks[0].channels, audio["channels"].asInt());
        EXPECT_EQ(info.audioTracks[0].sampleRate, std::stoi(audio["sample_rate"].asString()));
        EXPECT_EQ(info.audioTracks[0].name, "Audio Track 1");
        // Only presence is asked of the audio type here, while the video type must equal the
        // manifest's codec name.
        EXPECT_FALSE(info.audioTracks[0].type.empty());
    }
}

TEST(MovieProbe, TheFirstAudioStreamIsTheOneDescribed)
{
    const Probed probed = probe("two_audio.mkv");
    ASSERT_EQ(probed.result, 0);
    ASSERT_EQ(probed.info->audioTracks.size(), 1u);
    EXPECT_EQ(probed.info->audioTracks[0].channels, 1);
    EXPECT_EQ(probed.info->audioTracks[0].sampleRate, 48000);
    EXPECT_EQ(probed.info->audioTracks[0].type, "aac");

    const Probed surround = probe("surround_51.mp4");
    ASSERT_EQ(surround.result, 0);
    // at() throws on an empty list, which the test framework reports as a failure, so no size
    // check is needed first.
    EXPECT_EQ(surround.info->audioTracks.at(0).channels, 6);
    EXPECT_EQ(surround.info->videoTracks.at(0).type, "h264");
}

TEST(MovieProbe, FilesThatAreNotImportableAreRefusedWithTheirCode)
{
    struct Case {
        const char* name;
        int code;
    };
    // Each refusal has its own cause: a missing file fails at the size step, unreadable content at
    // opening, and a sound file opens but has no video.
    for (const Case c : {Case{"missing.mp4", PROBE_ERR_SIZE}, Case{"audio_only.m4a", PROBE_ERR_NO_VIDEO},
                         Case{"random.avi", PROBE_ERR_OPEN}, Case{"truncated_header.mp4", PROBE_ERR_OPEN}}) {
        SCOPED_TRACE(c.name);
        const Probed probed = probe(c.name);
        EXPECT_EQ(probed.result, c.code);
        EXPECT_EQ(probed.info->path, wxString::FromUTF8(fixturePath(c.name))) << "the path is always kept";
        // A refused file must not leave a half-described track behind.
        EXPECT_TRUE(probed.info->videoTracks.empty());
    }
    // A directory is not a movie either.
    auto info = std::make_shared<ffmpegMovieInfo>();
    // Any nonzero code will do here; the test on special files pins the exact code for a folder.
    EXPECT_NE(probeMovie(info, wxString::FromUTF8(fixturePath(""))), 0);
}

TEST(MovieProbe, ACoverPictureIsNotTheMoviesVideo)
{
    // A cover picture travels as a video stream of one picture marked as
    // attached; the importers pass over it, so a file whose only picture is
    // its cover has no video to encode.
    const std::string dir = testDirectory("covers");
    const std::string cover = dir + "/cover.png";
    // One 16x16 frame, a size different from the 32x24 movie below, so the dimensions show which
    // picture was described.
    const CommandResult made =
        runCommand("ffmpeg -nostdin -v error -f lavfi -i color=red:s=16x16 -frames:v 1 " + shellQuote(cover));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string sound = "-f lavfi -i sine=d=0.5 ";
    const std::string picture = "-f lavfi -i testsrc2=s=32x24:r=25:d=0.5 ";
    const std::string asCover = "-disposition:v attached_pic ";
    struct Case {
        const char* name;
        std::string arguments; // the ffmpeg arguments before the output
        int code;
    };
    // Covers arrive in two ways: as a mapped picture stream flagged attached_pic for mp3 and m4a,
    // and as a Matroska attachment with an image mimetype for mka and mkv. Each argument string
    // ends in a space because the quoted output path is appended directly to it.
    const std::vector<Case> cases = {
        {"song.mp3", sound + "-i " + shellQuote(cover) + " -map 0 -map 1 -c:a libmp3lame -c:v copy " + asCover,
         PROBE_ERR_NO_VIDEO},
        {"song.m4a", sound + "-i " + shellQuote(cover) + " -map 0 -map 1 -c:a aac -c:v copy " + asCover,
         PROBE_ERR_NO_VIDEO},
        {"song.mka", sound + "-attach " + shellQuote(cover) + " -metadata:s:t mimetype=image/png -c:a libvorbis ",
         PROBE_ERR_NO_VIDEO},
        // A movie with a cover: its own video is the one described.
        {"film.mkv",
         picture + "-attach " + shellQuote(cover) + " -metadata:s:t mimetype=image/png -c:v libx264 -pix_fmt yuv420p ",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        const CommandResult file = runCommand("ffmpeg -nostdin -v error " + c.arguments + shellQuote(path));
        ASSERT_EQ(file.exitCode, 0) << file.err;
        auto info = std::make_shared<ffmpegMovieInfo>();
        EXPECT_EQ(probeMovie(info, wxString::FromUTF8(path)), c.code);
        // Only the film has tracks to describe; 32x24 and h264 prove that its own video was taken
        // and not the 16x16 png.
        if (c.code == 0) {
            ASSERT_EQ(info->videoTracks.size(), 1u);
            EXPECT_EQ(info->videoTracks[0].width, 32);
            EXPECT_EQ(info->videoTracks[0].height, 24);
            EXPECT_EQ(info->videoTracks[0].type, "h264");
        } else {
            EXPECT_TRUE(info->videoTracks.empty());
        }
    }
}

TEST(MovieProbe, WhatIsNotARegularFileIsRefusedWithoutWaitingOnIt)
{
    const std::string dir = testDirectory("special");
    const std::string fifo = dir + "/pipe.mp4";
    // Opening a pipe for reading normally blocks until a writer appears, and this one has none.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir + "/socket.mp4";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that one zero byte of the cleared address remains after the copied path to
    // end it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is what creates the socket's entry in the directory.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_directory(dir + "/folder.mp4");
    // A link to a movie is the movie.
    std::filesystem::create_symlink(fixturePath("basic.mp4"), dir + "/link.mp4");

    struct Case {
        std::string path;
        int code;
    };
    // /dev/zero can be opened and read without end, so it has to be refused by its kind; the link
    // has to be judged by its target.
    const std::vector<Case> cases = {{fifo, PROBE_ERR_SIZE},
                                     {socketPath, PROBE_ERR_SIZE},
                                     {"/dev/zero", PROBE_ERR_SIZE},
                                     {dir + "/folder.mp4", PROBE_ERR_SIZE},
                                     {dir + "/link.mp4", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto info = std::make_shared<ffmpegMovieInfo>();
        // The probe runs on its own thread so that a blocked open shows up as a timeout. The
        // explicit async policy matters: a deferred call would not start until get(), where no
        // time limit applies. Capturing by reference works because get() is called before info and
        // c go out of scope.
        std::future<int> result =
            std::async(std::launch::async, [&] { return probeMovie(info, wxString::FromUTF8(c.path)); });
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Waiting in an open: give it a writer and an end so the test ends.
            ::close(::open(c.path.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the probe waits on the file";
        }
        EXPECT_EQ(result.get(), c.code);
        EXPECT_EQ(info->path, wxString::FromUTF8(c.path));
    }
    ::close(listener);
}

TEST(MovieProbe, ACutFileThatStillOpensIsImportable)
{
    // Unlike truncated_header.mp4, which is refused at opening, this cut file still gives a result
    // of 0.
    EXPECT_EQ(probe("truncated.mkv").result, 0);
}

TEST(MovieProbe, DurationIsTheContainersInSecondsAndNeverAHugeNegative)
{
    const std::string dir = testDirectory("durations");
    const std::string exact = dir + "/ninety.mkv";
    // At 2 frames a second, 90.5 seconds is exactly 181 frames, so the length needs no rounding;
    // the tiny picture keeps the encode short.
    const CommandResult made = runCommand("ffmpeg -nostdin -v error -f lavfi -i color=s=16x16:r=2:d=90.5 -c:v libvpx "
                                          "-b:v 20k " +
                                          shellQuote(exact));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto info = std::make_shared<ffmpegMovieInfo>();
    ASSERT_EQ(probeMovie(info, wxString::FromUTF8(exact)), 0);
    // The half second shows that the value is in seconds with its fraction kept, not whole seconds
    // or a finer unit.
    EXPECT_DOUBLE_EQ(info->duration, 90.5);

    // A bare stream has no container duration; whatever FFmpeg knows, the
    // result is a usable number of seconds.
    const Probed bare = probe("elementary.h264");
    ASSERT_EQ(bare.result, 0);
    EXPECT_TRUE(std::isfinite(bare.info->duration));
    // FFmpeg marks an unknown duration with the lowest 64-bit integer; divided by its 1000000
    // units a second, that would come out near -9.2e12 seconds.
    EXPECT_GE(bare.info->duration, 0.0);
    EXPECT_LT(bare.info->duration, 10.0);
}

} // namespace
