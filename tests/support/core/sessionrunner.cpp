/*
 * Runs a TranscodeThread to its end and drains the recorder only after Wait(), so that everything
 * the thread posted is already queued.
 */
#include "sessionrunner.h"

#include <gtest/gtest.h>

#include "core/transcodethread.h"
#include "eventrecorder.h"

void runSession(const SessionEventHandler& handler, SessionPayload& payload)
{
    TranscodeThread thread(handler, &payload);
    ASSERT_EQ(thread.Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    EXPECT_EQ(thread.Wait(), nullptr) << "Main returns 0";
    EXPECT_FALSE(thread.IsAlive());
    recorderOf(handler).drain();
}
