// The worker thread of an encode session: converts every job, one after the
// other, and reports per-movie outcomes and the session summary as session
// events.
#pragma once

#include <wx/thread.h>

#include "core/sessionevents.h"
#include "core/sessionpayload.h"

class TranscodeThread : public wxThread {
public:
    TranscodeThread(SessionEventHandler eventHandler, SessionPayload* payload);

    // The session body; returns 0.
    int Main();

protected:
    ExitCode Entry() override;

private:
    SessionEventHandler m_eventHandler;
    SessionPayload* m_payload;
};
