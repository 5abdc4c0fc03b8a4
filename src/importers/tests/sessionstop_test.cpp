// Encode sessions stopped at chosen moments of a batch of three real movies,
// through the real importers: in the audio phase, in the video phase at the
// first, a middle and the last frame, and between movies. Whatever a stop
// leaves on disk is a complete movie or a well-formed partial one, no
// temporary file remains, an earlier complete file of an output's name is
// never destroyed, the movies after the stop are never started and the log
// ends with the stop.
//
// The stop is exact: the session's receiver sets the quit flag on the
// worker's own thread the moment the chosen event is posted, as a user's
// Stop Encode would land right then.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "compressor/kvcreader.h"
#include "core/sessionpayload.h"
#include "eventrecorder.h"
#include "files.h"
#include "importers/importerregistry.h"
#include "importers/moviecandidates.h"
#include "moviefixtures.h"
#include "scratchdir.h"
#include "sessionrunner.h"

namespace {

// The batch: three short movies with sound, copied under these names.
struct BatchMovie {
    const char* fixture;
    const char* input;
    const char* output;
};
const BatchMovie kBatch[3] = {
    {"odd_161x91.webm", "first.webm", "first.kvc"},
    {"two_audio.mkv", "second.mkv", "second.kvc"},
    {"surround_51.mp4", "third.mp4", "third.kvc"},
};

// Where in a movie the stop lands: on the event the session posts there.
enum class At {
    MovieStart,    // "Encoding movie N of 3 (...)...": the movie is begun, nothing opened yet
    EncodingLine,  // "Encoding '...'...": before the importer and the output are opened
    AudioStart,    // "Encoding audio track...": before the first sound is delivered
    AudioProgress, // the nth "Encoding audio track - N%..." text (a sound buffer encoded)
    Frame,         // the nth picture encoded and written
    Succeeded,     // "Successfully encoded '...'.": between this movie and the next
    MovieReset,    // the current bar's reset after the movie: between it and the next
};

constexpr int kLast = -1;   // nth: the last of them in the movie
constexpr int kMiddle = -2; // nth: the middle one

enum class Importer { DirectShow, QuickTime };

struct StopPoint {
    const char* name;
    int movie; // 1 to 3
    At at;
    int nth;
    Importer importer;
    bool earlier; // complete files of the three outputs' names are there first
};

const StopPoint kPoints[] = {
    {"FirstMovieBegun", 1, At::MovieStart, 0, Importer::DirectShow, false},
    {"FirstMovieEncodingLine", 1, At::EncodingLine, 0, Importer::QuickTime, true},
    {"FirstMovieAudioPhaseBegins", 1, At::AudioStart, 0, Importer::DirectShow, false},
    {"FirstSoundBuffer", 1, At::AudioProgress, 1, Importer::DirectShow, false},
    {"FirstMovieMiddleOfSound", 1, At::AudioProgress, kMiddle, Importer::DirectShow, true},
    {"FirstMovieLastSoundBuffer", 1, At::AudioProgress, kLast, Importer::DirectShow, false},
    {"VeryFirstFrame", 1, At::Frame, 1, Importer::DirectShow, false},
    {"FirstMovieMiddleFrame", 1, At::Frame, 12, Importer::QuickTime, true},
    {"FirstMovieLastFrame", 1, At::Frame, kLast, Importer::DirectShow, true},
    {"FirstMovieSucceeded", 1, At::Succeeded, 0, Importer::DirectShow, true},
    {"AfterTheFirstMovie", 1, At::MovieReset, 0, Importer::QuickTime, false},
    {"SecondMovieBegun", 2, At::MovieStart, 0, Importer::DirectShow, true},
    {"SecondMovieMiddleOfSound", 2, At::AudioProgress, kMiddle, Importer::QuickTime, false},
    {"SecondMovieFirstFrame", 2, At::Frame, 1, Importer::DirectShow, false},
    {"SecondMovieLastFrame", 2, At::Frame, kLast, Importer::QuickTime, true},
    {"SecondMovieSucceeded", 2, At::Succeeded, 0, Importer::DirectShow, false},
    {"ThirdMovieFirstSoundBuffer", 3, At::AudioProgress, 1, Importer::DirectShow, true},
    {"ThirdMovieMiddleFrame", 3, At::Frame, kMiddle, Importer::DirectShow, false},
    {"VeryLastFrame", 3, At::Frame, kLast, Importer::DirectShow, false},
    {"AfterTheLastMovie", 3, At::Succeeded, 0, Importer::DirectShow, true},
};

void PrintTo(const StopPoint& point, std::ostream* out)
{
    *out << point.name;
}

bool startsWith(const wxString& text, const char* prefix)
{
    return text.StartsWith(prefix);
}

// Where the session is, followed from the events it posts in order.
struct SessionPosition {
    int movie = 0;      // 1-based; 0 before the first
    int soundTexts = 0; // "Encoding audio track - N%..." texts of this movie
    int frames = 0;     // pictures encoded in this movie
    bool succeeded = false;

