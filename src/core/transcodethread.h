// The worker thread of an encode session: converts every job, one after the
// other, and reports per-movie outcomes and the session summary as session
// events.
#pragma once

#include <cstddef>

#include <wx/string.h>
#include <wx/thread.h>

#include "core/sessionevents.h"
#include "core/sessionpayload.h"

class FilesRead;
class Transcoder;

class TranscodeThread : public wxThread {
public:
    TranscodeThread(SessionEventHandler eventHandler, SessionPayload* payload);

    // The session body; returns 0.
    int Main();

protected:
    ExitCode Entry() override;

private:
    // Checks (against the files the session reads), opens and encodes one
    // movie with `transcoder`, logging its outcome; negative when it failed.
    // Running out of memory throws std::bad_alloc, which Main turns into the
    // movie's failure.
    int encodeJob(const batchJob& job, const FilesRead* filesRead, Transcoder& transcoder, bool& cancelLogged);

    SessionEventHandler m_eventHandler;
    SessionPayload* m_payload;
};

// The sentence that ends a session of `movies` that was not stopped:
// "Encode session complete. Successfully encoded 3 movies." or, when some
// failed, how many were encoded and how many failed.
wxString sessionSummary(size_t movies, unsigned int failures);
