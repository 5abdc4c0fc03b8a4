// The progress bars of kilnenc on a terminal, fed a session's events with a
// clock the test moves.
#include "consolereceiver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

} // namespace