    // Moves on by one event; returns what it was, if it marks a stop place.
    bool advance(const wxEventType type, const wxString& text, At* at)
    {
        if (type == EVT_PROGRESS_TOTAL_TEXT && startsWith(text, "Encoding movie ")) {
            *this = SessionPosition{movie + 1};
            *at = At::MovieStart;
            return true;
        }
        if (type == EVT_LOG_INFO && startsWith(text, "Encoding '")) {
            *at = At::EncodingLine;
            return true;
        }
        if (type == EVT_PROGRESS_CURRENT_TEXT && text == "Encoding audio track...") {
            *at = At::AudioStart;
            return true;
        }
        if (type == EVT_PROGRESS_CURRENT_TEXT && startsWith(text, "Encoding audio track - ")) {
            ++soundTexts;
            *at = At::AudioProgress;
            return true;
        }
        if (type == EVT_FRAMES_UPDATED) {
            ++frames;
            *at = At::Frame;
            return true;
        }
        if (type == EVT_LOG_INFO && startsWith(text, "Successfully encoded '")) {
            succeeded = true;
            *at = At::Succeeded;
            return true;
        }
        if (type == EVT_PROGRESS_CURRENT_TEXT && text.empty() && succeeded) {
            *at = At::MovieReset;
            return true;
        }
        return false;
    }
};

// The session's receiver: records every event like the main window's
// handler, and sets the quit flag while the chosen event is being posted.
class StoppingRecorder : public EventRecorder {
public:
    void stopAt(std::atomic<bool>* quit, int movie, At at, int nth)
    {
        m_quit = quit;
        m_movie = movie;
        m_at = at;
        m_nth = nth;
    }

    bool stopped() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }

    void QueueEvent(wxEvent* event) override
    {
        {
            // Posted by the session's thread and the importer's streaming
            // thread, one at a time.
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto* threadEvent = dynamic_cast<const wxThreadEvent*>(event);
            At at;
            if (threadEvent != nullptr && m_position.advance(event->GetEventType(), threadEvent->GetString(), &at) &&
                m_quit != nullptr && !m_stopped && m_position.movie == m_movie && at == m_at) {
                const int count = at == At::Frame ? m_position.frames : m_position.soundTexts;
                if ((at != At::Frame && at != At::AudioProgress) || count == m_nth) {
                    m_quit->store(true);
                    m_stopped = true;
                }
            }
        }
        EventRecorder::QueueEvent(event);
    }

private:
    mutable std::mutex m_mutex;
    SessionPosition m_position;
    std::atomic<bool>* m_quit = nullptr;
    int m_movie = 0;
    At m_at = At::MovieStart;
    int m_nth = 0;
    bool m_stopped = false;
};

// Copies the three movies into `dir` and adds them to a batch with the
// program's own probe, fastest quality.
void makeBatch(const std::string& dir, JobList& batch)
{
    std::vector<wxString> paths;
    for (const BatchMovie& movie : kBatch) {
        std::filesystem::copy_file(fixturePath(movie.fixture), dir + "/" + movie.input);
        paths.push_back(wxString::FromUTF8(dir + "/" + movie.input));
    }
    ASSERT_TRUE(addMovies(paths, batch).empty());
    for (batchJob* job : batch.jobs)
        job->options->quality = QUALITY_FAST;
}

int importerCode(Importer importer)
{
    return importer == Importer::DirectShow ? IMPORTER_DIRECTSHOW : IMPORTER_QUICKTIME;
}

// One whole session over the batch per importer, not stopped: how many sound
// texts and pictures each movie has, and complete files of the outputs'
// names to put in place before a stopped session. They are rescaled to 128x128,
// so they can't be taken for what the stopped session writes.
struct Baseline {
    int soundTexts[3] = {};
    int frames[3] = {};
    std::string files[3];
    bool good = false;
};

