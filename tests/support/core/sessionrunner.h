// An encode session run the way the main window runs one, for tests.
#pragma once

#include "core/sessionevents.h"
#include "core/sessionpayload.h"

// Runs the session over `payload` on its own thread, waits for its end (it
// returns 0), then handles the events it posted to `handler`, an event
// recorder (makeRecorder()).
void runSession(const SessionEventHandler& handler, SessionPayload& payload);
