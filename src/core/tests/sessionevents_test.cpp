/*
 * Checks that session events posted to a handler wait in its queue until the receiver's thread
 * handles them. The tests post through the handler's pointer, call drain() on the recorder behind
 * it, and then compare the kind, text, value and thread it noted. Results must be read after
 * drain(), since posting alone records nothing.
 */
#include "core/sessionevents.h"

#include <gtest/gtest.h>

#include <thread>

#include "eventrecorder.h"
#include "expectedasserts.h"

namespace {

TEST(SessionEvents, PostedFromAWorkerAreHandledOnTheMainThreadInOrder)
{
    SessionEventHandler handler = makeRecorder();
    std::thread worker([&] {
        postLogInfo(handler.get(), "first\n");
        postProgressTotal(handler.get(), 42);
        postProgressCurrentText(handler.get(), "Encoding video track - 3%...");
        postSessionComplete(handler.get(), "done", 2);
        postFramesUpdated(handler.get());
    });
    // Joining first means all five posts are queued before the recorder is looked at, so the empty
    // check cannot pass merely because the worker was slow.
    worker.join();

    EventRecorder& recorder = recorderOf(handler);
    EXPECT_TRUE(recorder.events.empty()) << "nothing is handled before the receiver's thread gets to it";
    recorder.drain();

    // Fatal on a mismatch, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(recorder.events.size(), 5u);
    const std::vector<std::string> kinds = {"log-info", "progress-total", "progress-current-text", "session-complete",
                                            "frames-updated"};
    for (size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(recorder.events[i].kind, kinds[i]);
        EXPECT_TRUE(recorder.events[i].onMainThread);
    }
    EXPECT_EQ(recorder.events[0].text, "first\n");
    EXPECT_EQ(recorder.events[1].value, 42);
    EXPECT_EQ(recorder.events[2].text, "Encoding video track - 3%...");
    EXPECT_EQ(recorder.events[3].text, "done");
    EXPECT_EQ(recorder.events[3].value, 2);
}

TEST(SessionEvents, EachKindReachesItsOwnHandler)
{
    SessionEventHandler handler = makeRecorder();
    wxEvtHandler* h = handler.get();
    postFramesUpdated(h);
    postFramesClear(h);
    postProgressTotal(h, 1);
    postProgressTotalText(h, "t");
    postProgressCurrent(h, 2);
    postProgressCurrentText(h, "c");
    postSessionComplete(h, "s", 3);
    postLogError(h, "e");
    postLogInfo(h, "i");
    postLogWarning(h, "w");
    EventRecorder& recorder = recorderOf(handler);
    recorder.drain();
    std::vector<std::string> kinds;
    for (const RecordedEvent& event : recorder.events)
        kinds.push_back(event.kind);
    // The ten kinds all differ, so an event routed to another's handler shows up as a wrong name
    // at its position.
    EXPECT_EQ(kinds, (std::vector<std::string>{"frames-updated", "frames-clear", "progress-total",
                                               "progress-total-text", "progress-current", "progress-current-text",
                                               "session-complete", "log-error", "log-info", "log-warning"}));
    // Of the ten events only the three log ones appear here, in posting order and prefixed by
    // severity.
    EXPECT_EQ(recorder.log(), (std::vector<std::string>{"E: e", "I: i", "W: w"}));
}

TEST(SessionEvents, TheTextIsCopiedWhenPosted)
{
    SessionEventHandler handler = makeRecorder();
    wxString text = "Encoding '/films/clip.avi'...\n";
    postLogInfo(handler.get(), text);
    // An event still sharing this string would read "Xncoding", with "changed" after the newline.
    text[0] = 'X';
    text += "changed";
    EventRecorder& recorder = recorderOf(handler);
    recorder.drain();
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].text, "Encoding '/films/clip.avi'...\n");
}

TEST(SessionEvents, NullHandlerIsAnAssertionAndPostsNothing)
{
    // Must exist before the post, so that the assertion is collected in messages.
    ExpectedAsserts asserts;
    postLogError(nullptr, "lost");
    ASSERT_EQ(asserts.messages.size(), 1u);
    // This wording comes from wxWidgets' own check of the destination.
    EXPECT_EQ(asserts.messages[0], "need an object to post event to");
}

} // namespace
