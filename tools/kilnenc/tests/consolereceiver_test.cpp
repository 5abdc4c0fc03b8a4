// The progress bars of kilnenc on a terminal, fed a session's events with a
// clock the test moves.
#include "consolereceiver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class ConsoleReceiverTest : public testing::Test {
protected:
    void TearDown() override
    {
        if (out != nullptr)
            std::fclose(out);
        std::free(buffer);
    }

    void post(wxEventType type, int value = 0, const wxString& text = wxString())
    {
        wxThreadEvent event(type);
        event.SetInt(value);
        event.SetString(text);
        receiver.ProcessEvent(event);
    }

    // The two bar lines as last drawn (the control codes between draws cut
    // out).
    std::pair<std::string, std::string> lastBars()
    {
        std::fflush(out);
        const std::string text(buffer, size);
        const size_t clear = text.rfind("\033[1A");
        const std::string drawn = text.substr(clear == std::string::npos ? 0 : clear + 4);
        const size_t newline = drawn.find('\n');
        return {drawn.substr(0, newline), newline == std::string::npos ? "" : drawn.substr(newline + 1)};
    }

    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    ConsoleReceiver::Clock::time_point now{};
    ConsoleReceiver receiver{out, true, [this] { return now; }};
};

TEST_F(ConsoleReceiverTest, TimeLeftInTheVideoPhaseComesFromTheFramesStillToEncode)
{
    using std::chrono::milliseconds;
    // One movie: its audio takes 2 s and fills the first half of the bar.
    post(EVT_FRAMES_CLEAR);
    post(EVT_PROGRESS_TOTAL_TEXT, 0, "Encoding movie 1 of 1 (clip.mp4)...");
    post(EVT_PROGRESS_CURRENT_TEXT, 0, "Encoding audio track - 40%...");
    post(EVT_PROGRESS_CURRENT, 40);
    now += milliseconds(1000);
    post(EVT_PROGRESS_TOTAL, 20);
    receiver.tick();
    // Audio phase: the session's pace, 1 s for 20 %, so 4 s left.
    EXPECT_NE(lastBars().first.find("left 0:04"), std::string::npos) << lastBars().first;
    now += milliseconds(1000);
    post(EVT_PROGRESS_TOTAL, 50);

    // Video: 100 frames at 16 a second make the first 20 % of the movie's
    // time; 400 frames are still to encode, 25 s at that pace.
    for (int frame = 0; frame < 100; ++frame) {
        now += milliseconds(62) + std::chrono::microseconds(500);
        post(EVT_FRAMES_UPDATED);
    }
    post(EVT_PROGRESS_CURRENT, 20);
    post(EVT_PROGRESS_CURRENT_TEXT, 0, "Encoding video track - 20%...");
    post(EVT_PROGRESS_TOTAL, 60);
    receiver.tick();

    const auto [total, current] = lastBars();
    EXPECT_NE(current.find("Encoding video track - 20%..."), std::string::npos) << current;
    EXPECT_NE(current.find("16.0 fps, left 0:25"), std::string::npos) << current;
    // The whole-session bar would say 8.25 s for 60 %, so 0:06 left: not shown.
    EXPECT_EQ(total.find("left"), std::string::npos) << total;
    EXPECT_NE(total.find(" 60%"), std::string::npos) << total;
}

TEST(ConsoleReceiverPlain, ProgressIntoAFileComesAtEachTenthOrAfterAFewSeconds)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    ConsoleReceiver::Clock::time_point now{};
    ConsoleReceiver receiver{out, false, [&now] { return now; }};
    const auto post = [&](wxEventType type, int value, const wxString& text) {
        wxThreadEvent event(type);
        event.SetInt(value);
        event.SetString(text);
        receiver.ProcessEvent(event);
    };
    const auto progressLines = [&] {
        std::fflush(out);
        std::vector<std::string> lines;
        const std::string text(buffer, size);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    };

    // Two movies going fast, a whole percent every 10 ms: a line as each
    // starts, then one per tenth of the session.
    for (int movie = 0; movie < 2; ++movie) {
        post(EVT_PROGRESS_TOTAL_TEXT, 0, wxString::Format("Encoding movie %d of 2 (m%d.mp4)...", movie + 1, movie));
        for (int percent = movie * 50; percent < (movie + 1) * 50; ++percent) {
            now += std::chrono::milliseconds(10);
            post(EVT_PROGRESS_TOTAL, percent, wxString());
        }
    }
    EXPECT_EQ(progressLines(),
              (std::vector<std::string>{
                  "[  0%] Encoding movie 1 of 2 (m0.mp4)...", "[ 10%] Encoding movie 1 of 2 (m0.mp4)...",
                  "[ 20%] Encoding movie 1 of 2 (m0.mp4)...", "[ 30%] Encoding movie 1 of 2 (m0.mp4)...",
                  "[ 40%] Encoding movie 1 of 2 (m0.mp4)...", "[ 50%] Encoding movie 2 of 2 (m1.mp4)...",
                  "[ 60%] Encoding movie 2 of 2 (m1.mp4)...", "[ 70%] Encoding movie 2 of 2 (m1.mp4)...",
                  "[ 80%] Encoding movie 2 of 2 (m1.mp4)...", "[ 90%] Encoding movie 2 of 2 (m1.mp4)..."}));

    // A slow movie, a percent every 2 s: a line when it moved on after 5 s,
    // so a watcher of the file still sees it going.
    std::fclose(out);
    std::free(buffer);
    buffer = nullptr;
    size = 0;
    out = open_memstream(&buffer, &size);
    ConsoleReceiver slow{out, false, [&now] { return now; }};
    const auto postSlow = [&](wxEventType type, int value, const wxString& text) {
        wxThreadEvent event(type);
        event.SetInt(value);
        event.SetString(text);
        slow.ProcessEvent(event);
    };
    postSlow(EVT_PROGRESS_TOTAL_TEXT, 0, "Encoding movie 1 of 1 (long.mp4)...");
    for (int percent = 0; percent <= 8; ++percent) {
        postSlow(EVT_PROGRESS_TOTAL, percent, wxString());
        now += std::chrono::seconds(2);
    }
    std::vector<std::string> shown;
    for (const std::string& line : progressLines())
        shown.push_back(line.substr(0, 6));
    EXPECT_EQ(shown, (std::vector<std::string>{"[  0%]", "[  3%]", "[  6%]"}));
    std::fclose(out);
    std::free(buffer);
}

TEST(ConsoleReceiverColour, LogLinesAreColouredOnlyWhenAsked)
{
    for (const bool colour : {true, false}) {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        {
            ConsoleReceiver receiver{out, true};
            receiver.setColour(colour);
            receiver.logError("Couldn't open movie (-13001).\n");
        }
        std::fflush(out);
        const std::string text(buffer, size);
        if (colour)
            EXPECT_EQ(text, "\033[31mCouldn't open movie (-13001).\033[0m\n");
        else
            EXPECT_EQ(text, "Couldn't open movie (-13001).\n") << "NO_COLOR: the same line, plain";
        std::fclose(out);
        std::free(buffer);
    }
}

} // namespace