const Baseline& baseline(Importer importer)
{
    static std::map<Importer, Baseline> made;
    auto found = made.find(importer);
    if (found != made.end())
        return found->second;

    Baseline& result = made[importer];
    const std::string dir = testDirectory("baseline");
    JobList batch;
    makeBatch(dir, batch);
    for (batchJob* job : batch.jobs) {
        job->options->rescale = true;
        job->options->rescaleWidth = 128;
        job->options->rescaleHeight = 128;
    }
    SessionEventHandler handler = std::make_shared<StoppingRecorder>();
    SessionPayload payload;
    payload.importer = importerCode(importer);
    payload.jobs = batch.jobs;
    runSession(handler, payload);

    const EventRecorder& recorder = recorderOf(handler);
    const auto complete = recorder.of("session-complete");
    EXPECT_EQ(complete.size(), 1u);
    std::string logText;
    for (const std::string& text : recorder.log())
        logText += text;
    EXPECT_EQ(complete.empty() ? -1 : complete[0].value, 0) << "the batch encodes whole when nobody stops it:\n"
                                                            << logText;
    SessionPosition position;
    for (const RecordedEvent& event : recorder.events) {
        At at;
        wxEventType type = wxEVT_NULL;
        if (event.kind == "progress-total-text")
            type = EVT_PROGRESS_TOTAL_TEXT;
        else if (event.kind == "progress-current-text")
            type = EVT_PROGRESS_CURRENT_TEXT;
        else if (event.kind == "frames-updated")
            type = EVT_FRAMES_UPDATED;
        else if (event.kind == "log-info")
            type = EVT_LOG_INFO;
        if (!position.advance(type, event.text, &at) || position.movie < 1 || position.movie > 3)
            continue;
        result.soundTexts[position.movie - 1] = position.soundTexts;
        result.frames[position.movie - 1] = position.frames;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(result.frames[i], fixtureFacts(kBatch[i].fixture).videoFrames) << kBatch[i].input;
        EXPECT_GE(result.soundTexts[i], 3) << kBatch[i].input;
        result.files[i] = readFile(dir + "/" + kBatch[i].output);
        KvcReader reader;
        EXPECT_EQ(reader.inspect(dir + "/" + kBatch[i].output), KvcError::None) << reader.info().message;
    }
    result.good = !testing::Test::HasFailure();
    return result;
}

// The header states what the file holds: its track counts and its largest
// packet.
void expectHeaderAgrees(const KvcInfo& info)
{
    EXPECT_EQ(+info.header.audio_track_count, info.audioTracks.size());
    EXPECT_EQ(+info.header.video_track_count, info.videoTracks.size());
    EXPECT_EQ(+info.header.caption_track_count, 0u);
    EXPECT_EQ(+info.header.max_packet_size, info.packets.largestPayload);
    EXPECT_TRUE(info.packets.endMarker);
}

class StoppedSession : public testing::TestWithParam<StopPoint> {
protected:
    static void SetUpTestSuite()
    {
        startQuickTime();
        registerImporters();
    }
    static void TearDownTestSuite() { stopQuickTime(); }
};

TEST_P(StoppedSession, LosesNothing)
{
    const StopPoint& point = GetParam();
    const Baseline& before = baseline(point.importer);
    ASSERT_TRUE(before.good) << "the batch could not be encoded whole";
    const int s = point.movie - 1; // index of the movie the stop lands in
    int nth = point.nth;
    if (point.at == At::Frame || point.at == At::AudioProgress) {
        const int count = point.at == At::Frame ? before.frames[s] : before.soundTexts[s];
        nth = nth == kLast ? count : nth == kMiddle ? count / 2 : nth;
        ASSERT_TRUE(nth >= 1 && nth <= count) << nth << " of " << count;
    }

    const std::string dir = testDirectory("batch");
    JobList batch;
    makeBatch(dir, batch);
    if (point.earlier) {
        for (int i = 0; i < 3; ++i)
            std::ofstream(dir + "/" + kBatch[i].output, std::ios::binary) << before.files[i];
    }

    auto stopping = std::make_shared<StoppingRecorder>();
    SessionEventHandler handler = stopping;
    SessionPayload payload;
    payload.importer = importerCode(point.importer);
    payload.jobs = batch.jobs;
    stopping->stopAt(&payload.quit, point.movie, point.at, nth);
    runSession(handler, payload);
    ASSERT_TRUE(stopping->stopped()) << "the stop point was never reached";

    // A stop inside a movie cancels it; one after its success line ends the
    // session before the next movie.
    const bool cancels = point.at != At::Succeeded && point.at != At::MovieReset;
    // Pictures in the stopped movie's partial file; sound is written only
    // once all of it is encoded, so a stop in the sound phase leaves no track.
    const bool inVideo = point.at == At::Frame;
    const int partialFrames = inVideo ? nth : 0;

    // What is on disk: the inputs, the outputs of the movies done, the
    // stopped movie's partial file where no earlier file had its name, and
    // the earlier files. Nothing hidden (a temporary file) and nothing else.
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        expected.push_back(kBatch[i].input);
        if (point.earlier || i <= s)
            expected.push_back(kBatch[i].output);
    }
    std::sort(expected.begin(), expected.end());
    std::string listing;
    for (const std::string& name : expected)
        listing += (listing.empty() ? "" : " ") + name;
    EXPECT_EQ(folderListing(dir), listing);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kBatch[i].output);
        const std::string path = dir + "/" + kBatch[i].output;
        if (!std::filesystem::exists(path))
            continue;
        KvcReader reader;
        ASSERT_EQ(reader.inspect(path), KvcError::None) << reader.info().message;
        const KvcInfo& info = reader.info();
        expectHeaderAgrees(info);

        const bool done = i < s || (i == s && !cancels);
        if (!done && point.earlier) {
            EXPECT_TRUE(readFile(path) == before.files[i]) << "the earlier complete file was changed";
            continue;
        }
        EXPECT_FALSE(readFile(path) == before.files[i]) << "not written by this session";
        const batchJob* job = batch.jobs[i];
        if (done) {
            EXPECT_EQ(info.audioTracks.size(), 1u);
            EXPECT_EQ(info.videoTracks.size(), 1u);
            EXPECT_EQ(info.packets.count, static_cast<uint64_t>(before.frames[i]));
            // The movie's own size (VP8 codes an even one), not the earlier file's.
            EXPECT_EQ(static_cast<int>(info.header.coded_width), (job->info->videoTracks[0].width + 1) / 2 * 2);
            continue;
        }
        // The stopped movie's partial file, its length up to the end of its
        // last picture (1/25 s each).
        ASSERT_EQ(i, s);
        EXPECT_EQ(info.audioTracks.size(), inVideo ? 1u : 0u);
        EXPECT_EQ(info.videoTracks.size(), inVideo ? 1u : 0u);
        EXPECT_EQ(info.packets.count, static_cast<uint64_t>(partialFrames));
        EXPECT_EQ(+info.header.duration_100ns, inVideo ? info.packets.lastPts + 400000 : 0);
    }

    // The movies after the stop were never begun.
    const EventRecorder& recorder = *stopping;
    std::vector<std::string> begun;
    for (const RecordedEvent& event : recorder.of("progress-total-text"))
        if (!event.text.empty())
            begun.push_back(event.text.utf8_string());
    ASSERT_EQ(static_cast<int>(begun.size()), point.movie);
    EXPECT_EQ(begun.back(), "Encoding movie " + std::to_string(point.movie) + " of 3 (" + kBatch[s].input + ")...");

    // The log: every movie before the stopped one encoded, then the stop.
    const std::vector<std::string> log = recorder.log();
    auto line = [&](const char* what, int i) { return std::string(what) + dir + "/" + kBatch[i].input + "'.\n"; };
    for (int i = 0; i < s; ++i)
        EXPECT_EQ(std::count(log.begin(), log.end(), line("I: Successfully encoded '", i)), 1) << log.size();
    std::vector<std::string> tail;
    if (cancels) {
        const std::string output = dir + "/" + kBatch[s].output;
        tail = {point.earlier
                    ? "I: Kept the earlier file '" + output + "'; the partial file of the stopped movie was removed.\n"
                    : "I: Kept the partial file of the stopped movie as '" + output + "'.\n",
                "W: User canceled operation.\n", line("E: Failed to encode '", s)};
    } else if (point.movie < 3) {
        tail = {line("I: Successfully encoded '", s), "W: User canceled operation.\n"};
    } else {
        // Stopped when every movie was done: nothing was cancelled.
        tail = {line("I: Successfully encoded '", s)};
    }
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(tail.size()), log.end()), tail);
    int errors = 0;
    for (const std::string& text : log)
        errors += text.rfind("E: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(errors, cancels ? 1 : 0) << "no other failure";

    // No summary after a stop; both bars and texts reset, previews cleared.
    EXPECT_TRUE(recorder.of("session-complete").empty());
    ASSERT_GE(recorder.events.size(), 5u);
    const std::vector<std::string> kinds = {"progress-current", "progress-current-text", "progress-total",
                                            "progress-total-text", "frames-clear"};
    for (size_t k = 0; k < kinds.size(); ++k) {
        const RecordedEvent& event = recorder.events[recorder.events.size() - kinds.size() + k];
        EXPECT_EQ(event.kind, kinds[k]);
        EXPECT_EQ(event.value, 0);
        EXPECT_TRUE(event.text.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(TwentyPoints, StoppedSession, testing::ValuesIn(kPoints),
                         [](const testing::TestParamInfo<StopPoint>& info) { return std::string(info.param.name); });

} // namespace
